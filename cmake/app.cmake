# app: command line, run driver, input readers, template loading, transform.
tav_unit_test(app_cli_test SOURCES tests/app/cli_test.cpp DEPS tav_app)
tav_unit_test(app_readers_test SOURCES tests/app/readers_test.cpp DEPS tav_app)
tav_unit_test(app_transform_test SOURCES tests/app/transform_test.cpp DEPS tav_app)
