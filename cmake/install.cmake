# What `cmake --install` lays down: the tool and its manual page (component
# "tool"), the library as archive and shared object with its header, pkg-config
# file and CMake package (component "library").
include(CMakePackageConfigHelpers)

install(TARGETS ravelpix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
# The manual page carries the project's version.
configure_file(${CMAKE_SOURCE_DIR}/man/ravelpix.1.in ${CMAKE_BINARY_DIR}/ravelpix.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/ravelpix.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)

install(TARGETS veldan ${VELDAN_SHARED_TARGET} EXPORT veldanTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
                NAMELINK_COMPONENT library)
install(FILES ${CMAKE_SOURCE_DIR}/include/veldan.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library)

set(VELDAN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/veldan)
install(EXPORT veldanTargets NAMESPACE veldan:: DESTINATION ${VELDAN_CMAKE_DIR}
        COMPONENT library)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/veldanConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/veldanConfig.cmake
                              INSTALL_DESTINATION ${VELDAN_CMAKE_DIR})
# A new major version changes the SONAME: only the same major number is compatible.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/veldanConfigVersion.cmake
                                 VERSION ${VELDAN_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/veldanConfig.cmake ${CMAKE_BINARY_DIR}/veldanConfigVersion.cmake
        DESTINATION ${VELDAN_CMAKE_DIR} COMPONENT library)

# The .pc file names its directories below ${prefix}, so that
# `pkg-config --define-variable=prefix=...` finds a staged installation.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(VELDAN_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(VELDAN_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/veldan.pc.in ${CMAKE_BINARY_DIR}/veldan.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/veldan.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT library)
