# Runs one of the helper program's fatal ends under Wine and checks the dump
# it leaves: one file named Dump-YYYYMMDD-HHMMSS.dmp that `file` knows as a
# minidump. MODE is the helper's mode: crash (a fault), crash-two (two
# threads faulting at once), abort, terminate (an exception nobody catches),
# overflow (the stack).
#   cmake -DEMULATOR=... -DCHILD=... -DDUMP_DIR=... [-DMODE=crash] -P crashDump.cmake
if(NOT MODE)
  set(MODE crash)
endif()
file(REMOVE_RECURSE ${DUMP_DIR})
file(MAKE_DIRECTORY ${DUMP_DIR})
execute_process(COMMAND ${EMULATOR} ${CHILD} ${MODE} Z:${DUMP_DIR}
                RESULT_VARIABLE status TIMEOUT 240)
if(status MATCHES "timeout")
  message(FATAL_ERROR "${MODE}: the program did not end")
endif()
if(status EQUAL 0)
  message(FATAL_ERROR "${MODE}: the program ended with code 0")
endif()
file(GLOB dumps RELATIVE ${DUMP_DIR} ${DUMP_DIR}/*)
list(LENGTH dumps count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one dump in ${DUMP_DIR}, found: ${dumps}")
endif()
if(NOT dumps MATCHES "^Dump-[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9]\\.dmp$")
  message(FATAL_ERROR "dump name ${dumps} is not Dump-YYYYMMDD-HHMMSS.dmp")
endif()
execute_process(COMMAND file -b ${DUMP_DIR}/${dumps} OUTPUT_VARIABLE kind)
if(NOT kind MATCHES "Mini DuMP crash report")
  message(FATAL_ERROR "${dumps} is not a minidump: ${kind}")
endif()
message(STATUS "${MODE}: ${dumps}: ${kind}; the program ended with ${status}")
file(REMOVE_RECURSE ${DUMP_DIR})
