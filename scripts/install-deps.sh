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
    libssl-dev python3-matplotlib strace tshark
    clang-14 libclang-rt-14-dev
    g++-mingw-w64-x86-64-posix mingw-w64 wine64 wine locales xdotool fonts-wine
    dpkg-dev lintian nsis desktop-file-utils libxml2-utils pkexec
    prometheus prometheus-node-exporter python3-prometheus-client
  )
fi
# Tests run promtool and node_exporter by hand on 127.0.0.1; the daemons
# these packages bring must not start, now or at boot.
daemons=(prometheus prometheus-node-exporter)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  new_daemons=()
  for d in "${daemons[@]}"; do
    [[ " ${missing[*]} " == *" $d "* ]] && new_daemons+=("$d")
  done
  # policy-rc.d is how Debian keeps a package's service from starting at install.
  if [ ${#new_daemons[@]} -gt 0 ] && [ ! -e /usr/sbin/policy-rc.d ]; then
    trap '"${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d' EXIT
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo_cmd[@]}" chmod 755 /usr/sbin/policy-rc.d
  fi
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  for d in "${new_daemons[@]}"; do
    if [ -d /run/systemd/system ]; then
      "${sudo_cmd[@]}" systemctl disable --now "$d.service" >/dev/null 2>&1 || true
    else
      "${sudo_cmd[@]}" update-rc.d "$d" disable >/dev/null 2>&1 || true
    fi
  done
fi
