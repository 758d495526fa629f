# SPDX-License-Identifier: MIT
# Windows: telvaro-VERSION-win64.zip (cpack in the build folder), holding
# telvaro.exe stripped of its debug sections (the build's own telvaro.exe
# keeps them), LICENSE.txt, README.TXT and READ-ME-FIRST.TXT.
install(TARGETS telvaro RUNTIME DESTINATION . COMPONENT windows_zip)
set(CPACK_STRIP_FILES ON)

# telvaro_zip_text(SOURCE NAME): the text SOURCE, which the tree keeps
# with LF line ends, as NAME in the zip with the CR LF line ends of
# Windows, converted as cpack installs it into the zip's folder.
function(telvaro_zip_text source name)
  string(CONFIGURE [=[
    file(READ "@source@" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    message(STATUS "Installing: $ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@name@ (CR LF line ends)")
    file(WRITE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@name@" "${text}")
  ]=] code @ONLY)
  install(CODE "${code}" COMPONENT windows_zip)
endfunction()
telvaro_zip_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
telvaro_zip_text(${PROJECT_SOURCE_DIR}/README.TXT README.TXT)
telvaro_zip_text(${PROJECT_SOURCE_DIR}/docs/READ-ME-FIRST.TXT READ-ME-FIRST.TXT)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME telvaro-${PROJECT_VERSION}-win64)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows_zip)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
