# Writes THIRD-PARTY-NOTICES.txt after a release's program is linked: the
# libraries the link took code from, each with the Debian package it came
# from and that package's versions, then in full the texts their licenses
# ask to be passed on with the program. The release build runs it:
#
#   cmake -D PLATFORM=Windows|Linux -D PROGRAM=FILE_NAME -D VERSION=VERSION
#         -D ARCHIVE=NAME -D SOURCE_ARCHIVE=NAME -D COMPILER=CXX
#         -D MAP=LINK_MAP -D BUILD_DIR=DIR -D OUTPUT=FILE -D FACTS=FILE
#         -D NEWLINE=LF|CRLF [-D PERIODPATCH_<TEXT>=FILE...] -P notices.cmake
#
# Beside them it writes FACTS, the release's facts as "Key: value" lines,
# from the same values that fill the notices, for the scripts and tests
# that need them (scripts/facts.sh reads them): the version, the archive's
# name, the source archive's, the file and command that build the release,
# each file that the notices promise beside the archive ("Promised", one a
# line), and for Linux the GNU C Library's source package and version, the
# glibc-source file and the library's archive in it, and the commands that
# link the program again with another build of the library.
#
# Every file outside BUILD_DIR that the link map names must belong, as dpkg
# tells, to a library listed below; anything else stops the build, and no
# notices are written. The license texts are this machine's own files:
# /usr/share/common-licenses/GPL-3 and LGPL-2.1, from base-files, and the
# toolchain's packages' /usr/share/doc/PACKAGE/copyright. A missing one
# stops the build, naming it and the setting that names another copy,
# given when the release is configured: PERIODPATCH_GPL_3_TEXT,
# PERIODPATCH_LGPL_2_1_TEXT, PERIODPATCH_GCC_COPYRIGHT,
# PERIODPATCH_GLIBC_COPYRIGHT or PERIODPATCH_MINGW_COPYRIGHT. The notices'
# words are the templates in notices/.
#
# Included by another script, it only defines debian_owners().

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

if(NOT CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  return()
endif()

function(stop)
  message(FATAL_ERROR "No release without its notices: " ${ARGN})
endfunction()

find_program(dpkg dpkg)
find_program(dpkg_query dpkg-query)
if(NOT dpkg OR NOT dpkg_query)
  stop("they name the Debian packages the program is linked from, and dpkg "
    "was not found. Releases are built on Debian.")
endif()

# One library the program may be linked with: `file`, one the compiler
# links from it; `names`, a regular expression for the names of the files
# of its Debian package that belong to it; `template`, its entry in the
# list of libraries, which may use LIBRARY_NAME, set to `name`; and after
# them, the templates of the texts its license asks for. Sets `key`_PACKAGE
# and the variables its entry uses (`key`_LIBRARY_VERSION and the rest).
function(library key file names template name)
  execute_process(COMMAND ${COMPILER} -print-file-name=${file}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    stop("the compiler does not find its ${file}, so the library it belongs "
      "to cannot be named.")
  endif()
  file(REAL_PATH "${path}" path)
  debian_owners(package ${dpkg} "${path}")
  if(package STREQUAL "-")
    stop("${path} belongs to no Debian package, so its version and license "
      "cannot be named.")
  endif()
  # A package of two architectures (its :amd64 and :i386) is listed twice,
  # at one version.
  execute_process(COMMAND ${dpkg_query} -W
      "-f=\${Version}|\${source:Package}|\${source:Version}\n" ${package}
    OUTPUT_VARIABLE fields RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT fields MATCHES "^([^|\n]+)\\|([^|\n]+)\\|([^|\n]+)\n")
    stop("dpkg-query does not tell the version of the package ${package}.")
  endif()
  set(${key}_LIBRARY_BINARY "${package} ${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${key}_LIBRARY_SOURCE_NAME "${CMAKE_MATCH_2}" PARENT_SCOPE)
  set(${key}_LIBRARY_SOURCE_VERSION "${CMAKE_MATCH_3}" PARENT_SCOPE)
  # The upstream version: without the epoch and the Debian revision. (A
  # package built from several sources, as Debian's MinGW-w64 GCC is,
  # gives that of the library here, not its source package's.)
  string(REGEX REPLACE "^[0-9]+:" "" upstream "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
  set(${key}_LIBRARY_VERSION "${upstream}" PARENT_SCOPE)
  set(${key}_PACKAGE ${package} PARENT_SCOPE)
  set(${key}_LIBRARY_NAME "${name}" PARENT_SCOPE)
  set(${key}_NAMES "${names}" PARENT_SCOPE)
  set(${key}_TEMPLATE ${template} PARENT_SCOPE)
  set(${key}_TEXTS ${ARGN} PARENT_SCOPE)
  set(libraries ${libraries} ${key} PARENT_SCOPE)
endfunction()

# Sets `out` to the text of the file that the setting PERIODPATCH_`setting`
# names, else of `default`, with LF line ends and none at its end; a file
# that is not there stops the build, naming it. A fifth argument names a
# variable to set to that file's path.
function(license_text setting default purpose out)
  set(path "${PERIODPATCH_${setting}}")
  if(NOT path)
    set(path "${default}")
  endif()
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    stop("${path} was not found. THIRD-PARTY-NOTICES.txt needs it for "
      "${purpose}. Install the package that holds it, or name another copy "
      "with -DPERIODPATCH_${setting}=FILE.")
  endif()
  file(READ "${path}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
  if(ARGC GREATER 4)
    set(${ARGV4} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# Sets `out` to the part of `text` from the line that starts with `first`
# through the line that ends with `last`.
function(excerpt text path first last out)
  string(FIND "${text}\n" "\n${first}" start)
  if(start GREATER_EQUAL 0)
    math(EXPR start "${start} + 1")
    string(SUBSTRING "${text}\n" ${start} -1 text)
    string(FIND "${text}" "${last}\n" end)
  endif()
  if(start LESS 0 OR end LESS 0)
    stop("${path} does not hold the text from \"${first}\" to \"${last}\".")
  endif()
  string(LENGTH "${last}" length)
  math(EXPR end "${end} + ${length}")
  string(SUBSTRING "${text}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets `out` to a line of `character`s as long as `text`: the rule under a
# title.
function(rule text character out)
  string(LENGTH "${text}" width)
  string(REPEAT "${character}" ${width} line)
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

# The libraries, and what their texts need; what the notices promise
# beside the archive, and how the release is built.
set(libraries)
set(PROMISED)
string(TOLOWER "${PLATFORM}" platform)
set(BUILD_SCRIPT scripts/release.sh)
set(BUILD_COMMAND "cmake --workflow --preset release-${platform}")
if(PLATFORM STREQUAL "Windows")
  library(mingw crt2.o ".*" library-mingw-w64 "" text-mingw-w64)
  set(MINGW_PACKAGE ${mingw_PACKAGE})
  license_text(MINGW_COPYRIGHT /usr/share/doc/${MINGW_PACKAGE}/copyright
    "the MinGW-w64 runtime's copyright notice, conditions and disclaimer"
    MINGW_COPYRIGHT)
else()
  library(glibc libc.a ".*" library-glibc "" text-glibc text-lgpl-2.1)
  set(GLIBC_PACKAGE ${glibc_PACKAGE})
  set(GLIBC_SOURCE_NAME ${glibc_LIBRARY_SOURCE_NAME})
  set(GLIBC_SOURCE_VERSION ${glibc_LIBRARY_SOURCE_VERSION})
  # Debian's package of that source, as a release publishes it beside the
  # archives: a Debian file name leaves out the version's epoch.
  string(REGEX REPLACE "^[0-9]+:" "" unepoched "${GLIBC_SOURCE_VERSION}")
  set(GLIBC_SOURCE_DEB glibc-source_${unepoched}_all.deb)
  set(GLIBC_SOURCE_TARBALL glibc-${glibc_LIBRARY_VERSION}.tar.xz)
  set(PROMISED ${SOURCE_ARCHIVE} ${GLIBC_SOURCE_DEB})
  set(RELINK_CONFIGURE "cmake --preset release-linux -DCMAKE_EXE_LINKER_FLAGS=\"-L/path/to/glibc/lib -B/path/to/glibc/lib\"")
  set(RELINK_BUILD "cmake --build --preset release-linux --target periodpatch")
  set(RELINK_PROGRAM build/release-linux/periodpatch)
  license_text(GLIBC_COPYRIGHT /usr/share/doc/${GLIBC_PACKAGE}/copyright
    "the GNU C Library's copyright notices" GLIBC_COPYRIGHT)
  license_text(LGPL_2_1_TEXT /usr/share/common-licenses/LGPL-2.1
    "the GNU Lesser General Public License, version 2.1" LGPL_2_1)
endif()
library(libstdcxx libstdc++.a "^libs(td|up)c\\+\\+\\.a$" library-gcc
  "libstdc++, the GNU C++ library (part of GCC)" text-gcc text-gpl-3)
library(libgcc libgcc.a "^(libgcc(_eh)?\\.a|crt(begin|end)[A-Za-z]*\\.o)$"
  library-gcc "libgcc, GCC's low-level runtime library (part of GCC)"
  text-gcc text-gpl-3)
# GCC's copyright notice and the Runtime Library Exception, from the
# copyright file of GCC's C++ library, and the GPL.
set(GCC_PACKAGE ${libstdcxx_PACKAGE})
license_text(GCC_COPYRIGHT /usr/share/doc/${GCC_PACKAGE}/copyright
  "GCC's copyright notice and the GCC Runtime Library Exception" gcc gcc_path)
excerpt("${gcc}" "${gcc_path}" "GCC is Copyright"
  "Free Software Foundation, Inc." GCC_COPYRIGHT)
excerpt("${gcc}" "${gcc_path}" "GCC RUNTIME LIBRARY EXCEPTION"
  "requirements of the license of GCC." GCC_EXCEPTION)
license_text(GPL_3_TEXT /usr/share/common-licenses/GPL-3
  "the GNU General Public License, version 3" GPL_3)

# What the link took code from: each object file it loaded, and each
# archive that it took a member of.
file(STRINGS "${MAP}" lines REGEX "^(LOAD [^ ]+|[^ ()]+\\([^ ()]+\\))")
file(REAL_PATH "${BUILD_DIR}" build)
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
  message(FATAL_ERROR "${MAP} names no library that ${PROGRAM} was linked with")
endif()

# Each linked file, by its package and name, belongs to one library.
debian_owners(owners ${dpkg} ${linked})
foreach(path package IN ZIP_LISTS linked owners)
  cmake_path(GET path FILENAME name)
  set(found)
  foreach(key IN LISTS libraries)
    if(package STREQUAL ${key}_PACKAGE AND name MATCHES "${${key}_NAMES}")
      list(APPEND ${key}_LINKED ${name})
      set(found ${key})
      break()
    endif()
  endforeach()
  if(NOT found)
    if(package STREQUAL "-")
      set(package "no Debian package")
    endif()
    message(FATAL_ERROR "${PROGRAM} is linked with ${path} (from "
      "${package}), and no notice names it: THIRD-PARTY-NOTICES.txt not written")
  endif()
endforeach()

# The title and opening words, each linked library's entry, then the texts.
set(TITLE "periodpatch ${VERSION} for ${PLATFORM}: third-party notices")
rule("${TITLE}" "=" TITLE_RULE)
set(HEADING "Libraries linked into ${PROGRAM}")
rule("${HEADING}" "-" HEADING_RULE)
# Appends the template notices/`name`.txt.in, filled, to `notices`.
macro(fill name)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/notices/${name}.txt.in template)
  string(CONFIGURE "${template}" template @ONLY)
  string(APPEND notices "${template}")
endmacro()
set(notices)
fill(intro)
set(texts)
foreach(key IN LISTS libraries)
  if(${key}_LINKED)
    foreach(field NAME VERSION BINARY SOURCE_NAME SOURCE_VERSION)
      set(LIBRARY_${field} "${${key}_LIBRARY_${field}}")
    endforeach()
    fill(${${key}_TEMPLATE})
    list(REMOVE_DUPLICATES ${key}_LINKED)
    list(SORT ${key}_LINKED)
    list(JOIN ${key}_LINKED " " files)
    string(APPEND notices "    Linked from: ${files}\n")
    list(APPEND texts ${${key}_TEXTS})
  endif()
endforeach()
list(REMOVE_DUPLICATES texts)
foreach(text IN LISTS texts)
  fill(${text})
endforeach()

if(NEWLINE STREQUAL "CRLF")
  string(REPLACE "\n" "\r\n" notices "${notices}")
endif()

set(facts "Format: periodpatch-facts 1
Version: ${VERSION}
Archive: ${ARCHIVE}
Source-Archive: ${SOURCE_ARCHIVE}
Build-Script: ${BUILD_SCRIPT}
Build-Command: ${BUILD_COMMAND}
")
foreach(file IN LISTS PROMISED)
  string(APPEND facts "Promised: ${file}\n")
endforeach()
if(PLATFORM STREQUAL "Linux")
  string(APPEND facts "Glibc-Source-Package: ${GLIBC_SOURCE_NAME}
Glibc-Source-Version: ${GLIBC_SOURCE_VERSION}
Glibc-Source-Deb: ${GLIBC_SOURCE_DEB}
Glibc-Source-Tarball: ${GLIBC_SOURCE_TARBALL}
Relink-Configure: ${RELINK_CONFIGURE}
Relink-Build: ${RELINK_BUILD}
Relink-Program: ${RELINK_PROGRAM}
")
endif()
file(WRITE "${FACTS}.new" "${facts}")
file(WRITE "${OUTPUT}.new" "${notices}")
file(RENAME "${FACTS}.new" "${FACTS}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
