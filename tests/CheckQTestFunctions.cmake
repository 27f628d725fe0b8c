# Run as a test: fails when the test functions PROGRAM lists with -functions
# are not those FUNCTIONS (comma-separated) registers, so that a function
# added to a Qt Test program cannot be left out of the test run.
# EMULATOR runs a cross-built PROGRAM (wine for Windows).
execute_process(COMMAND ${EMULATOR} ${PROGRAM} -functions
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed: ${status}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" found "${listing}")
list(TRANSFORM found REPLACE "\\(\\)$" "")
string(REPLACE "," ";" registered "${FUNCTIONS}")
set(missing ${found})
list(REMOVE_ITEM missing ${registered})
set(extra ${registered})
list(REMOVE_ITEM extra ${found})
if(NOT found)
  message(FATAL_ERROR "${PROGRAM} -functions listed no test functions")
endif()
if(missing OR extra)
  list(JOIN missing ", " missing)
  list(JOIN extra ", " extra)
  message(FATAL_ERROR "The test registration of ${PROGRAM} does not match its test functions.\n"
                      "Not registered: ${missing}\nRegistered, but not a test function: ${extra}")
endif()
