# sections: the JSON data file's sections.
tav_unit_test(sections_test SOURCES tests/sections/sections_test.cpp DEPS tav_sections tav_platform)
