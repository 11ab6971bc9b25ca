# What `cmake --install` puts where, and the Debian package made from the same rules.
#
#   <prefix>/lib/zelk-desktop/                  the program folder: executable and module
#   <prefix>/lib/zelk-desktop/web-extension/    the module WebKit's web process loads
#   <prefix>/bin/zelk-desktop                   a relative link to the executable
#   <prefix>/share/applications/<id>.desktop    the desktop entry
#   <prefix>/share/metainfo/<id>.metainfo.xml   AppStream metadata
#   <prefix>/share/icons/hicolor/*/apps/<id>.*  the icon, 16-512 px and scalable
#   <prefix>/share/doc/zelk-desktop/            copyright and changelog
#   <prefix>/share/man/man1/zelk-desktop.1.gz   the manual page
#
# The install is relocatable: the executable finds its module beside itself, wherever the
# folder is and however it was started.

set(ZELK_PACKAGE_NAME ${ZELK_EXECUTABLE_NAME})
set(ZELK_DATA_OUT ${CMAKE_BINARY_DIR}/data)

install(TARGETS zelk-desktop RUNTIME DESTINATION ${ZELK_PROGRAM_DIR})
install(TARGETS zelk-desktop-ui LIBRARY DESTINATION ${ZELK_PROGRAM_DIR})
install(TARGETS zelk-desktop-web LIBRARY DESTINATION ${ZELK_PROGRAM_DIR}/web-extension)

# The command: a relative link made in the build tree and installed as a link.
file(RELATIVE_PATH ZELK_LINK_TARGET /${CMAKE_INSTALL_BINDIR} /${ZELK_PROGRAM_DIR}/${ZELK_EXECUTABLE_NAME})
file(MAKE_DIRECTORY ${ZELK_DATA_OUT}/bin)
file(CREATE_LINK ${ZELK_LINK_TARGET} ${ZELK_DATA_OUT}/bin/${ZELK_EXECUTABLE_NAME} SYMBOLIC)
install(FILES ${ZELK_DATA_OUT}/bin/${ZELK_EXECUTABLE_NAME} DESTINATION ${CMAKE_INSTALL_BINDIR})

configure_file(data/${ZELK_APP_ID}.desktop.in ${ZELK_DATA_OUT}/${ZELK_APP_ID}.desktop @ONLY)
install(FILES ${ZELK_DATA_OUT}/${ZELK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(data/${ZELK_APP_ID}.metainfo.xml.in ${ZELK_DATA_OUT}/${ZELK_APP_ID}.metainfo.xml @ONLY)
install(FILES ${ZELK_DATA_OUT}/${ZELK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(size 16 24 32 48 64 128 256 512)
  install(FILES icons/png/zelk-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${ZELK_APP_ID}.png)
endforeach()
install(FILES icons/zelk.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${ZELK_APP_ID}.svg)

# The changelog, compressed reproducibly (no name, no time in the gzip header).
execute_process(COMMAND date -u -R -d "${ZELK_RELEASE_DATE}" OUTPUT_VARIABLE ZELK_RELEASE_DATE_RFC2822
                OUTPUT_STRIP_TRAILING_WHITESPACE)
configure_file(data/changelog.in ${ZELK_DATA_OUT}/changelog @ONLY)
add_custom_command(OUTPUT ${ZELK_DATA_OUT}/changelog.gz
                   COMMAND gzip -9nc ${ZELK_DATA_OUT}/changelog > ${ZELK_DATA_OUT}/changelog.gz
                   DEPENDS ${ZELK_DATA_OUT}/changelog)
add_custom_target(zelk_changelog ALL DEPENDS ${ZELK_DATA_OUT}/changelog.gz)
install(FILES data/copyright ${ZELK_DATA_OUT}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${ZELK_PACKAGE_NAME})

configure_file(data/zelk-desktop.1.in ${ZELK_DATA_OUT}/${ZELK_EXECUTABLE_NAME}.1 @ONLY)
add_custom_command(OUTPUT ${ZELK_DATA_OUT}/${ZELK_EXECUTABLE_NAME}.1.gz
                   COMMAND gzip -9nc ${ZELK_DATA_OUT}/${ZELK_EXECUTABLE_NAME}.1 > ${ZELK_DATA_OUT}/${ZELK_EXECUTABLE_NAME}.1.gz
                   DEPENDS ${ZELK_DATA_OUT}/${ZELK_EXECUTABLE_NAME}.1)
add_custom_target(zelk_manual ALL DEPENDS ${ZELK_DATA_OUT}/${ZELK_EXECUTABLE_NAME}.1.gz)
install(FILES ${ZELK_DATA_OUT}/${ZELK_EXECUTABLE_NAME}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package's control file, less what scripts/package computes from the built files
# (Depends, from the shared libraries the binaries use; Installed-Size).
configure_file(data/control.in ${ZELK_DATA_OUT}/control @ONLY)
