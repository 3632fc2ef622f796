# Run by CPack once it has made the release archive: writes
# <archive>.buildinfo beside it (see BuildInfo.cmake), plain text with LF
# line ends. It holds no time of building, no host, user or folder name,
# so two builds of one commit with the same packages write the same bytes.

include("${CPACK_PERIODPATCH_BUILD_INFO}")
include("${BUILD_INFO_DEBIAN_PACKAGES}")

file(STRINGS "${BUILD_INFO_LINKED_PACKAGES}" linked)
if(NOT linked)
  message(FATAL_ERROR "${BUILD_INFO_LINKED_PACKAGES} names no package: the "
    "release's notices were not written, so neither is its build record")
endif()
debian_dependency_closure(packages "${BUILD_INFO_DPKG_QUERY}" ${BUILD_INFO_PACKAGES} ${linked})
debian_versions(versions "${BUILD_INFO_DPKG_QUERY}" ${packages})
list(LENGTH packages wanted)
list(LENGTH versions found)
if(NOT found EQUAL wanted)
  message(FATAL_ERROR "dpkg-query gives versions for ${found} of the ${wanted} "
    "packages ${packages}: no build record written")
endif()
list(JOIN versions "\n " listing)

# The archives are still in CPack's own folder; the record goes where CPack
# then puts them, beside their .sha256.
foreach(archive IN LISTS CPACK_PACKAGE_FILES)
  cmake_path(GET archive FILENAME name)
  file(SHA256 "${archive}" hash)
  set(record "${CPACK_OUTPUT_FILE_PREFIX}/${name}.buildinfo")
  file(WRITE "${record}.new" "${BUILD_INFO_HEAD}"
    "Archive: ${name}\n"
    "SHA256: ${hash}\n"
    "Packages:\n ${listing}\n")
  file(RENAME "${record}.new" "${record}")
  message(STATUS "Build record: ${record}")
endforeach()
