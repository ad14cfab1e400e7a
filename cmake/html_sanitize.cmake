# HTML sanitiser (gumbo parse + our own fragment serialiser): unit and differential tests,
# a benchmark run by hand, and a libFuzzer harness.
tav_unit_test(html_sanitize_test SOURCES tests/unit/html_sanitize_test.cpp DEPS tav_html_sanitize)

# Times of the cost check, gumbo's parse and the serialiser on one page (run by hand):
# sanitize_bench FILE.html. It compiles the sanitiser's source itself to reach the phases.
add_executable(sanitize_bench EXCLUDE_FROM_ALL bench/sanitize_bench.cpp src/html/well_nested.cpp)
target_link_libraries(sanitize_bench PRIVATE tav_base PkgConfig::GUMBO)

if(TAVROLIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(sanitize_fuzz fuzz/sanitize_fuzz.cpp src/html/sanitize.cpp src/html/well_nested.cpp)
  target_compile_options(sanitize_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(sanitize_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(sanitize_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(sanitize_fuzz PRIVATE tav_base PkgConfig::GUMBO)
endif()
