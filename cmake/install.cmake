# What `cmake --install` puts where: the program, its desktop entry and icons,
# the AppStream description, the manual page, the README, the copyright and the
# changelog, in the usual places under the prefix (/usr/local by default, /usr in
# the Debian package). DESTDIR is honoured as
# CMake always does.

include(GNUInstallDirs)

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(SONETTA_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

# The uninstall, `cmake -P build/uninstall.cmake` (README), removes the files
# the install listed and the folders it made: those the first rule here finds
# missing before anything is installed.
set(install_folders ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_DATADIR}/applications ${hicolor}/48x48/apps
    ${hicolor}/32x32/apps ${hicolor}/scalable/apps ${CMAKE_INSTALL_DATADIR}/metainfo ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_DOCDIR} ${CMAKE_INSTALL_DATADIR}/lintian/overrides)
install(CODE "
  set(SONETTA_FOLDERS \"${install_folders}\")
  set(SONETTA_RECORD \"${PROJECT_BINARY_DIR}/install_folders.txt\")
  include(\"${CMAKE_CURRENT_LIST_DIR}/install_folders.cmake\")")
configure_file(${CMAKE_CURRENT_LIST_DIR}/uninstall.cmake.in ${PROJECT_BINARY_DIR}/uninstall.cmake @ONLY)

install(TARGETS sonetta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped program (`cmake --install --strip`, and the package) also loses the
# compilers' version notes in .comment, which strip alone keeps and nothing reads.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/sonetta\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# The desktop entry makes Sonetta the handler of waveform files; the package
# needs no scripts of its own, because dpkg's triggers for desktop-file-utils
# and the hicolor theme refresh the desktop's caches.
install(FILES ${SONETTA_PACKAGING_DIR}/sonetta.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon theme's renderings come from the same pixel rules as the program icon.
install(FILES ${SONETTA_ICON_PNG_48} DESTINATION ${hicolor}/48x48/apps RENAME sonetta.png)
install(FILES ${SONETTA_ICON_PNG_32} DESTINATION ${hicolor}/32x32/apps RENAME sonetta.png)
install(FILES ${SONETTA_PACKAGING_DIR}/sonetta.svg DESTINATION ${hicolor}/scalable/apps)

# The software centres' description of the program, under its AppStream id.
install(FILES ${SONETTA_PACKAGING_DIR}/org.example.sonetta.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page carries the project's version and is installed compressed, as
# man reads it and Debian's policy wants it; so is the changelog. gzip -n leaves
# out the name and time, so that the same sources give the same files.
find_program(SONETTA_GZIP gzip REQUIRED)
set(packaging_out ${PROJECT_BINARY_DIR}/packaging)
configure_file(${SONETTA_PACKAGING_DIR}/sonetta.1 ${packaging_out}/sonetta.1 @ONLY)
add_custom_command(
  OUTPUT ${packaging_out}/sonetta.1.gz ${packaging_out}/changelog.gz
  COMMAND ${SONETTA_GZIP} -9nc ${packaging_out}/sonetta.1 > ${packaging_out}/sonetta.1.gz
  COMMAND ${SONETTA_GZIP} -9nc ${SONETTA_PACKAGING_DIR}/changelog > ${packaging_out}/changelog.gz
  DEPENDS ${packaging_out}/sonetta.1 ${SONETTA_PACKAGING_DIR}/changelog
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(sonetta_compressed_docs ALL
  DEPENDS ${packaging_out}/sonetta.1.gz ${packaging_out}/changelog.gz)
install(FILES ${packaging_out}/sonetta.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${SONETTA_PACKAGING_DIR}/copyright ${packaging_out}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# What Debian's package check says about the program that is not so, with why.
install(FILES ${SONETTA_PACKAGING_DIR}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME sonetta)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
