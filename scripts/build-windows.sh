#!/usr/bin/env bash
# Cross-builds the Windows programs with mingw-w64:
#   scripts/build-windows.sh [build-dir]     (default: build-win)
# The results, build-win/service/ostrel.exe and
# build-win/configurator/Conf_ostrel.exe, need no DLL beside them.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-win}
scripts/install-deps.sh all
# The toolchain takes effect only when the build folder is first configured;
# later builds reconfigure by themselves when a CMake file changes.
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
fi
cmake --build "$build_dir" --target ostrel Conf_ostrel -j 2
echo "built $build_dir/service/ostrel.exe and $build_dir/configurator/Conf_ostrel.exe"
