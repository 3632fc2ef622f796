# THIRD-PARTY-NOTICES.txt: the code from others inside a release's program,
# and the texts its licenses ask to be passed on with it.
#
#   add_third_party_notices(TARGET OUTPUT PLATFORM NEWLINE_STYLE)
#
# At configure time this finds, for each library that the program may be
# linked with, the Debian package it comes from and that package's
# versions, and reads the license texts from this machine's own files into
# the build folder. A file it cannot find stops the configure step, naming
# it: a release is never made without its notices. After each link of
# TARGET, write-notices.cmake reads the link map and writes OUTPUT for the
# libraries really linked in, and stops the build if anything else was.
#
# The texts are never copied into the project: they come from the
# toolchain that builds the release.

include(${CMAKE_CURRENT_LIST_DIR}/DebianPackages.cmake)

# The license texts, from where Debian keeps them. The copyright files are
# those of the packages the libraries come from; their defaults are set once
# those packages are known.
set(PERIODPATCH_GPL_3_TEXT /usr/share/common-licenses/GPL-3 CACHE FILEPATH
  "The GNU General Public License, version 3, for the release's notices")
set(PERIODPATCH_LGPL_2_1_TEXT /usr/share/common-licenses/LGPL-2.1 CACHE FILEPATH
  "The GNU Lesser General Public License, version 2.1, for the release's notices")

# Stops the configure step unless `path`, which the notices need for
# `purpose`, is a file; `variable` is the setting that names it.
function(notices_require path variable purpose)
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "No release without its notices: ${path} was not found. "
      "THIRD-PARTY-NOTICES.txt needs it for ${purpose}. Install the package "
      "that holds it, or name another copy with -D${variable}=FILE.")
  endif()
  set_property(DIRECTORY APPEND PROPERTY
    CMAKE_CONFIGURE_DEPENDS "${path}")
  # The release's build record names the package it comes from.
  file(REAL_PATH "${path}" real)
  set_property(GLOBAL APPEND PROPERTY PERIODPATCH_NOTICES_FILES "${real}")
endfunction()

# Sets `out` to the Debian package that holds the toolchain's `file` (one
# the compiler links from, as -print-file-name finds it).
function(notices_package_of file out)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${file}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "No release without its notices: the compiler does "
      "not find its ${file}, so the library it belongs to cannot be named.")
  endif()
  file(REAL_PATH "${path}" path)
  debian_owners(owner ${NOTICES_DPKG} "${path}")
  if(owner STREQUAL "-")
    message(FATAL_ERROR "No release without its notices: ${path} belongs to "
      "no Debian package, so its version and license cannot be named.")
  endif()
  set(${out} ${owner} PARENT_SCOPE)
endfunction()

# Sets, for the Debian package `package`: `out`_BINARY to its name and
# version, `out`_SOURCE_NAME and `out`_SOURCE_VERSION to its source
# package's, and `out`_VERSION to the upstream version it was built from,
# its version without the epoch and the Debian revision. (A package built
# from several sources, as Debian's MinGW-w64 GCC is, gives that of the
# library here, not its source package's.)
function(notices_version_of package out)
  # A package of two architectures (its :amd64 and :i386) is listed twice,
  # at one version.
  execute_process(COMMAND ${NOTICES_DPKG_QUERY} -W
      "-f=\${Version}|\${source:Package}|\${source:Version}\n" ${package}
    OUTPUT_VARIABLE fields RESULT_VARIABLE failed ERROR_QUIET)
  if(failed OR NOT fields MATCHES "^([^|\n]+)\\|([^|\n]+)\\|([^|\n]+)\n")
    message(FATAL_ERROR "No release without its notices: dpkg-query does not "
      "tell the version of the package ${package}.")
  endif()
  set(${out}_BINARY "${package} ${CMAKE_MATCH_1}" PARENT_SCOPE)
  set(${out}_SOURCE_NAME "${CMAKE_MATCH_2}" PARENT_SCOPE)
  set(${out}_SOURCE_VERSION "${CMAKE_MATCH_3}" PARENT_SCOPE)
  string(REGEX REPLACE "^[0-9]+:" "" upstream "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "-[^-]*$" "" upstream "${upstream}")
  set(${out}_VERSION "${upstream}" PARENT_SCOPE)
endfunction()

# Sets `out` to the part of `text` (read from `path`) from the line that
# starts with `first` through the line that ends with `last`.
function(notices_excerpt text path first last out)
  string(FIND "${text}" "\n${first}" start)
  if(start GREATER_EQUAL 0)
    math(EXPR start "${start} + 1")
    string(SUBSTRING "${text}" ${start} -1 text)
    string(FIND "${text}" "${last}\n" end)
  endif()
  if(start LESS 0 OR end LESS 0)
    message(FATAL_ERROR "No release without its notices: ${path} does not hold "
      "the text from \"${first}\" to \"${last}\".")
  endif()
  string(LENGTH "${last}\n" length)
  math(EXPR end "${end} + ${length}")
  string(SUBSTRING "${text}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Writes one of the notices' texts into the build folder: `title`, then
# `text`. Appends its file to the list in `texts`.
function(notices_text name title text texts)
  string(LENGTH "${title}" width)
  string(REPEAT "-" ${width} rule)
  set(file "${NOTICES_DIR}/${name}.txt")
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  file(WRITE "${file}" "\n\n${title}\n${rule}\n\n${text}\n")
  set(list "${${texts}}")
  list(APPEND list "${file}")
  set(${texts} "${list}" PARENT_SCOPE)
endfunction()

# One library the program may be linked with: `key`, the name the notices
# give it, its Debian package, a regular expression for the names of the
# files in that package that belong to it, its license, and its texts.
function(notices_component key name package files license texts)
  notices_version_of(${package} it)
  file(WRITE "${NOTICES_DIR}/${key}-summary.txt"
    "\n${name}\n"
    "    Version:     ${it_VERSION}\n"
    "    Built from:  Debian's source package ${it_SOURCE_NAME}, version ${it_SOURCE_VERSION}\n"
    "                 (binary package ${it_BINARY})\n"
    "    License:     ${license}\n")
  file(APPEND "${NOTICES_SETTINGS}"
    "list(APPEND NOTICES_COMPONENTS ${key})\n"
    "set(${key}_PACKAGE ${package})\n"
    "set(${key}_FILES [==[${files}]==])\n"
    "set(${key}_SUMMARY [==[${NOTICES_DIR}/${key}-summary.txt]==])\n"
    "set(${key}_TEXTS [==[${texts}]==])\n")
endfunction()

function(add_third_party_notices target output platform newline)
  find_program(NOTICES_DPKG dpkg)
  find_program(NOTICES_DPKG_QUERY dpkg-query)
  if(NOT NOTICES_DPKG OR NOT NOTICES_DPKG_QUERY)
    message(FATAL_ERROR "No release without its notices: they name the Debian "
      "packages the program is linked from, and dpkg was not found. Releases "
      "are built on Debian.")
  endif()
  set(NOTICES_DIR "${CMAKE_CURRENT_BINARY_DIR}/notices")
  set(NOTICES_SETTINGS "${NOTICES_DIR}/settings.cmake")
  file(REMOVE_RECURSE "${NOTICES_DIR}")
  set(program ${target}${CMAKE_EXECUTABLE_SUFFIX})
  set(map "${CMAKE_CURRENT_BINARY_DIR}/${target}.map")

  set(title "${PROJECT_NAME} ${PROJECT_VERSION} for ${platform}: third-party notices")
  set(heading "Libraries linked into ${program}")
  string(LENGTH "${title}" width)
  string(REPEAT "=" ${width} title_rule)
  string(LENGTH "${heading}" width)
  string(REPEAT "-" ${width} heading_rule)
  file(WRITE "${NOTICES_DIR}/intro.txt" "${title}
${title_rule}

${PROJECT_NAME} is free software under the MIT license: see LICENSE.txt.

${program} also holds code from others: parts of the libraries that it
was linked with when it was built. Each of those libraries is named
below, with the version it was built from and its license. After them
come, in full, the texts that those licenses ask to be passed on with the
program.


${heading}
${heading_rule}
")
  file(WRITE "${NOTICES_SETTINGS}"
    "# Written by the configure step for write-notices.cmake.\n"
    "set(NOTICES_PROGRAM ${program})\n"
    "set(NOTICES_BINARY_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "set(NOTICES_DPKG [==[${NOTICES_DPKG}]==])\n"
    "set(NOTICES_NEWLINE ${newline})\n"
    "set(NOTICES_INTRO [==[${NOTICES_DIR}/intro.txt]==])\n"
    "set(NOTICES_LINKED_PACKAGES [==[${NOTICES_DIR}/linked-packages.txt]==])\n"
    "set(NOTICES_DEBIAN_PACKAGES [==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DebianPackages.cmake]==])\n")
  set(PERIODPATCH_LINKED_PACKAGES "${NOTICES_DIR}/linked-packages.txt" PARENT_SCOPE)

  if(platform STREQUAL "Windows")
    # The MinGW-w64 runtime: its copyright file holds its notice, its
    # conditions and its disclaimer, and the terms of the files under others.
    notices_package_of(crt2.o mingw_package)
    set(PERIODPATCH_MINGW_COPYRIGHT /usr/share/doc/${mingw_package}/copyright
      CACHE FILEPATH "The MinGW-w64 runtime's copyright file, for the release's notices")
    notices_require("${PERIODPATCH_MINGW_COPYRIGHT}" PERIODPATCH_MINGW_COPYRIGHT
      "the MinGW-w64 runtime's copyright notice, conditions and disclaimer")
    file(READ "${PERIODPATCH_MINGW_COPYRIGHT}" mingw)
    set(mingw_texts)
    notices_text(mingw "The MinGW-w64 runtime's copyright notice, conditions and disclaimer"
"This is the copyright file of Debian's ${mingw_package} package, in
full. Its first part (Files: *) is the runtime's copyright notice, its
conditions (the Zope Public License 2.1) and its disclaimer. The parts
after it name the files that are under other terms, with those terms.

${mingw}" mingw_texts)
    notices_component(mingw "MinGW-w64 runtime" ${mingw_package} ".*"
      "Zope Public License 2.1 (ZPL-2.1); some of its files are\n                 \
under further terms, given in its copyright file below"
      "${mingw_texts}")
  else()
    # The GNU C Library: what the LGPL asks for a program linked statically
    # with it, its copyright file, and the LGPL itself.
    notices_package_of(libc.a glibc_package)
    set(PERIODPATCH_GLIBC_COPYRIGHT /usr/share/doc/${glibc_package}/copyright
      CACHE FILEPATH "The GNU C Library's copyright file, for the release's notices")
    notices_require("${PERIODPATCH_GLIBC_COPYRIGHT}" PERIODPATCH_GLIBC_COPYRIGHT
      "the GNU C Library's copyright notices")
    notices_require("${PERIODPATCH_LGPL_2_1_TEXT}" PERIODPATCH_LGPL_2_1_TEXT
      "the GNU Lesser General Public License, version 2.1")
    notices_version_of(${glibc_package} glibc)
    file(READ "${PERIODPATCH_GLIBC_COPYRIGHT}" glibc)
    file(READ "${PERIODPATCH_LGPL_2_1_TEXT}" lgpl)
    set(glibc_texts)
    notices_text(glibc "The GNU C Library in ${program}"
"${program} is linked statically with the GNU C Library: code of the
library is inside the program. The library is free software under the GNU
Lesser General Public License, version 2.1 or later, whose full text is
below. That license gives you the right to the library's source, and to
the means to link ${program} again with another build of the library.
Whoever gave you this program must offer you both, from the same place.

The library's source: the library in this program was built from Debian's
source package ${glibc_SOURCE_NAME}, version ${glibc_SOURCE_VERSION}. On Debian, with source
packages enabled, this command fetches that source:

    apt-get source ${glibc_SOURCE_NAME}=${glibc_SOURCE_VERSION}

Linking again: ${PROJECT_NAME}'s complete source, with the files that build
this program, is free under the MIT license and published with each
release. Its README.md tells how to build this program from it:

    cmake --workflow --preset release-linux

To link it with another build of the GNU C Library instead, name the
folder that holds that build's libc.a, crt1.o, crti.o and crtn.o when you
configure, then build the program:

    cmake --preset release-linux -DCMAKE_EXE_LINKER_FLAGS=\"-L/path/to/glibc/lib -B/path/to/glibc/lib\"
    cmake --build --preset release-linux --target ${target}

The program is then build/release-linux/${program}.

The GNU C Library's copyright file follows, in full, as Debian's
${glibc_package} package gives it.

${glibc}" glibc_texts)
    notices_text(lgpl-2.1 "GNU Lesser General Public License, version 2.1" "${lgpl}" glibc_texts)
    notices_component(glibc "GNU C Library (glibc)" ${glibc_package} ".*"
      "GNU Lesser General Public License, version 2.1 or later\n                 \
(LGPL-2.1-or-later); some of its files are under further\n                 \
terms, given in its copyright file below"
      "${glibc_texts}")
  endif()

  # GCC's runtime libraries, in both programs: GCC's copyright notice and
  # the Runtime Library Exception, from GCC's copyright file, and the GPL.
  notices_package_of(libstdc++.a libstdcxx_package)
  notices_package_of(libgcc.a libgcc_package)
  set(PERIODPATCH_GCC_COPYRIGHT /usr/share/doc/${libstdcxx_package}/copyright
    CACHE FILEPATH "The copyright file of GCC's runtime libraries, for the release's notices")
  notices_require("${PERIODPATCH_GCC_COPYRIGHT}" PERIODPATCH_GCC_COPYRIGHT
    "GCC's copyright notice and the GCC Runtime Library Exception")
  notices_require("${PERIODPATCH_GPL_3_TEXT}" PERIODPATCH_GPL_3_TEXT
    "the GNU General Public License, version 3")
  file(READ "${PERIODPATCH_GCC_COPYRIGHT}" gcc)
  notices_excerpt("${gcc}" "${PERIODPATCH_GCC_COPYRIGHT}"
    "GCC is Copyright" "Free Software Foundation, Inc." gcc_copyright)
  notices_excerpt("${gcc}" "${PERIODPATCH_GCC_COPYRIGHT}"
    "GCC RUNTIME LIBRARY EXCEPTION" "requirements of the license of GCC." exception)
  file(READ "${PERIODPATCH_GPL_3_TEXT}" gpl)
  set(gcc_texts)
  notices_text(gcc "GCC's copyright notice and the GCC Runtime Library Exception"
"libstdc++ and libgcc are parts of GCC, the GNU Compiler Collection. They
are under the GNU General Public License, version 3 or later, with the GCC
Runtime Library Exception, version 3.1. GCC's copyright notice and the
Exception follow, as the copyright file of Debian's ${libstdcxx_package}
package gives them.

${gcc_copyright}
${exception}" gcc_texts)
  notices_text(gpl-3 "GNU General Public License, version 3" "${gpl}" gcc_texts)
  set(gcc_license "GNU General Public License, version 3 or later, with the\n                 \
GCC Runtime Library Exception, version 3.1\n                 \
(GPL-3.0-or-later WITH GCC-exception-3.1)")
  notices_component(libstdcxx "libstdc++, the GNU C++ library (part of GCC)" ${libstdcxx_package}
    "^libs(td|up)c\\+\\+\\.a$" "${gcc_license}" "${gcc_texts}")
  notices_component(libgcc "libgcc, GCC's low-level runtime library (part of GCC)" ${libgcc_package}
    "^(libgcc(_eh)?\\.a|crt(begin|end)[A-Za-z]*\\.o)$" "${gcc_license}" "${gcc_texts}")

  # After each link, the map names every file the link took code from.
  target_link_options(${target} PRIVATE "LINKER:-Map=${map}")
  add_custom_command(OUTPUT ${output} ${NOTICES_DIR}/linked-packages.txt
    COMMAND ${CMAKE_COMMAND} -D MAP=${map} -D SETTINGS=${NOTICES_SETTINGS}
            -D OUTPUT=${output} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/write-notices.cmake
    DEPENDS ${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/write-notices.cmake
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DebianPackages.cmake ${NOTICES_SETTINGS}
    COMMENT "Naming the libraries linked into ${program} in ${output}"
    VERBATIM)
  add_custom_target(${target}_notices ALL DEPENDS ${output})
endfunction()
