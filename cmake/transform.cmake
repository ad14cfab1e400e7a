# The process layer and the conversion through LibreOffice.
tav_unit_test(process_test SOURCES tests/unit/process_test.cpp DEPS tav_process)
tav_unit_test(transform_test SOURCES tests/unit/transform_test.cpp DEPS tav_handlers)
