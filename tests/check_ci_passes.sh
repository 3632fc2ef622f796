#!/bin/sh
# .ci/run runs the pass as root and the pass as an ordinary user whatever
# the other did, and fails, naming each pass that failed: run whole in a
# scratch tree, with stand-ins first on PATH for what it installs, checks
# and sets up (apt-get, dpkg, the tools, the user, runuser), for cmake,
# which writes the facts of Windows tests that run, and for the strace
# probe and scripts/test.sh, which fails in the pass that a case names.
# No root is needed, and nothing on the system is changed.
#   check_ci_passes.sh SOURCE_DIR
# Skipped (status 77) where Debian's python3 lacks pefile, which .ci/run
# checks by its path.
set -eu
source=$1
/usr/bin/python3 -c 'import pefile' 2>/dev/null ||
  { echo ".ci/run is not run whole: /usr/bin/python3 cannot import pefile (apt-get install python3-pefile)"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/periodpatch-ci-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

tree=$work/tree
home=$work/home
mkdir -p "$tree/.ci" "$tree/scripts" "$tree/tests" "$work/bin" "$home"
cp "$source/.ci/run" "$tree/.ci/run"
cp "$source/scripts/facts.sh" "$tree/scripts/facts.sh"
cp "$source/tests/debian-packages.txt" "$tree/tests/debian-packages.txt"
cat >"$tree/scripts/test.sh" <<STANDIN
#!/bin/sh
case \$PWD in
  "$home"/*) pass=user ;;
  *) pass=root ;;
esac
echo "\$pass" >>"$work/passes"
case " \$FAILING " in *" \$pass "*) exit 1 ;; esac
STANDIN
printf '#!/bin/sh\nexit 0\n' >"$tree/tests/strace_probe.sh"
chmod +x "$tree/.ci/run" "$tree/scripts/test.sh" "$tree/tests/strace_probe.sh"
for tool in dpkg apt-get i686-w64-mingw32-g++-win32 clang-tidy cppcheck readelf \
            strace mmdebstrap newuidmap touch id useradd usermod chown; do
  printf '#!/bin/sh\nexit 0\n' >"$work/bin/$tool"
done
printf '#!/bin/sh\necho "periodpatch-ci:x:1000:1000::%s:/bin/sh"\n' "$home" >"$work/bin/getent"
cat >"$work/bin/git" <<'STANDIN'
#!/bin/sh
[ "$1 $2" = "clone -q" ] || { echo "the stand-in git only clones" >&2; exit 1; }
cp -R "$3" "$4"
STANDIN
cat >"$work/bin/runuser" <<'STANDIN'
#!/bin/sh
while [ "$1" != -- ]; do shift; done
shift
exec "$@"
STANDIN
cat >"$work/bin/cmake" <<'STANDIN'
#!/bin/sh
mkdir -p build/default
echo "Windows tests run the 64-bit program" >build/default/windows-tests.txt
printf 'Windows-Tests: run\nWindows-Program: 64-bit\n' >build/default/windows-tests.facts
STANDIN
chmod +x "$work/bin"/*

while IFS='|' read -r failing wanted said; do
  rm -f "$work/passes"
  status=0
  FAILING=$failing PATH="$work/bin:$PATH" sh "$tree/.ci/run" </dev/null >"$work/log" 2>&1 ||
    status=$?
  passes=$(tr '\n' ' ' <"$work/passes" 2>/dev/null || true)
  if [ $status -eq "$wanted" ] && [ "$passes" = "root user " ] &&
     { [ -z "$said" ] && ! grep -q "CI failed" "$work/log" || grep -qxF "$said" "$work/log"; }; then
    echo "ok: ${failing:-no pass} failing: status $status, both passes ran${said:+, \"$said\"}"
  else
    cat "$work/log"
    echo "FAILED: ${failing:-no pass} failing: status $status (wanted $wanted), passes run: $passes, wanted said: $said"
    failed=1
  fi
done <<CASES
|0|
root|1|CI failed: the pass as root failed
user|1|CI failed: the pass as periodpatch-ci failed
root user|1|CI failed: the pass as root and the pass as periodpatch-ci failed
CASES
exit $failed
