#!/usr/bin/env bash
# Runs every test: the normal build, the sanitizer build (address and
# undefined behaviour), the Windows build under Wine, and the headless part
# cross-built for ARM64 under qemu-user.
#
# As a normal user, only missing Debian packages are installed as root
# (through sudo, see scripts/setup.sh); the builds and the tests run as that
# user. The few tests that drop to an unprivileged user need root and say so
# when they skip.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# A build folder left by an earlier run as root cannot be reused by a user.
for dir in build build-asan build-win build-arm64; do
  if [[ -e $dir && ! -w $dir ]]; then
    echo "${0##*/}: $dir/ belongs to $(stat -c %U "$dir") and this user may not write to it;" \
      "remove it (sudo rm -rf $dir) and run again" >&2
    exit 1
  fi
done

# The tests may change nothing in the system's folders or the user's home,
# outside this clone and the temporary folder: a listing of them (names,
# sizes and times) is taken now, after setup, whose package installs are
# setup's, and compared at the end. Tests that start programs which keep
# caches or menus in a home (fontconfig, Wine) point those at folders of
# their own.
watched=(/etc /usr /opt "$HOME")
tmp_root=$(realpath -m "${TMPDIR:-/tmp}")
list_watched() {
  find "${watched[@]}" -xdev \( -path "$PWD" -o -path "$tmp_root" \) -prune -o \
    \( -type d -printf '%p/\n' -o -printf '%p\t%s\t%T@\n' \) 2>/dev/null | LC_ALL=C sort
}
scratch=$(mktemp -d "$tmp_root/ykt-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
list_watched >"$scratch/before"
check_watched() {
  list_watched >"$scratch/after"
  local changed
  changed=$(LC_ALL=C comm -13 "$scratch/before" "$scratch/after" | cut -f 1)
  gone=$(LC_ALL=C comm -23 "$scratch/before" "$scratch/after" | cut -f 1)
  changed=$(printf '%s\n%s\n' "$changed" "$gone" | LC_ALL=C sort -u | sed '/^$/d')
  if [[ -n $changed ]]; then
    echo "${0##*/}: the tests changed files outside their own folders (in ${watched[*]}):" >&2
    sed 's/^/  /' <<<"$changed" >&2
    return 1
  fi
  echo "${0##*/}: nothing changed in ${watched[*]} outside the clone and $tmp_root"
}
export XDG_CACHE_HOME=$scratch/cache XDG_CONFIG_HOME=$scratch/config \
  XDG_DATA_HOME=$scratch/data XDG_STATE_HOME=$scratch/state

jobs=$(nproc)
# The tests mostly wait (on pseudo-terminals, timers and the programs they
# start): one test per processor keeps the processors a third busy at most,
# so ctest runs three per processor.
test_jobs=$((3 * jobs))
export QT_QPA_PLATFORM=offscreen

bash scripts/check-format.sh

bash scripts/configure-build.sh build
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$test_jobs"

bash scripts/configure-build.sh --asan build-asan
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs"

bash scripts/wine-suite.sh build

bash scripts/arm64-suite.sh

check_watched
