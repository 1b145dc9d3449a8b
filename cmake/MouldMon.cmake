# Shared helpers for the project's targets.

# mouldmon_library(NAME SOURCES ... LIBS ...)
function(mouldmon_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  # QT_MESSAGELOGCONTEXT: the log names the source file and line of each message.
  target_compile_definitions(${name} PUBLIC QT_DEPRECATED_WARNINGS QT_MESSAGELOGCONTEXT)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# mouldmon_test(NAME SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s]): one
# GoogleTest executable, its cases registered one by one with CTest (listed
# when CTest runs, not at build). The label "sanitize" puts its cases into the
# test command's AddressSanitizer/UBSan pass.
function(mouldmon_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE mm_testsupport ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wno-unused-parameter)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if("sanitize" IN_LIST ARG_LABELS)
    add_dependencies(sanitize_tests ${name})
  endif()
  # The cases are listed when CTest starts; on a busy machine a program may
  # take longer than the default 5 s to list them.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               LABELS "${ARG_LABELS}"
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MOULDMON_DRY_RUN=1;MOULDMON_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
