#!/usr/bin/env bash
# Builds the fuzz targets in build-fuzz/ (clang-14 with libFuzzer, ASan and
# UBSan) and runs each for a bounded time, starting from its seed corpus in
# fuzz/corpus/<target>, with fuzz/<target>.dict or else fuzz/table.dict. New
# inputs go to build-fuzz/corpus/<target>, never into the repository; an
# input that breaks a target is kept as build-fuzz/artifacts/<target>/crash-*
# and the script fails.
#   fuzz/run.sh [seconds per target, default 60] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
build=build-fuzz

cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$build" -j 2

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$build/fuzz_targets.txt"
fi

for target in "${targets[@]}"; do
  [ -n "$target" ] || continue
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$work" "$artifacts"
  log="$build/$target.log"
  echo "== $target: ${seconds}s"
  # A target may bring its own dictionary; the table's is the default.
  dict=fuzz/$target.dict
  [ -f "$dict" ] || dict=fuzz/table.dict
  status=0
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/$target" "$work" "fuzz/corpus/$target" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
    -dict="$dict" -artifact_prefix="$artifacts" -print_final_stats=1 >"$log" 2>&1 || status=$?
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "$target failed; the input is in $artifacts" >&2
    exit 1
  fi
done
