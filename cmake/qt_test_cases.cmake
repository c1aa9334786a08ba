# Read by ctest when it starts: registers each test function of a Qt Test
# program as a test of its own, so that ctest can run them in parallel. The
# program lists its functions itself (-functions), so a new test function
# needs no CMake change. A program that cannot list them is run whole.
function(melotir_qt_test_cases cmake program prefix timeout)
  set(environment ${ARGN})
  execute_process(COMMAND "${cmake}" -E env ${environment} "${program}" -functions
                  OUTPUT_VARIABLE listing ERROR_VARIABLE ignored RESULT_VARIABLE result TIMEOUT 60)
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
  if(NOT result EQUAL 0 OR NOT functions)
    add_test(${prefix} "${program}")
    set_tests_properties(${prefix} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${timeout})
    return()
  endif()
  foreach(function IN LISTS functions)
    string(REPLACE "()" "" function "${function}")
    add_test(${prefix}.${function} "${program}" ${function})
    set_tests_properties(${prefix}.${function} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT ${timeout})
  endforeach()
endfunction()
