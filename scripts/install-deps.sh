#!/usr/bin/env bash
# Installs the Debian packages that ostrel needs. Safe to run again: only
# missing packages are fetched.
#   scripts/install-deps.sh run    what building and running the service needs
#   scripts/install-deps.sh all    also the configurator, tests, Windows build and benchmarks
set -euo pipefail

profile=${1:-all}
packages=(build-essential cmake ninja-build libasio-dev nlohmann-json3-dev)
if [ "$profile" = all ]; then
  packages+=(
    libgtest-dev libgmock-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    xvfb xauth fonts-dejavu-core
    socat python3 netcat-openbsd procps systemd pkg-config libmodbus-dev
    python3-pymodbus python3-serial-asyncio mbpoll
    libssl-dev python3-matplotlib
    clang-14 libclang-rt-14-dev
    g++-mingw-w64-x86-64-posix mingw-w64 wine64 wine locales xdotool fonts-wine
    dpkg-dev lintian nsis desktop-file-utils libxml2-utils pkexec
  )
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
