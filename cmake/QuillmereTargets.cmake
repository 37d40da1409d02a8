# A unity build compiles a target's sources in batches of QUILLMERE_UNITY_BATCH_SIZE
# files, one translation unit each. Set per target, so a parent project's own
# targets keep their settings.
# Targets matching QUILLMERE_UNITY_SKIP stay out.
function(quillmere_unity target)
  if(QUILLMERE_UNITY AND NOT (QUILLMERE_UNITY_SKIP AND target MATCHES "${QUILLMERE_UNITY_SKIP}"))
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUILLMERE_UNITY_BATCH_SIZE})
  endif()
endfunction()

# The standard library's headers that most of our sources include, and
# nothing of our own, so that an edit of ours never recompiles them.
set(QUILLMERE_PCH_STANDARD
  <algorithm> <atomic> <chrono> <condition_variable> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <set> <string> <string_view> <thread> <variant> <vector>)
# Qt's widget headers, most of what each of the window's sources compiles.
set(QUILLMERE_PCH_QT <QApplication> <QWidget> <QLabel> <QPushButton> <QCheckBox> <QLineEdit> <QVBoxLayout>
  <QHBoxLayout> <QScrollArea> <QPainter> <QFrame> <QTimer> <QPointer> <QString>)

# Parses `headers` (from outside the tree) once for the whole target instead of
# once per translation unit: with QUILLMERE_PCH. scripts/test-clang.sh builds
# without, so that a source that misses an include of its own still fails.
function(quillmere_precompile target)
  if(NOT QUILLMERE_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    # ccache can only cache GCC's compiles that use a precompiled header with this.
    target_compile_options(${target} PRIVATE -fpch-preprocess)
  endif()
endfunction()

# Sources are collected by directory so that adding a file never needs a CMake edit.
# Each library is also known as Quillmere::<alias>, the name a parent project
# or an installed package uses. One marked NO_INSTALL (the simulated worlds)
# serves this build only and stays out of `cmake --install`.
function(quillmere_library name alias dir)
  cmake_parse_arguments(PARSE_ARGV 3 arg "NO_INSTALL" "" "")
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
  quillmere_unity(${name})
  quillmere_precompile(${name} ${QUILLMERE_PCH_STANDARD})
  if(NOT arg_NO_INSTALL)
    set_property(GLOBAL APPEND PROPERTY QUILLMERE_LIBRARIES ${name})
    set_property(GLOBAL APPEND PROPERTY QUILLMERE_HEADER_DIRS ${dir})
  endif()
endfunction()
