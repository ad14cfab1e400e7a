# xml: the editing toolbox and its tree.
tav_unit_test(xml_test SOURCES tests/xml/xml_test.cpp DEPS tav_xml tav_platform)

if(TARGET benchmark::benchmark)
  add_executable(xml_bench EXCLUDE_FROM_ALL bench/xml_bench.cpp)
  target_link_libraries(xml_bench PRIVATE tav_document benchmark::benchmark)
endif()
