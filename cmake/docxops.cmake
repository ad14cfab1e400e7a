tav_unit_test(unit_docx_properties SOURCES tests/unit/docx_properties_test.cpp DEPS tav_docx)
tav_unit_test(unit_handlers SOURCES tests/unit/handlers_test.cpp DEPS tav_handlers)
