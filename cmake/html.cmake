# html: grammars, stylesheets, cascade, converter, sanitiser, minifier and the pipeline.

# The plain algorithms the tests and benchmarks check the run's HTML code against.
add_library(tav_html_reference STATIC tests/support/html_reference.cpp)
target_link_libraries(tav_html_reference PUBLIC tav_html)
target_include_directories(tav_html_reference PUBLIC ${CMAKE_SOURCE_DIR}/tests)

tav_unit_test(html_dom_test SOURCES tests/html/dom_test.cpp DEPS tav_html)
tav_unit_test(html_css_test SOURCES tests/html/css_test.cpp DEPS tav_html)
tav_unit_test(html_net_test SOURCES tests/html/net_test.cpp DEPS tav_html tav_app)
tav_unit_test(html_style_test SOURCES tests/html/style_test.cpp DEPS tav_app tav_html_reference)
tav_unit_test(html_properties_test SOURCES tests/html/properties_test.cpp DEPS tav_html_reference)
tav_unit_test(html_convert_test SOURCES tests/html/convert_test.cpp DEPS tav_html_reference tav_document DOCUMENTS)
tav_unit_test(html_minify_test SOURCES tests/html/minify_test.cpp DEPS tav_html)
tav_unit_test(html_sanitize_test SOURCES tests/html/sanitize_test.cpp DEPS tav_html)
tav_unit_test(html_well_nested_test SOURCES tests/html/well_nested_test.cpp DEPS tav_html)
tav_unit_test(html_pipeline_test SOURCES tests/html/pipeline_test.cpp DEPS tav_app)

# Benchmarks, run by hand: html_grammar_bench, convert_bench, minify_bench PAGE.html,
# pipeline_bench PAGE.html, sanitize_bench PAGE.html, cascade_bench SHAPE [MIB].
add_executable(html_grammar_bench EXCLUDE_FROM_ALL bench/html_grammar_bench.cpp)
target_link_libraries(html_grammar_bench PRIVATE tav_html)
add_executable(convert_bench EXCLUDE_FROM_ALL bench/convert_bench.cpp)
target_link_libraries(convert_bench PRIVATE tav_html_reference tav_document)
add_executable(minify_bench EXCLUDE_FROM_ALL bench/minify_bench.cpp)
target_link_libraries(minify_bench PRIVATE tav_html)
target_include_directories(minify_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_executable(pipeline_bench EXCLUDE_FROM_ALL bench/pipeline_bench.cpp)
target_link_libraries(pipeline_bench PRIVATE tav_app)
add_executable(sanitize_bench EXCLUDE_FROM_ALL bench/sanitize_bench.cpp)
target_link_libraries(sanitize_bench PRIVATE tav_html)
target_include_directories(sanitize_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
add_executable(cascade_bench EXCLUDE_FROM_ALL bench/cascade_bench.cpp)
target_link_libraries(cascade_bench PRIVATE tav_html)

# libFuzzer harnesses.
if(TAVROLIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(TAV_SANITIZE_SOURCES src/html/sanitize.cpp src/html/sanitize/arena.cpp
      src/html/sanitize/references.cpp src/html/sanitize/serialiser.cpp src/html/sanitize/cost.cpp
      src/html/sanitize/well_nested.cpp)
  set(TAV_HTML_SOURCES src/html/pipeline.cpp ${TAV_SANITIZE_SOURCES}
      src/html/minify.cpp src/html/dom.cpp src/html/css.cpp src/html/net.cpp src/html/style.cpp
      src/html/convert.cpp src/html/properties.cpp)
  tav_fuzz(html_dom_fuzz SOURCES src/html/dom.cpp src/html/css.cpp DEPS tav_base)
  tav_fuzz(css_fuzz SOURCES src/html/dom.cpp src/html/css.cpp DEPS tav_base)
  tav_fuzz(minify_fuzz SOURCES src/html/minify.cpp DEPS tav_base)
  tav_fuzz(sanitize_fuzz SOURCES ${TAV_SANITIZE_SOURCES} DEPS tav_base PkgConfig::GUMBO)
  tav_fuzz(pipeline_fuzz SOURCES ${TAV_HTML_SOURCES} DEPS tav_app PkgConfig::GUMBO PkgConfig::RE2)
  tav_fuzz(well_nested_fuzz SOURCES ${TAV_HTML_SOURCES} DEPS tav_app PkgConfig::GUMBO PkgConfig::RE2)
endif()
