#!/bin/sh
# Whether strace can run the fault sweep on this machine: it must trace a
# program and make one of that program's calls fail on purpose. Prints why
# not, and ends with 1, when it cannot; prints nothing and ends with 0 when
# it can. The sweep and CI both ask it.
#   strace_probe.sh [STRACE]
strace=${1:-strace}
command -v "$strace" >/dev/null 2>&1 ||
  { echo "strace is not installed (apt-get install strace)"; exit 1; }
"$strace" -f -o /dev/null true >/dev/null 2>&1 ||
  { echo "strace cannot trace here: ptrace is not allowed (a container's" \
         "seccomp rules, or kernel.yama.ptrace_scope)"; exit 1; }
# cat is to find its file missing: strace fails the open of it.
said=$(LC_ALL=C "$strace" -f -o /dev/null -P "$0" -e inject=openat:error=ENOENT \
         cat "$0" 2>&1 >/dev/null)
case $said in
  *"No such file or directory"*) ;;
  *) echo "strace cannot make a call fail here (-e inject, from strace 4.16):" \
          "$(echo "$said" | head -n 1)"
     exit 1 ;;
esac
