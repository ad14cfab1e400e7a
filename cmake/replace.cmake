# Replace items and placeholder removal: unit tests, plus an opt-in benchmark.
tav_unit_test(docx_replace_test SOURCES tests/unit/docx_replace_test.cpp DEPS tav_docx)

if(TARGET benchmark::benchmark)
  add_executable(replace_bench EXCLUDE_FROM_ALL bench/replace_bench.cpp)
  target_link_libraries(replace_bench PRIVATE tav_docx tav_zip benchmark::benchmark)
endif()
