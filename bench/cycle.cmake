# The inspection cycle end to end: main window, cameras and the IO board
# emulator on a pseudo-terminal, in real time; optionally a Modbus client
# polling the register server meanwhile, or the remote-monitor link at work
# against the fake helper.
mouldmon_bench(bench_cycle
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/CycleBench.cpp
    ${CMAKE_SOURCE_DIR}/tests/mainwindow/CycleRig.cpp
    ${CMAKE_SOURCE_DIR}/tests/mainwindow/MainWindowGlobals.cpp
    ${CMAKE_SOURCE_DIR}/tests/records/ModbusClient.cpp
  LIBS mm_records mm_mainwindow mm_demo mm_demo_training mm_boardemu mm_fakehelper PkgConfig::MODBUS Qt5::Widgets)
