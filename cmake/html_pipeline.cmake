# The HTML pipeline: HTML inputs end to end are tested in tests/cli/test_html.py; its own
# steps here.
tav_unit_test(html_pipeline_test SOURCES tests/unit/html_pipeline_test.cpp DEPS tav_html)

# libFuzzer harness over the whole pipeline; the HTML sources are built into it so the
# fuzzer sees their coverage.
if(TAVROLIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(pipeline_fuzz fuzz/pipeline_fuzz.cpp src/html/pipeline.cpp src/html/sanitize.cpp src/html/well_nested.cpp
                 src/html/minify.cpp src/html/dom.cpp src/html/css.cpp src/html/net.cpp
                 src/html/style.cpp src/html/convert.cpp src/ooxml/styles.cpp)
  target_compile_options(pipeline_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(pipeline_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(pipeline_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(pipeline_fuzz PRIVATE tav_docx tav_parsers PkgConfig::GUMBO PkgConfig::RE2)
endif()

# Each step of one page's run, timed in one process (run by hand): pipeline_bench PAGE.html
add_executable(pipeline_bench EXCLUDE_FROM_ALL bench/pipeline_bench.cpp)
target_link_libraries(pipeline_bench PRIVATE tav_html tav_docx tav_parsers)

# Differential libFuzzer harness: the second pass without a parser against gumbo's parse.
if(TAVROLIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(well_nested_fuzz fuzz/well_nested_fuzz.cpp src/html/pipeline.cpp src/html/sanitize.cpp
                 src/html/well_nested.cpp src/html/minify.cpp src/html/dom.cpp src/html/css.cpp
                 src/html/net.cpp src/html/style.cpp src/html/convert.cpp src/ooxml/styles.cpp)
  target_compile_options(well_nested_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(well_nested_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(well_nested_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(well_nested_fuzz PRIVATE tav_docx tav_parsers PkgConfig::GUMBO PkgConfig::RE2)
endif()

# The sanitiser's second pass without a parser, against gumbo's parse.
tav_unit_test(html_well_nested_test SOURCES tests/unit/html_well_nested_test.cpp DEPS tav_html)
