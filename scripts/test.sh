#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh all
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")
# The benchmark command still runs end to end; tiny sizes, no figure judged.
bench/run.sh --smoke --build-dir build

# The sanitizer build leaves out the Qt window only: the configurator's core
# and its tests need no toolkit and run here too.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DOSTREL_CONFIGURATOR=OFF
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$jobs")

# The Windows service: cross-built, then installed, run, stopped and removed as
# a real service under Wine. The test bounds each Wine call and always shuts
# its wineserver down; the outer timeout only guards against a hung test.
scripts/build-windows.sh build-win
timeout -k 120 900 python3 tests/windows/wine_service_test.py build-win/service/ostrel.exe
# The Windows configurator, driven with mouse and keys under Wine in a headless
# X server, at the end beside the installed service.
timeout -k 120 900 xvfb-run -a -s "-screen 0 1920x1200x24" \
  python3 tests/windows/wine_configurator_test.py build-win/configurator/Conf_ostrel.exe \
  --service build-win/service/ostrel.exe

# The packages, made from the builds above: the .deb files (contents, lintian,
# installation, removal and purge here when run as root on a machine without
# ostrel) and the setup program under Wine, silent, with an X server for the
# configurator's window.
scripts/package.sh --build-dir build
timeout -k 30 900 python3 tests/packaging/deb_package_test.py build dist
timeout -k 120 900 xvfb-run -a python3 tests/windows/wine_setup_test.py dist/ostrel-*-setup.exe

# The table-file readers under libFuzzer, about a minute per target.
fuzz/run.sh 60
