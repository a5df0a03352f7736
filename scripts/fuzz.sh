#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang's libFuzzer in build-fuzz/ and
# runs each for a bounded time, as many at once as there are cores.
#   scripts/fuzz.sh [seconds per target, default 60] [target...]
# Targets: comma_text column_stream csv_import xml_plain xml_spreadsheet picture.
# The corpus grows in build-fuzz/corpus/<target> from run to run; an input
# that crashes, hangs (over 10 s; 60 s for a picture) or takes too much memory (over 2 GB) is kept
# in build-fuzz/findings/<target>/ and the script fails.
set -euo pipefail
HOTARU_SRC="$(cd "$(dirname "$0")/.." && pwd)"
. "$HOTARU_SRC/scripts/deps.sh"
hotaru_install_deps clang libclang-rt-dev

seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(comma_text column_stream csv_import xml_plain xml_spreadsheet picture)

out="$HOTARU_SRC/build-fuzz"
CC=clang CXX=clang++ cmake -S "$HOTARU_SRC/fuzz" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out" -j"$(nproc)"
rm -rf "$out/seeds"
QT_QPA_PLATFORM=offscreen "$out/fuzz_seeds" "$out/seeds"
mkdir -p "$out/logs"

# Inputs up to this size (bytes), and the dictionary each target mutates with.
declare -A max_len=([comma_text]=4096 [column_stream]=8192 [csv_import]=16384
                    [xml_plain]=16384 [xml_spreadsheet]=16384 [picture]=65536)
declare -A dict=([comma_text]=csv [column_stream]=column_stream [csv_import]=csv
                 [xml_plain]=xml [xml_spreadsheet]=xml [picture]="")
# Seconds one input may take. A picture as large as the memory bound lets
# through (8000 x 8000, from a few kB of progressive JPEG) decodes in about
# ten seconds under the sanitizers.
declare -A timeout=([comma_text]=10 [column_stream]=10 [csv_import]=10
                    [xml_plain]=10 [xml_spreadsheet]=10 [picture]=60)

run_target() {
  local t="$1"
  mkdir -p "$out/corpus/$t" "$out/findings/$t"
  local options=(-max_total_time="$seconds" -timeout="${timeout[$t]}" -rss_limit_mb=2048 -max_len="${max_len[$t]}"
                 -artifact_prefix="$out/findings/$t/" -print_final_stats=1)
  [ -n "${dict[$t]}" ] && options+=(-dict="$HOTARU_SRC/fuzz/dict/${dict[$t]}.dict")
  QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$out/fuzz_$t" "${options[@]}" "$out/corpus/$t" "$out/seeds/$t" >"$out/logs/$t.log" 2>&1
}

pids=() names=()
failed=()
wait_one() {
  wait "${pids[0]}" || failed+=("${names[0]}")
  pids=("${pids[@]:1}") names=("${names[@]:1}")
}
for t in "${targets[@]}"; do
  [ -x "$out/fuzz_$t" ] || { echo "fuzz.sh: no target $t" >&2; exit 2; }
  while [ ${#pids[@]} -ge "$(nproc)" ]; do wait_one; done
  echo "fuzzing $t for ${seconds}s"
  run_target "$t" &
  pids+=($!) names+=("$t")
done
while [ ${#pids[@]} -gt 0 ]; do wait_one; done

for t in "${targets[@]}"; do
  runs=$(grep -m1 'stat::number_of_executed_units' "$out/logs/$t.log" | awk '{print $2}')
  echo "$t: ${runs:-?} inputs, corpus $(ls "$out/corpus/$t" | wc -l) files"
done
if [ ${#failed[@]} -gt 0 ]; then
  for t in "${failed[@]}"; do
    echo "==== $t failed; the input is kept in $out/findings/$t/"
    ls -l "$out/findings/$t/"
    tail -n 60 "$out/logs/$t.log"
  done
  exit 1
fi
