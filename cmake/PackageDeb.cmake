# SPDX-License-Identifier: MIT
# Linux: telvaro_VERSION-REVISION_ARCH.deb (cpack -G DEB in the build
# folder), installing under /usr. The Debian revision makes it a package
# of upstream's version, whose history is changelog.Debian.gz.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(TELVARO_DEBIAN_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
  "${TELVARO_MAINTAINER_GIVEN_NAME} ${TELVARO_MAINTAINER_FAMILY_NAME} <${TELVARO_MAINTAINER_CONTACT}>")
set(CPACK_DEBIAN_PACKAGE_SECTION otherosfs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
telvaro turns an ISO 9660 CD image that holds BOOTCAT.BIN (a boot catalog
with its validation entry) and OSBOOT.IMG (a floppy or hard disk image) in
its root directory into an El Torito bootable image. It writes the
catalog's default entry and a boot record volume descriptor over sector
17 of the file, in place, with 1.2 MB, 1.44 MB or 2.88 MB floppy or hard
disk emulation.
.
prepare-iso builds such an image from a boot image, a folder and, for
UEFI machines, an EFI application, with xorriso, genisoimage or mkisofs.]=])
# prepare-iso builds with the first ISO builder it finds, in this order,
# and makes the FAT image for --efi with mtools; README.TXT makes boot
# images with dosfstools and syslinux and checks the result with dumpet.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xorriso | genisoimage, mtools")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dumpet, dosfstools, syslinux")
if(CMAKE_CROSSCOMPILING)
  # dpkg-shlibdeps knows only the libraries of this machine's own
  # architecture; the cross-built telvaro needs the same run-time
  # libraries as the native one (tools/check deb compares): the C
  # library alone when the C++ run-time is linked in.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  endif()
  if(TELVARO_STATIC_CXX_RUNTIME)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36)")
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 5)")
  endif()
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

# /usr/share/doc/telvaro/copyright in Debian's machine-readable format,
# its notice and licence text taken from LICENSE: the text is indented by
# one space and its empty lines are " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n+(Permission is hereby granted.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE holds no copyright notice followed by the MIT licence's permission text")
endif()
set(TELVARO_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" TELVARO_LICENSE_TEXT " ${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " TELVARO_LICENSE_TEXT "${TELVARO_LICENSE_TEXT}")
configure_file(packaging/debian/copyright.in packaging/debian/copyright @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian changelog, whose top entry is this version's.
configure_file(packaging/debian/changelog.in packaging/debian/changelog @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/debian/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME changelog.Debian)

# The first changelog entry of a package bound for Debian's archive closes
# the bug that announced it; this package goes to no archive.
install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME telvaro)

# Manual pages and the changelog are installed compressed, as Debian's
# tools leave them.
install(CODE "set(compressed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/telvaro.1\"
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/prepare-iso.1\"
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}/changelog.Debian\")")
install(CODE [=[
  foreach(path IN LISTS compressed)
    if(EXISTS "${path}")
      file(REMOVE "${path}.gz")
      execute_process(COMMAND gzip -9n "${path}" RESULT_VARIABLE gzipped)
      if(NOT gzipped EQUAL 0)
        message(FATAL_ERROR "gzip -9n ${path} failed")
      endif()
    endif()
  endforeach()
]=])
