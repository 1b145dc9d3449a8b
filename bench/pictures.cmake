# Picture writer: result and raw pictures on full-HD frames, the hand-over
# copy, and a whole cycle of 8 cameras x 4 steps.
mouldmon_bench(bench_pictures
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PictureWriterBench.cpp
  LIBS mm_mainwindow mm_cameracore Qt5::Core)
