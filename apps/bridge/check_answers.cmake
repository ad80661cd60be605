# Records the engine's answers afresh into FRESH and fails when they differ from the ones
# checked in under RECORDED, which the page's type check and tests read.
#   cmake -DANSWERS=<quorvix-answers> -DRECORDED=<ui/recorded> -DFRESH=<folder> -P check_answers.cmake
file(REMOVE_RECURSE "${FRESH}")
execute_process(COMMAND "${ANSWERS}" --out "${FRESH}" RESULT_VARIABLE recorded)
if(NOT recorded EQUAL 0)
  message(FATAL_ERROR "The engine's answers could not be recorded (above).")
endif()
execute_process(COMMAND diff -ru --exclude=*.md "${RECORDED}" "${FRESH}" RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR
          "The engine now answers the page differently from the answers recorded in "
          "ui/recorded (the differences are above). When the change is meant, write them "
          "afresh with\n    make answers\nand commit them with the change: the page's type "
          "check (make page) then shows which of the page's answer types must follow.")
endif()
