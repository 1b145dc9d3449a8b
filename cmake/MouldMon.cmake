# Shared helpers for the project's targets.

# mouldmon_fast_build(TARGET): with MOULDMON_UNITY on, the target's sources
# are compiled in batches of a few files each (one compiler run parses the
# Qt, OpenCV and GoogleTest headers once for the whole batch). The sources
# of a batch share one translation unit: two of them that define the same
# name in an anonymous namespace (or as a static) no longer compile. Such a
# source is named in mouldmon_unity_apart() of its folder.
function(mouldmon_fast_build name)
  if(MOULDMON_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${MOULDMON_UNITY_BATCH})
  endif()
endfunction()

# mouldmon_precompile(TARGET [OPENCV]): the Qt widget headers (and OpenCV's
# core and image processing with OPENCV) that most sources of the target
# include are parsed once into a precompiled header.
function(mouldmon_precompile name)
  cmake_parse_arguments(ARG "OPENCV" "" "" ${ARGN})
  if(NOT MOULDMON_UNITY)
    return()
  endif()
  set(headers <QDebug> <QDir> <QFile> <QLabel> <QPainter> <QTimer> <QWidget>)
  if(ARG_OPENCV)
    list(APPEND headers <opencv2/core.hpp> <opencv2/imgproc.hpp>)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# mouldmon_unity_apart(SOURCES ...): these sources of the current folder are
# compiled on their own, outside the unity batches.
function(mouldmon_unity_apart)
  set_source_files_properties(${ARGN} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# mouldmon_library(NAME SOURCES ... LIBS ...)
function(mouldmon_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  # QT_MESSAGELOGCONTEXT: the log names the source file and line of each message.
  target_compile_definitions(${name} PUBLIC QT_DEPRECATED_WARNINGS QT_MESSAGELOGCONTEXT)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  mouldmon_fast_build(${name})
endfunction()

# mouldmon_test(NAME SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s]): one
# GoogleTest executable, its cases registered one by one with CTest (listed
# when CTest runs, not at build). The label "sanitize" puts its cases into the
# test command's AddressSanitizer/UBSan pass; with MOULDMON_SANITIZE_SUITES_APART
# such a program is left out of a build without the sanitizers (not built by
# default, no cases registered): the test command builds and runs it once,
# in the sanitizer build.
function(mouldmon_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  set(apart OFF)
  if("sanitize" IN_LIST ARG_LABELS AND MOULDMON_SANITIZE_SUITES_APART AND NOT MOULDMON_SANITIZE)
    set(apart ON)
  endif()
  if(apart)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE mm_testsupport ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -Wall -Wno-unused-parameter)
  mouldmon_fast_build(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if("sanitize" IN_LIST ARG_LABELS)
    add_dependencies(sanitize_tests ${name})
  endif()
  if(apart)
    return()
  endif()
  # CTest starts the costliest cases first (MOULDMON_TEST_COST_<program>,
  # tests/CMakeLists.txt), so that no long case is left running alone at the
  # end; without figures of an earlier run it would keep the defined order.
  set(cost 0)
  if(DEFINED MOULDMON_TEST_COST_${name})
    set(cost ${MOULDMON_TEST_COST_${name}})
  endif()
  # The cases are listed when CTest starts; on a busy machine (or in a
  # sanitizer build, with its leak check at exit) a program may take longer
  # than the default 5 s to list them.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               COST ${cost}
               LABELS "${ARG_LABELS}"
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MOULDMON_DRY_RUN=1;MOULDMON_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
