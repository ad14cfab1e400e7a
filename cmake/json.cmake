# JSON reader and writers: unit tests, plus an opt-in benchmark and fuzzer.
tav_unit_test(json_test SOURCES tests/unit/json_test.cpp DEPS tav_base)

if(TARGET benchmark::benchmark)
  add_executable(json_bench EXCLUDE_FROM_ALL bench/json_bench.cpp)
  target_link_libraries(json_bench PRIVATE tav_base benchmark::benchmark)
endif()

# libFuzzer harness for the reader (best together with TAVROLIN_SANITIZE=ON).
if(TAVROLIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # The reader alone: the rest of tav_base needs a newer clang than clang++-14.
  add_executable(json_fuzz fuzz/json_fuzz.cpp src/json.cpp)
  target_include_directories(json_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(json_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_options(json_fuzz PRIVATE -fsanitize=fuzzer)
  target_link_libraries(json_fuzz PRIVATE fmt::fmt)
endif()
