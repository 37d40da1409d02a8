# `cmake --install` puts the libraries under lib/, their headers under
# include/quillmere/ (the same relative paths the sources use) and a package
# configuration, so find_package(Quillmere) gives the Quillmere:: targets.
include(CMakePackageConfigHelpers)

get_property(quillmere_libraries GLOBAL PROPERTY QUILLMERE_LIBRARIES)
get_property(quillmere_header_dirs GLOBAL PROPERTY QUILLMERE_HEADER_DIRS)

install(TARGETS ${quillmere_libraries} EXPORT QuillmereTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillmere)
# Header by header rather than whole folders: a folder of sources only (such
# as App/Core/Actions) would otherwise land as an empty folder.
foreach(dir IN LISTS quillmere_header_dirs)
  file(GLOB_RECURSE headers RELATIVE "${PROJECT_SOURCE_DIR}" CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.hpp")
  foreach(header IN LISTS headers)
    get_filename_component(header_dir "${header}" DIRECTORY)
    install(FILES "${PROJECT_SOURCE_DIR}/${header}" DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quillmere/${header_dir})
  endforeach()
endforeach()

set(quillmere_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Quillmere)
install(EXPORT QuillmereTargets NAMESPACE Quillmere:: DESTINATION ${quillmere_config_dir})
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/QuillmereConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/QuillmereConfig.cmake" INSTALL_DESTINATION ${quillmere_config_dir})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/QuillmereConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/QuillmereConfig.cmake" "${PROJECT_BINARY_DIR}/QuillmereConfigVersion.cmake"
  DESTINATION ${quillmere_config_dir})
