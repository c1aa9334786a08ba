# Read by ctest when it starts: registers each test function of a Qt Test
# program as a test of its own named <prefix>.<function>, so that ctest can
# run them in parallel, and lists them in <prefix>_cases. The program lists
# its functions itself (-functions), so a new test function needs no CMake
# change. A program that cannot list them is run whole.
function(melotir_qt_test_cases cmake program prefix)
  execute_process(COMMAND "${cmake}" -E env QT_QPA_PLATFORM=offscreen "${program}" -functions
                  OUTPUT_VARIABLE listing ERROR_VARIABLE ignored RESULT_VARIABLE result TIMEOUT 60)
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
  set(cases "")
  if(NOT result EQUAL 0 OR NOT functions)
    add_test(${prefix} "${program}")
    list(APPEND cases ${prefix})
  endif()
  foreach(function IN LISTS functions)
    string(REPLACE "()" "" function "${function}")
    add_test(${prefix}.${function} "${program}" ${function})
    list(APPEND cases ${prefix}.${function})
  endforeach()
  set(${prefix}_cases ${cases} PARENT_SCOPE)
endfunction()
