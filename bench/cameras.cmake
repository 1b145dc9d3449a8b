# Pixel and image helpers on full camera frames, beside the plain OpenCV
# calls they stand for; the polygon mask beside the per-pixel test.
mouldmon_bench(bench_image_helpers
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ImageHelpersBench.cpp
  LIBS mm_static mm_cameracore mm_inspection)

# The thermal camera's YV12 converters beside OpenCV's conversion.
mouldmon_bench(bench_thermal_convert
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ThermalConvertBench.cpp
  LIBS mm_cameracore)
