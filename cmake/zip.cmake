# ZIP reader and writer, template loading and the built-in base template.
tav_unit_test(zip_test SOURCES tests/unit/zip_test.cpp DEPS tav_parsers)

# Opening and saving a large template: time and peak memory (run by hand, not a test).
add_executable(zip_bench EXCLUDE_FROM_ALL bench/zip_bench.cpp)
target_link_libraries(zip_bench PRIVATE tav_parsers)

# libFuzzer harness for the reader.
if(TAVROLIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(zip_fuzz fuzz/zip_fuzz.cpp src/zip.cpp)
  target_compile_options(zip_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(zip_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(zip_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(zip_fuzz PRIVATE tav_base ZLIB::ZLIB BZip2::BZip2)
endif()
