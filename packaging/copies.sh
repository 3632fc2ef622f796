#!/bin/sh
# The Linux archive's keep-copy and put-back, this one script under two
# names, each run in the game's folder, or in the folder of a link named
# HOCKEY.EXE to the game's file, as README.txt tells:
#   keep-copy   keeps a copy of HOCKEY.EXE beside the game's file, unless
#               one of this version of it is kept already
#   put-back    puts the copy of this version back in place of
#               HOCKEY.EXE; where HOCKEY.EXE is gone, the copy kept last
# The copies are HOCKEY.EXE.copy1, .copy2 and on, one for each version of
# the game's file: a file that differs from a copy in the period length
# alone is of that copy's version, as periodpatch changed it. A copy is
# written under another name, and renamed only once it is whole; put-back
# writes in place the bytes of a copy whose version HOCKEY.EXE is, and
# never deletes a file. Each says what it did on standard output, or why
# it did nothing on standard error, and ends with 0 or 1.
set -u
name=${0##*/}
field=$((0x112E9E))  # where periodpatch writes: two bytes

fail() {
  echo "$name: $*" >&2
  exit 1
}

# Whether files $1 and $2 hold the same bytes but for the period field: of
# one size too, where either reaches past the field.
alike() {
  cmp -s -n "$field" -- "$1" "$2" && cmp -s -i $((field + 2)) -- "$1" "$2"
}

sudo_again="type the command again with sudo and a blank before it"

case $name in
  keep-copy | put-back) ;;
  *) fail "run me as keep-copy or put-back" ;;
esac
[ $# -eq 0 ] || fail "takes no arguments: run it in the game's folder"

# The game's file, through a link where HOCKEY.EXE is one.
game=$PWD/HOCKEY.EXE
[ ! -L HOCKEY.EXE ] || game=$(realpath -- HOCKEY.EXE 2>/dev/null) ||
  fail "HOCKEY.EXE is a link into a folder that is not there: make the link again"
folder=${game%/*}
part=$folder/HOCKEY.EXE.part

# The copies, and the one kept last.
last=0
for copy in "$folder"/HOCKEY.EXE.copy[1-9]*; do
  number=${copy##*.copy}
  case $number in *[!0-9]*) continue ;; esac
  [ -f "$copy" ] && [ "$number" -gt "$last" ] && last=$number
done

if [ ! -e "$game" ]; then
  for other in "$folder"/[Hh][Oo][Cc][Kk][Ee][Yy].[Ee][Xx][Ee]; do
    [ -e "$other" ] &&
      fail "there is no HOCKEY.EXE here, but there is ${other##*/}: give it that name through a link, as README.txt tells"
  done
  if [ "$name" = keep-copy ] || [ "$last" -eq 0 ]; then
    fail "there is no HOCKEY.EXE here"
  fi
  [ -w "$folder" ] || fail "may not make files in $folder: $sudo_again"
  copy=$folder/HOCKEY.EXE.copy$last
  rm -f -- "$part"
  { dd if="$copy" of="$part" bs=64K conv=fsync status=none && mv -f -- "$part" "$game"; } ||
    fail "could not put $copy back, for the reason above: nothing was changed"
  echo "Put $copy back as HOCKEY.EXE"
  exit 0
fi
[ -r "$game" ] || fail "may not read HOCKEY.EXE: $sudo_again"

# The copy of this version kept last, if one is kept.
kept=
number=$last
while [ "$number" -gt 0 ] && [ -z "$kept" ]; do
  copy=$folder/HOCKEY.EXE.copy$number
  [ -f "$copy" ] && alike "$game" "$copy" && kept=$copy
  number=$((number - 1))
done

if [ "$name" = keep-copy ]; then
  if [ -n "$kept" ]; then
    echo "This HOCKEY.EXE is kept already: $kept"
    exit 0
  fi
  [ -w "$folder" ] || fail "may not make files in $folder: $sudo_again"
  copy=$folder/HOCKEY.EXE.copy$((last + 1))
  rm -f -- "$part"
  { dd if="$game" of="$part" bs=64K conv=fsync status=none && mv -- "$part" "$copy"; } ||
    fail "could not write the copy, for the reason above, so none is kept"
  echo "Kept a copy of HOCKEY.EXE: $copy"
  exit 0
fi

[ -n "$kept" ] || fail "no copy of this HOCKEY.EXE is kept beside it: nothing was changed"
if cmp -s -- "$kept" "$game"; then
  echo "HOCKEY.EXE is as its copy $kept already"
  exit 0
fi
[ -w "$game" ] || fail "may not write HOCKEY.EXE: $sudo_again"
dd if="$kept" of="$game" bs=64K conv=notrunc,fsync status=none ||
  fail "could not write HOCKEY.EXE: it differs from $kept in the period length at most; put it back again"
echo "Put $kept back as HOCKEY.EXE"
