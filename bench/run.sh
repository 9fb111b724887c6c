#!/usr/bin/env bash
# Measures ostrel next to socat and a direct connection on 127.0.0.1: round
# trips through a TCP and a serial entry, bulk throughput, fan-out and scale;
# then the Modbus gateway against the raw relay on a pseudo-terminal line.
# Prints the tables and writes them, with the latency chart, to bench/results/
# (the gateway's table also to modbus.md; in a full run it ends results.md).
#
#   bench/run.sh                         Release build in build-bench/, full run (about 6 minutes)
#   bench/run.sh --smoke                 tiny sizes, results in a temporary folder; the soak for seconds
#   bench/run.sh --build-dir DIR ...     use (and update) an existing build tree
#   bench/run.sh --only tcp,bulk ...     some of: tcp, serial, bulk, fanout, scale, modbus, syscalls
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-bench
smoke=0
only=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --smoke) smoke=1; args+=("$1"); shift ;;
    --only) only=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
# The gateway and the system call count have programs of their own; the
# rest of the list goes to ostrel_bench.
modbus=1
syscalls=1
relay_only=""
if [ -n "$only" ]; then
  modbus=0
  syscalls=0
  for name in ${only//,/ }; do
    case "$name" in
      modbus) modbus=1 ;;
      syscalls) syscalls=1 ;;
      *) relay_only+="${relay_only:+,}$name" ;;
    esac
  done
fi
# strace needs ptrace, which a smoke run on a locked-down machine may lack.
if [ "$smoke" = 1 ]; then syscalls=0; fi
relays=1
if [ -n "$only" ] && [ -z "$relay_only" ]; then relays=0; fi
if [ -n "$relay_only" ]; then args+=(--only "$relay_only"); fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_CONFIGURATOR=OFF
fi
cmake --build "$build" -j 2 --target ostrel_bench ostrel_modbus_bench ostrel_modbus_soak ostrel_modbus_fault_soak \
  ostrel_modbus_hostile_bench ostrel_syscall_bench

if [ "$smoke" = 1 ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
else
  out=bench/results
fi
if [ "$relays" = 1 ]; then
  "$build/bench/ostrel_bench" "${args[@]}" --out "$out"
  # Debian's matplotlib belongs to Debian's interpreter.
  /usr/bin/python3 bench/chart.py "$out/latency_quantiles.csv" "$out/latency.png"
fi
if [ "$modbus" = 1 ]; then
  transactions=4000
  if [ "$smoke" = 1 ]; then transactions=40; fi
  "$build/bench/ostrel_modbus_bench" --transactions "$transactions" | tee "$out/modbus.md"
  if [ "$relays" = 1 ]; then
    printf '\n## The Modbus gateway\n\n' >> "$out/results.md"
    cat "$out/modbus.md" >> "$out/results.md"
  fi
  # The soak runs for hours by hand (bench/README.md); here it only shows it still works.
  if [ "$smoke" = 1 ]; then "$build/bench/ostrel_modbus_soak" --minutes 0.1 --report-seconds 3; fi
  if [ "$smoke" = 1 ]; then "$build/bench/ostrel_modbus_fault_soak" --minutes 0.1; fi
  if [ "$smoke" = 1 ]; then
    "$build/bench/ostrel_modbus_hostile_bench" --seconds 0.5 --smoke
  else
    "$build/bench/ostrel_modbus_hostile_bench" | tee "$out/modbus_hostile.txt"
  fi
fi
if [ "$syscalls" = 1 ]; then
  "$build/bench/ostrel_syscall_bench" | tee "$out/syscalls.md"
  if [ "$relays" = 1 ]; then
    printf '\n' >> "$out/results.md"
    cat "$out/syscalls.md" >> "$out/results.md"
  fi
fi
echo "results in $out"
