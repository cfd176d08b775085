# What `cmake --install` puts where: the program, its desktop entry and icons,
# the manual page and the README, in the usual places under the prefix
# (/usr/local by default, /usr in the Debian package). DESTDIR is honoured as
# CMake always does.

include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(SONETTA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

install(TARGETS sonetta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The desktop entry makes Sonetta the handler of waveform files; the package
# needs no scripts of its own, because dpkg's triggers for desktop-file-utils
# and the hicolor theme refresh the desktop's caches.
install(FILES ${SONETTA_PACKAGING_DIR}/sonetta.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon theme's renderings come from the same pixel rules as the program icon.
set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${SONETTA_ICON_PNG_48} DESTINATION ${hicolor}/48x48/apps RENAME sonetta.png)
install(FILES ${SONETTA_ICON_PNG_32} DESTINATION ${hicolor}/32x32/apps RENAME sonetta.png)
install(FILES ${SONETTA_PACKAGING_DIR}/sonetta.svg DESTINATION ${hicolor}/scalable/apps)

install(FILES ${SONETTA_PACKAGING_DIR}/sonetta.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
