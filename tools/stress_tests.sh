#!/usr/bin/env bash
# stress_tests.sh: runs the Release test suite again and again on a busy
# machine, so that a test which depends on timing fails here and not in CI.
# Not part of the test command; run it before a stop.
#
#   tools/stress_tests.sh [--rounds N] [--load N] [--cores LIST] [--jobs N]
#                         [--build DIR] [--asan DIR] [--regex R] [--tsan]
#                         [--tsan-only]
#
#   --rounds N    rounds of ctest (default 3)
#   --load N      CPU hogs kept busy meanwhile (default: the number of cores;
#                 0: none). stress-ng --cpu N when installed, otherwise N busy
#                 shell loops; either way started here and ended by pid.
#   --cores LIST  pins the tests to these cores (taskset -c LIST, e.g. 0,1)
#   --jobs N      ctest -j (default 3)
#   --build DIR   the Release build folder with tests (default ./build); it
#                 must be built already
#   --asan DIR    each round also runs the sanitizer pass: the tests
#                 labelled "sanitize" of the AddressSanitizer build in DIR
#                 (built already, as by the test command's build-asan)
#   --regex R     only the tests whose names match (ctest -R)
#   --tsan        after the rounds, a ThreadSanitizer pass: builds the
#                 threaded suites with clang in ./build-tsan and runs them
#                 (under the same load); fails on any report with a frame
#                 of the project's own code
#   --tsan-only   the ThreadSanitizer pass without the rounds
#
# Every failure is a test to mend (or a fault of the program), not a retry:
# the logs of the failed rounds are kept in DIR/stress-logs.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ROUNDS=3
LOAD="$(nproc)"
CORES=""
JOBS=3
BUILD="$ROOT/build"
REGEX=""
ASAN_BUILD=""
TSAN=0
ROUNDS_ON=1
TSAN_BUILD="$ROOT/build-tsan"
# The suites with threads of their own: the main window and its cycle, the
# network nodes, the camera drivers.
TSAN_TARGETS=(test_mainwindow_io test_mainwindow_startup test_mainwindow_cycle
              test_netcore_tcp test_netcore_hostile test_netcore_udp
              test_cameracore test_cameracore_drivers test_zuvocamera test_zuvocamera_supervision
              test_inspection_camera_size)

usage() { sed -n '2,28p' "$0"; exit 2; }

while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) ROUNDS="$2"; shift 2 ;;
    --load) LOAD="$2"; shift 2 ;;
    --cores) CORES="$2"; shift 2 ;;
    --jobs) JOBS="$2"; shift 2 ;;
    --build) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    --asan) ASAN_BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    --regex) REGEX="$2"; shift 2 ;;
    --tsan) TSAN=1; shift ;;
    --tsan-only) TSAN=1; ROUNDS_ON=0; shift ;;
    -h|--help) usage ;;
    *) echo "stress_tests.sh: unknown argument $1" >&2; usage ;;
  esac
done

LOAD_PIDS=()

start_load() {
  [ "$LOAD" -gt 0 ] || return 0
  if command -v stress-ng >/dev/null 2>&1; then
    stress-ng --cpu "$LOAD" --quiet >/dev/null 2>&1 &
    LOAD_PIDS+=($!)
  else
    for _ in $(seq "$LOAD"); do
      sh -c 'while :; do :; done' &
      LOAD_PIDS+=($!)
    done
  fi
  echo "load: $LOAD CPU hogs (pids ${LOAD_PIDS[*]})"
}

stop_load() {
  local pid
  if [ -n "${CTEST_PID:-}" ] && kill -0 "$CTEST_PID" 2>/dev/null; then
    kill "$CTEST_PID" 2>/dev/null
    wait "$CTEST_PID" 2>/dev/null
  fi
  for pid in "${LOAD_PIDS[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    fi
  done
  LOAD_PIDS=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

pinned_prefix() {
  [ -n "$CORES" ] && echo taskset -c "$CORES"
}

pinned() {
  if [ -n "$CORES" ]; then
    taskset -c "$CORES" "$@"
  else
    "$@"
  fi
}

CTEST_PID=""
# One ctest round, in the background so that an interrupt ends it at once.
run_ctest() {
  local dir="$1" log="$2"; shift 2
  local args=(--output-on-failure -j "$JOBS" --timeout 300)
  [ -n "$REGEX" ] && args+=(-R "$REGEX")
  (cd "$dir" && MOULDMON_DRY_RUN=1 QT_QPA_PLATFORM=offscreen exec $(pinned_prefix) ctest "${args[@]}" "$@") >"$log" 2>&1 &
  CTEST_PID=$!
  local status=0
  wait "$CTEST_PID" || status=$?
  CTEST_PID=""
  return $status
}

# One suite's program of the ThreadSanitizer build, whole, in its folder.
run_tsan_suite() {
  local target="$1" program
  program="$(find "$TSAN_BUILD/tests" -name "$target" -type f -perm -u+x | head -1)"
  if [ -z "$program" ]; then
    echo "$target: not built"
    return
  fi
  if (cd "$(dirname "$program")" && pinned "$program" >"$TSAN_BUILD/$target.tsan.log" 2>&1); then
    echo "$target: passed"
  else
    echo "$target: FAILED"
  fi
}

LOGS="$BUILD/stress-logs"
mkdir -p "$LOGS"
STATUS=0
start_load

if [ "$ROUNDS_ON" -eq 1 ]; then
  [ -f "$BUILD/CTestTestfile.cmake" ] || { echo "no built tests in $BUILD" >&2; exit 2; }
  [ -z "$ASAN_BUILD" ] || [ -f "$ASAN_BUILD/CTestTestfile.cmake" ] || { echo "no built tests in $ASAN_BUILD" >&2; exit 2; }
  green=0
  runs=0
  # One configuration's round: its name, its folder, ctest's extra arguments.
  round_of() {
    local name="$1" dir="$2" log="$LOGS/round-$round-$1.log" start
    shift 2
    start=$(date +%s)
    runs=$((runs + 1))
    if run_ctest "$dir" "$log" "$@"; then
      green=$((green + 1))
      echo "round $round $name: green ($(grep -E 'tests passed' "$log" | tail -1); $(( $(date +%s) - start )) s)"
    else
      STATUS=1
      echo "round $round $name: FAILED ($(( $(date +%s) - start )) s), log $log"
      sed -n '/The following tests FAILED/,$p' "$log"
    fi
  }
  for round in $(seq "$ROUNDS"); do
    round_of release "$BUILD"
    if [ -n "$ASAN_BUILD" ]; then
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" LSAN_OPTIONS="suppressions=$ROOT/tests/support/lsan.supp" \
        round_of sanitizer "$ASAN_BUILD" -L sanitize
    fi
  done
  echo "rounds: $green of $runs green ($ROUNDS rounds; load $LOAD, cores ${CORES:-all}, ctest -j $JOBS)"
fi

if [ "$TSAN" -eq 1 ]; then
  echo "ThreadSanitizer pass in $TSAN_BUILD"
  mkdir -p "$TSAN_BUILD"
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DMOULDMON_TESTS=ON -DMOULDMON_TSAN=ON \
      $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache) \
      >"$LOGS/tsan-configure.log" 2>&1 || { cat "$LOGS/tsan-configure.log"; exit 1; }
  cmake --build "$TSAN_BUILD" -j "$JOBS" --target "${TSAN_TARGETS[@]}" >"$LOGS/tsan-build.log" 2>&1 \
    || { tail -40 "$LOGS/tsan-build.log"; exit 1; }
  log="$LOGS/tsan.log"
  : >"$log"
  # Each suite's program once, whole; the reports go to its output. The
  # suppressions cover races inside the uninstrumented Qt, OpenCV and glib.
  export TSAN_OPTIONS="suppressions=$ROOT/tests/support/tsan.supp halt_on_error=0 second_deadlock_stack=1"
  export MOULDMON_DRY_RUN=1 QT_QPA_PLATFORM=offscreen MOULDMON_SOURCE_DIR="$ROOT"
  export TSAN_BUILD CORES
  export -f pinned run_tsan_suite
  printf '%s\n' "${TSAN_TARGETS[@]}" | xargs -P "$JOBS" -I{} bash -c 'run_tsan_suite "$1"' _ {}
  for target in "${TSAN_TARGETS[@]}"; do
    cat "$TSAN_BUILD/$target.tsan.log" >>"$log" 2>/dev/null
  done
  # A report counts when one of its frames is in the project's sources.
  own=$(awk -v root="$ROOT/" '
        /WARNING: ThreadSanitizer/ { inreport = 1; hit = 0; next }
        inreport && index($0, root) && !index($0, root "build") { hit = 1 }
        inreport && /^SUMMARY: ThreadSanitizer/ { if (hit) { n++; print } inreport = 0 }
        END { }' "$log")
  total=$(grep -c '^WARNING: ThreadSanitizer' "$log" || true)
  failed=$(grep -c '^\[  FAILED  \].*ms)$' "$log" || true)
  echo "ThreadSanitizer: $total report(s), $(printf '%s' "$own" | grep -c . || true) with a frame of the project; $failed failed test(s)"
  if [ -n "$own" ]; then
    STATUS=1
    printf '%s\n' "$own" | sort | uniq -c | sort -rn | head -40
    echo "full reports in $log"
  fi
fi

exit $STATUS
