# What `cmake --install` and the Debian package put on a machine: the two programs, every
# shared library they load, the desktop entry, the document types and the icon, and Quillary
# for other programs (its public headers, a CMake package and a pkg-config file).
#
# Layout under the prefix: bin/ holds kolvane and trelmak side by side (the application runs
# the tool from its own folder); the libraries sit in the library folder, where the programs
# find them through a run path relative to their own place, so the tree works under any
# prefix. The internal libraries carry a "kolvane-" prefix so that their files cannot clash
# with another package's in a shared library folder.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(kolvane_internal_libraries foundation compositing compositing_gl glintra skandor ombrix)
foreach(lib IN LISTS kolvane_internal_libraries)
    string(REPLACE "_" "-" name "kolvane-${lib}")
    set_target_properties(${lib} PROPERTIES OUTPUT_NAME ${name})
endforeach()

file(RELATIVE_PATH bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(kolvane_programs kolvane)
if(TARGET trelmak)
    list(APPEND kolvane_programs trelmak)
endif()
set_target_properties(${kolvane_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_lib}")
set_target_properties(Quillary ${kolvane_internal_libraries} PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS ${kolvane_programs} skandor ombrix
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# Quillary and the libraries its interface reaches, as one export set: a caller links
# Quillary::Quillary and gets the rest through it.
set(quillary_include_dir ${CMAKE_INSTALL_INCLUDEDIR}/quillary)
install(TARGETS Quillary quillary_protocols foundation compositing compositing_gl glintra
        EXPORT QuillaryTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${quillary_include_dir})
install(EXPORT QuillaryTargets NAMESPACE Quillary::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quillary)

# The view, the configuration, the container layer and the stack interfaces, offscreen
# rendering of a layer tree, and every header they include. The implementation headers stay
# in the source tree.
set(quillary_public_headers
    stackedimage/quillary.h
    stackedimage/hbstackedimageview.h
    stackedimage/jrstackedimageconfiguration.h
    stackedimage/jrstackedimagecontainerlayer.h
    stackedimage/layerstackprotocols.h
    platform/compositing/animation.h
    platform/compositing/animationvalue.h
    platform/compositing/color.h
    platform/compositing/contentsgeometry.h
    platform/compositing/corners.h
    platform/compositing/filter.h
    platform/compositing/keyvalueobserving.h
    platform/compositing/layer.h
    platform/compositing/layerhostwidget.h
    platform/compositing/layerproperties.h
    platform/compositing/mediaclock.h
    platform/compositing/offscreenrender.h
    platform/compositing/planeorder.h
    platform/compositing/renderlist.h
    platform/compositing/timingfunction.h
    platform/foundation/geometry.h
    platform/foundation/hashing.h
    platform/foundation/image.h
    platform/foundation/transform3d.h)
foreach(header IN LISTS quillary_public_headers)
    # Included as "stackedimage/...", "compositing/..." and "foundation/...".
    string(REGEX REPLACE "^platform/" "" relative ${header})
    get_filename_component(dir ${relative} DIRECTORY)
    install(FILES ${CMAKE_SOURCE_DIR}/src/${header} DESTINATION ${quillary_include_dir}/${dir})
endforeach()

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/QuillaryConfig.cmake.in
    ${CMAKE_BINARY_DIR}/QuillaryConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quillary)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/QuillaryConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/QuillaryConfig.cmake
              ${CMAKE_BINARY_DIR}/QuillaryConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Quillary)

# The pkg-config file finds its prefix from its own place, like the programs their libraries.
file(RELATIVE_PATH pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/quillary.pc.in ${CMAKE_BINARY_DIR}/quillary.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quillary.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The desktop entry, the document types and the icon, so desktops list Kolvane and file
# managers offer it for its documents.
install(FILES ${CMAKE_SOURCE_DIR}/resources/linux/kolvane.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT desktop)
install(FILES ${CMAKE_SOURCE_DIR}/resources/linux/kolvane-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME kolvane.xml COMPONENT desktop)
install(FILES ${KOLVANE_ICON_SVG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT desktop)
install(FILES ${KOLVANE_ICON_PNG}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps COMPONENT desktop)
