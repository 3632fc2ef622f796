# The tests' helpers under Wine, built with the Windows program for them
# (tests/CMakeLists.txt): hold_open holds HOCKEY.EXE as the running game
# does, and fc compares files as Windows' fc /b does, which Wine's fc does
# not.
foreach(helper hold_open fc)
  add_executable(${helper} EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/${helper}.cpp)
  target_link_options(${helper} PRIVATE -static)
endforeach()
