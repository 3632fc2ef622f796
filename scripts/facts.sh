# shellcheck shell=sh
# Reads facts, "Key: value" lines: a release's, which its build writes
# beside its archive as ARCHIVE.facts (packaging/notices.cmake says
# which), the first of them "Format: periodpatch-facts 1"; and the
# Windows tests', windows-tests.facts, which configuring writes in the
# build folder (tests/CMakeLists.txt says which). Sourced by
# scripts/release.sh, .ci/run and the tests: it defines functions only,
# and where check_facts or check_promised is used, fail() must be defined.

# The facts format these functions read.
FACTS_FORMAT="periodpatch-facts 1"

# Whether the file $1 is a facts file of the format these functions read.
is_facts() {
  [ "$(sed -n '1s/^Format: //p' "$1" 2>/dev/null)" = "$FACTS_FORMAT" ]
}

# Stops unless the file $1 is a facts file of the format these functions
# read.
check_facts() {
  is_facts "$1" ||
    fail "$1 is not a facts file of the format $FACTS_FORMAT (its first line: $(head -n 1 "$1" 2>/dev/null))"
}

# Prints each value of the key $2 in the facts file $1, one a line.
fact() {
  sed -n "s/^$2: //p" "$1"
}

# Stops unless the files given after the facts file $1 and the notices $2,
# the files published beside the archives, are exactly those the facts
# promise, and the notices name each of them.
check_promised() {
  facts=$1
  notices=$2
  shift 2
  for file in "$@"; do
    fact "$facts" Promised | grep -qxF -- "$file" ||
      fail "$file is published beside the archives, and $(basename "$facts") does not promise it"
    grep -qF -- "$file" "$notices" ||
      fail "the notices do not name $file, which is published beside the archives"
  done
  for file in $(fact "$facts" Promised); do
    printf '%s\n' "$@" | grep -qxF -- "$file" ||
      fail "$(basename "$facts") promises $file, and it is not published"
  done
}
