# IO board link latency against the pty board emulator.
mouldmon_bench(bench_ioboard
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/IoBoardLatencyBench.cpp
  LIBS mm_mainwindow mm_boardemu Qt5::Core)
