# The GUI thread's share of the operation record and the counters: one record
# line, one count.txt write, one daily archive, clearing the record.
mouldmon_bench(bench_mainwindow_record
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RecordBench.cpp
  LIBS mm_mainwindow Qt5::Core Qt5::Sql)
