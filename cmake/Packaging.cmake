# Installation and packages: a .deb of the app and its tools (and of the relay,
# when it is built) on Linux, an app bundle in a disk image on macOS. Both come
# from this build folder through CPack; scripts/package.sh drives them.
set(VERBISLE_HOMEPAGE "https://verbisle.org" CACHE STRING "Project web site named by the package metadata")
set(VERBISLE_PACKAGE_MAINTAINER "The Verbisle developers <packages@verbisle.org>"
    CACHE STRING "Maintainer line of the packages")
set(VERBISLE_MACOS_MINIMUM "12.0" CACHE STRING "Oldest macOS the bundle starts on")
set(VERBISLE_PROJECT_LICENSE "GPL-3.0-or-later")
# The day this version was released, for the metadata's release entry.
set(VERBISLE_RELEASE_DATE "2026-12-16")

set(_packaging ${CMAKE_SOURCE_DIR}/packaging)
set(_icon_svg ${_packaging}/icons/org.verbisle.Verbisle.svg)

if(APPLE)
  set(MACOSX_BUNDLE_ICON_FILE Verbisle.icns)
  configure_file(${_packaging}/macos/Info.plist.in ${CMAKE_BINARY_DIR}/packaging/Info.plist.in @ONLY)
  set_target_properties(Verbisle PROPERTIES
    MACOSX_BUNDLE_INFO_PLIST ${CMAKE_BINARY_DIR}/packaging/Info.plist.in
    MACOSX_BUNDLE_ICON_FILE Verbisle.icns)
  # Made by scripts/package.sh from the SVG (iconutil is macOS's own).
  set(_icns ${CMAKE_BINARY_DIR}/packaging/Verbisle.icns)
  if(EXISTS ${_icns})
    target_sources(Verbisle PRIVATE ${_icns})
    set_source_files_properties(${_icns} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  endif()
  install(TARGETS Verbisle BUNDLE DESTINATION . COMPONENT app)
  install(TARGETS verbisle-cli verbisle-tex RUNTIME DESTINATION Verbisle.app/Contents/MacOS
          COMPONENT app)
  # Qt's frameworks, plug-ins and the QML modules the views import go into
  # the bundle, so it starts on a Mac without Qt.
  find_program(VERBISLE_MACDEPLOYQT macdeployqt HINTS "${QT6_INSTALL_PREFIX}/bin")
  install(CODE "
    execute_process(COMMAND \"${VERBISLE_MACDEPLOYQT}\"
      \"\${CMAKE_INSTALL_PREFIX}/Verbisle.app\" -qmldir=${CMAKE_SOURCE_DIR}/app -always-overwrite
      -executable=\"\${CMAKE_INSTALL_PREFIX}/Verbisle.app/Contents/MacOS/verbisle-cli\"
      -executable=\"\${CMAKE_INSTALL_PREFIX}/Verbisle.app/Contents/MacOS/verbisle-tex\"
      COMMAND_ERROR_IS_FATAL ANY)" COMPONENT app)

  set(CPACK_GENERATOR DragNDrop)
  set(CPACK_DMG_VOLUME_NAME Verbisle)
  set(CPACK_PACKAGE_FILE_NAME "Verbisle-${PROJECT_VERSION}")
else()
  install(TARGETS Verbisle verbisle-cli verbisle-tex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT app)
  install(FILES ${_packaging}/org.verbisle.Verbisle.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
  configure_file(${_packaging}/org.verbisle.Verbisle.metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/packaging/org.verbisle.Verbisle.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/org.verbisle.Verbisle.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT app)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright
          COMPONENT app)
  install(FILES ${_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          COMPONENT app)

  # The raster sizes are drawn from the SVG, so there is one picture to keep.
  find_program(VERBISLE_RSVG rsvg-convert)
  if(VERBISLE_RSVG)
    set(_pngs)
    foreach(size 16 22 24 32 48 64 128 256 512)
      set(_png ${CMAKE_BINARY_DIR}/packaging/icons/${size}/org.verbisle.Verbisle.png)
      add_custom_command(OUTPUT ${_png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/icons/${size}
        COMMAND ${VERBISLE_RSVG} -w ${size} -h ${size} ${_icon_svg} -o ${_png}
        DEPENDS ${_icon_svg} VERBATIM)
      install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
              COMPONENT app)
      list(APPEND _pngs ${_png})
    endforeach()
    add_custom_target(verbisle_icon_sizes ALL DEPENDS ${_pngs})
  else()
    message(STATUS "rsvg-convert not found: the installed icon is the SVG only")
  endif()

  # dpkg-shlibdeps finds the shared libraries; the QML modules, plug-ins and
  # fonts loaded at run time come from the list install-deps.sh also reads.
  file(STRINGS ${_packaging}/runtime-packages.txt _runtime REGEX "^[^#]")
  list(JOIN _runtime ", " _runtime_depends)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VERBISLE_PACKAGE_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VERBISLE_HOMEPAGE}")
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_COMPONENTS_ALL app relay)
  # The desktop app with its tools.
  set(CPACK_DEBIAN_APP_PACKAGE_NAME verbisle)
  set(CPACK_DEBIAN_APP_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "${_runtime_depends}")
  set(CPACK_COMPONENT_APP_DESCRIPTION
      "Desktop AI chat client\nChat with AI models of five provider protocols and keep the chats in notebooks. Includes verbisle-cli and verbisle-tex.")
  # The relay, for whoever deploys the built-in models: its own package, with
  # its systemd unit and an example configuration.
  install(FILES ${CMAKE_SOURCE_DIR}/relay/deploy/verbisle-relay.service
          DESTINATION lib/systemd/system COMPONENT relay EXCLUDE_FROM_ALL)
  install(FILES ${CMAKE_SOURCE_DIR}/relay/deploy/relay.example.json
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/verbisle-relay COMPONENT relay EXCLUDE_FROM_ALL)
  set(CPACK_DEBIAN_RELAY_PACKAGE_NAME verbisle-relay)
  set(CPACK_DEBIAN_RELAY_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_RELAY_PACKAGE_RECOMMENDS redis-server)
  set(CPACK_COMPONENT_RELAY_DESCRIPTION
      "Relay for the built-in models of Verbisle\nCarries the requests of Verbisle apps built with its address to the AI providers, with the deployer's keys, client tokens checked and quotas kept.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

set(CPACK_PACKAGE_NAME verbisle)
set(CPACK_PACKAGE_VENDOR "The Verbisle developers")
set(CPACK_PACKAGE_CONTACT "${VERBISLE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop AI chat client")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
include(CPack)
