# The fuzz targets, shared by the libFuzzer build (fuzz/CMakeLists.txt) and
# the replay tests of the normal build (tests/security/), so both always
# cover the same list. One target per kind of outside input.
#
# pelmar_fuzz_targets: names; PELMAR_FUZZ_SOURCES_<name>, PELMAR_FUZZ_LIBS_<name>.
set(PELMAR_FUZZ_DIR ${CMAKE_SOURCE_DIR}/fuzz)

set(pelmar_fuzz_targets cvarlist net_reply envelope config url_check dns_parse cmd_map public_ip cipher standin)

set(PELMAR_FUZZ_LIBS_cvarlist pelmar_core)
set(PELMAR_FUZZ_LIBS_net_reply pelmar_net)
set(PELMAR_FUZZ_LIBS_envelope pelmar_net)
set(PELMAR_FUZZ_LIBS_config pelmar_core)
set(PELMAR_FUZZ_LIBS_url_check pelmar_diag)
set(PELMAR_FUZZ_LIBS_dns_parse pelmar_diag)
set(PELMAR_FUZZ_LIBS_cmd_map pelmar_diag)
set(PELMAR_FUZZ_LIBS_public_ip pelmar_core)
set(PELMAR_FUZZ_LIBS_cipher pelmar_core)
# The service logic is compiled in directly, as its own program does.
set(PELMAR_FUZZ_LIBS_standin Qt5::Core OpenSSL::Crypto)
foreach(t ${pelmar_fuzz_targets})
  set(PELMAR_FUZZ_SOURCES_${t} ${PELMAR_FUZZ_DIR}/fuzz_${t}.cpp)
endforeach()
list(APPEND PELMAR_FUZZ_SOURCES_standin
  ${CMAKE_SOURCE_DIR}/standin/standinService.cpp
  ${CMAKE_SOURCE_DIR}/src/core/cipher.cpp)

# pelmar_fuzz_executable(<exe> <target> [extra sources...]): an executable of
# one target's harness; the caller adds the main (libFuzzer's or replay's).
function(pelmar_fuzz_executable exe t)
  add_executable(${exe} ${PELMAR_FUZZ_SOURCES_${t}} ${ARGN})
  target_link_libraries(${exe} PRIVATE ${PELMAR_FUZZ_LIBS_${t}})
  pelmar_link_backends(${exe} ${PELMAR_FUZZ_LIBS_${t}})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/standin ${PELMAR_FUZZ_DIR}
    ${CMAKE_SOURCE_DIR}/tests/support)
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
