# The HTML and CSS grammars and stylesheet loading: unit tests, an opt-in benchmark and
# two fuzzers.
tav_unit_test(html_dom_test SOURCES tests/unit/html_dom_test.cpp DEPS tav_html_dom)
tav_unit_test(html_css_test SOURCES tests/unit/html_css_test.cpp DEPS tav_html_net)
tav_unit_test(html_net_test SOURCES tests/unit/html_net_test.cpp DEPS tav_html_net)

# Throughput and tree size of both grammars (run by hand, not a test).
add_executable(html_grammar_bench EXCLUDE_FROM_ALL bench/html_grammar_bench.cpp)
target_link_libraries(html_grammar_bench PRIVATE tav_html_net)

# libFuzzer harnesses; the grammars are compiled into them so they carry the sanitizers.
if(TAVROLIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  foreach(harness html_dom_fuzz css_fuzz)
    add_executable(${harness} fuzz/${harness}.cpp src/html/dom.cpp src/html/css.cpp)
    target_compile_options(${harness} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${harness} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_include_directories(${harness} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${harness} PRIVATE tav_url)
  endforeach()
endif()
