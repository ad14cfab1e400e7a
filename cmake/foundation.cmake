tav_unit_test(unit_cli SOURCES tests/unit/cli_test.cpp DEPS tav_cli)
tav_unit_test(unit_log SOURCES tests/unit/log_test.cpp DEPS tav_base)
