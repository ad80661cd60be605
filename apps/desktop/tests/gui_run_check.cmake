# The window runner on a program that never ends: past its time limit it prints the stack of
# every thread of the program, ends it, and fails.
#   cmake -DRUNNER=… -DPROGRAM=… -P gui_run_check.cmake
set(ENV{QUORVIX_GUI_LIMIT} 2)
execute_process(COMMAND "${RUNNER}" "${PROGRAM}" RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE out TIMEOUT 100)
foreach(expected "ran past 2 s" "a_thread_that_waits_forever" "main_waits_for_its_thread")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the runner's output lacks \"${expected}\" (status ${status}):\n${out}")
  endif()
endforeach()
if(status EQUAL 0)
  message(FATAL_ERROR "the runner answered 0 for a program it ended:\n${out}")
endif()
