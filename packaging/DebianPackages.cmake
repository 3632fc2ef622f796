# The Debian packages that hold files, found with dpkg: what the release's
# notices and its build record are made from. For configure time and for
# scripts (cmake -P, CPack) alike.

# Sets `out` to the Debian package that owns each of the files that follow
# `dpkg` (real paths, not links), in their order: "-" for a file that no
# package owns. A package is named without its architecture, and once:
# with a second architecture installed, dpkg -S names the owners of a file
# that both share on one line ("gcc-12-base:amd64, gcc-12-base:i386: PATH").
function(debian_owners out dpkg)
  set(lines)
  if(ARGN)
    execute_process(COMMAND "${dpkg}" -S ${ARGN}
      OUTPUT_VARIABLE lines ERROR_QUIET)
    string(REPLACE "\n" ";" lines "${lines}")
  endif()
  set(name "[a-z0-9][a-z0-9+.-]*")
  set(owner "${name}(:[a-z0-9-]+)?")
  set(packages)
  foreach(path IN LISTS ARGN)
    set(package -)
    foreach(line IN LISTS lines)
      # Diversions ("diversion by PACKAGE from: PATH") match no owner list.
      if(line MATCHES "^(${owner}(, ${owner})*): (.+)$"
         AND CMAKE_MATCH_5 STREQUAL path)
        string(REGEX MATCH "^${name}" package "${CMAKE_MATCH_1}")
        break()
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

# Sets `out` to the packages that follow `dpkg_query`, with every package
# they need, recursively, as installed here: for each of their Depends and
# Pre-Depends, the first alternative that is installed, or that an
# installed package provides. Sorted, each named once, without
# architecture. A root that holds these holds all that the build runs.
function(debian_dependency_closure out dpkg_query)
  set(name_pattern "[a-z0-9][a-z0-9+.-]*")
  # What is installed, and what each installed package provides.
  execute_process(COMMAND "${dpkg_query}" -W
      "-f=\${db:Status-Status} \${Package} \${Provides}\n"
    OUTPUT_VARIABLE lines ERROR_QUIET)
  string(REPLACE "\n" ";" lines "${lines}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^installed (${name_pattern}) ?(.*)$")
      set(package ${CMAKE_MATCH_1})
      set("installed_${package}" ON)
      string(REPLACE "," ";" provides "${CMAKE_MATCH_2}")
      foreach(provided IN LISTS provides)
        if(provided MATCHES "^ *(${name_pattern})" AND NOT DEFINED "provider_${CMAKE_MATCH_1}")
          set("provider_${CMAKE_MATCH_1}" ${package})
        endif()
      endforeach()
    endif()
  endforeach()

  set(closure)
  set(queue ${ARGN})
  while(queue)
    list(REMOVE_DUPLICATES queue)
    list(APPEND closure ${queue})
    execute_process(COMMAND "${dpkg_query}" -W
        "-f=\${Pre-Depends}, \${Depends}\n" ${queue}
      OUTPUT_VARIABLE needs ERROR_QUIET)
    string(REGEX REPLACE "[\n,]" ";" groups "${needs}")
    set(queue)
    foreach(group IN LISTS groups)
      string(REPLACE "|" ";" alternatives "${group}")
      foreach(alternative IN LISTS alternatives)
        if(alternative MATCHES "^ *(${name_pattern})")
          set(wanted ${CMAKE_MATCH_1})
          if(NOT DEFINED "installed_${wanted}" AND DEFINED "provider_${wanted}")
            set(wanted ${provider_${wanted}})
          endif()
          if(DEFINED "installed_${wanted}")
            list(FIND closure ${wanted} known)
            if(known EQUAL -1)
              list(APPEND queue ${wanted})
            endif()
            break()
          endif()
        endif()
      endforeach()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES closure)
  list(SORT closure)
  set(${out} "${closure}" PARENT_SCOPE)
endfunction()
