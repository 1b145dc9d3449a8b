mouldmon_bench(bench_startup_params
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/startup_params.cpp
  LIBS mm_startup)
