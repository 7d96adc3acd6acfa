# Installation on the standard folders and the Debian package.
#
#   cmake --install build [--prefix DIR]    installs the program
#   cd build && cpack -G DEB                builds qor_3.16-1_<arch>.deb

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

# The systemd user units of the nightly backup, where Debian keeps the units
# of packages for every user (enabled by each user, see the README).
install(FILES packaging/qor-backup.service packaging/qor-backup.timer DESTINATION lib/systemd/user)

# Who answers for the package: its Maintainer, the changelog's signature and
# the copyright file's contact. By default the packager's own address as
# Debian's tools take it (DEBFULLNAME and DEBEMAIL, else EMAIL).
function(qor_default_maintainer out)
  set(mail "$ENV{DEBEMAIL}")
  if(mail STREQUAL "")
    set(mail "$ENV{EMAIL}")
  endif()
  set(name "$ENV{DEBFULLNAME}")
  if(name STREQUAL "")
    set(name "the QOR authors")
  endif()
  if(mail MATCHES "<.+>")
    set(${out} "${mail}" PARENT_SCOPE)
  elseif(mail MATCHES "^[^@ ]+@[^@ ]+\\.[^@ ]+$")
    set(${out} "${name} <${mail}>" PARENT_SCOPE)
  else()
    set(${out} "the QOR authors <qor-maintainers@example.org>" PARENT_SCOPE)
  endif()
endfunction()
qor_default_maintainer(qor_maintainer_default)
set(QOR_PACKAGE_MAINTAINER "${qor_maintainer_default}" CACHE STRING
  "Maintainer of the Debian package: a name and a mail address that reaches a person")
# A mail host must be a domain that mail can reach: no localhost, no bare
# host name (what lintian calls a bogus mail host).
if(NOT QOR_PACKAGE_MAINTAINER MATCHES "^[^<>]+ <[^@<> ]+@[^@<> ]+\\.[a-zA-Z]+>$"
   OR QOR_PACKAGE_MAINTAINER MATCHES "@(localhost|[^>]*\\.localdomain|[^>]*\\.local)>")
  message(FATAL_ERROR "QOR_PACKAGE_MAINTAINER \"${QOR_PACKAGE_MAINTAINER}\" is not \"Name <user@domain>\" "
                      "with a domain mail can reach")
endif()

# The package's version: the program's, with the revision of its packaging.
set(QOR_DEBIAN_REVISION 1)
set(QOR_DEBIAN_VERSION ${PROJECT_VERSION}-${QOR_DEBIAN_REVISION})

# Manual pages and the changelog go compressed, as Debian keeps them
# (-n: no time stamp, so the same sources give the same package).
find_program(GZIP gzip REQUIRED)
configure_file(packaging/changelog.Debian.in ${CMAKE_BINARY_DIR}/changelog.Debian @ONLY)
configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
set(QOR_GZIPPED)
foreach(pair "packaging/qor.1;qor.1.gz" "packaging/qor-write-samples.1;qor-write-samples.1.gz"
             "${CMAKE_BINARY_DIR}/changelog.Debian;changelog.Debian.gz")
  list(GET pair 0 source)
  list(GET pair 1 gzipped)
  get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_SOURCE_DIR})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${gzipped}
    COMMAND ${GZIP} -9 -n -c ${source} > ${CMAKE_BINARY_DIR}/${gzipped}
    DEPENDS ${source} VERBATIM)
  list(APPEND QOR_GZIPPED ${CMAKE_BINARY_DIR}/${gzipped})
endforeach()
add_custom_target(manpage ALL DEPENDS ${QOR_GZIPPED})
install(FILES ${CMAKE_BINARY_DIR}/qor.1.gz ${CMAKE_BINARY_DIR}/qor-write-samples.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME qor)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${QOR_DEBIAN_REVISION})
set(CPACK_PACKAGE_CONTACT "${QOR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "database program of a pension payment office")
# Debian shows the description in 80 columns: its lines stay shorter.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Loads the monthly payment files into an encrypted pensioner table, finds a\n"
  "pensioner by account number or name, and prints payment notices and the\n"
  "numbered list of all pensioners. The tables are SQLCipher files on one\n"
  "workstation, or a PostgreSQL database shared by an office.")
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
# Qt's translations give its own dialogs (file, print, the standard buttons)
# the system's language.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6svg6, qt6-translations-l10n, fonts-liberation, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "sqlcipher")
include(CPack)
