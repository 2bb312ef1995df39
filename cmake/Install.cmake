# Installation: the two programs in bin/, the examples in share/zorvel/examples
# and the guide in share/doc/zorvel; `cpack -G DEB` in the build folder makes
# a Debian package of the same files.
include(GNUInstallDirs)

install(TARGETS verifier server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zorvel/examples)
install(FILES ${CMAKE_SOURCE_DIR}/docs/guide.md ${CMAKE_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zorvel)

set(CPACK_PACKAGE_NAME zorvel)
set(CPACK_PACKAGE_VENDOR "Zorvel")
set(CPACK_PACKAGE_CONTACT "Zorvel developers <zorvel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Verification engine for networks of timed automata")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The runtime dependencies are read from the programs' shared libraries when
# dpkg-shlibdeps is there (dpkg-dev), otherwise named for Debian 12.
find_program(ZORVEL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZORVEL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libboost-program-options1.74.0, libxml2, libxxhash0, libffi8, liblinear4")
endif()
include(CPack)
