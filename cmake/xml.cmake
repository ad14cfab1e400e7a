tav_unit_test(xml_test SOURCES tests/unit/xml_test.cpp DEPS tav_xml)
tav_unit_test(xml_fill_test SOURCES tests/unit/xml_fill_test.cpp DEPS tav_xml)

# Throughput of the toolbox and the table fill-in; built only when asked for.
if(TARGET benchmark::benchmark)
  add_executable(xml_bench EXCLUDE_FROM_ALL bench/xml_bench.cpp)
  target_link_libraries(xml_bench PRIVATE tav_xml benchmark::benchmark)
endif()
