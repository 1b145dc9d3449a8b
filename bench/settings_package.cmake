# The whole-archive check of a 64 MB update package of each kind, and the
# installation of a package of 10,000 small files.
mouldmon_bench(bench_settings_package
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PackageCheckBench.cpp
  LIBS mm_settings Qt5::Core)
target_compile_definitions(bench_settings_package PRIVATE
  MAKE_ARCHIVE_SCRIPT="${CMAKE_SOURCE_DIR}/tests/settings/make_archive.py")
