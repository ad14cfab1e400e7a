#!/usr/bin/env bash
# Builds and runs every test twice: a plain build, then AddressSanitizer + UBSan.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh" test
jobs="$(nproc)"
run_suite() {
  local dir="$1"; shift
  cmake -S "$here" -B "$here/$dir" "$@" >/dev/null
  cmake --build "$here/$dir" -j"$jobs"
  (cd "$here/$dir" && ctest --output-on-failure -j"$jobs")
}
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# -Og keeps every check and runs the end-to-end tests faster than -O0, and unlike -O1 it
# gives no false "may be used uninitialized" warnings inside std::regex under the sanitizers.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g -Og" -DTAVROLIN_SANITIZE=ON
