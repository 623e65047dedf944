# Where `cmake --install` puts things (GNUInstallDirs), and the Debian package
# CPack builds from the same rules: `cpack -G DEB` in the build directory.
include(GNUInstallDirs)

install(TARGETS mrimbot mrimbot-service mrimbot-answers mrim-sim mrimbot-screenshot
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/mrimbot.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/mrimbot.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Man pages and the changelog go in compressed, as Debian's policy has them;
# gzip -n keeps the file name and time out, so the same source gives the
# same bytes.
find_program(GZIP_EXE gzip REQUIRED)
file(GLOB MRIMBOT_MAN_PAGES ${PROJECT_SOURCE_DIR}/packaging/man/*.1)
set(MRIMBOT_COMPRESSED)
foreach(page ${MRIMBOT_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  set(out ${PROJECT_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${out} COMMAND ${GZIP_EXE} -9nc ${page} > ${out}
                     DEPENDS ${page} VERBATIM)
  list(APPEND MRIMBOT_COMPRESSED ${out})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(packaging/debian/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
set(out ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${out} COMMAND ${GZIP_EXE} -9nc ${PROJECT_BINARY_DIR}/packaging/changelog
                   > ${out} DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
list(APPEND MRIMBOT_COMPRESSED ${out})
add_custom_target(mrimbot_compressed_docs ALL DEPENDS ${MRIMBOT_COMPRESSED})
install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES mrimbot.example.ini README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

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
")
install(FILES packaging/sysusers.conf DESTINATION lib/sysusers.d
        RENAME mrimbot.conf)
install(FILES packaging/tmpfiles.conf DESTINATION lib/tmpfiles.d
        RENAME mrimbot.conf)

set(CPACK_PACKAGE_NAME mrimbot)
set(CPACK_PACKAGE_VENDOR "The mrimbot developers")
set(CPACK_PACKAGE_CONTACT "The mrimbot developers <mrimbot@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "auto-responder bot for the MRIM network")
set(CPACK_PACKAGE_DESCRIPTION
    "A Russian-language Qt window (mrimbot) and a systemd service
(mrimbot-service) that answer every message to an MRIM account from an
answers table in SQLite or PostgreSQL, with mrimbot-answers to fill the
table and mrim-sim to try the bot on loopback.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# Shared libraries from dpkg-shlibdeps; what Qt loads at run time by name
# (the platform and SQLite plugins, the keyring's libsecret, Qt's own
# translations of its buttons) is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# adduser makes the service's user where systemd-sysusers is absent.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, libqt6sql6-sqlite, libsecret-1-0, qt6-translations-l10n, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libqt6sql6-psql")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
include(CPack)
