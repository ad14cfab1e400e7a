# document: document object, properties, placeholder replacement, fill-ins, section layout,
# JSON values as XML text.
tav_unit_test(document_test SOURCES tests/document/document_test.cpp DEPS tav_document)
tav_unit_test(document_properties_test SOURCES tests/document/properties_test.cpp DEPS tav_document)
tav_unit_test(document_replace_test SOURCES tests/document/replace_test.cpp DEPS tav_document)
tav_unit_test(document_fill_test SOURCES tests/document/fill_test.cpp DEPS tav_document)
tav_unit_test(document_values_test SOURCES tests/document/values_test.cpp DEPS tav_document)

if(TARGET benchmark::benchmark)
  add_executable(docx_bench EXCLUDE_FROM_ALL bench/docx_bench.cpp)
  target_link_libraries(docx_bench PRIVATE tav_document benchmark::benchmark)
  add_executable(replace_bench EXCLUDE_FROM_ALL bench/replace_bench.cpp)
  target_link_libraries(replace_bench PRIVATE tav_document benchmark::benchmark)
endif()
