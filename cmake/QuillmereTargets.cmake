# Sources are collected by directory so that adding a file never needs a CMake edit.
# Each library is also known as Quillmere::<alias>, the name a parent project
# or an installed package uses.
function(quillmere_library name alias dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
  add_library(${name} STATIC ${sources})
  add_library(Quillmere::${alias} ALIAS ${name})
  set_target_properties(${name} PROPERTIES EXPORT_NAME ${alias})
  # Headers are included from the repository root ("SyncCore/Model/JSONValue.hpp");
  # installed, the same paths sit below include/quillmere.
  target_include_directories(${name} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/quillmere>)
  target_compile_options(${name} PRIVATE ${QUILLMERE_WARNINGS})
  set_property(GLOBAL APPEND PROPERTY QUILLMERE_LIBRARIES ${name})
  set_property(GLOBAL APPEND PROPERTY QUILLMERE_HEADER_DIRS ${dir})
endfunction()
