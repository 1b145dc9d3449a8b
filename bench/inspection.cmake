mouldmon_bench(bench_inspection
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/InspectionBench.cpp
    ${CMAKE_SOURCE_DIR}/tests/inspection/MouldTestScene.cpp
  LIBS mm_inspection)
