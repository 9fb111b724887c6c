#!/usr/bin/env bash
# Measures ostrel next to socat and a direct connection on 127.0.0.1: round
# trips through a TCP and a serial entry, bulk throughput, fan-out and scale.
# Prints the table and writes it, with the latency chart, to bench/results/.
#
#   bench/run.sh                         Release build in build-bench/, full run (about 5 minutes)
#   bench/run.sh --smoke                 tiny sizes, results in a temporary folder
#   bench/run.sh --build-dir DIR ...     use (and update) an existing build tree
#   bench/run.sh --only tcp,bulk ...     some of: tcp, serial, bulk, fanout, scale
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
smoke=0
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --smoke) smoke=1; args+=("$1"); shift ;;
    *) args+=("$1"); shift ;;
  esac
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_CONFIGURATOR=OFF
fi
cmake --build "$build" -j 2 --target ostrel_bench

if [ "$smoke" = 1 ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
else
  out=bench/results
fi
"$build/bench/ostrel_bench" "${args[@]}" --out "$out"
# Debian's matplotlib belongs to Debian's interpreter.
/usr/bin/python3 bench/chart.py "$out/latency_quantiles.csv" "$out/latency.png"
echo "results in $out"
