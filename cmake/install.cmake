# SPDX-License-Identifier: MIT
# Where each piece goes when installed. Linux follows the file system's
# usual places (GNUInstallDirs); the Windows build puts the programs, the
# papers and the examples side by side in one folder, as a zip unpacks.
include(GNUInstallDirs)

set(KORBAND_MAINTAINER "the korband authors <korband@example.org>" CACHE STRING
    "Maintainer named by the packages and the Debian changelog")

if(WIN32)
  install(TARGETS korband kavblk RUNTIME DESTINATION .)
  install(FILES README.md LICENSE DESTINATION .)
  install(DIRECTORY examples DESTINATION .)
  return()
endif()

install(TARGETS korband kavblk kavsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages and the changelog are installed compressed, without a time
# stamp in the gzip header, so that a package built twice is the same.
function(korband_gzip Source Compressed)
  add_custom_command(OUTPUT ${Compressed}
                     COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh ${Source} ${Compressed}
                     DEPENDS ${Source} VERBATIM)
endfunction()

set(KORBAND_MAN_PAGES korband kavblk kavsim)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/man)
set(KORBAND_COMPRESSED)
foreach(Page ${KORBAND_MAN_PAGES})
  korband_gzip(${CMAKE_CURRENT_SOURCE_DIR}/docs/man/${Page}.1 ${CMAKE_CURRENT_BINARY_DIR}/man/${Page}.1.gz)
  list(APPEND KORBAND_COMPRESSED ${CMAKE_CURRENT_BINARY_DIR}/man/${Page}.1.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/man/${Page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# A Debian package carries its copyright and changelog in its doc folder.
configure_file(packaging/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
korband_gzip(${CMAKE_CURRENT_BINARY_DIR}/debian/changelog ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
list(APPEND KORBAND_COMPRESSED ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
install(FILES packaging/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
add_custom_target(korband_compressed ALL DEPENDS ${KORBAND_COMPRESSED})

# bash-completion loads a command's completion on first use from the folder
# its pkg-config file names; taken relative to its prefix, so that the
# install prefix is honoured.
set(KORBAND_COMPLETION_DEFAULT ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(BASH_COMPLETION_DIR bash-completion completionsdir)
  pkg_get_variable(BASH_COMPLETION_PREFIX bash-completion prefix)
  string(FIND "${BASH_COMPLETION_DIR}" "${BASH_COMPLETION_PREFIX}/" Start)
  if(BASH_COMPLETION_PREFIX AND Start EQUAL 0)
    string(LENGTH "${BASH_COMPLETION_PREFIX}/" Skip)
    string(SUBSTRING "${BASH_COMPLETION_DIR}" ${Skip} -1 KORBAND_COMPLETION_DEFAULT)
  endif()
endif()
set(KORBAND_COMPLETION_DIR ${KORBAND_COMPLETION_DEFAULT} CACHE STRING
    "Folder for bash completions, relative to the install prefix")
install(FILES completion/korband completion/kavblk DESTINATION ${KORBAND_COMPLETION_DIR})
