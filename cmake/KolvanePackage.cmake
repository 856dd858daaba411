# The Debian package, made by CPack's own generator from the install rules
# (scripts/package builds it): the programs, their libraries, Quillary's development files
# and the desktop files. Its library dependencies are computed from the binaries by
# dpkg-shlibdeps; the desktop, MIME and icon databases pick the files up through the
# triggers of the packages that own them, so the package needs no scripts of its own.

set(CPACK_PACKAGE_NAME kolvane)
set(CPACK_PACKAGE_VENDOR "Kolvane")
set(CPACK_PACKAGE_CONTACT "Kolvane developers <kolvane@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Author and preview layered images")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Kolvane edits packages of picture layers that shift against each other, tilt, catch a\n\
highlight and cast a shadow as the pointer moves over them, and opens compiled\n\
layered images. The package also holds Quillary, the library that draws the\n\
flat layered-image effect, with its headers for other programs.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What no binary names: Qt draws windows through its X11 platform plugin.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "qt6-image-formats-plugins, libgl1-mesa-dri, shared-mime-info, desktop-file-utils, hicolor-icon-theme")
# For building against Quillary.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-base-dev, libqt6opengl6-dev")

include(CPack)
