# Run by CTest (cmake -P): installs the already-built libraries into a scratch
# prefix and checks what lands there, builds the consumer project against that
# installed copy, then builds it again with Quillmere as a subdirectory.
# Each consumer program must run and print the canonical form of its document.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../install/ScratchPrefix.cmake")

function(check_program program)
  execute_process(COMMAND "${program}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT out STREQUAL "{\"a\":1,\"b\":[true,null]}\n")
    message(FATAL_ERROR "${program} exited with ${status} and printed '${out}' ${err}")
  endif()
endfunction()

# The consumer builds with the flags of the build under test, so that a
# compiler cache serves the libraries' objects when it builds them again.
string(TOUPPER "${BUILD_TYPE}" build_type)
string(REPLACE "|" ";" cache_options "${CACHE_OPTIONS}")
set(consumer_options -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_CXX_FLAGS_${build_type}=${CXX_FLAGS_CONFIG}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
  -DCMAKE_C_COMPILER=${C_COMPILER} ${cache_options})

# The installed copy.
run(${CMAKE_COMMAND} --install "${QUILLMERE_BINARY_DIR}" --prefix "${prefix}")
foreach(file lib/libSyncCore.a lib/libQuillmerePlatform.a
             lib/cmake/Quillmere/QuillmereConfig.cmake lib/cmake/Quillmere/QuillmereTargets.cmake
             include/quillmere/SyncCore/Model/CanonicalJSON.hpp include/quillmere/Platform/Clock.hpp)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "cmake --install did not install ${file}")
  endif()
endforeach()
# The simulated worlds and the test kit serve this build only.
file(GLOB_RECURSE installed_worlds "${prefix}/*Worlds*" "${prefix}/*TestSupport*" "${prefix}/*testkit*")
if(installed_worlds)
  message(FATAL_ERROR "cmake --install installed the worlds or the test kit: ${installed_worlds}")
endif()
file(GLOB_RECURSE installed_entries LIST_DIRECTORIES true "${prefix}/*")
foreach(entry IN LISTS installed_entries)
  if(IS_DIRECTORY "${entry}")
    file(GLOB contents "${entry}/*")
    if(NOT contents)
      message(FATAL_ERROR "cmake --install installed an empty folder: ${entry}")
    endif()
  endif()
endforeach()
file(GLOB_RECURSE installed_sources "${prefix}/*.cpp")
if(installed_sources)
  message(FATAL_ERROR "cmake --install installed sources: ${installed_sources}")
endif()
run(${CMAKE_COMMAND} -S "${CONSUMER_SOURCE_DIR}" -B "${WORK_DIR}/package" ${consumer_options}
  -DQUILLMERE_FROM=package "-DCMAKE_PREFIX_PATH=${prefix}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/package" --target consumer)
check_program("${WORK_DIR}/package/consumer")

# The sources, as a subdirectory of the consumer.
run(${CMAKE_COMMAND} -S "${CONSUMER_SOURCE_DIR}" -B "${WORK_DIR}/sources" ${consumer_options}
  -DQUILLMERE_FROM=sources "-DQUILLMERE_SOURCE_DIR=${QUILLMERE_SOURCE_DIR}")
run(${CMAKE_COMMAND} --build "${WORK_DIR}/sources" --target consumer -j 2)
check_program("${WORK_DIR}/sources/consumer")
file(REMOVE_RECURSE "${WORK_DIR}")
