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
# The notices' words, as text templates (packaging/notices/*.txt.in) that
# the functions below fill.
set(NOTICES_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/notices)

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
  string(LENGTH "${last}" length)
  math(EXPR end "${end} + ${length}")
  string(SUBSTRING "${text}" 0 ${end} text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets `out` to the text of the file at `path`, for a template to hold:
# with LF line ends, and without the line ends at its end.
function(notices_read path out)
  file(READ "${path}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REGEX REPLACE "\n+$" "" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Sets `out` to a line of `character`s as long as `text`: the rule under a
# title that holds a name or a version.
function(notices_rule text character out)
  string(LENGTH "${text}" width)
  string(REPEAT "${character}" ${width} rule)
  set(${out} "${rule}" PARENT_SCOPE)
endfunction()

# Fills the template packaging/notices/`template`.txt.in with the caller's
# variables into the build folder's notices/`name`.txt.
macro(notices_fill template name)
  configure_file(${NOTICES_TEMPLATES}/${template}.txt.in ${NOTICES_DIR}/${name}.txt @ONLY)
endmacro()

# Writes one of the texts that the licenses ask to be passed on, from its
# template, and appends its file to the list in `texts`.
macro(notices_text template texts)
  notices_fill(${template} ${template})
  list(APPEND ${texts} ${NOTICES_DIR}/${template}.txt)
endmacro()

# One library the program may be linked with: `key`, the template of its
# entry in the list of libraries (which may use LIBRARY_NAME, set by the
# caller), its Debian package, a regular expression for the names of the
# files in that package that belong to it, and its texts.
function(notices_component key template package files texts)
  notices_version_of(${package} LIBRARY)
  notices_fill(${template} ${key}-summary)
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

  # The title, the opening words and the heading of the list of libraries.
  set(NOTICES_PROGRAM ${program})
  set(PERIODPATCH_NOTICES_TITLE
    "${PROJECT_NAME} ${PROJECT_VERSION} for ${platform}: third-party notices")
  notices_rule("${PERIODPATCH_NOTICES_TITLE}" "=" PERIODPATCH_NOTICES_TITLE_RULE)
  set(NOTICES_HEADING "Libraries linked into ${program}")
  notices_rule("${NOTICES_HEADING}" "-" NOTICES_HEADING_RULE)
  notices_fill(intro intro)
  file(WRITE "${NOTICES_SETTINGS}"
    "# Written by the configure step for write-notices.cmake.\n"
    "set(NOTICES_PROGRAM ${program})\n"
    "set(NOTICES_BINARY_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])\n"
    "set(NOTICES_DPKG [==[${NOTICES_DPKG}]==])\n"
    "set(NOTICES_NEWLINE ${newline})\n"
    "set(NOTICES_INTRO [==[${NOTICES_DIR}/intro.txt]==])\n"
    "set(NOTICES_DEBIAN_PACKAGES [==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DebianPackages.cmake]==])\n")

  if(platform STREQUAL "Windows")
    # The MinGW-w64 runtime: its copyright file holds its notice, its
    # conditions and its disclaimer, and the terms of the files under others.
    notices_package_of(crt2.o MINGW_PACKAGE)
    set(PERIODPATCH_MINGW_COPYRIGHT /usr/share/doc/${MINGW_PACKAGE}/copyright
      CACHE FILEPATH "The MinGW-w64 runtime's copyright file, for the release's notices")
    notices_require("${PERIODPATCH_MINGW_COPYRIGHT}" PERIODPATCH_MINGW_COPYRIGHT
      "the MinGW-w64 runtime's copyright notice, conditions and disclaimer")
    notices_read("${PERIODPATCH_MINGW_COPYRIGHT}" MINGW_COPYRIGHT)
    set(mingw_texts)
    notices_text(text-mingw-w64 mingw_texts)
    notices_component(mingw library-mingw-w64 ${MINGW_PACKAGE} ".*" "${mingw_texts}")
  else()
    # The GNU C Library: what the LGPL asks for a program linked statically
    # with it, its copyright file, and the LGPL itself.
    notices_package_of(libc.a GLIBC_PACKAGE)
    set(PERIODPATCH_GLIBC_COPYRIGHT /usr/share/doc/${GLIBC_PACKAGE}/copyright
      CACHE FILEPATH "The GNU C Library's copyright file, for the release's notices")
    notices_require("${PERIODPATCH_GLIBC_COPYRIGHT}" PERIODPATCH_GLIBC_COPYRIGHT
      "the GNU C Library's copyright notices")
    notices_require("${PERIODPATCH_LGPL_2_1_TEXT}" PERIODPATCH_LGPL_2_1_TEXT
      "the GNU Lesser General Public License, version 2.1")
    notices_version_of(${GLIBC_PACKAGE} GLIBC)
    notices_read("${PERIODPATCH_GLIBC_COPYRIGHT}" GLIBC_COPYRIGHT)
    notices_read("${PERIODPATCH_LGPL_2_1_TEXT}" LGPL_2_1)
    set(glibc_texts)
    notices_text(text-glibc glibc_texts)
    notices_text(text-lgpl-2.1 glibc_texts)
    notices_component(glibc library-glibc ${GLIBC_PACKAGE} ".*" "${glibc_texts}")
  endif()

  # GCC's runtime libraries, in both programs: GCC's copyright notice and
  # the Runtime Library Exception, from GCC's copyright file, and the GPL.
  notices_package_of(libstdc++.a GCC_PACKAGE)
  notices_package_of(libgcc.a libgcc_package)
  set(PERIODPATCH_GCC_COPYRIGHT /usr/share/doc/${GCC_PACKAGE}/copyright
    CACHE FILEPATH "The copyright file of GCC's runtime libraries, for the release's notices")
  notices_require("${PERIODPATCH_GCC_COPYRIGHT}" PERIODPATCH_GCC_COPYRIGHT
    "GCC's copyright notice and the GCC Runtime Library Exception")
  notices_require("${PERIODPATCH_GPL_3_TEXT}" PERIODPATCH_GPL_3_TEXT
    "the GNU General Public License, version 3")
  file(READ "${PERIODPATCH_GCC_COPYRIGHT}" gcc)
  string(REPLACE "\r\n" "\n" gcc "${gcc}")
  notices_excerpt("${gcc}" "${PERIODPATCH_GCC_COPYRIGHT}"
    "GCC is Copyright" "Free Software Foundation, Inc." GCC_COPYRIGHT)
  notices_excerpt("${gcc}" "${PERIODPATCH_GCC_COPYRIGHT}"
    "GCC RUNTIME LIBRARY EXCEPTION" "requirements of the license of GCC." GCC_EXCEPTION)
  notices_read("${PERIODPATCH_GPL_3_TEXT}" GPL_3)
  set(gcc_texts)
  notices_text(text-gcc gcc_texts)
  notices_text(text-gpl-3 gcc_texts)
  set(LIBRARY_NAME "libstdc++, the GNU C++ library (part of GCC)")
  notices_component(libstdcxx library-gcc ${GCC_PACKAGE}
    "^libs(td|up)c\\+\\+\\.a$" "${gcc_texts}")
  set(LIBRARY_NAME "libgcc, GCC's low-level runtime library (part of GCC)")
  notices_component(libgcc library-gcc ${libgcc_package}
    "^(libgcc(_eh)?\\.a|crt(begin|end)[A-Za-z]*\\.o)$" "${gcc_texts}")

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
