# Pixel and image helpers on full camera frames, beside the plain OpenCV
# calls they stand for; the polygon mask beside the per-pixel test.
mouldmon_bench(bench_image_helpers
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ImageHelpersBench.cpp
  LIBS mm_static mm_cameracore mm_inspection)

# The thermal camera's YV12 converters beside OpenCV's conversion.
mouldmon_bench(bench_thermal_convert
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ThermalConvertBench.cpp
  LIBS mm_cameracore)

# Frame hand-over of every camera driver at 1920 x 1080 colour over the
# simulated SDKs and a fake USB device.
mouldmon_bench(bench_camera_drivers
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CameraDriverBench.cpp ${CMAKE_SOURCE_DIR}/tests/CameraCore/DriverRigs.cpp
  LIBS mm_cameracore)
