# Runs the helper program's crash under Wine and checks the dump it leaves:
# one file named Dump-YYYYMMDD-HHMMSS.dmp that `file` knows as a minidump.
#   cmake -DEMULATOR=... -DCHILD=... -DDUMP_DIR=... -P crashDump.cmake
file(REMOVE_RECURSE ${DUMP_DIR})
file(MAKE_DIRECTORY ${DUMP_DIR})
execute_process(COMMAND ${EMULATOR} ${CHILD} crash Z:${DUMP_DIR}
                RESULT_VARIABLE status TIMEOUT 240)
if(status EQUAL 0)
  message(FATAL_ERROR "the crash ended with code 0")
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
message(STATUS "${dumps}: ${kind}")
file(REMOVE_RECURSE ${DUMP_DIR})
