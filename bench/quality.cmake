mouldmon_bench(bench_quality
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/QualityBench.cpp
  LIBS mm_inspection mm_scenes)
