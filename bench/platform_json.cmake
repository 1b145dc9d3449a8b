# The JSON reader's check beside Qt's parse alone.
mouldmon_bench(bench_platform_json
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/JsonReaderBench.cpp
  LIBS mm_platform Qt5::Core)
