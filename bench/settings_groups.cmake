# The parameter-group backup of eight cameras: its time, and the longest GUI
# stall while it runs behind the wait dialog.
mouldmon_bench(bench_settings_groups
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ParaGroupBench.cpp
  LIBS mm_settings mm_widgets Qt5::Widgets)
