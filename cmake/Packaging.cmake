# SPDX-License-Identifier: MIT
# Packages made by cpack from an installed tree: a zip for Windows, a
# Debian package for Linux.
set(CPACK_PACKAGE_NAME telvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${TELVARO_MAINTAINER_GIVEN_NAME} ${TELVARO_MAINTAINER_FAMILY_NAME}")
set(CPACK_PACKAGE_CONTACT "${TELVARO_MAINTAINER_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tool to make prepared ISO 9660 CD images El Torito bootable in place")

if(WIN32)
  include(cmake/PackageZip.cmake)
else()
  include(cmake/PackageDeb.cmake)
endif()

include(CPack)
