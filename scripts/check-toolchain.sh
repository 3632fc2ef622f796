#!/bin/sh
# Before rebuilding a release to compare its bytes: checks that this
# machine has every Debian package the release was built with, at the
# version it was built with, as its .buildinfo records them.
#   scripts/check-toolchain.sh periodpatch-VERSION-....buildinfo
# Prints each package that is missing or of another version, recorded and
# installed side by side, and ends non-zero; or one line when all match.
set -eu
if [ $# -ne 1 ] || [ ! -f "$1" ]; then
  echo "usage: $0 ARCHIVE.buildinfo" >&2
  exit 2
fi
record=$1
command -v dpkg-query >/dev/null ||
  { echo "dpkg-query not found: the releases are built on Debian" >&2; exit 2; }

# The lines after "Packages:", each " name version".
packages=$(sed -n '/^Packages:$/,$ s/^ \([^ ]*\) \([^ ]*\)$/\1 \2/p' "$record")
[ -n "$packages" ] || { echo "$record lists no packages" >&2; exit 2; }

total=0
differ=0
echo "$packages" | {
  while read -r name recorded; do
    total=$((total + 1))
    installed=$(dpkg-query -W -f='${db:Status-Status} ${Version}\n' "$name" 2>/dev/null |
                sed -n 's/^installed //p' | head -n 1)
    if [ "$installed" != "$recorded" ]; then
      [ $differ -gt 0 ] ||
        printf '%-36s %-28s %s\n' package recorded "installed here"
      printf '%-36s %-28s %s\n' "$name" "$recorded" "${installed:-(not installed)}"
      differ=$((differ + 1))
    fi
  done
  if [ $differ -gt 0 ]; then
    echo "$differ of $total packages differ from $record: install each at its"
    echo "recorded version (apt-get install NAME=VERSION) before rebuilding"
    exit 1
  fi
  echo "All $total packages match $record"
}
