# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(vrn_add_all_subdirectories)
  file(GLOB children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vrn_add_test(NAME name [GTEST] SOURCES ... [LIBS ...] [LABELS ...] [ENV ...] [TIMEOUT s])
# vrn_add_test(NAME name COMMAND program args... [LABELS ...] [ENV ...] [TIMEOUT s])
# Builds one test program (or, with COMMAND, runs a script such as a Python
# test) and registers it with CTest. Every test gets its own runtime
# directory, home directory and tone log, so tests run in parallel and never
# play a tone. The folder is passed as VRN_TEST_DIR and emptied before each run.
# GTEST: a GoogleTest program with our main (tests/support/gtest_main.cpp):
# CTest shows it as skipped when it skipped tests and none failed, and the
# reasons are printed as "SKIPPED: ..." lines.
function(vrn_add_test)
  cmake_parse_arguments(T "GTEST;QT" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV;COMMAND" ${ARGN})
  if(T_COMMAND)
    set(run ${T_COMMAND})
  else()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Threads::Threads)
    target_link_libraries(${T_NAME} PRIVATE vrntestsupport)
    if(VRN_SANITIZE_THREAD)
      target_link_libraries(${T_NAME} PRIVATE vrntsanclone ${CMAKE_DL_LIBS})
    endif()
    if(T_GTEST)
      target_link_libraries(${T_NAME} PRIVATE vrngtestmain GTest::gtest GTest::gmock)
    endif()
    set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(run ${T_NAME})
  endif()
  set(dir ${CMAKE_BINARY_DIR}/testrun/${T_NAME})
  add_test(NAME ${T_NAME}
           COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -P ${PROJECT_SOURCE_DIR}/cmake/CleanDir.cmake)
  set_tests_properties(${T_NAME} PROPERTIES FIXTURES_SETUP ${T_NAME}_dir)
  add_test(NAME ${T_NAME}.run COMMAND ${run})
  set(env
      "VRN_TEST_DIR=${dir}"
      "VRN_RUNTIME_DIR=${dir}/run"
      "VRN_SERV=${dir}/home/"
      "VRN_TONE_LOG=${dir}/tones.log"
      "VRN_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
      "VRN_LIB_DIR=${CMAKE_BINARY_DIR}/lib"
      "VRN_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
      "PATH=${CMAKE_BINARY_DIR}/bin:$ENV{PATH}"
      "QT_QPA_PLATFORM=offscreen"
      ${T_ENV})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME}.run PROPERTIES
      ENVIRONMENT "${env}" LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
      FIXTURES_REQUIRED ${T_NAME}_dir WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  if(T_GTEST)
    # Our GoogleTest main exits with 77 when tests were skipped and none failed.
    set_tests_properties(${T_NAME}.run PROPERTIES SKIP_RETURN_CODE 77)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
endfunction()

# vrn_add_fuzz_test(NAME name SOURCES ... [LIBS ...] [MAX_LEN n])
# Builds one libFuzzer target (clang only) and registers a short run of it. New
# inputs go to the build folder's corpus; the seeds in the source folder's
# corpus/ are only read. The run happens in the build folder, so files that a
# target makes stay there.
function(vrn_add_fuzz_test)
  cmake_parse_arguments(F "" "NAME;MAX_LEN" "SOURCES;LIBS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(STATUS "${F_NAME}: libFuzzer needs clang, target not built")
    return()
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(work_corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus)
  file(MAKE_DIRECTORY ${work_corpus})
  add_test(NAME ${F_NAME}
           COMMAND ${F_NAME} -max_total_time=15 -max_len=${F_MAX_LEN} -timeout=10
                   ${work_corpus} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  set_tests_properties(${F_NAME} PROPERTIES LABELS "fuzz" TIMEOUT 120
                       WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
