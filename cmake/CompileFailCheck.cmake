# The command of a compile-fail check (orvel_add_compile_fail_check): builds each probe of PROBES
# in the tree BUILD_DIR and fails unless every one is refused with the message of its regex in
# EXPECTS, so that a probe that compiles, or fails for another reason, is never taken for a kept
# rule.
foreach(probe expect IN ZIP_LISTS PROBES EXPECTS)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(result EQUAL 0)
    message(FATAL_ERROR "${probe} compiled; it must be refused with \"${expect}\"")
  endif()
  if(NOT output MATCHES "${expect}")
    message(FATAL_ERROR "${probe} was refused, but not with \"${expect}\":\n${output}")
  endif()
  message(STATUS "${probe} refused: ${expect}")
endforeach()
