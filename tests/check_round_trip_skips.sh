#!/bin/sh
# The round trip through clean roots (tests/check_rebuild.sh) tells the
# true reason when apt cannot fetch from the mirror: a mirror that cannot
# be reached is said so, and one that answered without a file the release
# needs (404 Not Found) is not taken for one that cannot be reached; each
# quotes apt's line. Outside CI each is a skip (77); required, a failure
# (1). Shown in seconds without a root: stand-ins first on PATH have
# release.sh take root mode (id, unshare), and a stand-in mmdebstrap
# prints apt's line and fails.
#   check_round_trip_skips.sh SOURCE_DIR
set -eu
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-skips-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/tmp"
# shellcheck disable=SC2016 # the stand-ins' own $1 and $@
printf '#!/bin/sh\n[ "$1" != -u ] || { echo 0; exit 0; }\nexec %s "$@"\n' "$(command -v id)" \
  >"$work/bin/id"
printf '#!/bin/sh\nexit 1\n' >"$work/bin/unshare"
# shellcheck disable=SC2016 # the stand-in's own $APT_SAYS
printf '#!/bin/sh\nprintf "%%s\\n" "$APT_SAYS"\nexit 1\n' >"$work/bin/mmdebstrap"
chmod +x "$work/bin"/*

failed=0
while IFS='|' read -r name says required wanted said unsaid; do
  status=0
  APT_SAYS=$says PATH="$work/bin:$PATH" TMPDIR="$work/tmp" \
    "$source/tests/check_rebuild.sh" "$source" 1767225600 "$required" >"$work/log" 2>&1 ||
    status=$?
  reason=$(grep -E '^the rebuild round trip (is skipped|cannot run): ' "$work/log" || true)
  if [ $status -eq "$wanted" ] && printf '%s\n' "$reason" | grep -qF -- "$said" &&
     printf '%s\n' "$reason" | grep -qF -- "$says" &&
     ! printf '%s\n' "$reason" | grep -qF -- "$unsaid"; then
    echo "ok: $name: $reason"
  else
    cat "$work/log"
    echo "FAILED: $name: status $status (wanted $wanted), reason: $reason (wanted: $said)"
    failed=1
  fi
done <<CASES
a mirror that answered 404|E: Failed to fetch http://deb.debian.org/debian/pool/main/c/cmake/cmake_3.25.1-1_amd64.deb  404  Not Found [IP: 127.0.0.1 80]|optional|77|apt could not fetch from the mirror a file the release needs|cannot be reached
a mirror that cannot be resolved|W: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease  Temporary failure resolving 'deb.debian.org'|optional|77|the mirror cannot be reached|apt could not fetch
a mirror that answered 404, required|E: Failed to fetch http://deb.debian.org/debian/pool/main/c/cmake/cmake_3.25.1-1_amd64.deb  404  Not Found [IP: 127.0.0.1 80]|required|1|the rebuild round trip cannot run: apt could not fetch from the mirror|cannot be reached
CASES
exit $failed
