# Writes THIRD-PARTY-NOTICES.txt after the program is linked, for the
# libraries that the link really took code from:
#
#   cmake -D MAP=LINK_MAP -D SETTINGS=SETTINGS -D OUTPUT=FILE -P write-notices.cmake
#
# SETTINGS is written by the configure step (ThirdPartyNotices.cmake): the
# libraries the notices know, each with its Debian package, the names of
# its files, its summary and its license texts. Every file outside the
# build folder that the link took code from must belong to one of them;
# anything else stops the build, and no notices are written.

include("${SETTINGS}")

# What the link took code from: each object file it loaded, and each
# archive that it took a member of.
file(STRINGS "${MAP}" lines REGEX "^(LOAD [^ ]+|[^ ()]+\\([^ ()]+\\))")
file(REAL_PATH "${NOTICES_BINARY_DIR}" build)
set(linked)
foreach(line IN LISTS lines)
  if(line MATCHES "^LOAD (.+)$")
    set(path "${CMAKE_MATCH_1}")
    if(path MATCHES "\\.a$")
      continue()  # only the members it took count
    endif()
  elseif(line MATCHES "^([^ ()]+)\\(")
    set(path "${CMAKE_MATCH_1}")
  endif()
  # The linker's own inputs ("dll stuff") are no files; the project's own
  # objects lie in the build folder.
  cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${build}")
  if(EXISTS "${path}")
    file(REAL_PATH "${path}" path)
    cmake_path(IS_PREFIX build "${path}" own)
    if(NOT own)
      list(APPEND linked "${path}")
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES linked)
if(NOT linked)
  message(FATAL_ERROR "${MAP} names no library that ${NOTICES_PROGRAM} was linked with")
endif()

# The package each file belongs to.
include("${NOTICES_DEBIAN_PACKAGES}")
debian_owners(owners "${NOTICES_DPKG}" ${linked})

foreach(path package IN ZIP_LISTS linked owners)
  cmake_path(GET path FILENAME name)
  set(found)
  foreach(key IN LISTS NOTICES_COMPONENTS)
    if(package STREQUAL ${key}_PACKAGE AND name MATCHES "${${key}_FILES}")
      list(APPEND ${key}_LINKED ${name})
      set(found ${key})
      break()
    endif()
  endforeach()
  if(NOT found)
    if(package STREQUAL "-")
      set(package "no Debian package")
    endif()
    message(FATAL_ERROR "${NOTICES_PROGRAM} is linked with ${path} (from "
      "${package}), and no notice names it: THIRD-PARTY-NOTICES.txt not written")
  endif()
endforeach()

file(READ "${NOTICES_INTRO}" notices)
set(texts)
foreach(key IN LISTS NOTICES_COMPONENTS)
  if(${key}_LINKED)
    file(READ "${${key}_SUMMARY}" summary)
    list(REMOVE_DUPLICATES ${key}_LINKED)
    list(SORT ${key}_LINKED)
    list(JOIN ${key}_LINKED " " files)
    string(APPEND notices "${summary}    Linked from: ${files}\n")
    list(APPEND texts ${${key}_TEXTS})
  endif()
endforeach()
list(REMOVE_DUPLICATES texts)
foreach(text IN LISTS texts)
  file(READ "${text}" content)
  string(APPEND notices "${content}")
endforeach()

if(NOTICES_NEWLINE STREQUAL "CRLF")
  string(REPLACE "\n" "\r\n" notices "${notices}")
endif()
file(WRITE "${OUTPUT}.new" "${notices}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")

