# Installation on the standard folders and the Debian package.
#
#   cmake --install build [--prefix DIR]    installs the program
#   cd build && cpack -G DEB                builds qor_3.16_<arch>.deb

include(GNUInstallDirs)

# The icon travels inside the program too, for the frame and the taskbar.
qt_add_resources(qorui qor_icon PREFIX /qor BASE ${CMAKE_SOURCE_DIR}/packaging
  FILES ${CMAKE_SOURCE_DIR}/packaging/qor.svg)

install(TARGETS qor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# qor-gen writes sample payment files; installed, its name says so. It is
# installed as a target (so that a package strips it) and renamed after.
install(TARGETS qor-gen RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(RENAME \"\${bin}/qor-gen\" \"\${bin}/qor-write-samples\")
  message(STATUS \"Renamed: \${bin}/qor-write-samples\")")
install(FILES packaging/qor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/qor.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Manual pages go compressed, as Debian keeps them.
find_program(GZIP gzip REQUIRED)
set(QOR_MANPAGE ${CMAKE_BINARY_DIR}/qor.1.gz)
add_custom_command(OUTPUT ${QOR_MANPAGE}
  COMMAND ${GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/qor.1 > ${QOR_MANPAGE}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/qor.1 VERBATIM)
add_custom_target(manpage ALL DEPENDS ${QOR_MANPAGE})
install(FILES ${QOR_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "QOR developers <qor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "database program of a pension payment office")
set(CPACK_PACKAGE_DESCRIPTION
  "Loads the monthly payment files into an encrypted pensioner table, finds a pensioner by\n account number or name, and prints payment notices and the numbered list of all pensioners.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binaries link (Qt, SQLCipher, OpenSSL, the C++ runtime)
# come from dpkg-shlibdeps; what is loaded at run time without being linked
# is named here: Qt's window platforms, the SVG plugin of the icon, and the
# fonts that stand in for the Windows fonts of the layouts.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6, fonts-liberation, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlcipher")
include(CPack)
