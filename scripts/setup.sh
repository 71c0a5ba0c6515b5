#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the
# no-hardware run need, and the comma-decimal locale the tests use.
# Idempotent; run as root on Debian 12.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  umockdev libumockdev-dev
  xvfb xauth
  desktop-file-utils
  fonts-liberation fonts-dejavu-core
  locales
  g++-mingw-w64-x86-64-posix wine64 wine fonts-wine
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  echo "setup: generating de_DE.UTF-8"
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
