#!/usr/bin/env bash
# Cross-builds the Windows service, ostrel.exe, with mingw-w64:
#   scripts/build-windows.sh [build-dir]     (default: build-win)
# The result, build-win/service/ostrel.exe, needs no DLL beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-win}
scripts/install-deps.sh all
# The toolchain takes effect only when the build folder is first configured;
# later builds reconfigure by themselves when a CMake file changes.
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DOSTREL_CONFIGURATOR=OFF -DBUILD_TESTING=OFF
fi
cmake --build "$build_dir" --target ostrel -j 2
# The configurator's core has no toolkit and no system calls: it must build
# for Windows too.
cmake --build "$build_dir" --target ostrel_configurator_core -j 2
echo "built $build_dir/service/ostrel.exe"
