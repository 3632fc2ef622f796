# Cross-compiles the same source with MinGW-w64 as a 64-bit (x86-64)
# Windows console program. No release holds it: the tests run it under
# 64-bit Wine where 32-bit Wine cannot start, as on a kernel that runs no
# 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
