#!/usr/bin/env bash
# Builds tavrolin and runs it. Without options: the built-in template to output.docx.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target tavrolin >/dev/null
exec "$here/build/tavrolin" "$@"
