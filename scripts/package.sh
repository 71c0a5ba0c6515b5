#!/usr/bin/env bash
# Builds the reader and packs it as a Debian package in build/package/:
# ykt7410-reader_<version>_<arch>.deb (the window) and
# ykt7410-read_<version>_<arch>.deb (the command-line reader), to install with
#   sudo apt install ./build/package/ykt7410-reader_*.deb ./build/package/ykt7410-read_*.deb
# As a normal user, only missing Debian packages are installed as root
# (through sudo, see scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [[ -e build && ! -w build ]]; then
  echo "package: build/ belongs to $(stat -c %U build) and this user may not write to it;" \
    "remove it (sudo rm -rf build) and run again" >&2
  exit 1
fi
# The same build/ as the two commands', configured their way.
bash scripts/configure-build.sh build >/dev/null
cmake --build build -j "$(nproc)" --target ykt7410-reader ykt7410-read package_docs
rm -rf build/package
cpack -G DEB --config build/CPackConfig.cmake -B build/package
rm -rf build/package/_CPack_Packages
ls build/package/*.deb
