#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target for a bounded time, starting from its corpus in
# fuzz/corpus (seeds and the inputs of faults found before), and fails on a
# crash, a sanitizer report, a leak, a broken promise of the program or a
# hang (an input that takes more than 10 s).
#
#   fuzz/run.sh [BUILD_DIR [SECONDS]]     (build-fuzz, 30 s a target)
#
# BUILD_DIR is a build configured with
#   cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DKORBAND_FUZZ=ON -DKORBAND_TESTS=OFF
# New corpus entries and the input of any fault go to BUILD_DIR/fuzz-run/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build-fuzz}")
seconds=${2:-30}

symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
[ -x "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

declare -A max_len=([blockfile]=8192 [listfile]=4096 [cmdline]=256 [link]=4096
                  [ihex]=8192 [srec]=8192 [elf]=8192 [binary]=4096)
failed=()
for target in blockfile listfile cmdline link ihex srec elf binary; do
  work="$build/fuzz-run/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/faults"
  if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -max_len="${max_len[$target]}" \
      -print_final_stats=1 -artifact_prefix="$work/faults/" "$work/corpus" "fuzz/corpus/$target" \
      >"$work/log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/log")
    cov=$(grep -o 'cov: [0-9]*' "$work/log" | tail -1)
    echo "fuzz_$target: no fault in $runs runs ($speed a second, $cov)"
  else
    echo "fuzz_$target: FAULT (log and input in $work)"
    grep -E -A25 '^(==[0-9]+==ERROR|SUMMARY|fuzz:|.*runtime error|ALARM|==[0-9]+== ERROR)' "$work/log" | head -60 || tail -40 "$work/log"
    failed+=("$target")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "faults in: ${failed[*]}"; exit 1; }
