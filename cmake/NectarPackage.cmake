# Installation and the CMake package "nectar": find_package(nectar CONFIG [COMPONENTS ...]) gives
# nectar::platform, nectar::social, nectar::simfacebook and nectar::gameserver, the same names
# as the ALIAS targets of an in-tree build.
#
#   lib/                        the static libraries
#   include/nectar/             the headers, as the sources include them ("social/FacebookManager.h")
#   lib/cmake/nectar/           nectarConfig.cmake, its version file, one targets file per library
#   bin/                        nectar-server (and nectar-sim, nectar-load when built)
#
# Install components: nectar_development (libraries, headers, package) and nectar_programs.
include(CMakePackageConfigHelpers)

foreach(library IN ITEMS platform social simfacebook gameserver)
  install(TARGETS nectar_${library} EXPORT nectar-${library}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT nectar_development
          FILE_SET HEADERS DESTINATION ${NECTAR_INSTALL_INCLUDEDIR} COMPONENT nectar_development)
  install(EXPORT nectar-${library} NAMESPACE nectar:: FILE nectar-${library}-targets.cmake
          DESTINATION ${NECTAR_INSTALL_CMAKEDIR} COMPONENT nectar_development)
endforeach()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/nectarConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/package/nectarConfig.cmake
                              INSTALL_DESTINATION ${NECTAR_INSTALL_CMAKEDIR})
# 0.x: a minor version may change the interfaces.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/nectarConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/nectarConfig.cmake ${PROJECT_BINARY_DIR}/package/nectarConfigVersion.cmake
        DESTINATION ${NECTAR_INSTALL_CMAKEDIR} COMPONENT nectar_development)

foreach(program IN ITEMS nectar-server nectar-sim nectar-load)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT nectar_programs)
  endif()
endforeach()
