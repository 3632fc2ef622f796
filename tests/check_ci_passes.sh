#!/bin/sh
# .ci/run requires every package of its list, naming each one missing, even
# when apt-get failed; fails, saying so, where the i386 architecture cannot
# be added; runs the pass as root and the pass as an ordinary user
# whatever became of the other, a failed step of the user's set-up failing
# that pass, naming the step, before it acts on the user's home; fails,
# naming each pass that failed; and refuses an argument it does not take
# before it installs or runs anything. Run whole in a scratch tree, with stand-ins first on PATH
# for what it installs, checks and sets up (apt-get, dpkg, dpkg-query, the
# user, runuser), for cmake, which writes the facts of Windows tests that
# run, and for the strace probe and scripts/test.sh, which fails in the
# pass that a case names. No root is needed, and nothing on the system is
# changed.
#   check_ci_passes.sh SOURCE_DIR
set -eu
source=$1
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
# Each stand-in ends with 0, but where FAILING_TOOLS names it.
for tool in dpkg apt-get touch id useradd usermod chown; do
  # shellcheck disable=SC2016 # the stand-in's own $FAILING_TOOLS
  printf '#!/bin/sh\ncase " $FAILING_TOOLS " in *" %s "*) exit 1 ;; esac\n' "$tool" \
    >"$work/bin/$tool"
done
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
for package; do :; done
case " $MISSING " in *" $package "*) exit 1 ;; esac
printf installed
STANDIN
cat >"$work/bin/getent" <<STANDIN
#!/bin/sh
case " \$FAILING_TOOLS " in *" getent "*) exit 2 ;; esac
echo "periodpatch-ci:x:1000:1000::$home:/bin/sh"
STANDIN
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

# Each case: its name, the passes whose test.sh fails, the stand-ins that
# fail, the packages missing, the status and passes wanted, and the line
# CI must say, if any.
while IFS='|' read -r name failing tools missing wanted ran said; do
  rm -rf "$work/passes" "$home/periodpatch"
  status=0
  FAILING=$failing FAILING_TOOLS=$tools MISSING=$missing PATH="$work/bin:$PATH" \
    sh "$tree/.ci/run" </dev/null >"$work/log" 2>&1 || status=$?
  passes=$({ tr '\n' ' ' <"$work/passes"; } 2>/dev/null || true)
  if [ $status -eq "$wanted" ] && [ "$passes" = "$ran" ] &&
     { [ -z "$said" ] && ! grep -q "CI failed" "$work/log" || grep -qxF "$said" "$work/log"; }; then
    echo "ok: $name: status $status, passes run: ${passes:-none}${said:+, \"$said\"}"
  else
    cat "$work/log"
    echo "FAILED: $name: status $status (wanted $wanted), passes run: $passes (wanted $ran), wanted said: $said"
    failed=1
  fi
  if [ -e "$home/periodpatch" ] && [ "$ran" = "root " ]; then
    echo "FAILED: $name: the user's clone was made though the user's pass stopped before it"
    failed=1
  fi
done <<CASES
both passing||||0|root user |
the root's failing|root|||1|root user |CI failed: the pass as root failed
the user's failing|user|||1|root user |CI failed: the pass as periodpatch-ci failed
both failing|root user|||1|root user |CI failed: the pass as root and the pass as periodpatch-ci failed
useradd failing||id useradd||1|root |CI failed: the pass as periodpatch-ci failed
getent failing||getent||1|root |getent cannot read the entry of periodpatch-ci
apt-get failing||apt-get||0|root user |
apt-get failing and a package missing||apt-get|wine32:i386 uidmap|1||CI needs these packages, and they are not installed: wine32:i386 uidmap
dpkg failing||dpkg||1||CI failed: dpkg --add-architecture i386 failed
CASES

# An argument it does not take: nothing is installed or run.
status=0
FAILING_TOOLS=apt-get PATH="$work/bin:$PATH" sh "$tree/.ci/run" --fast </dev/null >"$work/log" 2>&1 ||
  status=$?
if [ $status -eq 2 ] && grep -q '^usage: .ci/run' "$work/log" && ! grep -q 'apt-get failed' "$work/log"; then
  echo "ok: an argument it does not take: status 2, usage, nothing done"
else
  cat "$work/log"
  echo "FAILED: an argument it does not take: status $status"
  failed=1
fi
exit $failed
