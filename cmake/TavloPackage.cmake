# The Debian package of the program folder (scripts/package runs CPack on the
# build): the folder under /opt/qvtavlo, marked as a system package's (so the
# programs write only into the user's folders and leave updates to the package
# manager), a command in the PATH, the menu entry and the icon at the sizes of
# the icon theme. Its dependencies come from the libraries the programs link
# (dpkg-shlibdeps), plus the run-time modules no library links.

set(TAVLO_PACKAGE_NAME qvtavlo)
set(TAVLO_PACKAGE_COMMAND qvtavlo)
string(TOUPPER ${TAVLO_PACKAGE_COMMAND} TAVLO_PACKAGE_COMMAND_UPPER)
set(TAVLO_PACKAGE_PREFIX /opt/qvtavlo)
set(TAVLO_PACKAGE_MAINTAINER "QvTavlo client developers <client@qvtavlo.com>")
set(_pkg_src ${CMAKE_SOURCE_DIR}/cmake/package)
set(_pkg_out ${CMAKE_BINARY_DIR}/generated/package)

# The icon in every size the icon theme knows, each drawn at its size from
# the icon's vector picture.
set(_pkg_icon_sizes 16 22 24 32 48 64 128 256)
find_package(Qt5 5.15 REQUIRED COMPONENTS Svg)
add_executable(iconsizes ${CMAKE_SOURCE_DIR}/tools/iconsizes/iconsizes.cpp)
target_link_libraries(iconsizes PRIVATE Qt5::Gui Qt5::Svg)
set_target_properties(iconsizes PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools UNITY_BUILD OFF)
set(_pkg_icons)
foreach(size IN LISTS _pkg_icon_sizes)
    list(APPEND _pkg_icons ${_pkg_out}/icons/${size}x${size}/apps/${TAVLO_PACKAGE_NAME}.png)
endforeach()
add_custom_command(OUTPUT ${_pkg_icons}
    COMMAND iconsizes ${_pkg_src}/qvtavlo.svg ${TAVLO_PACKAGE_NAME} ${_pkg_out}/icons ${_pkg_icon_sizes}
    DEPENDS iconsizes ${_pkg_src}/qvtavlo.svg
    COMMENT "Drawing the program's icon at the icon theme's sizes"
    VERBATIM)

# The mark of a system package's program folder, the command, the menu entry,
# the manual page and the documents Debian asks for.
file(WRITE ${_pkg_out}/SystemPackage
    "Installed by the system's package manager, which updates this folder.\n")
configure_file(${_pkg_src}/command.in ${_pkg_out}/${TAVLO_PACKAGE_COMMAND} @ONLY)
configure_file(${_pkg_src}/qvtavlo.desktop.in ${_pkg_out}/${TAVLO_PACKAGE_NAME}.desktop @ONLY)
configure_file(${_pkg_src}/command.1.in ${_pkg_out}/${TAVLO_PACKAGE_COMMAND}.1 @ONLY)
configure_file(${_pkg_src}/lintian-overrides ${_pkg_out}/lintian-overrides @ONLY)
string(TIMESTAMP _pkg_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${_pkg_out}/changelog
"${TAVLO_PACKAGE_NAME} (${PROJECT_VERSION}) stable; urgency=medium

  * The client ${PROJECT_VERSION}.

 -- ${TAVLO_PACKAGE_MAINTAINER}  ${_pkg_date}
")
find_program(TAVLO_GZIP gzip)
add_custom_command(OUTPUT ${_pkg_out}/changelog.gz ${_pkg_out}/${TAVLO_PACKAGE_COMMAND}.1.gz
    COMMAND ${TAVLO_GZIP} -9nkf ${_pkg_out}/changelog ${_pkg_out}/${TAVLO_PACKAGE_COMMAND}.1
    DEPENDS ${_pkg_out}/changelog ${_pkg_out}/${TAVLO_PACKAGE_COMMAND}.1
    VERBATIM)
add_custom_target(qvtavlo_package_files ALL
    DEPENDS ${_pkg_icons} ${_pkg_out}/changelog.gz ${_pkg_out}/${TAVLO_PACKAGE_COMMAND}.1.gz)

# Everything the package holds, for scripts/package to build.
add_custom_target(qvtavlo_package_contents)
add_dependencies(qvtavlo_package_contents QvTavloClient Dazozid Handover CrashReporter ZqNetSDK Remconfo
    ${_tavlo_program_libraries} qvtavlo_package_files)

set(_pkg_only COMPONENT desktop EXCLUDE_FROM_ALL)
install(FILES ${_pkg_out}/SystemPackage DESTINATION dependConfig ${_pkg_only})
install(PROGRAMS ${_pkg_out}/${TAVLO_PACKAGE_COMMAND} DESTINATION /usr/bin ${_pkg_only})
install(FILES ${_pkg_out}/${TAVLO_PACKAGE_NAME}.desktop DESTINATION /usr/share/applications ${_pkg_only})
foreach(size IN LISTS _pkg_icon_sizes)
    install(FILES ${_pkg_out}/icons/${size}x${size}/apps/${TAVLO_PACKAGE_NAME}.png
        DESTINATION /usr/share/icons/hicolor/${size}x${size}/apps ${_pkg_only})
endforeach()
install(FILES ${_pkg_out}/${TAVLO_PACKAGE_COMMAND}.1.gz DESTINATION /usr/share/man/man1 ${_pkg_only})
install(FILES ${_pkg_src}/copyright ${_pkg_out}/changelog.gz
    DESTINATION /usr/share/doc/${TAVLO_PACKAGE_NAME} ${_pkg_only})
install(FILES ${_pkg_out}/lintian-overrides DESTINATION /usr/share/lintian/overrides
    RENAME ${TAVLO_PACKAGE_NAME} ${_pkg_only})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TAVLO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "QvTavlo")
set(CPACK_PACKAGE_CONTACT "${TAVLO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client of a cloud video-surveillance service")
set(CPACK_PACKAGE_DESCRIPTION
"A member of a company signs in; the client shows the company's
applications and embeds the video-surveillance host: live video of the
company's cameras, playback from the camera or the cloud, cloud downloads,
alarm messages with pictures and clips, and the cameras on the LAN.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${TAVLO_PACKAGE_PREFIX})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program desktop)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME ${TAVLO_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TAVLO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program folder's own libraries, for dpkg-shlibdeps to find (Handover
# reaches the update engine only once the launcher copied it beside it).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${TAVLO_PACKAGE_PREFIX} ${TAVLO_PACKAGE_PREFIX}/HandoverSet ${TAVLO_PACKAGE_PREFIX}/vistreasdk)
# What no library links: the QML module of the playback time line, Qt
# Multimedia's playback plugin for the alarm sound; a CJK font for the
# Chinese windows; xdg-open, which opens the web console in the browser.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qml-module-qtquick2, libqt5multimedia5-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qttranslations5-l10n, gstreamer1.0-plugins-good, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
