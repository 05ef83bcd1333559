# cmake --install: the module, its header, the tool, a package config for
# find_package(Corvane) and a pkg-config file. Each file belongs to one
# component, and each component is one Debian package: runtime (the shared
# library), development (what builds a host) and tool (the tool, and what is
# installed naming no component).
include(CMakePackageConfigHelpers)

install(TARGETS corvane EXPORT CorvaneTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS corvane_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)

set(configDir ${CMAKE_INSTALL_LIBDIR}/cmake/Corvane)
install(EXPORT CorvaneTargets NAMESPACE Corvane:: DESTINATION ${configDir} COMPONENT development)
configure_package_config_file(cmake/CorvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CorvaneConfig.cmake INSTALL_DESTINATION ${configDir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CorvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/CorvaneConfig.cmake ${PROJECT_BINARY_DIR}/CorvaneConfigVersion.cmake
        DESTINATION ${configDir} COMPONENT development)

# corvane.pc, written as it is installed (pkgconfig_file.cmake), so that a
# prefix given to cmake --install counts. The packages' prefix is fixed
# (their files land in /usr, wherever CPack stages them).
set(fixedPrefix "")
if(CORVANE_DEBIAN_PACKAGES)
  set(fixedPrefix "${CMAKE_INSTALL_PREFIX}")
endif()
install(CODE "
  set(fixedPrefix [[${fixedPrefix}]])
  set(libdir [[${CMAKE_INSTALL_LIBDIR}]])
  set(includedir [[${CMAKE_INSTALL_INCLUDEDIR}]])
  set(version [[${PROJECT_VERSION}]])
  set(pcFile [[${PROJECT_BINARY_DIR}/corvane.pc]])
  include([[${PROJECT_SOURCE_DIR}/cmake/pkgconfig_file.cmake]])
" COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/corvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)
