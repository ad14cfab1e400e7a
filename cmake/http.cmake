# Input readers over files and http/https URLs, and the certificate-location probe.

# Host names go through IDNA with libidn2 (Debian package libidn2-dev; libcurl itself
# links the same library at run time).
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
target_link_libraries(tav_url PUBLIC PkgConfig::IDN2)

tav_unit_test(http_test SOURCES tests/unit/http_test.cpp DEPS tav_parsers)

# libFuzzer harness for the URL parser.
if(TAVROLIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(url_fuzz fuzz/url_fuzz.cpp src/platform/url.cpp src/utf8.cpp)
  target_compile_options(url_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(url_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(url_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(url_fuzz PRIVATE fmt::fmt PkgConfig::IDN2)
endif()
