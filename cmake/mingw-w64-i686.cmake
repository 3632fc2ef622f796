# Cross-compiles the Windows console build with MinGW-w64, as a 32-bit
# (i686) program, made for every Windows from XP on, 32- and 64-bit, and
# for Windows on Arm, which emulates 32-bit x86 programs. The releases and
# the tests use it.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
