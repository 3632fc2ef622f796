# Cross-compiles the Windows console build with MinGW-w64, as a 32-bit
# (i686) program: it runs on every Windows from XP on, 32- and 64-bit, and
# on Windows on Arm, which emulates 32-bit x86 programs.
#
# Debian installs two variants of MinGW-w64's GCC side by side, win32 and
# posix, and `update-alternatives` chooses which one the short names
# (i686-w64-mingw32-g++) run. The programs are named by their full names,
# so that the variant a release is built with, and its bytes, never depend
# on that choice.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-win32)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-win32)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# windres preprocesses the resource script with the gcc of its target, by
# its short name, unless it is given one.
set(PERIODPATCH_RC_PREPROCESSOR i686-w64-mingw32-gcc-win32)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
