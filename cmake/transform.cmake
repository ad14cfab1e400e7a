# The process layer and the conversion through LibreOffice.
tav_unit_test(process_test SOURCES tests/unit/process_test.cpp DEPS tav_process)
# The conversion rules are compiled in directly, so this test does not wait on the
# document modules that tav_handlers also carries.
tav_unit_test(transform_test SOURCES tests/unit/transform_test.cpp src/handlers_transform.cpp
              DEPS tav_process)
