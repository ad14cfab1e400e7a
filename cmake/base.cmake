# base: the logger, JSON, UTF-8, text helpers and the URL parser.
tav_unit_test(base_log_test SOURCES tests/base/log_test.cpp DEPS tav_base tav_platform)
tav_unit_test(base_json_test SOURCES tests/base/json_test.cpp DEPS tav_base)
tav_unit_test(base_url_test SOURCES tests/base/url_test.cpp DEPS tav_base)

if(TARGET benchmark::benchmark)
  add_executable(json_bench EXCLUDE_FROM_ALL bench/json_bench.cpp)
  target_link_libraries(json_bench PRIVATE tav_base benchmark::benchmark)
endif()

if(TAVROLIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The reader alone: the rest of tav_base needs a newer clang than clang++-14.
  add_executable(json_fuzz fuzz/json_fuzz.cpp src/base/json.cpp)
  target_include_directories(json_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(json_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(json_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(json_fuzz PRIVATE fmt::fmt)

  tav_fuzz(url_fuzz SOURCES src/base/url.cpp src/base/utf8.cpp src/base/log.cpp
           DEPS fmt::fmt PkgConfig::IDN2)
endif()
