# Package part store, document object and placeholders.
tav_unit_test(structures_test SOURCES tests/unit/structures_test.cpp DEPS tav_structures)
tav_unit_test(docx_test SOURCES tests/unit/docx_test.cpp DEPS tav_docx)

# Built only when asked for: cmake --build <dir> --target docx_bench
if(TARGET benchmark::benchmark)
  add_executable(docx_bench EXCLUDE_FROM_ALL bench/docx_bench.cpp)
  target_link_libraries(docx_bench PRIVATE tav_docx benchmark::benchmark)
endif()
