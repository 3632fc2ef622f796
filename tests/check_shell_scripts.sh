#!/bin/sh
# Every shell script of the project (scripts/, .ci/run, tests/ and the
# players' copy scripts in packaging/) parses under dash and under bash,
# and ShellCheck finds nothing in it, following what it sources, from the
# project's folder. Skipped (status 77), saying so, without ShellCheck.
#   check_shell_scripts.sh SOURCE_DIR
set -eu
cd "$1"
command -v shellcheck >/dev/null ||
  { echo "the shell scripts are not checked: ShellCheck is not installed (apt-get install shellcheck)"; exit 77; }
set -- .ci/run scripts/*.sh tests/*.sh packaging/copies.sh
failed=0
for script; do
  for shell in dash bash; do
    said=$("$shell" -n "$script" 2>&1) || { echo "$shell cannot parse $script: $said"; failed=1; }
  done
done
shellcheck -x "$@" || failed=1
[ $failed -ne 0 ] || echo "$# shell scripts parse under dash and bash, and ShellCheck finds nothing in them"
exit $failed
