#!/usr/bin/env bash
# Builds ostrel and runs it in the foreground from build/service, with a demo
# table beside it (devices on TCP 4002, the server side on TCP 5002) unless a
# table is already there. Stop it with Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DOSTREL_CONFIGURATOR=OFF
cmake --build build-run --target ostrel
if [ ! -e build-run/service/cnf_port.cfg ]; then
  cp scripts/default_cnf_port.cfg build-run/service/cnf_port.cfg
fi
echo "ostrel runs from build-run/service; its table is build-run/service/cnf_port.cfg"
exec build-run/service/ostrel
