# The Debian package, made by `cpack -G DEB` in the build tree (scripts/package):
# everything `cmake --install` installs, under /usr, plus the files Debian
# asks of every package.
set(TB_PACKAGE_MAINTAINER "tbprinters maintainers <maintainers@tbprinters.example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "utility for the MV family of USB photo printers")
# Debian shows the description as written: lines of at most 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Finds the attached USB dye-sublimation photo printers of the MV family,"
    "shows their model, serial number, firmware and colour-table versions,"
    "status and counters, and updates their firmware and colour tables from"
    "the files shipped with it. A window (tbprinters) and a command line"
    "(tbprinters-cli) share one core. A udev rule lets the user logged in at"
    "the machine open the printers without root.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TB_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries' packages come from the binaries, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(packaging ${CMAKE_BINARY_DIR}/packaging)
foreach(script postinst postrm)
    set(TB_MAINTAINER_SCRIPT ${script})
    if(script STREQUAL postinst)
        set(TB_MAINTAINER_STAGE configure)
    else()
        set(TB_MAINTAINER_STAGE remove)
    endif()
    configure_file(${CMAKE_SOURCE_DIR}/packaging/udev-reload.sh.in ${packaging}/${script}
        @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging}/${script})
endforeach()

# Honours SOURCE_DATE_EPOCH, for a reproducible package.
string(TIMESTAMP TB_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${packaging}/changelog @ONLY)
tb_gzip(${packaging}/changelog changelog)
set(docs ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
install(FILES ${changelog} DESTINATION ${docs})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${docs})

include(CPack)

# The update locks' folder, made at every boot.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tmpfiles.conf DESTINATION lib/tmpfiles.d
    RENAME ${PROJECT_NAME}.conf)
