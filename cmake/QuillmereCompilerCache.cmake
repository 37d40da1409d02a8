# Compiles through ccache when it is installed and no other launcher was asked
# for. Precompiled headers are only cached when ccache may ignore their
# time stamps and predefined macros, so the launcher carries that setting; and
# the build folder is left out of the key, so another build of the same
# sources with the same flags (a second worktree, the consumer test's
# subproject) reuses the objects, at the price of debug information naming
# the folder that compiled them first.
if(NOT QUILLMERE_CCACHE)
  return()
endif()
find_program(QUILLMERE_CCACHE_PROGRAM ccache)
if(NOT QUILLMERE_CCACHE_PROGRAM)
  return()
endif()
foreach(lang C CXX)
  set(launcher "${CMAKE_${lang}_COMPILER_LAUNCHER}")
  if(launcher STREQUAL "")
    set(launcher "${QUILLMERE_CCACHE_PROGRAM}")
  endif()
  list(LENGTH launcher parts)
  get_filename_component(launcher_name "${launcher}" NAME)
  if(parts EQUAL 1 AND launcher_name STREQUAL "ccache")
    set(CMAKE_${lang}_COMPILER_LAUNCHER
        "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime;CCACHE_NOHASHDIR=1;${launcher}")
  endif()
endforeach()
