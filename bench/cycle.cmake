# The inspection cycle end to end: main window, cameras and the IO board
# emulator on a pseudo-terminal, in real time.
mouldmon_bench(bench_cycle
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/CycleBench.cpp
    ${CMAKE_SOURCE_DIR}/tests/mainwindow/CycleRig.cpp
    ${CMAKE_SOURCE_DIR}/tests/mainwindow/MainWindowGlobals.cpp
  LIBS mm_mainwindow mm_demo mm_demo_training mm_boardemu Qt5::Widgets)
