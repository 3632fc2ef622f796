# The Debian packages that hold files, found with dpkg: what the release's
# notices name. For configure time and for scripts (cmake -P) alike.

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
