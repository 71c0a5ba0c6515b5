#!/usr/bin/env bash
# Lists what the tests may not change, and compares two such lists: the
# system's folders (/etc, /usr, /opt) and the user's home, outside this clone
# and the temporary folder; each file by name, size and time, each folder by
# name. The test command takes a list after setup (whose package installs
# are setup's) and another at the end, and fails naming each file added,
# changed or removed between them.
#
#   scripts/check-untouched.sh list FILE        write the list into FILE
#   scripts/check-untouched.sh compare FILE     list again and compare; 1 on a change
set -euo pipefail
cd "$(dirname "$0")/.."
watched=(/etc /usr /opt "$HOME")
tmp_root=$(realpath -m "${TMPDIR:-/tmp}")

# Folders this user may not read are left out (find says so and fails):
# what a user may not read, a user's tests may not write either.
list() {
  {
    find "${watched[@]}" -xdev \( -path "$PWD" -o -path "$tmp_root" \) -prune -o \
      \( -type d -printf '%p/\n' -o -printf '%p\t%s\t%T@\n' \) 2>/dev/null || true
  } | LC_ALL=C sort
}

case "${1:-}" in
  list) list >"${2:?a file for the list}" ;;
  compare)
    before=${2:?the file of the earlier list}
    changed=$(LC_ALL=C comm -3 "$before" <(list) | sed 's/^\t//' | cut -f 1 | LC_ALL=C sort -u)
    if [[ -n $changed ]]; then
      echo "${0##*/}: the tests changed files outside their own folders (in ${watched[*]}):" >&2
      sed 's/^/  /' <<<"$changed" >&2
      exit 1
    fi
    echo "${0##*/}: nothing changed in ${watched[*]} outside $PWD and $tmp_root"
    ;;
  *) echo "usage: ${0##*/} list FILE | compare FILE" >&2; exit 2 ;;
esac
