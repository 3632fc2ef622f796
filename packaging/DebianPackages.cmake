# The Debian packages that hold files, found with dpkg: what the release's
# notices and its build record are made from. For configure time and for
# scripts (cmake -P, CPack) alike.

# Sets `out` to the Debian package that owns each of the files that follow
# `dpkg` (real paths, not links), in their order: "-" for a file that no
# package owns. A package is named without its architecture.
function(debian_owners out dpkg)
  set(owners)
  if(ARGN)
    execute_process(COMMAND "${dpkg}" -S ${ARGN}
      OUTPUT_VARIABLE owners ERROR_QUIET)
    string(REPLACE "\n" ";" owners "${owners}")
  endif()
  set(packages)
  foreach(path IN LISTS ARGN)
    set(package -)
    foreach(owner IN LISTS owners)
      if(owner MATCHES "^([^:, ]+)[^ ]*: (.+)$" AND CMAKE_MATCH_2 STREQUAL path)
        set(package ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(APPEND packages ${package})
  endforeach()
  set(${out} "${packages}" PARENT_SCOPE)
endfunction()

# Sets `out` to "name version" for each installed package of the list that
# follows `dpkg_query`, sorted by name; a package that is not installed is
# left out.
function(debian_versions out dpkg_query)
  set(lines)
  if(ARGN)
    execute_process(COMMAND "${dpkg_query}" -W
        "-f=\${Package} \${db:Status-Status} \${Version}\n" ${ARGN}
      OUTPUT_VARIABLE lines ERROR_QUIET)
    string(REPLACE "\n" ";" lines "${lines}")
  endif()
  set(versions)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ]+) installed ([^ ]+)$")
      list(APPEND versions "${CMAKE_MATCH_1} ${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES versions)
  list(SORT versions)
  set(${out} "${versions}" PARENT_SCOPE)
endfunction()
