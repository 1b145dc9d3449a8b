# The register server: requests/s over loopback beside libmodbus's own server.
mouldmon_bench(bench_modbus_server
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/ModbusServerBench.cpp
    ${CMAKE_SOURCE_DIR}/tests/records/ModbusClient.cpp
  LIBS mm_records PkgConfig::MODBUS Qt5::Core Qt5::Network)
