# package: part store, ZIP reader and writer, built-in template.
tav_unit_test(package_test SOURCES tests/package/package_test.cpp DEPS tav_package)
tav_unit_test(package_relationships_test SOURCES tests/package/relationships_test.cpp DEPS tav_package tav_platform)
tav_unit_test(package_zip_test SOURCES tests/package/zip_test.cpp DEPS tav_app)

# Opening and saving a large template: time and peak memory (run by hand, not a test).
add_executable(zip_bench EXCLUDE_FROM_ALL bench/zip_bench.cpp)
target_link_libraries(zip_bench PRIVATE tav_app)

if(TAVROLIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  tav_fuzz(zip_fuzz SOURCES src/package/zip.cpp DEPS tav_package)
endif()
