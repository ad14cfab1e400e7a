# The cascade, the CSS property lookup with the paragraph and run properties, and the
# converter to WordprocessingML.
tav_unit_test(html_style_test SOURCES tests/unit/html_style_test.cpp DEPS tav_html_style tav_html_sanitize)
tav_unit_test(ooxml_styles_test SOURCES tests/unit/ooxml_styles_test.cpp DEPS tav_html_style)
tav_unit_test(html_convert_test SOURCES tests/unit/html_convert_test.cpp DEPS tav_html_style tav_zip
              DOCUMENTS)

# Built only when asked for: cmake --build <dir> --target convert_bench
add_executable(convert_bench EXCLUDE_FROM_ALL bench/convert_bench.cpp)
target_link_libraries(convert_bench PRIVATE tav_html_style)
