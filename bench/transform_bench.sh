#!/usr/bin/env bash
# What a transform run costs beside the converter it starts: times a tavrolin transform
# and the same converter command run directly, in turn, and prints the medians.
#
#   bench/transform_bench.sh [TAVROLIN_BIN] [DOCX] [RUNS]
#
# DOCX defaults to the letter LibreOffice writes for the tests (tests/fixtures; made into
# build/test-documents by the test run or by tests/fixtures/make_documents.py).
#
# Both commands share one LibreOffice profile (under a temporary HOME) that a warm-up
# run creates first, so neither pays for building it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$here/build/tavrolin}"
docx="${2:-$here/build/test-documents/letter.docx}"
[ -f "$docx" ] || /usr/bin/python3 "$here/tests/fixtures/make_documents.py" "$here/build/test-documents"
runs="${3:-7}"
converter="${SOFFICE:-soffice}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$docx" "$work/in.docx"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME" "$work/out"
cd "$work"

via_tavrolin() { "$bin" -a transform -i in.docx -o out/result.pdf >/dev/null 2>&1; }
direct() { "$converter" --invisible --convert-to pdf in.docx --outdir out/ >/dev/null 2>&1; }

now_ns() { date +%s%N; }
time_ms() {
  local t0 t1
  t0=$(now_ns)
  "$@"
  t1=$(now_ns)
  echo $(((t1 - t0) / 1000000))
}
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

direct  # warm-up: creates the profile
[ -s out/in.pdf ] || { echo "the converter wrote no out/in.pdf" >&2; exit 1; }

: >tav.ms
: >direct.ms
for ((i = 0; i < runs; i++)); do
  time_ms via_tavrolin >>tav.ms
  time_ms direct >>direct.ms
done
t=$(median <tav.ms)
d=$(median <direct.ms)
echo "runs: $runs (alternating), document: $(basename "$docx")"
echo "tavrolin transform  median ms: $t  (all: $(tr '\n' ' ' <tav.ms))"
echo "soffice directly    median ms: $d  (all: $(tr '\n' ' ' <direct.ms))"
awk -v t="$t" -v d="$d" 'BEGIN {printf "overhead: %.1f ms (%.1f%%)\n", t - d, 100 * (t - d) / d}'
