# The Debian package, made by CPack from the install rules (scripts/package.sh).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR Tarnel)
set(CPACK_PACKAGE_CONTACT "${CORVANE_AUTHOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "goal lap times and a live lap overlay for Assetto Corsa Competizione")
set(CPACK_PACKAGE_DESCRIPTION
  "Corvane keeps a target and a best lap time for every pair of track and car,
derives a goal lap time from them, and shows over the running simulator how
the current lap is estimated against that goal. It reads the simulator's
shared-memory pages, which a shared-memory bridge provides for a simulator
under Proton; corvane-sim-pages shows whether they arrive.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The installed program carries no symbols; nothing of the build tree's paths either.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the programs link, as dpkg-shlibdeps finds their packages.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
