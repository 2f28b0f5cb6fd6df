# Installation on Linux and the Debian package: the tool and the command-line program, run as
# the user; the privileged helper they reach the enclosures through (its bus activation, bus
# policy, systemd unit and polkit actions); the desktop entry and icon; the udev rule that
# gives the seated user the enclosure's SCSI generic node, as an opt-in example only.
if(NOT FWTOOL_PORT STREQUAL "linux")
  return()
endif()
include(GNUInstallDirs)

set(FWTOOL_TOOL_TARGET korvant-fwupdate)
set(CPACK_PACKAGE_CONTACT "Korvant firmware tools <fwtools@korvant.invalid>")
set(_packaging ${CMAKE_CURRENT_LIST_DIR})
set(_generated ${CMAKE_BINARY_DIR}/packaging)
# A build with neither the firmware image nor its digest (FWTOOL_NO_IMAGE) is packaged under a
# name of its own that says so, in place of the tool that can update.
if(FWTOOL_IMAGE_KIND STREQUAL "none")
  set(FWTOOL_PACKAGE_NAME korvant-fwupdate-noimage)
  set(_other_package korvant-fwupdate)
else()
  set(FWTOOL_PACKAGE_NAME korvant-fwupdate)
  set(_other_package korvant-fwupdate-noimage)
endif()
set(_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${FWTOOL_PACKAGE_NAME})
# Where a build with the digest alone finds the image (linux/image/LinuxImageFiles.h).
set(FWTOOL_INSTALLED_IMAGE_PATH /usr/lib/firmware/korvant/kvb760.bin)

if(TARGET ${FWTOOL_TOOL_TARGET})
  install(TARGETS ${FWTOOL_TOOL_TARGET} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The command-line program; its manual page is among the others below.
if(TARGET korvant-fwupdate-cli)
  install(TARGETS korvant-fwupdate-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The privileged helper, started by the system bus (through systemd where it runs).
set(FWTOOL_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
    "Where the helper's systemd unit goes, relative to the install prefix")
if(TARGET korvant-fwupdate-helper)
  install(TARGETS korvant-fwupdate-helper RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR})
endif()
# The activation file and the unit name the helper by its absolute path, which is known only
# once the install prefix is (cpack installs under its own prefix): write them at install time.
install(CODE "
  set(FWTOOL_HELPER_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBEXECDIR}/korvant-fwupdate-helper\")
  configure_file(\"${_packaging}/dbus/com.korvant.FwUpdate1.service.in\"
                 \"${_generated}/com.korvant.FwUpdate1.service\" @ONLY)
  configure_file(\"${_packaging}/systemd/korvant-fwupdate-helper.service.in\"
                 \"${_generated}/korvant-fwupdate-helper.service\" @ONLY)
")
install(FILES ${_generated}/com.korvant.FwUpdate1.service
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system-services)
install(FILES ${_packaging}/dbus/com.korvant.FwUpdate1.conf
        DESTINATION ${CMAKE_INSTALL_DATADIR}/dbus-1/system.d)
install(FILES ${_generated}/korvant-fwupdate-helper.service DESTINATION ${FWTOOL_SYSTEMD_UNIT_DIR})
install(FILES ${_packaging}/com.korvant.fwupdate.policy
        DESTINATION ${CMAKE_INSTALL_DATADIR}/polkit-1/actions)
install(FILES ${_packaging}/korvant-fwupdate.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_packaging}/korvant-fwupdate.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 48 128)
  install(FILES ${_packaging}/korvant-fwupdate-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME korvant-fwupdate.png)
endforeach()
# The udev rule is an opt-in for machines without the helper (see the README): an example, not
# installed where udev reads it.
install(FILES ${_packaging}/70-korvant-fwupdate.rules
        DESTINATION ${_doc_dir}/examples)
# The AppStream entry, so that software centres list the tool.
configure_file(${_packaging}/com.korvant.fwupdate.metainfo.xml.in
               ${_generated}/com.korvant.fwupdate.metainfo.xml @ONLY)
install(FILES ${_generated}/com.korvant.fwupdate.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual pages, one per program in the package: a new program adds its page here (and a
# packaging/man/<program>.<section>.in beside the others).
set(FWTOOL_MAN_PAGES korvant-fwupdate.1 korvant-fwupdate-cli.1 korvant-fwupdate-helper.8)
set(FWTOOL_PACKAGE_PREFIX /usr)
set(FWTOOL_MAN_DATE ${FWTOOL_RELEASE_DATE})
include(${PROJECT_SOURCE_DIR}/cmake/CliExitCodes.cmake)
fw_cli_exit_status_roff(FWTOOL_CLI_EXIT_STATUS)

# The package's documents, compressed as Debian wants them: the changelog (checked against
# the project's version) and the manual pages.
file(STRINGS ${_packaging}/debian/changelog _changelog_head LIMIT_COUNT 1)
if(NOT _changelog_head MATCHES "^korvant-fwupdate \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog does not start with version ${PROJECT_VERSION}")
endif()
set(_documents "")
function(fw_compress source compressed)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9nc ${source} > ${compressed}
    DEPENDS ${source}
    VERBATIM)
endfunction()
fw_compress(${_packaging}/debian/changelog ${_generated}/changelog.gz)
list(APPEND _documents ${_generated}/changelog.gz)
foreach(page ${FWTOOL_MAN_PAGES})
  string(REGEX MATCH "[0-9]$" section ${page})
  configure_file(${_packaging}/man/${page}.in ${_generated}/man/${page} @ONLY)
  fw_compress(${_generated}/man/${page} ${_generated}/man/${page}.gz)
  list(APPEND _documents ${_generated}/man/${page}.gz)
  install(FILES ${_generated}/man/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(fwtool_package_documents ALL DEPENDS ${_documents})
install(FILES ${_generated}/changelog.gz DESTINATION ${_doc_dir})

# The copyright file and the description say whether this build carries the maker's firmware
# image, expects it installed, or has neither.
if(FWTOOL_IMAGE_KIND STREQUAL "image")
  set(FWTOOL_FIRMWARE_NOTE "This build carries the bridge firmware image given when it was built.\n\
 That image is the bridge maker's, under the maker's terms; it is not part of\n\
 this program's source.")
  set(_image_description "")
elseif(FWTOOL_IMAGE_KIND STREQUAL "digest")
  set(FWTOOL_FIRMWARE_NOTE "The bridge firmware is the maker's and is not included in this\n\
 package. The tool writes only the image of the SHA-256 it was built for,\n\
 installed as ${FWTOOL_INSTALLED_IMAGE_PATH}.")
  set(_image_description "\n\
The bridge firmware is not included: install the maker's image as\n\
${FWTOOL_INSTALLED_IMAGE_PATH}. The tool writes only an image of\n\
SHA-256 ${FWTOOL_FIRMWARE_DIGEST}.")
else()
  set(FWTOOL_FIRMWARE_NOTE "The bridge firmware is the maker's and is not included in this\n\
 package: this build carries no firmware image and expects none, and its\n\
 update command fails before anything is written to the bridge.")
  set(_image_description "\n\
THIS BUILD CANNOT UPDATE: it carries no firmware image and pins no digest,\n\
so every update fails before anything is written. It lists enclosures and\n\
shows their firmware version only.")
endif()

# The Debian package (cpack -G DEB in the build folder). Description lines stay within 80
# characters.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${FWTOOL_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR ${FWTOOL_COMPANY})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${FWTOOL_SUMMARY})
set(CPACK_PACKAGE_DESCRIPTION
    "Finds the enclosure's Korvant USB-to-NVMe bridge, shows its firmware\n\
version and updates it. The window and korvant-fwupdate-cli, its command-line\n\
twin for machines without a desktop and for scripts, run as the user; they\n\
reach the enclosure through a small system service started on demand,\n\
korvant-fwupdate-helper, which asks polkit for each action and lets through\n\
only the bridge commands of the update, with the bytes of the image it\n\
reads itself.${_image_description}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${FWTOOL_PACKAGE_PREFIX})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared-library dependencies (Qt 6 with its xcb platform plugin in libqt6gui6, libudev,
# the C++ runtime) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The helper serves on the system bus and asks polkit.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "dbus-system-bus | dbus, polkitd")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wine, qt6-wayland")
# The two names install the same files: one replaces the other.
set(CPACK_DEBIAN_PACKAGE_CONFLICTS ${_other_package})
set(CPACK_DEBIAN_PACKAGE_REPLACES ${_other_package})
configure_file(${_packaging}/debian/copyright.in ${_generated}/copyright @ONLY)
install(FILES ${_generated}/copyright DESTINATION ${_doc_dir})
# cpack itself refuses a build that cannot update unless it was asked for by name.
set(FWTOOL_PACKAGE_ALLOWED ON)
if(FWTOOL_IMAGE_KIND STREQUAL "none" AND NOT FWTOOL_NO_IMAGE)
  set(FWTOOL_PACKAGE_ALLOWED OFF)
endif()
configure_file(${_packaging}/PackageCheck.cmake.in ${_generated}/PackageCheck.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${_generated}/PackageCheck.cmake)
include(CPack)
