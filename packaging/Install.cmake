# Installation on Linux and the Debian package: the tool, its desktop entry and icon, the udev
# rule that gives the logged-in user the enclosure's SCSI generic node, and the polkit policy
# with the launcher that falls back to pkexec where the rule does not apply.
if(NOT FWTOOL_PORT STREQUAL "linux")
  return()
endif()
include(GNUInstallDirs)

set(FWTOOL_TOOL_TARGET korvant-fwupdate)
set(FWTOOL_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING
    "Where the udev rule goes, relative to the install prefix")
set(_packaging ${CMAKE_CURRENT_LIST_DIR})
set(_generated ${CMAKE_BINARY_DIR}/packaging)

if(TARGET ${FWTOOL_TOOL_TARGET})
  install(TARGETS ${FWTOOL_TOOL_TARGET} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The command-line program and its manual page, compressed as Debian expects.
if(TARGET korvant-fwupdate-cli)
  install(TARGETS korvant-fwupdate-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(_cli_manual ${_generated}/korvant-fwupdate-cli.1.gz)
  add_custom_command(
    OUTPUT ${_cli_manual}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_generated}
    COMMAND gzip -9nc ${_packaging}/man/korvant-fwupdate-cli.1 > ${_cli_manual}
    DEPENDS ${_packaging}/man/korvant-fwupdate-cli.1
    COMMENT "Compressing the manual page of korvant-fwupdate-cli")
  add_custom_target(korvant-fwupdate-cli-manual ALL DEPENDS ${_cli_manual})
  install(FILES ${_cli_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The launcher and the polkit policy name the tool by its absolute path, which is known only
# once the install prefix is (cpack installs under its own prefix): write them at install time.
install(CODE "
  set(FWTOOL_TOOL_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${FWTOOL_TOOL_TARGET}\")
  configure_file(\"${_packaging}/korvant-fwupdate-launcher.in\"
                 \"${_generated}/korvant-fwupdate-launcher\" @ONLY)
  configure_file(\"${_packaging}/com.korvant.fwupdate.policy.in\"
                 \"${_generated}/com.korvant.fwupdate.policy\" @ONLY)
")
install(PROGRAMS ${_generated}/korvant-fwupdate-launcher DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${_generated}/com.korvant.fwupdate.policy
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
install(FILES ${_packaging}/70-korvant-fwupdate.rules DESTINATION ${FWTOOL_UDEV_RULES_DIR})

# The Debian package (cpack -G DEB in the build folder).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvant-fwupdate)
set(CPACK_PACKAGE_VENDOR Korvant)
set(CPACK_PACKAGE_CONTACT "Korvant firmware tools <fwtools@korvant.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware update tool for the Tolvi R9 M.2 SSD enclosure")
set(CPACK_PACKAGE_DESCRIPTION
    "Finds the enclosure's Korvant USB-to-NVMe bridge, shows its firmware version and\n\
updates it. A udev rule gives the logged-in user access to the bridge, so the tool runs\n\
without root; elsewhere it is started through pkexec.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The shared-library dependencies (Qt 6 with its xcb platform plugin in libqt6gui6, libudev,
# the C++ runtime) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, fonts-wine")
# udev picks up the new rule; nothing else needs running.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${_packaging}/debian/postinst")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
