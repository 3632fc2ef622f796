# Reads a release's facts: the "Key: value" lines that its build writes
# beside its archive, as ARCHIVE.facts (packaging/notices.cmake says
# which). Sourced by scripts/release.sh and the tests: it defines
# functions only, and the script that sources it defines fail().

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
