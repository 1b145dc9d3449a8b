# The network camera's picture path beside a plain OpenCV conversion.
mouldmon_bench(bench_zuvo_camera
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ZuvoCameraBench.cpp
  LIBS mm_zuvocamera mm_fakezuvo)
