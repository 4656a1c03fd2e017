# Fuzz targets for the parsers of outside input.
#
# zeph_fuzz(NAME <name> SOURCES ... [DEPS ...] [LIBS ...] [CORPUS <dir>])
#   SOURCES define `LLVMFuzzerTestOneInput` (and may define
#   `LLVMFuzzerInitialize`). Two programs come from them:
#   - fuzz_<name>_replay: built in every test build with the replay driver of
#     tests/support/FuzzReplayMain.cpp; CTest runs it over every file of the
#     corpus (default: the folder corpus/<name> beside the calling
#     CMakeLists.txt), so the suite re-checks each input found so far in every
#     build type, sanitizers included.
#   - fuzz_<name>: the libFuzzer program, only when ZEPH_FUZZ is ON (a clang
#     build: see scripts/fuzz.sh).
function(zeph_fuzz)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;DEPS;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${F_NAME})
  endif()
  set(_libs)
  foreach(_d IN LISTS F_DEPS)
    list(APPEND _libs zeph_${_d})
  endforeach()

  if(ZEPH_FUZZ)
    add_executable(fuzz_${F_NAME} ${F_SOURCES})
    target_include_directories(fuzz_${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
    target_link_options(fuzz_${F_NAME} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${F_NAME} PROPERTIES UNITY_BUILD OFF)
    target_link_libraries(fuzz_${F_NAME} PRIVATE ${_libs} ${F_LIBS} Threads::Threads)
    # scripts/fuzz.sh finds the checked-in corpus of each program here.
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz_corpus_paths/${F_NAME}.path "${F_CORPUS}")
  endif()

  set(_r fuzz_${F_NAME}_replay)
  add_executable(${_r} ${F_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/FuzzReplayMain.cpp)
  target_include_directories(${_r} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${_r} PRIVATE ${_libs} ${F_LIBS} Threads::Threads)
  zeph_test_code_optimisation(${_r})
  # The replay driver tests for a weak entry point the target may define:
  # compiled in one unit with the target, that test would always be true.
  set_target_properties(${_r} PROPERTIES UNITY_BUILD OFF)
  add_test(NAME fuzz_${F_NAME}_corpus COMMAND ${_r} ${F_CORPUS})
  set_tests_properties(fuzz_${F_NAME}_corpus PROPERTIES TIMEOUT 300)
endfunction()
