# Where `cmake --install` puts things (GNUInstallDirs), and the two Debian
# packages CPack builds from the same rules (`cpack -G DEB` in the build
# directory): mrimbot-service, everything a server needs and nothing of a
# window system, and mrimbot, the window beside it.
include(GNUInstallDirs)

# What has no component of its own goes with the window: the server package
# stays free of anything added without thought for it.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME window)
set(MRIMBOT_SERVICE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/mrimbot-service)
set(MRIMBOT_WINDOW_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/mrimbot)

install(TARGETS mrimbot-service mrimbot-answers mrim-sim RUNTIME
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT service)
install(TARGETS mrimbot mrimbot-screenshot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT window)
# Where the programs look for it: ../<MRIMBOT_KEYRING_DIR> from their folder.
install(TARGETS mrimbot-keyring LIBRARY DESTINATION ${MRIMBOT_KEYRING_DIR} COMPONENT window)
install(FILES packaging/mrimbot.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT window)
install(FILES packaging/mrimbot.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT window)
# Man pages and the changelog go in compressed, as Debian's policy has them;
# gzip -n keeps the file name and time out, so the same source gives the
# same bytes.
find_program(GZIP_EXE gzip REQUIRED)
set(MRIMBOT_WINDOW_PAGES mrimbot.1 mrimbot-screenshot.1)
file(GLOB MRIMBOT_MAN_PAGES ${PROJECT_SOURCE_DIR}/packaging/man/*.1)
set(MRIMBOT_COMPRESSED)
foreach(page ${MRIMBOT_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  set(out ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${out} COMMAND ${GZIP_EXE} -9nc ${page} > ${out}
                     DEPENDS ${page} VERBATIM)
  list(APPEND MRIMBOT_COMPRESSED ${out})
  if(name IN_LIST MRIMBOT_WINDOW_PAGES)
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT window)
  else()
    install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT service)
  endif()
endforeach()
# The address lintian and apt show as the maintainer's: set it for a build
# that is handed on.
set(MRIMBOT_MAINTAINER "The mrimbot developers <mrimbot@localhost>"
    CACHE STRING "Maintainer of the Debian packages (name <address>)")
# Each package has its own changelog, naming it.
foreach(package mrimbot-service mrimbot)
  set(MRIMBOT_PACKAGE ${package})
  configure_file(packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/${package}/changelog
                 @ONLY)
  set(out ${PROJECT_BINARY_DIR}/packaging/${package}/changelog.gz)
  add_custom_command(OUTPUT ${out}
                     COMMAND ${GZIP_EXE} -9nc ${PROJECT_BINARY_DIR}/packaging/${package}/changelog
                             > ${out}
                     DEPENDS ${PROJECT_BINARY_DIR}/packaging/${package}/changelog VERBATIM)
  list(APPEND MRIMBOT_COMPRESSED ${out})
endforeach()
add_custom_target(mrimbot_compressed_docs ALL DEPENDS ${MRIMBOT_COMPRESSED})
install(FILES ${PROJECT_BINARY_DIR}/packaging/mrimbot-service/changelog.gz
        DESTINATION ${MRIMBOT_SERVICE_DOCDIR} COMPONENT service)
install(FILES ${PROJECT_BINARY_DIR}/packaging/mrimbot/changelog.gz
        DESTINATION ${MRIMBOT_WINDOW_DOCDIR} COMPONENT window)
install(FILES mrimbot.example.ini README.md DESTINATION ${MRIMBOT_SERVICE_DOCDIR}
        COMPONENT service)
# A first menu for a new install; the README's service steps copy it.
install(FILES packaging/examples/menu.bmf DESTINATION ${MRIMBOT_SERVICE_DOCDIR}/examples
        COMPONENT service)
install(FILES LICENSE DESTINATION ${MRIMBOT_SERVICE_DOCDIR} RENAME copyright COMPONENT service)
install(FILES LICENSE DESTINATION ${MRIMBOT_WINDOW_DOCDIR} RENAME copyright COMPONENT window)

# The unit names the service's binary where this install puts it (the prefix
# is known only at install time: CPack installs under /usr); the copy in
# packaging/ names /usr/local/bin, where a hand install puts it.
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/packaging/mrimbot.service\" Unit)
  string(REPLACE \"/usr/local/bin/mrimbot-service\"
         \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/mrimbot-service\" Unit \"\${Unit}\")
  set(Dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/system\")
  message(STATUS \"Installing: \${Dir}/mrimbot.service\")
  file(MAKE_DIRECTORY \"\${Dir}\")
  file(WRITE \"\${Dir}/mrimbot.service\" \"\${Unit}\")
" COMPONENT service)
install(FILES packaging/sysusers.conf DESTINATION lib/sysusers.d RENAME mrimbot.conf
        COMPONENT service)
install(FILES packaging/tmpfiles.conf DESTINATION lib/tmpfiles.d RENAME mrimbot.conf
        COMPONENT service)

set(CPACK_PACKAGE_NAME mrimbot)
set(CPACK_PACKAGE_VENDOR "The mrimbot developers")
set(CPACK_PACKAGE_CONTACT "${MRIMBOT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MRIMBOT_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL service window)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# Shared libraries from dpkg-shlibdeps; what Qt loads at run time by name
# (the platform and SQLite plugins, Qt's own translations of its buttons,
# the keyring's libsecret) is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME mrimbot-service)
# Each description's first line is its summary.
set(CPACK_DEBIAN_SERVICE_DESCRIPTION
    "auto-responder bot for the MRIM network, without a window
A systemd service (mrimbot-service) that signs in to an MRIM account and
answers every message from an answers table in SQLite or PostgreSQL, with
mrimbot-answers to fill the table and mrim-sim to try the bot on loopback.
It needs no window system; the window program is in the package mrimbot.")
# adduser makes the service's user where systemd-sysusers is absent. The
# keyring is for desktops (its module comes with the window): a server
# reads its passwords from files.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "libqt6sql6-sqlite, adduser")
set(CPACK_DEBIAN_SERVICE_PACKAGE_RECOMMENDS "")
set(CPACK_DEBIAN_SERVICE_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME mrimbot)
set(CPACK_COMPONENT_WINDOW_DEPENDS service)
set(CPACK_DEBIAN_WINDOW_DESCRIPTION
    "auto-responder bot for the MRIM network, Qt window
The Russian-language Qt window (mrimbot) of the MRIM auto-responder: sign
in, watch the incoming log, edit the menu and answers, look up profiles.
It answers every message to the account from the answers table that
mrimbot-answers (in mrimbot-service) fills.")
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_WINDOW_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-translations-l10n")
set(CPACK_DEBIAN_WINDOW_PACKAGE_RECOMMENDS "fonts-dejavu-core, libsecret-1-0")
include(CPack)
