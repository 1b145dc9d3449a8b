# TCP message protocol: 1920x1080 image messages through the reactors over
# loopback, beside a plain socket copy of the same bytes.
mouldmon_bench(bench_netcore_tcp
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TcpReactorBench.cpp
  LIBS mm_netcore Qt5::Core Qt5::Network)
