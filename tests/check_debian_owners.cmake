# How the release reads `dpkg -S`: each file's owner named once, without its
# architecture, on a machine with a second architecture (Steam's i386
# packages, say) as on one without. A stand-in dpkg prints the kinds of
# line that dpkg -S prints.
#   cmake -D SOURCE_DIR=DIR -D WORK_DIR=DIR -P check_debian_owners.cmake
include(${SOURCE_DIR}/packaging/notices.cmake)

set(dpkg ${WORK_DIR}/dpkg)
file(WRITE ${dpkg} [=[#!/bin/sh
cat <<'LINES'
gcc-12-base:i386, gcc-12-base:amd64: /usr/share/doc/gcc-12-base/copyright
g++-12: /usr/bin/g++-12
libc6-dev:amd64: /usr/lib/x86_64-linux-gnu/libc.a
diversion by dash from: /bin/sh
diversion by dash to: /bin/sh.distrib
libstdc++-12-dev:amd64, libstdc++-12-dev:i386, libstdc++-12-pic:amd64: /usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a
LINES
echo "dpkg-query: no path found matching pattern /opt/own/cc1plus" >&2
exit 1
]=])
file(CHMOD ${dpkg} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(paths
  /usr/share/doc/gcc-12-base/copyright
  /usr/bin/g++-12
  /opt/own/cc1plus
  /usr/lib/x86_64-linux-gnu/libc.a
  /bin/sh
  /usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a)
set(wanted gcc-12-base g++-12 - libc6-dev - libstdc++-12-dev)
debian_owners(owners ${dpkg} ${paths})
if(NOT owners STREQUAL wanted)
  message(FATAL_ERROR "dpkg -S read as\n  ${owners}\nnot\n  ${wanted}")
endif()
message(STATUS "dpkg -S read right: ${owners}")
