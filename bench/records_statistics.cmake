# What counting a result costs the GUI thread: Add and the save of the hourly
# statistics, beside the plain per-row commits.
mouldmon_bench(bench_records_statistics
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StatisticsBench.cpp
  LIBS mm_records Qt5::Core Qt5::Sql)
