# package: part store, ZIP reader and writer, built-in template.
tav_unit_test(package_test SOURCES tests/package/package_test.cpp DEPS tav_package)
tav_unit_test(package_relationships_test SOURCES tests/package/relationships_test.cpp DEPS tav_package tav_platform)
tav_unit_test(package_zip_test SOURCES tests/package/zip_test.cpp DEPS tav_app)

# Opening and saving a large template: time and peak memory (run by hand, not a test).
add_executable(zip_bench EXCLUDE_FROM_ALL bench/zip_bench.cpp)
target_link_libraries(zip_bench PRIVATE tav_app)

if(TAVROLIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(zip_fuzz fuzz/zip_fuzz.cpp src/package/zip.cpp)
  target_compile_options(zip_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(zip_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(zip_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(zip_fuzz PRIVATE tav_package)
endif()
