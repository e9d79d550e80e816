# The Debian package (`cpack --preset default`): what `cmake --install` installs, under /usr,
# with the binaries stripped and the dependencies read from the libraries they link.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tallvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tallvex developers")
set(CPACK_PACKAGE_CONTACT "Tallvex developers <developers@tallvex.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "find the picture cuts of a video and write them as MIDI markers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tallvex opens a picture reference video, finds every hard picture cut on
its exact first frame, and writes the cuts as markers of a Standard MIDI
File that a digital audio workstation imports, placed on the session
timeline from Session Start and Video Start timecodes.

It comes as a desktop application drawn as a piece of studio rack
equipment, and as tallvex-cli, a command line over the same engine for
batches and scripts.")
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tallvex.app")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

include(CPack)
