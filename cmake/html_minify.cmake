# HTML minifier (with its CSS and script minifiers): unit tests, an opt-in benchmark and
# a fuzzer.
# The tests read minified sheets back with the program's CSS grammar as well.
tav_unit_test(html_minify_test SOURCES tests/unit/html_minify_test.cpp
              DEPS tav_html_minify tav_html_dom)

# Throughput on a page file (run by hand, not a test): minify_bench PAGE.html [ROUNDS]
add_executable(minify_bench EXCLUDE_FROM_ALL bench/minify_bench.cpp)
target_link_libraries(minify_bench PRIVATE tav_html_minify)

# libFuzzer harness (random bytes in).
if(TAVROLIN_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(minify_fuzz fuzz/minify_fuzz.cpp src/html/minify.cpp src/utf8.cpp)
  target_compile_options(minify_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(minify_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(minify_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/src)
endif()
