#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UBSan (the
# libraries they read through included) in a build folder of their own
# (build-fuzz, or $MOULDMON_FUZZ_BUILD_DIR) and runs each on its seed corpus
# for a time bound: $MOULDMON_FUZZ_TOTAL_SECONDS (default 120) is shared out
# over the targets, $MOULDMON_JOBS of them running at once, so each gets
# total x jobs / targets seconds (at least 10); $MOULDMON_FUZZ_SECONDS sets
# one time for every target instead, and $MOULDMON_FUZZ_RUNS (unset by
# default) also stops each after that many inputs. $MOULDMON_FUZZ_FILTER (an
# extended regular expression, unset by default) builds and runs only the
# targets whose names it matches. A target's inputs are at most as long as
# its build lists (8 kB unless it names more, see fuzz/CMakeLists.txt).
# Fails when a target finds a crash, a leak or undefined behaviour; the input
# is kept in fuzz/artifacts/<target>/ of the build folder. With --build-only
# it builds the targets and ends.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${MOULDMON_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
TOTAL="${MOULDMON_FUZZ_TOTAL_SECONDS:-120}"
JOBS="${MOULDMON_JOBS:-$(nproc)}"
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"

echo "==> configuring $BUILD (clang, libFuzzer, AddressSanitizer, UBSan)"
mkdir -p "$BUILD"
CC=clang CXX=clang++ CFLAGS="$FLAGS" CXXFLAGS="$FLAGS" \
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DMOULDMON_FUZZ=ON -DMOULDMON_TESTS=OFF -DMOULDMON_BENCH=OFF >"$BUILD.configure.log" 2>&1 \
  || { cat "$BUILD.configure.log"; echo "run_fuzzers: configure failed" >&2; exit 1; }

mapfile -t LINES < <(grep -v '^$' "$BUILD/fuzz/fuzz_targets.txt" \
                      | { if [ -n "${MOULDMON_FUZZ_FILTER:-}" ]; then grep -E "^[^ ,]*(${MOULDMON_FUZZ_FILTER})" || true; else cat; fi; })
if [ ${#LINES[@]} -eq 0 ]; then
  echo "run_fuzzers: no fuzz targets${MOULDMON_FUZZ_FILTER:+ match $MOULDMON_FUZZ_FILTER}" >&2
  exit 1
fi

BUILD_TARGETS=()
for line in "${LINES[@]}"; do
  read -r targets _ <<<"$line"
  IFS=, read -r -a names <<<"$targets"
  BUILD_TARGETS+=("${names[@]}")
done
echo "==> building ${BUILD_TARGETS[*]}"
cmake --build "$BUILD" -j "$JOBS" --target "${BUILD_TARGETS[@]}" \
  || { echo "run_fuzzers: build failed" >&2; exit 1; }
[ "${1:-}" = "--build-only" ] && exit 0

COUNT=${#LINES[@]}
SECONDS_EACH="${MOULDMON_FUZZ_SECONDS:-$(( TOTAL * JOBS / COUNT ))}"
[ "$SECONDS_EACH" -ge 10 ] || SECONDS_EACH=10
RUNS_ARG=()
[ -n "${MOULDMON_FUZZ_RUNS:-}" ] && RUNS_ARG=(-runs="$MOULDMON_FUZZ_RUNS")

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Starts target $1 with inputs of at most $2 bytes and checked-in seeds $3
# in the background; its output
# goes to fuzz/logs/<target>.log.
PIDS=()
NAMES=()
start_target() {
  local t="$1" maxlen="$2" seeds="${3:-}"
  local corpus="$BUILD/fuzz/corpus/$t" artifacts="$BUILD/fuzz/artifacts/$t/" log="$BUILD/fuzz/logs/$t.log"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts" "$BUILD/fuzz/logs"
  [ -x "$BUILD/fuzz/${t}_seeds" ] && "$BUILD/fuzz/${t}_seeds" "$corpus"
  [ -n "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "==> fuzzing $t for $SECONDS_EACH s${MOULDMON_FUZZ_RUNS:+ (at most $MOULDMON_FUZZ_RUNS inputs)}"
  "$BUILD/fuzz/$t" ${RUNS_ARG[@]+"${RUNS_ARG[@]}"} -max_total_time="$SECONDS_EACH" -max_len="$maxlen" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" >"$log" 2>&1 &
  PIDS+=($!)
  NAMES+=("$t")
}

# Waits for the oldest running target; its summary, or its whole log when it
# failed.
FAILED=0
finish_oldest() {
  local pid="${PIDS[0]}" t="${NAMES[0]}" log="$BUILD/fuzz/logs/${NAMES[0]}.log"
  PIDS=("${PIDS[@]:1}")
  NAMES=("${NAMES[@]:1}")
  if wait "$pid"; then
    echo "    $t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') inputs, no finding"
  else
    cat "$log" >&2
    echo "run_fuzzers: $t failed; the input is in $BUILD/fuzz/artifacts/$t/" >&2
    FAILED=1
  fi
}

for line in "${LINES[@]}"; do
  read -r targets maxlen seeds <<<"$line"
  [ ${#PIDS[@]} -lt "$JOBS" ] || finish_oldest
  start_target "${targets%%,*}" "$maxlen" "${seeds:-}"
done
while [ ${#PIDS[@]} -gt 0 ]; do
  finish_oldest
done
[ "$FAILED" -eq 0 ] || exit 1
echo "==> fuzzing clean"
