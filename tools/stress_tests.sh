#!/usr/bin/env bash
# stress_tests.sh: runs the Release test suite again and again on a busy
# machine, so that a test which depends on timing fails here and not in CI.
# Not part of the test command; run it before landing a change on main.
#
#   tools/stress_tests.sh [--rounds N] [--load N] [--cores LIST] [--jobs N]
#                         [--build DIR] [--asan DIR] [--regex R] [--tsan]
#                         [--tsan-only] [--tsan-timeout S]
#                         [--tsan-deliberate race|crash]
#                         [--io-repeat N] [--end-repeat N] [--normal-priority]
#                         [--timing N] [--seeds "S ..."]
#
#   --rounds N    rounds of ctest (default 3; 0: none)
#   --load N      CPU hogs kept busy meanwhile (default: the number of cores,
#                 or of those --cores names; 0: none). stress-ng --cpu N when
#                 installed, otherwise N busy shell loops; either way started
#                 here and ended by pid.
#   --cores LIST  pins the tests, and the CPU hogs, to these cores (taskset
#                 -c LIST, e.g. 0,1)
#   --normal-priority  the tests (and every monitor they start) without the
#                 privilege of a priority, as a monitor installed without
#                 CAP_SYS_NICE: limits for real-time priority and nice
#                 values at 0 (prlimit), CAP_SYS_NICE out of the bounding
#                 set (setpriv); the IO thread and the sentinel then run at
#                 normal priority, beside CPU hogs at the same nice value
#   --jobs N      ctest -j, and the programs the ThreadSanitizer pass runs
#                 at once (default 3)
#   --build DIR   the Release build folder with tests (default ./build); it
#                 must be built already
#   --asan DIR    each round also runs the sanitizer pass: the tests
#                 labelled "sanitize" of the AddressSanitizer build in DIR
#                 (built already, as by the test command's build-asan)
#   --regex R     only the tests whose names match (ctest -R); in the
#                 ThreadSanitizer pass, the programs whose names match
#   --tsan        after the rounds, a ThreadSanitizer pass: builds the
#                 threaded suites with clang in ./build-tsan and runs each
#                 program whole (under the same load), after a self-check
#                 that a deliberate race through a queued call is reported
#                 and a deliberate crash fails the pass
#   --tsan-only   the ThreadSanitizer pass without the rounds
#   --tsan-timeout S  time allowed to each program of the pass (default 3600)
#   --tsan-deliberate race|crash  the self-check's deliberate race or crash
#                 joins the pass as one more suite: the pass must fail
#   --io-repeat N after the rounds, the IO pass under the same load: the IO
#                 board link's cases (IOLinkTest, the board emulator, the
#                 link's output word) of test_mainwindow_io N times in a row
#                 in one run of the program (--gtest_repeat; 0: no IO pass,
#                 the default), then the monitor's ends and crashes
#                 (test_monitor_end) --end-repeat times (default 2), each
#                 way started once a time
#   --timing N    N rounds of the timing pass: exactly the cases that depend
#                 on timing (the clamp property test, the IO hold-ups, the
#                 sentinel's trips in the window, the IO thread beside
#                 threads of normal priority that cannot run, the sentinel
#                 itself, the real monitor's sentinel, crash, end and
#                 standard error cases, the crash signals), as the test
#                 command runs them: pinned to --cores (default 0,1) beside
#                 one busy loop a core at nice 19 (the side builds'
#                 priority), two programs a core at once (--jobs overrides);
#                 the clamp property test once for each seed of --seeds
#                 (default "20260314 20260316 20260317"). From the Release
#                 build, and those of its cases labelled "sanitize" from the
#                 sanitizer build when --asan names one. Without --rounds it
#                 runs alone. E.g. tools/stress_tests.sh --timing 3 (two
#                 cores), --timing 3 --cores 0-7 with a build beside it.
#
# Exits 1 when anything went wrong in a round or the pass: a test failed,
# crashed or timed out, or a sanitizer reported, in a test program or in a
# process it started (reports go to files, see below); each is printed. The
# suites that run the real monitor report its sentinel's lines to
# DIR/stress-logs/sentinel-report.txt (MOULDMON_SENTINEL_REPORT): any
# sentinel trip the monitor took there (its IO thread stood still past the
# sentinel's bound in ordinary running) fails the run too, and so does a
# sentinel the monitor took for one that stands still; the longest gap
# between the IO thread's beats and between a sentinel's beats the orderly
# ends logged are printed, with the bound and the limit in force.
# Every failure is a test to mend (or a fault of the program), not a retry:
# the logs of the failed rounds and the sanitizers' reports are kept in
# DIR/stress-logs, those of the ThreadSanitizer pass in build-tsan/tsan-logs.
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ROUNDS=3
LOAD=""
CORES=""
JOBS=3
BUILD="$ROOT/build"
REGEX=""
ASAN_BUILD=""
TSAN=0
ROUNDS_ON=1
TSAN_BUILD="$ROOT/build-tsan"
TSAN_TIMEOUT=3600
DELIBERATE=""
IO_REPEAT=0
END_REPEAT=2
NORMAL_PRIORITY=0
TIMING=0
SEEDS="20260314 20260316 20260317"
ROUNDS_GIVEN=0
JOBS_GIVEN=0
# The timing pass: the cases that wait for threads, processes and the board
# on the wall clock (ctest names, by suite).
TIMING_REGEX='^((States/|Ways/)?(ClampProperty|IOHoldUp|SentinelTrip|SentinelTripHeldUp|SentinelTripOnce)'
TIMING_REGEX+='|Sharings/IOPriority|MonitorSentinel|Ways/SentinelLost|SentinelStartFails|Programs/SentinelStandIn'
TIMING_REGEX+='|MonitorBlockedStderr|SentinelWatch|SentinelLogQueue|Ways/MonitorEnd|Signals/MonitorCrash'
TIMING_REGEX+='|Stored/MonitorRestart|Ways/CrashSignals)\.'
# Every test program with threads (its own, Qt's, OpenCV's or those of the
# camera SDKs' stand-ins), each run whole: the main window and its cycle, IO
# thread, picture writer and video share (and, on an X server, its screens);
# the settings screens and stores; the network nodes; the camera drivers;
# the inspection's views and engine; the records' links, servers and
# readers; face login; the start-up's inputs (a child monitor); the
# monitor's end on every way out (the real program, started and ended
# MOULDMON_END_ROUNDS times a way, default 2); the kit's dialogs. Those
# marked xvfb: run under xvfb-run (skipped without it).
TSAN_TARGETS=(test_mainwindow_cycle test_mainwindow_startup test_settings test_mainwindow_operator
              test_records_remote_link test_startup_inputs test_inspection_engine test_zuvocamera
              test_settings_network test_records_modbus_clients test_mainwindow_video test_face
              test_inspection_view test_cameracore_drivers test_static_gige test_records_video
              test_inspection_camera_size test_vision test_cameracore test_netcore_tcp
              test_zuvocamera_supervision test_records_temperature_window test_widgets_kit test_netcore_udp
              test_static test_netcore_hostile test_cameracore_thermal test_mainwindow_io test_records_modbus
              test_records_alarm_id test_records_peer_json test_inspection_thermal test_mainwindow_pictures
              test_face_login test_monitor_end
              xvfb:test_mainwindow_screen xvfb:test_demo_cycle xvfb:test_region_editor_screens)
SELF_CHECK=test_tsan_self_check

usage() { sed -n '2,66p' "$0"; exit 2; }

while [ $# -gt 0 ]; do
  case "$1" in
    --rounds) ROUNDS="$2"; ROUNDS_GIVEN=1; shift 2 ;;
    --load) LOAD="$2"; shift 2 ;;
    --cores) CORES="$2"; shift 2 ;;
    --jobs) JOBS="$2"; JOBS_GIVEN=1; shift 2 ;;
    --build) BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    --asan) ASAN_BUILD="$(cd "$2" && pwd)"; shift 2 ;;
    --regex) REGEX="$2"; shift 2 ;;
    --tsan) TSAN=1; shift ;;
    --tsan-only) TSAN=1; ROUNDS_ON=0; shift ;;
    --tsan-timeout) TSAN_TIMEOUT="$2"; shift 2 ;;
    --io-repeat) IO_REPEAT="$2"; shift 2 ;;
    --end-repeat) END_REPEAT="$2"; shift 2 ;;
    --normal-priority) NORMAL_PRIORITY=1; shift ;;
    --timing) TIMING="$2"; shift 2 ;;
    --seeds) SEEDS="$2"; shift 2 ;;
    --tsan-deliberate)
      case "$2" in race|crash) DELIBERATE="$2" ;; *) echo "stress_tests.sh: --tsan-deliberate race or crash" >&2; usage ;; esac
      shift 2 ;;
    -h|--help) usage ;;
    *) echo "stress_tests.sh: unknown argument $1" >&2; usage ;;
  esac
done

# The timing pass alone unless rounds were asked for too; on two cores
# unless others were named.
if [ "$TIMING" -gt 0 ]; then
  [ "$ROUNDS_GIVEN" -eq 1 ] || ROUNDS=0
  [ -n "$CORES" ] || CORES=0,1
fi
# One CPU hog for each core the tests may run on, by default.
[ -n "$LOAD" ] || LOAD="$(${CORES:+taskset -c "$CORES"} nproc)"
LOAD_NICE=0

LOAD_PIDS=()
SUITE_PIDS=()

start_load() {
  [ "$LOAD" -gt 0 ] || return 0
  if command -v stress-ng >/dev/null 2>&1; then
    ${CORES:+taskset -c "$CORES"} nice -n "$LOAD_NICE" stress-ng --cpu "$LOAD" --quiet >/dev/null 2>&1 &
    LOAD_PIDS+=($!)
  else
    for _ in $(seq "$LOAD"); do
      ${CORES:+taskset -c "$CORES"} nice -n "$LOAD_NICE" sh -c 'while :; do :; done' &
      LOAD_PIDS+=($!)
    done
  fi
  echo "load: $LOAD CPU hogs at nice $LOAD_NICE (pids ${LOAD_PIDS[*]})"
}

# Ends what this script started, each by its pid: the ctest of a round, the
# programs of the ThreadSanitizer pass (the timeout each runs under, which
# passes the signal on to its program, then the shell that waits for it)
# and the CPU hogs.
stop_load() {
  local pid child
  for pid in "${SUITE_PIDS[@]}"; do
    for child in $(ps -o pid= --ppid "$pid" 2>/dev/null); do
      kill "$child" 2>/dev/null
    done
  done
  for pid in ${CTEST_PID:-} "${SUITE_PIDS[@]}" "${LOAD_PIDS[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
    fi
  done
  CTEST_PID=""
  SUITE_PIDS=()
  LOAD_PIDS=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM

pinned_prefix() {
  [ "$NORMAL_PRIORITY" -eq 1 ] && echo prlimit --rtprio=0 --nice=0 setpriv --bounding-set -sys_nice --
  [ -n "$CORES" ] && echo taskset -c "$CORES"
}

# The sanitizer reports a run left in files (ASan's, UBSan's and TSan's
# log_path: one file a process, named PREFIX.PID), each with its first line
# that says what it is.
list_reports() {
  local prefix="$1" file
  for file in "$prefix".*; do
    [ -f "$file" ] || continue
    printf '    %s: %s\n' "$file" \
      "$(grep -m1 -E 'ERROR: |WARNING: ThreadSanitizer|runtime error:|SUMMARY: ' "$file" | sed -e 's/^==[0-9]*==//' -e 's/^ *//')"
  done
}

CTEST_PID=""
# One ctest round, in the background so that an interrupt ends it at once.
# ctest fails on a failed, crashed or timed-out test. Without a regex it also
# fails when it finds no test at all; with one, a build folder may rightly
# have none that match (the sanitizer build has fewer tests).
run_ctest() {
  local dir="$1" log="$2"; shift 2
  local args=(--output-on-failure -j "$JOBS" --timeout 300)
  if [ -n "$REGEX" ]; then
    args+=(-R "$REGEX")
  else
    args+=(--no-tests=error)
  fi
  (cd "$dir" && MOULDMON_DRY_RUN=1 QT_QPA_PLATFORM=offscreen exec $(pinned_prefix) ctest "${args[@]}" "$@") >"$log" 2>&1 &
  CTEST_PID=$!
  local status=0
  wait "$CTEST_PID" || status=$?
  CTEST_PID=""
  return $status
}

# Judges one program's run of the ThreadSanitizer pass: its exit status,
# its output and the reports its processes left (files PREFIX.PID). Prints
# one verdict line (and a line for each failed test and kind of report);
# returns 1 unless the run passed: every test passed, the program ended by
# itself with status 0 after gtest's summary, and no report was written.
judge_tsan_run() {
  local name="$1" status="$2" log="$3" prefix="$4" seconds="$5"
  local files=() file problems=() reports=0 crash=""
  for file in "$prefix".*; do
    [ -f "$file" ] && files+=("$file")
  done
  if [ ${#files[@]} -gt 0 ]; then
    reports=$(cat "${files[@]}" | grep -c 'WARNING: ThreadSanitizer:')
    crash=$(cat "${files[@]}" | grep -m1 -E 'ERROR: [A-Za-z]*Sanitizer|Sanitizer: CHECK failed|FATAL: ThreadSanitizer' \
            | sed -e 's/^==[0-9]*==//')
  fi
  local failed
  failed=$(grep -E '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$log" | sed -e 's/^\[  FAILED  \] //' -e 's/ ([0-9]* ms)$//')
  if [ "$status" -eq 124 ]; then
    problems+=("TIMED OUT after $TSAN_TIMEOUT s")
  elif [ "$status" -eq 137 ]; then
    problems+=("TIMED OUT or killed (SIGKILL)")
  elif [ -n "$crash" ]; then
    problems+=("CRASHED ($crash)")
  elif [ "$status" -gt 128 ]; then
    problems+=("CRASHED (signal $((status - 128)))")
  elif ! grep -qE '^\[==========\] [0-9]+ tests? from .* ran\.' "$log"; then
    problems+=("CRASHED (ended with status $status before gtest's summary)")
  fi
  [ -n "$failed" ] && problems+=("$(printf '%s\n' "$failed" | grep -c .) failed test(s)")
  [ "$reports" -gt 0 ] && problems+=("$reports ThreadSanitizer report(s)")
  if [ ${#problems[@]} -eq 0 ] && [ "$status" -ne 0 ]; then
    problems+=("exited with status $status")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "$name: passed ($seconds s)"
    return 0
  fi
  local joined
  joined=$(printf '%s; ' "${problems[@]}")
  echo "$name: FAILED ($seconds s): ${joined}log $log"
  [ -n "$failed" ] && printf '%s\n' "$failed" | sed 's/^/    failed test: /'
  if [ "$reports" -gt 0 ]; then
    cat "${files[@]}" | grep -E '^SUMMARY: ThreadSanitizer' | sed 's/^SUMMARY: ThreadSanitizer: //' \
      | sort | uniq -c | sort -rn | sed 's/^ *\([0-9]*\) /    report (x\1): /'
    printf '    reports in %s.*\n' "$prefix"
  fi
  return 1
}

TSAN_LOGS="$TSAN_BUILD/tsan-logs"
# One program of the ThreadSanitizer build, whole, in its folder, within
# the time allowed; writes its verdict to NAME.verdict. A self-check run
# names the fault the program is to commit (MOULDMON_TSAN_SELF_CHECK).
run_tsan_suite() {
  local name="$1" target="$2" fault="${3:-}" program display=()
  local log="$TSAN_LOGS/$name.log" prefix="$TSAN_LOGS/$name.report" verdict="$TSAN_LOGS/$name.verdict"
  rm -f "$prefix".* "$verdict"
  local platform="$QT_QPA_PLATFORM"
  if [ "${target#xvfb:}" != "$target" ]; then
    target="${target#xvfb:}"
    if ! command -v xvfb-run >/dev/null 2>&1; then
      echo "$name: skipped (no xvfb-run)" >"$verdict"
      return 0
    fi
    display=(xvfb-run -a -s "-screen 0 1920x1080x24")
    platform=xcb
  fi
  program="$TSAN_BUILD/tests/$(cd "$TSAN_BUILD/tests" && find . -name "$target" -type f -perm -u+x | head -1)"
  if [ ! -f "$program" ]; then
    echo "$name: FAILED: $target not built" >"$verdict"
    return 1
  fi
  local status=0 start
  start=$(date +%s)
  (cd "$(dirname "$program")" && MOULDMON_TSAN_SELF_CHECK="$fault" QT_QPA_PLATFORM="$platform" \
     TSAN_OPTIONS="$TSAN_OPTIONS log_path=$prefix" \
     exec timeout -k 30 "$TSAN_TIMEOUT" "${display[@]}" $(pinned_prefix) "$program") >"$log" 2>&1 || status=$?
  judge_tsan_run "$name" "$status" "$log" "$prefix" "$(( $(date +%s) - start ))" >"$verdict"
}

# Starts a run in the background once fewer than --jobs runs are going.
start_tsan_suite() {
  local alive pid
  while [ ${#SUITE_PIDS[@]} -ge "$JOBS" ]; do
    wait -n "${SUITE_PIDS[@]}" 2>/dev/null
    alive=()
    for pid in "${SUITE_PIDS[@]}"; do
      kill -0 "$pid" 2>/dev/null && alive+=("$pid")
    done
    SUITE_PIDS=("${alive[@]}")
  done
  run_tsan_suite "$@" &
  SUITE_PIDS+=($!)
}

# One program of the IO pass, whole, from the build folder: its cases
# matching FILTER, REPEAT times in a row in one run, with the environment
# in ENV (NAME=VALUE ...). Fails when any run of any case failed.
run_io_program() {
  local name="$1" filter="$2" repeat="$3"; shift 3
  local program log status=0 start failed
  program="$(find "$BUILD/tests" -name "$name" -type f -perm -u+x 2>/dev/null | head -1)"
  if [ -z "$program" ]; then
    STATUS=1
    echo "IO pass: $name is not built in $BUILD"
    return 1
  fi
  log="$LOGS/io-$name.log"
  start=$(date +%s)
  (cd "$(dirname "$program")" && exec env MOULDMON_DRY_RUN=1 QT_QPA_PLATFORM=offscreen MOULDMON_SOURCE_DIR="$ROOT" "$@" \
     $(pinned_prefix) "$program" --gtest_filter="$filter" --gtest_repeat="$repeat") >"$log" 2>&1 &
  CTEST_PID=$!
  wait "$CTEST_PID" || status=$?
  CTEST_PID=""
  failed=$(grep -cE '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$log")
  if [ "$status" -eq 0 ] && [ "$failed" -eq 0 ]; then
    echo "IO pass $name: $repeat runs in a row green ($(( $(date +%s) - start )) s)"
  else
    STATUS=1
    echo "IO pass $name: FAILED ($failed failed case runs, status $status; $(( $(date +%s) - start )) s), log $log"
    grep -E '^\[  FAILED  \] .* \([0-9]+ ms\)$' "$log" | sed 's/ ([0-9]* ms)$//' | sort | uniq -c | sed 's/^/   /'
  fi
}

LOGS="$BUILD/stress-logs"
mkdir -p "$LOGS"
STATUS=0
SENTINEL_REPORT="$LOGS/sentinel-report.txt"
rm -f "$SENTINEL_REPORT"
export MOULDMON_SENTINEL_REPORT="$SENTINEL_REPORT"

# The sentinel's lines the real monitor's suites reported: a trip, or a
# sentinel taken for one that stands still, fails the run; the longest gaps
# between the IO thread's beats and between a sentinel's beats are printed
# with the bound and the stand-still limit in force.
check_sentinel_report() {
  [ -f "$SENTINEL_REPORT" ] || { echo "sentinel: no real monitor's orderly end in these suites"; return 0; }
  local trips still longest sentinel ends
  trips=$(grep -c 'sentinel trip' "$SENTINEL_REPORT")
  still=$(grep -c 'stood still' "$SENTINEL_REPORT")
  ends=$(grep -c "longest gap between the IO thread's beats" "$SENTINEL_REPORT")
  longest=$(grep -oE "longest gap between the IO thread's beats [0-9]+ ms \(bound [0-9]+ ms\)" "$SENTINEL_REPORT" \
            | sort -t' ' -k8,8n | tail -1)
  sentinel=$(grep -oE "between a sentinel's beats [0-9]+ ms \(stand-still limit [0-9]+ ms\)" "$SENTINEL_REPORT" \
             | sort -t' ' -k5,5n | tail -1)
  echo "sentinel: ${longest:-no gap reported}, ${sentinel:-no gap of a sentinel reported} (the longest of $ends" \
       "orderly ends), $trips trip line(s), $still stand-still line(s)"
  if [ "$trips" -gt 0 ] || [ "$still" -gt 0 ]; then
    STATUS=1
    echo "sentinel: FAILED: a trip or a stand-still in ordinary running:"
    grep -E 'sentinel trip|stood still' "$SENTINEL_REPORT" | sed 's/^/    /'
  fi
}
# The timing pass starts its own load.
if [ "$ROUNDS" -gt 0 ] || [ "$IO_REPEAT" -gt 0 ] || [ "$TSAN" -eq 1 ]; then
  start_load
fi
[ "$ROUNDS" -gt 0 ] || ROUNDS_ON=0

if [ "$ROUNDS_ON" -eq 1 ]; then
  [ -f "$BUILD/CTestTestfile.cmake" ] || { echo "no built tests in $BUILD" >&2; exit 2; }
  [ -z "$ASAN_BUILD" ] || [ -f "$ASAN_BUILD/CTestTestfile.cmake" ] || { echo "no built tests in $ASAN_BUILD" >&2; exit 2; }
  green=0
  runs=0
  # One configuration's round: its name, its folder, ctest's extra
  # arguments. The sanitizers write their reports to files of the round
  # (those of children whose status a test does not judge too).
  round_of() {
    local name="$1" dir="$2" log="$LOGS/round-$round-$1.log" start status=0 reports
    shift 2
    reports="$LOGS/round-$round-$name.report"
    rm -f "$reports".*
    start=$(date +%s)
    runs=$((runs + 1))
    if [ "$name" = sanitizer ]; then
      # LeakSanitizer's list of the suppressions it matched would be a file
      # of its own in every program that ends: not a report.
      ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:log_path=$reports" \
        UBSAN_OPTIONS="print_stacktrace=1:log_path=$reports" \
        LSAN_OPTIONS="suppressions=$ROOT/tests/support/lsan.supp:print_suppressions=0" \
        run_ctest "$dir" "$log" "$@" || status=$?
    else
      run_ctest "$dir" "$log" "$@" || status=$?
    fi
    local found
    found=$(list_reports "$reports")
    if [ "$status" -eq 0 ] && [ -z "$found" ]; then
      green=$((green + 1))
      echo "round $round $name: green ($(grep -E 'tests passed' "$log" | tail -1); $(( $(date +%s) - start )) s)"
    else
      STATUS=1
      echo "round $round $name: FAILED ($(( $(date +%s) - start )) s), log $log"
      sed -n '/The following tests FAILED/,$p' "$log"
      grep -E '^No tests were found' "$log"
      [ "$status" -ne 0 ] && ! grep -q 'The following tests FAILED' "$log" && echo "    ctest exited with status $status"
      [ -n "$found" ] && { echo "  sanitizer reports:"; printf '%s\n' "$found"; }
    fi
  }
  for round in $(seq "$ROUNDS"); do
    round_of release "$BUILD"
    if [ -n "$ASAN_BUILD" ]; then
      round_of sanitizer "$ASAN_BUILD" -L sanitize
    fi
  done
  echo "rounds: $green of $runs green ($ROUNDS rounds; load $LOAD, cores ${CORES:-all}, ctest -j $JOBS)"
fi

if [ "$IO_REPEAT" -gt 0 ]; then
  echo "IO pass (load $LOAD, cores ${CORES:-all})"
  run_io_program test_mainwindow_io 'IOLinkTest.*:BoardEmulatorTest.*:ControlPortOutputs.*' "$IO_REPEAT"
  run_io_program test_monitor_end '*' "$END_REPEAT" MOULDMON_END_ROUNDS=1
fi

if [ "$TSAN" -eq 1 ]; then
  echo "ThreadSanitizer pass in $TSAN_BUILD"
  mkdir -p "$TSAN_BUILD" "$TSAN_LOGS"
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$TSAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DMOULDMON_TESTS=ON -DMOULDMON_TSAN=ON \
      $(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache) \
      >"$LOGS/tsan-configure.log" 2>&1 || { cat "$LOGS/tsan-configure.log"; exit 1; }
  cmake --build "$TSAN_BUILD" -j "$JOBS" --target "${TSAN_TARGETS[@]#xvfb:}" "$SELF_CHECK" >"$LOGS/tsan-build.log" 2>&1 \
    || { tail -40 "$LOGS/tsan-build.log"; exit 1; }
  # Every report fails the pass. The suppressions name only code of Qt,
  # glib, OpenCV and the C library at the top of a report; Qt's locks and
  # hand-overs between threads are told to ThreadSanitizer by the test
  # programs' hooks (tests/support/TsanQt*.cpp).
  export TSAN_OPTIONS="suppressions=$ROOT/tests/support/tsan.supp halt_on_error=0 second_deadlock_stack=1"
  export MOULDMON_DRY_RUN=1 QT_QPA_PLATFORM=offscreen MOULDMON_SOURCE_DIR="$ROOT"

  # The self-check: the pass must see a race through a queued call (with
  # the hooks and the suppressions in force) and a crash.
  for fault in race crash; do
    run_tsan_suite "self-check-$fault" "$SELF_CHECK" "$fault"
    verdict=$(cat "$TSAN_LOGS/self-check-$fault.verdict")
    case "$fault" in
      race) expected='ThreadSanitizer report'
            caught=$(cat "$TSAN_LOGS/self-check-$fault.report".* 2>/dev/null | grep -c 'TsanSelfCheckTest.cpp') ;;
      crash) expected='CRASHED' ; caught=1 ;;
    esac
    if printf '%s' "$verdict" | head -1 | grep -q "FAILED.*$expected" && [ "$caught" -gt 0 ]; then
      echo "self-check: the deliberate $fault is caught ($(head -1 <<<"$verdict" | sed 's/^[^:]*: //'))"
    else
      STATUS=1
      echo "self-check FAILED: the pass does not catch a deliberate $fault:"
      printf '%s\n' "$verdict" | sed 's/^/    /'
    fi
  done

  runs=()
  for name in "${TSAN_TARGETS[@]}"; do
    [ -z "$REGEX" ] || [[ "${name#xvfb:}" =~ $REGEX ]] && runs+=("$name")
  done
  [ -n "$DELIBERATE" ] && runs+=("deliberate-$DELIBERATE")
  for name in "${runs[@]}"; do
    case "$name" in
      deliberate-*) start_tsan_suite "$name" "$SELF_CHECK" "$DELIBERATE" ;;
      *) start_tsan_suite "${name#xvfb:}" "$name" ;;
    esac
  done
  wait "${SUITE_PIDS[@]}" 2>/dev/null
  SUITE_PIDS=()
  passed=0
  for name in "${runs[@]#xvfb:}"; do
    if [ -f "$TSAN_LOGS/$name.verdict" ]; then
      cat "$TSAN_LOGS/$name.verdict"
    else
      echo "$name: FAILED: no verdict"
    fi
    if grep -qE "^$name: (passed|skipped)" "$TSAN_LOGS/$name.verdict" 2>/dev/null; then
      passed=$((passed + 1))
    else
      STATUS=1
    fi
  done
  echo "ThreadSanitizer: $passed of ${#runs[@]} programs passed (logs and reports in $TSAN_LOGS)"
fi

if [ "$TIMING" -gt 0 ]; then
  [ -f "$BUILD/CTestTestfile.cmake" ] || { echo "no built tests in $BUILD" >&2; exit 2; }
  # The test command's own load: two programs a core, the side builds' busy
  # loops at the lowest priority.
  stop_load
  LOAD="$(taskset -c "$CORES" nproc)"
  LOAD_NICE=19
  [ "$JOBS_GIVEN" -eq 1 ] || JOBS=$((LOAD * 2))
  start_load
  REGEX="$TIMING_REGEX"
  timing_green=0
  timing_runs=0
  # One ctest run of the pass; its name, its folder and ctest's extra arguments.
  timing_run() {
    local name="$1" dir="$2" log="$LOGS/timing-$round-$1.log" start status=0
    shift 2
    start=$(date +%s)
    timing_runs=$((timing_runs + 1))
    run_ctest "$dir" "$log" "$@" || status=$?
    if [ "$status" -eq 0 ]; then
      timing_green=$((timing_green + 1))
      echo "timing round $round $name: green ($(grep -E 'tests passed' "$log" | tail -1); $(( $(date +%s) - start )) s)"
    else
      STATUS=1
      echo "timing round $round $name: FAILED ($(( $(date +%s) - start )) s), log $log"
      sed -n '/The following tests FAILED/,$p' "$log"
    fi
  }
  echo "timing pass: $TIMING rounds on cores $CORES, ctest -j $JOBS, seeds $SEEDS"
  for round in $(seq "$TIMING"); do
    first=""
    for seed in $SEEDS; do
      if [ -z "$first" ]; then
        first="$seed"
        MOULDMON_CLAMP_SEED="$seed" timing_run "release-seed-$seed" "$BUILD"
        [ -z "$ASAN_BUILD" ] || ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" \
          LSAN_OPTIONS="suppressions=$ROOT/tests/support/lsan.supp:print_suppressions=0" \
          timing_run sanitizer "$ASAN_BUILD" -L sanitize
      else
        REGEX='^ClampProperty\.' MOULDMON_CLAMP_SEED="$seed" timing_run "clamp-seed-$seed" "$BUILD"
      fi
    done
  done
  echo "timing pass: $timing_green of $timing_runs runs green ($TIMING rounds; cores $CORES, load $LOAD at nice 19, ctest -j $JOBS)"
  stop_load
fi

check_sentinel_report
exit $STATUS
