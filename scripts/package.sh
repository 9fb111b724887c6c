#!/usr/bin/env bash
# Builds both programs in Release and writes the packages into dist/:
#   ostrel_<version>_amd64.deb               the service
#   ostrel-configurator_<version>_amd64.deb  the configurator
#   ostrel-<version>-setup.exe               the Windows setup program
#
#   scripts/package.sh [--build-dir DIR]
# --build-dir packs an existing Linux build instead (the tests' build, which
# scripts/test.sh has just made); without it the Release build is build-package.
# The Windows programs are always the Release build in build-win.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR]" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh all
if [ -z "$build_dir" ]; then
  build_dir=build-package
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
fi
cmake --build "$build_dir" -j 2
scripts/build-windows.sh build-win
cmake --build build-win --target setup

# CPack's work folder stays in the build; dist/ gets the packages alone, and
# none of an older version.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
rm -rf "$build_dir/cpack"
(cd "$build_dir" && cpack -G DEB -B "$PWD/cpack")
for deb in "$build_dir"/cpack/*.deb; do
  python3 packaging/debian/leave_opt_unowned.py "$deb"
done
mkdir -p dist
rm -f dist/ostrel_*.deb dist/ostrel-configurator_*.deb dist/ostrel-*-setup.exe
cp "$build_dir"/cpack/*.deb "build-win/ostrel-$version-setup.exe" dist/
ls -l dist
