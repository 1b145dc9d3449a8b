#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and UBSan (the
# libraries they read through included) in a build folder of their own
# (build-fuzz, or $MOULDMON_FUZZ_BUILD_DIR) and runs each on its seed corpus
# for at most $MOULDMON_FUZZ_RUNS inputs (default 20000) and at most
# $MOULDMON_FUZZ_SECONDS seconds (default 30). Fails when a target finds a
# crash or undefined behaviour.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${MOULDMON_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
RUNS="${MOULDMON_FUZZ_RUNS:-20000}"
SECONDS_EACH="${MOULDMON_FUZZ_SECONDS:-30}"
JOBS="${MOULDMON_JOBS:-$(nproc)}"
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"

echo "==> configuring $BUILD (clang, libFuzzer, AddressSanitizer, UBSan)"
mkdir -p "$BUILD"
CC=clang CXX=clang++ CFLAGS="$FLAGS" CXXFLAGS="$FLAGS" \
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DMOULDMON_FUZZ=ON -DMOULDMON_TESTS=OFF -DMOULDMON_BENCH=OFF >"$BUILD.configure.log" 2>&1 \
  || { cat "$BUILD.configure.log"; echo "run_fuzzers: configure failed" >&2; exit 1; }

mapfile -t LINES < <(grep -v '^$' "$BUILD/fuzz/fuzz_targets.txt")
if [ ${#LINES[@]} -eq 0 ]; then
  echo "run_fuzzers: no fuzz targets" >&2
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

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for line in "${LINES[@]}"; do
  read -r targets seeds <<<"$line"
  t="${targets%%,*}"
  corpus="$BUILD/fuzz/corpus/$t"
  artifacts="$BUILD/fuzz/artifacts/$t/"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  [ -x "$BUILD/fuzz/${t}_seeds" ] && "$BUILD/fuzz/${t}_seeds" "$corpus"
  [ -n "${seeds:-}" ] && cp -r "$seeds"/. "$corpus"/
  echo "==> fuzzing $t for at most $RUNS inputs and $SECONDS_EACH s"
  "$BUILD/fuzz/$t" -runs="$RUNS" -max_total_time="$SECONDS_EACH" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$artifacts" "$corpus" \
    || { echo "run_fuzzers: $t failed; the input is in $artifacts" >&2; exit 1; }
done
echo "==> fuzzing clean"
