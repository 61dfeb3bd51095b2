# Installs the build tree into a fresh prefix, then checks what a user gets there: the installed
# program runs from any directory with the installed descriptions, and a separate project finds
# zemo_interface and zemo_unittest and builds a library of its own (the generated stub) and a
# test program against them.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${WORK_DIR})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f bin/zemo_interface_test include/zemo/robot_library_interface.h
          share/zemo/vire_description/urdf/vire_r5.urdf)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

run(${prefix}/bin/zemo_interface_test SUITE_ZEMO_VERISON)
if(NOT run_output MATCHES "^urdf path: ${prefix}/bin/\\.\\./share/zemo/vire_description/\n")
  message(FATAL_ERROR "the installed program does not name the installed descriptions:\n${run_output}")
endif()
if(NOT run_output MATCHES "Success: 2 tests passed.")
  message(FATAL_ERROR "the installed program failed its run:\n${run_output}")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/test/package/consumer -B ${WORK_DIR}/consumer
    -G ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
    -DZEMO_STUB_GENERATOR=${SOURCE_DIR}/tools/gen_interface_stub.py -DPYTHON=${PYTHON})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
if(NOT run_output MATCHES "Success: 1 tests passed.\n")
  message(FATAL_ERROR "unexpected output of the consumer:\n${run_output}")
endif()
