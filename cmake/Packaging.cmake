# Packages made by cpack from an installed tree: a zip for Windows, a
# Debian package for Linux.
set(CPACK_PACKAGE_NAME telvaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${TELVARO_MAINTAINER_GIVEN_NAME} ${TELVARO_MAINTAINER_FAMILY_NAME}")
set(CPACK_PACKAGE_CONTACT "${TELVARO_MAINTAINER_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Makes a prepared ISO 9660 CD image El Torito bootable, in place")

if(WIN32)
  # Windows: telvaro-VERSION-win64.zip, holding telvaro.exe, README.TXT
  # and README.md.
  install(TARGETS telvaro RUNTIME DESTINATION . COMPONENT windows_zip)
  install(FILES README.TXT README.md DESTINATION . COMPONENT windows_zip)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME telvaro-${PROJECT_VERSION}-win64)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL windows_zip)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
else()
  # Linux: telvaro_VERSION_ARCH.deb
endif()

include(CPack)
