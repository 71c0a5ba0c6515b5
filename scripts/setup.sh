#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the package and
# the no-hardware run need, and the comma-decimal locale the tests use. The
# ARM64 stage's libraries come from Debian's arm64 packages (multiarch), so
# the arm64 architecture is added to dpkg's list.
# Idempotent, for Debian 12. As root it installs directly; as a normal user
# it installs through sudo, and only when something is missing. Without sudo
# it prints the command to run as root and fails.
set -euo pipefail

packages=(
  cmake ninja-build pkg-config g++ clang-format clang-14 libclang-rt-14-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  umockdev libumockdev-dev
  xvfb xauth dbus-daemon
  desktop-file-utils
  dpkg-dev file perl
  libcli11-dev nlohmann-json3-dev
  libmicrohttpd-dev libsystemd-dev prometheus strace python3-pandas
  chromium
  fonts-liberation fonts-dejavu-core
  locales
  g++-mingw-w64-x86-64-posix wine64 wine fonts-wine
  wixl msitools
  libmpfr-dev
  g++-aarch64-linux-gnu qemu-user
  libmpfr-dev:arm64 libgtest-dev:arm64 libmicrohttpd-dev:arm64 libsystemd-dev:arm64
)
foreign_arch=arm64

need_arch=false
if ! dpkg --print-foreign-architectures | grep -qx "$foreign_arch"; then
  need_arch=true
fi

# One query for the whole list (one dpkg-query each took seconds, at every
# start of the tool). A package of several architectures is listed as
# name:arch, one of a single architecture by its name alone.
native_arch=$(dpkg --print-architecture)
declare -A installed=()
while read -r name status; do
  [[ $status == "install ok installed" ]] && installed[$name]=1
done < <(dpkg-query -W -f='${binary:Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  # Packages of the foreign architecture are all missing until it is added.
  if $need_arch && [[ $p == *:"$foreign_arch" ]]; then
    missing+=("$p")
    continue
  fi
  if [[ -z ${installed[$p]:-} && ( $p == *:* || -z ${installed[$p:$native_arch]:-} ) ]]; then
    missing+=("$p")
  fi
done
has_locale() { locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }
need_locale=false
has_locale || need_locale=true
if ((${#missing[@]} == 0)) && ! $need_locale; then
  exit 0
fi

# What needs root, and how this user gets it.
as_root=()
if ((EUID != 0)); then
  if ! command -v sudo >/dev/null; then
    echo "setup: missing, and needed to build, test and run the tool:" >&2
    ((${#missing[@]})) && echo "         Debian packages: ${missing[*]}" >&2
    $need_locale && echo "         the de_DE.UTF-8 locale (the tests check comma decimals)" >&2
    echo "       sudo is not installed; run as root, then run this command again:" >&2
    $need_arch && echo "         dpkg --add-architecture $foreign_arch && apt-get update" >&2
    ((${#missing[@]})) && echo "         apt-get install --no-install-recommends ${missing[*]}" >&2
    $need_locale && echo "         localedef -i de_DE -f UTF-8 de_DE.UTF-8" >&2
    exit 1
  fi
  as_root=(sudo)
fi

if ((${#missing[@]})); then
  echo "setup: installing missing Debian packages (needed to build, test and run the tool): ${missing[*]}"
  ((EUID != 0)) && echo "setup: through sudo, as installing packages needs root"
  if $need_arch; then
    echo "setup: adding the $foreign_arch architecture (libraries for the ARM64 stage)"
    "${as_root[@]}" dpkg --add-architecture "$foreign_arch"
  fi
  "${as_root[@]}" apt-get update -q
  # An arm64 library needs the arm64 C library at the very version of the
  # machine's own, so apt may update the latter (and the locales package with
  # it, which drops generated locales: checked again below).
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  has_locale || need_locale=true
fi

if $need_locale; then
  echo "setup: generating the de_DE.UTF-8 locale (the tests check comma decimals)"
  ((EUID != 0)) && echo "setup: through sudo, as the system's locales belong to root"
  "${as_root[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
