# Shared by the CTest scripts that install this build into a scratch prefix
# (cmake -P): an empty WORK_DIR with `prefix` inside it, and `run`, which stops
# the check with the command's output when a command fails.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "Failed (${status}): ${ARGN}\n${out}")
  endif()
endfunction()
