# What both Windows toolchains share: MinGW-w64's GCC for the processor
# that the including file sets in CMAKE_SYSTEM_PROCESSOR (i686 or x86_64).
#
# Debian installs two variants of MinGW-w64's GCC side by side, win32 and
# posix, and `update-alternatives` chooses which one the short names
# (i686-w64-mingw32-g++) run. The programs are named by their full names,
# so that the variant a program is built with, and its bytes, never depend
# on that choice.
set(CMAKE_SYSTEM_NAME Windows)
set(mingw_target ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_CXX_COMPILER ${mingw_target}-g++-win32)
set(CMAKE_RC_COMPILER ${mingw_target}-windres)
# windres preprocesses the resource script with the gcc of its target, by
# its short name, unless it is given one.
set(PERIODPATCH_RC_PREPROCESSOR ${mingw_target}-gcc-win32)
