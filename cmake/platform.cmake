# platform: console, HTTP client, child processes, certificate probe, memory.
tav_unit_test(platform_http_test SOURCES tests/platform/http_test.cpp DEPS tav_platform)
tav_unit_test(platform_certs_test SOURCES tests/platform/certs_test.cpp DEPS tav_platform)
tav_unit_test(platform_process_test SOURCES tests/platform/process_test.cpp DEPS tav_platform)
