# SPDX-License-Identifier: MIT
# Packages made by cpack from the install rules: a Debian package on Linux
# (cpack -G DEB), a zip from the Windows build (cpack -G ZIP).
set(CPACK_PACKAGE_NAME korband)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the korband authors")
set(CPACK_PACKAGE_CONTACT "${KORBAND_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware loader for KAV2 devices over a serial port")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME korband-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KORBAND_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The long description, below the summary line; an empty line parts paragraphs.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "korband loads firmware block files into KAV2 devices over a serial port
(a PC port or a USB adapter), at 9600 or 38400 baud, after checking that
the file set's memory regions do not overlap and that every file's
checksum holds. It shows the files' version table, stamps their checksums,
maps their memory regions, and offers a plain serial terminal.

kavblk makes block files from Intel HEX, S-records, ELF files and raw
binaries, and turns block files back into those formats.

kavsim plays a KAV2 device on a pseudo-terminal, so that downloads and
production scripts can be tried without hardware.")
endif()

include(CPack)
