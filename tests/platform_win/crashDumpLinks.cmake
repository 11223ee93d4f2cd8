# A crash whose dump name is already taken by a link must not write through
# it: links are planted under every dump name of the next four minutes, each
# pointing at a file that does not exist yet; after the crash none of those
# files may exist and no dump may have replaced a link.
#   cmake -DEMULATOR=... -DCHILD=... -DDUMP_DIR=... -P crashDumpLinks.cmake
set(TARGET_DIR ${DUMP_DIR}-targets)
file(REMOVE_RECURSE ${DUMP_DIR} ${TARGET_DIR})
file(MAKE_DIRECTORY ${DUMP_DIR} ${TARGET_DIR})
execute_process(
  COMMAND sh -c [[now=$(date +%s); i=-5
    while [ $i -le 240 ]; do
      ln -s "$1/target$i" "$2/$(date -d @$((now + i)) +Dump-%Y%m%d-%H%M%S.dmp)" || exit 1
      i=$((i + 1))
    done]] sh ${TARGET_DIR} ${DUMP_DIR}
  RESULT_VARIABLE planted)
if(NOT planted EQUAL 0)
  message(FATAL_ERROR "could not plant the links")
endif()
execute_process(COMMAND ${EMULATOR} ${CHILD} crash Z:${DUMP_DIR}
                RESULT_VARIABLE status TIMEOUT 240)
if(status EQUAL 0)
  message(FATAL_ERROR "the crash ended with code 0")
endif()
file(GLOB written ${TARGET_DIR}/*)
if(written)
  message(FATAL_ERROR "the dump was written through a link: ${written}")
endif()
file(GLOB entries ${DUMP_DIR}/*)
foreach(entry ${entries})
  if(NOT IS_SYMLINK ${entry})
    message(FATAL_ERROR "a dump replaced a link: ${entry}")
  endif()
endforeach()
message(STATUS "no dump written through the planted links; the crash ended with ${status}")
file(REMOVE_RECURSE ${DUMP_DIR} ${TARGET_DIR})
