# The Debian package, made by CPack from the install rules:
#   cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release
#   cmake --build build-package && (cd build-package && cpack)
# scripts/package does that, without the tests, and prints the package's path.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonetta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Sonetta developers")
set(CPACK_PACKAGE_CONTACT "Sonetta developers <developers@sonetta.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small always-on-top player for waveform sound files")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://sonetta.example.org/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above this as the description's first line.
set(CPACK_PACKAGE_DESCRIPTION [[
Sonetta plays PCM waveform (.wav) files from a strip of six small buttons
(Play, Stop, Rewind, Mode, Minimize, Exit) that stays on top of the other
windows, with an optional position slider. Opening a waveform file on the
desktop starts it playing.]])

# The libraries the program links come from dpkg-shlibdeps, with the versions
# the build really needs. What it cannot see is named here: the platform plugin
# that opens windows on X11, the font the strip is drawn in, and SDL2, which is
# opened at run time (for desktops without a PulseAudio server).
set(sonetta_runtime_depends qt6-qpa-plugins fonts-liberation libsdl2-2.0-0)
find_program(SONETTA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SONETTA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-dev the libraries are named without versions.
  list(PREPEND sonetta_runtime_depends libqt6widgets6 libqt6gui6 libqt6core6
       libpulse0 libsndfile1 libxcb1)
endif()
list(JOIN sonetta_runtime_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

include(CPack)
