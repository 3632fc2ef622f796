# shellcheck shell=sh
# What scripts/release.sh and scripts/rebuild.sh share to make a throwaway
# Debian root with mmdebstrap, and to end as their headers say. Sourced by
# them: it defines functions only.
#
# The clean root: it is made in mmdebstrap's unshare mode, so that nothing
# in it runs as real root, which needs subordinate ids (/etc/subuid,
# /etc/subgid) and apt-get install mmdebstrap uidmap; as root, where that
# cannot work, in root mode, saying why. It never installs, removes or
# changes a package of this machine, and it is removed however the script
# ends, or named where it cannot be.

# Makes every way the script can end give the status its header promises.
# Called first, with the script's name and the status that fail() ends
# with. However the script ends, the work folder, once made, is removed
# (mmdebstrap removes its root itself, even when stopped). A signal ends
# it through fail(), naming the signal. A command that fails outside fail()
# under set -e, as one left unchecked, has said why itself: the script
# then says that a step failed and ends with its failure status too, never
# with the command's own. The script's own answers set told=yes before
# they exit.
guard_exits() {
  script=$1
  failure=$2
  told=
  work=
  child=
  fail_note=
  trap 'ended $?' EXIT
  trap 'fail "stopped by SIGHUP"' HUP
  trap 'fail "stopped by SIGINT"' INT
  trap 'fail "stopped by SIGTERM"' TERM
}

# Stops mmdebstrap, if it runs (run_mmdebstrap), and waits for it to end;
# then says why the script stops, in one line, with fail_note after it,
# and ends it with its failure status.
fail() {
  if [ -n "$child" ]; then
    kill -TERM "$child" 2>/dev/null || :
    wait "$child" || :
  fi
  echo "$script: $*$fail_note" >&2
  told=yes
  exit "$failure"
}

# Run on every end, with the status the script ended with (guard_exits).
ended() {
  remove_work_folder
  if [ "$1" -ne 0 ] && [ -z "$told" ]; then
    echo "$script: a step failed (status $1, its message is above), and nothing after it was done" >&2
    exit "$failure"
  fi
}

# Prints the comment at the top of the script $1, how to call it and what
# it does, then what the clean root is, without their comment marks: its
# --help.
print_help() {
  sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$1"
  echo
  # shellcheck disable=SC2154 # repo is set by the script that sources this
  sed -n '/^# The clean root:/,/^$/s/^# \{0,1\}//p' "$repo/scripts/clean-root.sh"
}

# Stops unless each path given is one that quote() can pass: one without
# a line break.
check_paths() {
  for path in "$@"; do
    case $path in
      *"
"*) fail "a path with a line break in it cannot be used: $path" ;;
    esac
  done
}

# Sets sum to the SHA-256 of the file $1, or stops, naming it.
sum_of() {
  sum=$(sha256sum <"$1") || fail "cannot take the SHA-256 of $1 (sha256sum failed)"
  sum=${sum%% *}
}

# Prints $1 quoted as a shell reads it, and as mmdebstrap's special hooks
# (upload, tar-in, copy-out, sync-in, sync-out) split their words: in
# single quotes, each single quote in it written '\''. A path is never put
# into a shell hook's command; those take what they need from the root.
quote() {
  printf "'%s'" "$(printf '%s' "$1" | sed "s/'/'\\\\''/g")"
}

# Why mmdebstrap's unshare mode, which makes and uses the root in a user
# namespace, so that nothing in it runs as real root, cannot work here for
# this user; prints nothing when it can.
why_no_unshare() {
  user=$(id -un)
  if ! unshare --user --map-root-user true 2>/dev/null; then
    if ischroot 2>/dev/null; then
      echo "this runs inside a chroot, where the kernel refuses user namespaces"
    else
      echo "user namespaces are turned off here (unshare --user fails)"
    fi
  elif ! grep -Eq "^($user|$(id -u)):" /etc/subuid 2>/dev/null ||
       ! grep -Eq "^($user|$(id -g)|$(id -gn)):" /etc/subgid 2>/dev/null; then
    echo "$user has no subordinate ids in /etc/subuid and /etc/subgid" \
         "(usermod --add-subuids 100000-165535 --add-subgids 100000-165535 $user)"
  elif ! command -v newuidmap >/dev/null; then
    echo "newuidmap is not installed (apt-get install uidmap)"
  fi
}

# Sets mode: unshare wherever it works; else, for root alone, root mode, in
# which the build runs as real root in a chroot, saying why. Anyone else
# cannot make a root then, and is told why.
choose_mode() {
  command -v mmdebstrap >/dev/null ||
    fail "mmdebstrap is not installed (apt-get install mmdebstrap): it makes the clean root"
  why=$(why_no_unshare)
  if [ -z "$why" ]; then
    mode=unshare
  elif [ "$(id -u)" -eq 0 ]; then
    mode=root
    echo "The root is made in mmdebstrap's root mode, and the build in it runs" \
         "as real root: unshare mode cannot work here, because $why."
  else
    fail "$(id -un) cannot make a clean root here: $why; or run this as root"
  fi
}

# Removes the work folder, if one was made, with what a root made in
# unshare mode left in it, or names it.
remove_work_folder() {
  [ -z "$work" ] || rm -rf "$work" 2>/dev/null ||
    mmdebstrap --unshare-helper rm -rf "$work" 2>/dev/null ||
    echo "$script: cannot remove $work: remove it yourself" >&2
}

# Makes the folder that everything of one root lies in, under TMPDIR,
# which guard_exits removes however the script ends. Sets work.
make_work_folder() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-$1-XXXXXX") ||
    fail "cannot make a work folder in ${TMPDIR:-/tmp} (mktemp failed)"
  # In unshare mode, the root's owner is a subordinate id, which must pass
  # through this folder to reach it and to read the hooks' files.
  chmod 711 "$work" || fail "cannot let the root's owner into $work (chmod failed)"
}

# Keeps in $work/sources, one a line, for run_mmdebstrap: the sources
# given; else, where this machine runs the suite $suite, its apt source
# files that name a source; else none, and mmdebstrap takes Debian's own
# mirrors for the suite.
save_sources() {
  if [ $# -gt 0 ]; then
    printf '%s\n' "$@"
  elif [ "$suite" = "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" ]; then
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
                /etc/apt/sources.list.d/*.sources; do
      if [ -f "$file" ] && grep -Eq '^[[:space:]]*[^#[:space:]]' "$file"; then
        printf '%s\n' "$file"
      fi
    done
  fi >"$work/sources" || fail "cannot write $work/sources"
}

# Writes the source archive of this clone's commit $1, of the version $2,
# to $3, as a release publishes it: the commit's files, in one folder
# periodpatch-VERSION, each dated from the commit, packed and compressed
# alike every time, so that the same commit gives the same bytes. The tar
# is written whole before it is compressed, so that a failed git archive
# stops the script and never leaves a valid archive of nothing.
source_archive() {
  git -C "$repo" archive --format=tar --prefix="periodpatch-$2/" -o "$3.tar" "$1" ||
    fail "git archive of the commit $1 failed: no source archive made"
  gzip -9n <"$3.tar" >"$3" || fail "cannot compress the source archive into $3"
  rm -f "$3.tar"
}

# Reads the build record $1, as scripts/release.sh writes it, into record,
# a variable for each field, and packages, its "package version" lines;
# stops at a line it does not know, or a field without a valid value.
read_record() {
  record=$1
  { [ -f "$record" ] && [ -r "$record" ]; } || fail "$record: no such readable file"
  if grep -q "$(printf '\r')" "$record"; then
    fail "$record has CR LF line ends; a build record has LF line ends only"
  fi
  format='' name_version='' commit='' source_name='' source_sha256='' epoch='' suite=''
  architecture='' workflow='' archive='' sha256=''
  packages=
  number=0
  in_packages=
  while IFS= read -r line || [ -n "$line" ]; do
    number=$((number + 1))
    if [ -n "$in_packages" ]; then
      printf '%s\n' "$line" | grep -Eqx ' [a-z0-9][a-z0-9+.-]* [A-Za-z0-9.+~:-]+' ||
        fail "$record, line $number, is no \" package version\" line: $line"
      packages="$packages${line# }
"
      continue
    fi
    value=${line#*: }
    case $line in
      "Format: "*) format=$value ;;
      "Source: "*) name_version=$value ;;
      "Source-Commit: "*) commit=$value ;;
      "Source-Archive: "*) source_name=$value ;;
      "Source-SHA256: "*) source_sha256=$value ;;
      "Source-Date-Epoch: "*) epoch=${value%% *} ;;
      "Build-Suite: "*) suite=$value ;;
      "Build-Architecture: "*) architecture=$value ;;
      "Build-Workflow: "*) workflow=$value ;;
      "Archive: "*) archive=$value ;;
      "SHA256: "*) sha256=$value ;;
      "Packages:") in_packages=yes ;;
      *) fail "$record, line $number, cannot be read: $line" ;;
    esac
  done <"$record"
  [ "$format" = "periodpatch-buildinfo 3" ] ||
    fail "$record is not a periodpatch build record of format 3 (Format: ${format:-none})"
  expect "commit to rebuild from" Source-Commit "$commit" '[0-9a-f]{40}'
  expect date Source-Date-Epoch "$epoch" '[0-9]+'
  expect "Debian suite" Build-Suite "$suite" '[a-z]+'
  expect architecture Build-Architecture "$architecture" '[a-z0-9]+'
  expect "release workflow" Build-Workflow "$workflow" 'release-[a-z]+'
  expect archive Archive "$archive" 'periodpatch-[A-Za-z0-9._-]+'
  expect SHA-256 SHA256 "$sha256" '[0-9a-f]{64}'
  expect source Source "$name_version" 'periodpatch [0-9A-Za-z.+~-]+'
  release_version=${name_version#periodpatch }
  expect "source archive" Source-Archive "$source_name" "periodpatch-$release_version-source\.tar\.gz"
  expect "SHA-256 of the source archive" Source-SHA256 "$source_sha256" '[0-9a-f]{64}'
  [ -n "$packages" ] || fail "$record lists no packages"
}

# Stops unless the field $2 of the record, its value $3, is whole what the
# extended regular expression $4 matches; $1 says what it names.
expect() {
  printf '%s\n' "$3" | grep -Eqx "$4" || fail "$record names no $1 ($2: ${3:-none})"
}

# Begins $work/build.sh, the script that runs in the root: it unpacks the
# source archive, which a hook uploads as /build/source.tar.gz, whatever
# its one folder is named, into /build/periodpatch, where every release has
# been built, and goes there; and lists every package installed in the
# root at its version, as the records name them, in /build/out/packages,
# a step at a time, so that any step that fails stops the script.
start_build_script() {
  cat >"$work/build.sh" <<'EOF'
set -eu
mkdir /build/periodpatch
tar -xzf /build/source.tar.gz -C /build/periodpatch --strip-components=1
cd /build/periodpatch
mkdir /build/out
dpkg-query -W -f='${db:Status-Status} ${Package} ${Version}\n' >/build/status
sed -n 's/^installed //p' /build/status >/build/installed
sort -u /build/installed >/build/out/packages
EOF
}

# Runs mmdebstrap in $mode with the options given, for the suite $suite,
# from the sources in $work/sources, its temporary files in $work and its
# output in $work/log. Where $cache names a folder, the fetched packages
# are taken from there and kept there for the next root.
run_mmdebstrap() {
  if [ -n "$cache" ]; then
    { mkdir -p "$cache" && cache=$(cd "$cache" && pwd); } ||
      fail "cannot make or enter the cache folder $cache"
    # shellcheck disable=SC2016 # mmdebstrap's hooks expand $1, the root, themselves
    set -- --skip=download/empty --skip=essential/unlink \
      '--setup-hook=mkdir -p "$1/var/cache/apt/archives"' \
      "--setup-hook=sync-in $(quote "$cache") /var/cache/apt/archives" \
      "--customize-hook=sync-out /var/cache/apt/archives $(quote "$cache")" "$@"
  fi
  set -- --mode="$mode" "$@" "$suite" /dev/null
  while IFS= read -r source; do
    set -- "$@" "$source"
  done <"$work/sources"
  # In the background, so that a signal ends the script at once.
  TMPDIR="$work" mmdebstrap "$@" >"$work/log" 2>&1 &
  child=$!
  status=0
  wait "$child" || status=$?
  child=
  return "$status"
}
