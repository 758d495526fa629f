# Packages made by cpack from an installed tree: a zip for Windows, a
# Debian package for Linux.
set(CPACK_PACKAGE_NAME telvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${TELVARO_MAINTAINER_GIVEN_NAME} ${TELVARO_MAINTAINER_FAMILY_NAME}")
set(CPACK_PACKAGE_CONTACT "${TELVARO_MAINTAINER_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Makes a prepared ISO 9660 CD image El Torito bootable, in place")

if(WIN32)
  # Windows: telvaro-VERSION-win64.zip
else()
  # Linux: telvaro_VERSION_ARCH.deb
  # prepare-iso builds with the first ISO builder it finds, in this order.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xorriso | genisoimage, mtools")
endif()

include(CPack)
