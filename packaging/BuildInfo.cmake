# The release's build record: <archive>.buildinfo beside the archive and
# its .sha256. The same source makes the same bytes only with the same
# toolchain, so the record names, with its version, the Debian package of
# every program the build runs (make and git among them), of every file
# the link takes code from and of every license text the notices copy, and
# every package those need, recursively: all that a clean Debian root must
# hold to make the release again (scripts/rebuild.sh). With them: the
# source's commit, the date its files carry, the Debian suite and
# architecture of the build machine, the release workflow and the
# archive's SHA-256.
#
#   add_build_info()    after add_third_party_notices(), before include(CPack)
#
# The packages of the programs and license texts are found here, at
# configure time; those of the link by write-notices.cmake after the link;
# what they need, their versions, and the archive's hash, by
# write-buildinfo.cmake, which CPack runs once it has made the archive.

include(${CMAKE_CURRENT_LIST_DIR}/DebianPackages.cmake)

# Appends to `list` the real path of the program that the compiler driver
# `driver` runs as `name`, wherever it finds it.
function(build_info_program_of driver name list)
  execute_process(COMMAND ${driver} -print-prog-name=${name}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}")
    find_program(found NAMES "${path}" NO_CACHE)
    set(path "${found}")
  endif()
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "No release without its build record: ${driver} "
      "runs ${name}, and it was not found.")
  endif()
  file(REAL_PATH "${path}" path)
  set(paths "${${list}}")
  list(APPEND paths "${path}")
  set(${list} "${paths}" PARENT_SCOPE)
endfunction()

function(add_build_info)
  # The compiler driver and what it runs, CMake and CPack (with the CPack
  # modules that write the archive), the build tool, git, which names the
  # source's commit, and, for Windows, the resource compiler with the
  # preprocessor it runs.
  set(named "${CMAKE_CXX_COMPILER}" "${CMAKE_COMMAND}" "${CMAKE_CPACK_COMMAND}"
            "${CMAKE_ROOT}/Modules/CPack.cmake" "${CMAKE_MAKE_PROGRAM}")
  if(GIT_EXECUTABLE)
    list(APPEND named "${GIT_EXECUTABLE}")
  endif()
  if(CMAKE_RC_COMPILER)
    # windres preprocesses with the gcc that the toolchain names.
    find_program(rc NAMES "${CMAKE_RC_COMPILER}" NO_CACHE REQUIRED)
    find_program(rc_gcc NAMES "${PERIODPATCH_RC_PREPROCESSOR}" NO_CACHE REQUIRED)
    list(APPEND named "${rc}" "${rc_gcc}")
  endif()
  set(programs)
  foreach(path IN LISTS named)
    file(REAL_PATH "${path}" path)
    list(APPEND programs "${path}")
  endforeach()
  foreach(name cc1plus collect2 as ld)
    build_info_program_of(${CMAKE_CXX_COMPILER} ${name} programs)
  endforeach()
  if(CMAKE_RC_COMPILER)
    build_info_program_of(${rc_gcc} cc1 programs)
  endif()
  get_property(texts GLOBAL PROPERTY PERIODPATCH_NOTICES_FILES)
  set(files ${programs} ${texts})
  list(REMOVE_DUPLICATES files)

  find_program(BUILD_INFO_DPKG dpkg)
  find_program(BUILD_INFO_DPKG_QUERY dpkg-query)
  # A program run by a link's name (/usr/bin/g++ for g++-12) needs the
  # package that makes the link too.
  debian_owners(link_owners "${BUILD_INFO_DPKG}" ${named})
  list(REMOVE_ITEM link_owners -)
  debian_owners(owners "${BUILD_INFO_DPKG}" ${files})
  foreach(path owner IN ZIP_LISTS files owners)
    if(owner STREQUAL "-")
      message(FATAL_ERROR "No release without its build record: ${path}, which "
        "the release is made with, belongs to no Debian package, so no one could "
        "install the same one to rebuild it. Make releases with Debian's packages.")
    endif()
  endforeach()
  list(APPEND owners ${link_owners})
  list(REMOVE_DUPLICATES owners)

  execute_process(COMMAND "${BUILD_INFO_DPKG}" --print-architecture
    OUTPUT_VARIABLE architecture OUTPUT_STRIP_TRAILING_WHITESPACE)
  # The Debian suite, which a clean root is made of.
  file(STRINGS /etc/os-release suite REGEX "^VERSION_CODENAME=")
  string(REGEX REPLACE "^VERSION_CODENAME=\"?([^\"]*)\"?$" "\\1" suite "${suite}")
  if(NOT suite MATCHES "^[a-z]+$")
    message(FATAL_ERROR "No release without its build record: /etc/os-release "
      "does not name this Debian's suite (VERSION_CODENAME).")
  endif()
  if(PERIODPATCH_SOURCE_COMMIT)
    set(source "${PERIODPATCH_SOURCE_COMMIT}")
  else()
    set(source "none: the source had no git")
  endif()
  set(settings "${CMAKE_CURRENT_BINARY_DIR}/buildinfo-settings.cmake")
  file(WRITE "${settings}"
    "# Written by the configure step for write-buildinfo.cmake.\n"
    "set(BUILD_INFO_DEBIAN_PACKAGES [==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DebianPackages.cmake]==])\n"
    "set(BUILD_INFO_DPKG_QUERY [==[${BUILD_INFO_DPKG_QUERY}]==])\n"
    "set(BUILD_INFO_PACKAGES [==[${owners}]==])\n"
    "set(BUILD_INFO_LINKED_PACKAGES [==[${PERIODPATCH_LINKED_PACKAGES}]==])\n"
    "set(BUILD_INFO_HEAD [==[Format: periodpatch-buildinfo 2
Source: ${PROJECT_NAME} ${PROJECT_VERSION}
Source-Commit: ${source}
Source-Date-Epoch: ${PERIODPATCH_SOURCE_DATE} (${PERIODPATCH_SOURCE_DATE_SHOWN}, from ${PERIODPATCH_SOURCE_DATE_FROM})
Build-Suite: ${suite}
Build-Architecture: ${architecture}
Build-Workflow: ${PERIODPATCH_RELEASE_WORKFLOW}
]==])\n")
  set(CPACK_PERIODPATCH_BUILD_INFO "${settings}" PARENT_SCOPE)
  set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/write-buildinfo.cmake"
    PARENT_SCOPE)
endfunction()
