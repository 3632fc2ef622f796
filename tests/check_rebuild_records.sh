#!/bin/sh
# scripts/rebuild.sh reads a build record whole, and stops, saying why in
# one line and ending with 2, before it makes any root, on a record it
# cannot read or cannot rebuild from here; where it cannot make a root
# in a user namespace because it runs in a chroot, it says that; and a
# step that fails on a valid record ends it with 2 too, never with the
# 1 that means the bytes differ: one it checks, naming it, and one it
# leaves to set -e, saying that a step failed; and, with a stand-in root
# that runs the check of the recorded versions against stand-in apt
# tools, an apt-cache that fails is told as a failed step, not as
# versions the sources lack, which a sources list that lacks one is; and
# a record of a Debian suite that this machine does not run gets Debian's
# own mirrors for that suite, none of this machine's sources; and, run by
# bash, a root that rebuilds other bytes with other versions than the
# record's, and writes no comparison with the published archive, is told
# as such, ending with 1.
#   check_rebuild_records.sh SOURCE_DIR
set -eu
rebuild=$1/scripts/rebuild.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-records-XXXXXX")
trap 'rm -rf "$work"' EXIT
record() {
  cat <<RECORD
Format: periodpatch-buildinfo 3
Source: periodpatch 1.0.0
Source-Commit: $(git -C "$1" rev-parse HEAD 2>/dev/null || echo 0123456789abcdef0123456789abcdef01234567)
Source-Archive: periodpatch-1.0.0-source.tar.gz
Source-SHA256: $(printf 'the source' | sha256sum | cut -d' ' -f1)
Source-Date-Epoch: 1767225600 (2026-01-01 00:00:00 UTC, from the last commit)
Build-Suite: bookworm
Build-Architecture: $(dpkg --print-architecture)
Build-Workflow: release-linux
Archive: periodpatch-1.0.0-linux-x86_64.tar.gz
SHA256: a8d8c86ee20bf32ef45910546d92a3478d4506546982caadc77b2a5826a97f53
Packages:
 cmake 3.25.1-1
 g++-12 12.2.0-14+deb12u1
RECORD
}
record "$1" >"$work/good"
tab=$(printf '\t')
cr=$(printf '\r')

failed=0
# Each case: a name, the source archive beside the record (none when
# empty), the sed script that spoils the good record (or "-" for no file
# at all), and what the refusal must say.
while IFS='|' read -r name source spoil said; do
  rm -f "$work/periodpatch-1.0.0-source.tar.gz"
  [ -z "$source" ] || printf '%s' "$source" >"$work/periodpatch-1.0.0-source.tar.gz"
  if [ "$spoil" = - ]; then
    given=$work/missing.buildinfo
  else
    given=$work/$name.buildinfo
    sed "$spoil" "$work/good" >"$given"
  fi
  status=0
  out=$("$rebuild" "$given" 2>&1) || status=$?
  if [ $status -eq 2 ] && printf '%s\n' "$out" | grep -qF "$said" &&
     [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ]; then
    echo "ok: $name: $out"
  else
    echo "FAILED: $name: status $status, said: $out (wanted: $said)"
    failed=1
  fi
done <<CASES
no file||-|no such readable file
CR LF line ends||s/\$/$cr/|CR LF line ends
another format||s/^Format: .*/Format: periodpatch-buildinfo 2/|not a periodpatch build record of format 3
a package line with a trailing blank||s/^ cmake .*/& /|line 13, is no " package version" line
a package line with a tab||s/^ cmake /$tab&/|line 13, is no " package version" line
a line of no known field||s/^Build-Suite: /Build-Suit: /|line 7, cannot be read
uncommitted changes||s/^\\(Source-Commit: .*\\)/\\1, with uncommitted changes/|names no commit to rebuild from
no packages||/^ /d|lists no packages
another architecture||s/^Build-Architecture: .*/Build-Architecture: s390x/|was built on s390x
without its source archive||/^Source-Archive: /d|names no source archive (Source-Archive: none)
a source archive of another version|the source|s/^Source-Archive: .*/Source-Archive: periodpatch-2.0.0-source.tar.gz/|names no source archive (Source-Archive: periodpatch-2.0.0-source.tar.gz)
another source archive beside it|other source||is not the source archive that periodpatch-1.0.0-linux-x86_64.tar.gz was built from
no source archive beside it nor the commit||s/^Source-Commit: .*/Source-Commit: 0123456789abcdef0123456789abcdef01234567/|periodpatch-1.0.0-source.tar.gz is not beside the record, and this folder is no git clone with the commit 0123456789abcdef0123456789abcdef01234567
CASES
# Where the kernel refuses user namespaces because this runs in a chroot,
# the refusal says so (stand-ins for unshare, ischroot and mmdebstrap).
mkdir "$work/bin"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$work/bin/unshare"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/ischroot"
printf '#!/bin/sh\necho "the stand-in mmdebstrap makes no root"\nexit 1\n' >"$work/bin/mmdebstrap"
chmod +x "$work/bin/unshare" "$work/bin/ischroot" "$work/bin/mmdebstrap"
status=0
out=$(PATH="$work/bin:$PATH" "$rebuild" "$work/good" 2>&1) || status=$?
if [ $status -eq 2 ] &&
   printf '%s\n' "$out" | grep -qF "this runs inside a chroot, where the kernel refuses user namespaces"; then
  echo "ok: inside a chroot: $(printf '%s\n' "$out" | grep -F "inside a chroot")"
else
  echo "FAILED: inside a chroot: status $status, said: $out"
  failed=1
fi
# Steps that fail on the valid record: a dpkg that cannot say the
# architecture, a TMPDIR that names a file, and an id that fails, which
# the script does not check itself (stand-ins first on PATH).
: >"$work/a-file"
for tool in dpkg id; do
  mkdir "$work/failing-$tool"
  printf '#!/bin/sh\necho "%s: the stand-in fails" >&2\nexit 1\n' "$tool" >"$work/failing-$tool/$tool"
  chmod +x "$work/failing-$tool/$tool"
done
while IFS='|' read -r name path tmpdir said; do
  status=0
  # (An empty entry in PATH would be the folder the test runs in.)
  out=$(PATH="${path:+$path:}$work/bin:$PATH" TMPDIR="$tmpdir" "$rebuild" "$work/good" 2>&1) ||
    status=$?
  if [ $status -eq 2 ] && printf '%s\n' "$out" | grep -qF "$said"; then
    echo "ok: $name: $(printf '%s\n' "$out" | grep -F "$said")"
  else
    echo "FAILED: $name: status $status, said: $out (wanted 2 and: $said)"
    failed=1
  fi
done <<CASES
a failing dpkg|$work/failing-dpkg|$work|rebuild.sh: dpkg cannot say this machine's architecture
TMPDIR naming a file||$work/a-file|rebuild.sh: cannot make a work folder in $work/a-file
an unchecked step that fails|$work/failing-id|$work|rebuild.sh: a step failed (status 1
CASES

# The check of the recorded versions, run by a stand-in root that runs
# the setup hooks as mmdebstrap does, before it fetches anything, then
# stops; as root (stand-ins for id and unshare), with stand-in apt tools:
# an apt-cache that fails, and one whose sources lack cmake's version.
mkdir "$work/root-bin"
cat >"$work/root-bin/mmdebstrap" <<EOF
#!/bin/sh
root=$work/root
rm -rf "\$root" && mkdir "\$root"
# What the root is made of: the suite before its target, the sources after.
for arg; do
  [ -z "\$target" ] || echo "source: \$arg"
  [ "\$arg" != /dev/null ] || { target=yes; echo "suite: \$suite"; }
  suite=\$arg
done
upload() { cp "\$1" "\$root\$2"; }
for hook; do
  case \$hook in
    "--setup-hook=upload "*) eval "upload \${hook#--setup-hook=upload }" || exit 1 ;;
    --setup-hook=*) sh -c "\${hook#--setup-hook=}" sh "\$root" || exit 1 ;;
  esac
done
echo "the stand-in root goes no further"
exit 1
EOF
# shellcheck disable=SC2016 # the stand-in's own $1 and $@
printf '#!/bin/sh\n[ "$1" != -u ] || { echo 0; exit 0; }\nexec %s "$@"\n' "$(command -v id)" \
  >"$work/root-bin/id"
printf '#!/bin/sh\nexit 1\n' >"$work/root-bin/unshare"
printf '#!/bin/sh\nexit 0\n' >"$work/root-bin/apt-get"
mkdir "$work/failing-apt-cache" "$work/lacking-apt-cache" "$work/having-apt-cache"
printf '#!/bin/sh\necho "E: the stand-in apt-cache fails" >&2\nexit 100\n' \
  >"$work/failing-apt-cache/apt-cache"
cat >"$work/lacking-apt-cache/apt-cache" <<'EOF'
#!/bin/sh
echo "     cmake |   3.25.1-1~bpo | http://deb.invalid bookworm/main amd64 Packages"
echo "    g++-12 | 12.2.0-14+deb12u1 | http://deb.invalid bookworm/main amd64 Packages"
EOF
cat >"$work/having-apt-cache/apt-cache" <<'EOF'
#!/bin/sh
echo "     cmake |   3.25.1-1 | http://deb.invalid trixie/main amd64 Packages"
echo "    g++-12 | 12.2.0-14+deb12u1 | http://deb.invalid trixie/main amd64 Packages"
EOF
chmod +x "$work/root-bin"/* "$work"/*-apt-cache/apt-cache
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
other=trixie
[ "$suite" != trixie ] || other=bookworm
sed "s/^Build-Suite: .*/Build-Suite: $other/" "$work/good" >"$work/other-suite.buildinfo"
while IFS='|' read -r name apt given said unsaid; do
  status=0
  out=$(PATH="$work/$apt:$work/root-bin:$PATH" TMPDIR="$work" "$rebuild" "$work/$given" 2>&1) ||
    status=$?
  if [ $status -eq 2 ] && printf '%s\n' "$out" | grep -qxF -- "$said" &&
     ! printf '%s\n' "$out" | grep -qF -- "$unsaid"; then
    echo "ok: $name: $said"
  else
    echo "FAILED: $name: status $status, said: $out (wanted 2 and: $said; not: $unsaid)"
    failed=1
  fi
done <<CASES
a failing apt-cache|failing-apt-cache|good|apt-cache madison failed in the root: which versions the sources have is unknown|not in the sources
sources without a recorded version|lacking-apt-cache|good|  cmake 3.25.1-1|g++-12
a record of another Debian suite|having-apt-cache|other-suite.buildinfo|suite: $other|source: 
CASES

# A stand-in root that writes, into the folder that the last sync-out hook
# names, other bytes of the archive and another version of cmake, and no
# comparison of the files.
mkdir "$work/other-root" "$work/rebuilt"
cat >"$work/other-root/mmdebstrap" <<EOF
#!/bin/sh
for hook; do
  case \$hook in
    "--customize-hook=sync-out /build/out "*) into=\${hook#*/build/out } ;;
  esac
done
into=\${into#\'}
into=\${into%\'}
printf 'cmake 3.25.1-2\ng++-12 12.2.0-14+deb12u1\n' >"\$into/packages"
echo "other bytes" >"\$into/periodpatch-1.0.0-linux-x86_64.tar.gz"
EOF
chmod +x "$work/other-root/mmdebstrap"
cp "$work/good" "$work/rebuilt/periodpatch-1.0.0-linux-x86_64.tar.gz.buildinfo"
printf 'the source' >"$work/rebuilt/periodpatch-1.0.0-source.tar.gz"
echo "the published bytes" >"$work/rebuilt/periodpatch-1.0.0-linux-x86_64.tar.gz"
status=0
out=$(PATH="$work/other-root:$work/root-bin:$PATH" TMPDIR="$work" \
  bash "$rebuild" --available-versions "$work/rebuilt/periodpatch-1.0.0-linux-x86_64.tar.gz.buildinfo" 2>&1) ||
  status=$?
if [ $status -eq 1 ] &&
   printf '%s\n' "$out" | grep -qx 'periodpatch-1.0.0-linux-x86_64.tar.gz: different bytes, built with other versions than those recorded' &&
   printf '%s\n' "$out" | grep -qx '  cmake: recorded 3.25.1-1, built with 3.25.1-2' &&
   printf '%s\n' "$out" | grep -qx 'The root wrote no comparison of the files in them.'; then
  echo "ok: other bytes with other versions, and no comparison, are told so, with 1"
else
  echo "FAILED: other bytes with other versions: status $status, said: $out"
  failed=1
fi
exit $failed
