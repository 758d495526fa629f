# Linux: telvaro_VERSION_ARCH.deb (cpack -G DEB in the build folder),
# installing under /usr.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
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
# Manual pages are installed compressed, as Debian's tools leave them.
install(CODE "set(pages \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/telvaro.1\"
                       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1/prepare-iso.1\")")
install(CODE [=[
  foreach(page IN LISTS pages)
    if(EXISTS "${page}")
      file(REMOVE "${page}.gz")
      execute_process(COMMAND gzip -9n "${page}" RESULT_VARIABLE gzipped)
      if(NOT gzipped EQUAL 0)
        message(FATAL_ERROR "gzip -9n ${page} failed")
      endif()
    endif()
  endforeach()
]=])
