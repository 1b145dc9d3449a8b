mouldmon_bench(bench_cameraview
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CameraViewBench.cpp
  LIBS mm_inspection)
