# A benchmark's smoke run, as CTest runs it:
#   cmake -DPROGRAM=<program> [-DARGS=<arg>|<arg>...] -DTABLE=<regular expression> -P SmokeRun.cmake
# It passes when the program runs to its end (exit status 0) and its output holds the
# table's header (TABLE). The figures in the table are the benchmark's business: a smoke
# run never reads them.
if(NOT PROGRAM OR NOT TABLE)
  message(FATAL_ERROR "SmokeRun.cmake needs PROGRAM and TABLE")
endif()
string(REPLACE "|" ";" arguments "${ARGS}")
execute_process(COMMAND "${PROGRAM}" ${arguments} RESULT_VARIABLE status OUTPUT_VARIABLE out ECHO_OUTPUT_VARIABLE)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ended with ${status}")
endif()
if(NOT out MATCHES "${TABLE}")
  message(FATAL_ERROR "${PROGRAM} printed no table (nothing matched \"${TABLE}\")")
endif()
