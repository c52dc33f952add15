#!/usr/bin/env bash
# make fuzz: builds the fuzz targets of fuzz/ with clang, AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage in their own build
# folder, runs each for FUZZ_SECONDS seconds (or FUZZ_RUNS executions,
# whichever ends first) on FUZZ_JOBS targets at a time, and prints one line
# per target: executions, the corpus it grew, and its findings. A finding
# (crash, leak, time-out, memory limit) is kept as a file under
# <build>/findings/<target>/ (with those of earlier runs) and makes the
# script fail; replay one with
#   <build>/fuzz/fuzz_<target> <file>
#
#   scripts/fuzz.sh BUILD_DIR SECONDS [RUNS] [JOBS] [TARGETS...]
set -euo pipefail

build=${1:-build-fuzz}
seconds=${2:-60}
runs=${3:-0}
jobs=${4:-4}
shift $(( $# < 4 ? $# : 4 ))
root=$(cd "$(dirname "$0")/.." && pwd)
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize=fuzzer-no-link -fno-omit-frame-pointer"
# clang 14 cannot emit its function-type check for coroutine frames; the one
# pointer-overflow check that the suppressions name (scripts/ubsan.supp, as
# for make check-asan) must be recoverable to be suppressed, and is fatal
# everywhere else.
flags="$flags -fno-sanitize=function -fsanitize-recover=pointer-overflow"

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DTARN_BUILD_TESTS=OFF -DTARN_BUILD_BENCH=OFF -DTARN_BUILD_FUZZ=ON \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" >/dev/null
cmake --build "$build" --target fuzz_all -j "${FUZZ_BUILD_JOBS:-8}" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in "$root"/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

scratch_root=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_root=/dev/shm
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/scripts/ubsan.supp
run_one() {
  local name=$1 corpus="$build/corpus/$1" findings="$build/findings/$1" log="$build/logs/$1.log"
  # Findings of earlier runs stay; this run's are those newer than its stamp.
  mkdir -p "$corpus" "$findings" "$build/logs"
  touch "$build/logs/$name.start"
  local limit=(-max_total_time="$seconds")
  [ "$runs" -gt 0 ] && limit+=(-runs="$runs")
  # The device folder and the scratch files of a run live in a folder of its
  # own, in memory where the machine offers it (a disk flushes every file
  # rewritten in place, which slows the file readers tenfold), removed after.
  local scratch
  scratch=$(mktemp -d "$scratch_root/tarn-fuzz-$name-XXXXXX")
  # The seeds are read, never written: new inputs go to the build's corpus.
  TMPDIR=$scratch "$build/fuzz/fuzz_$name" "${limit[@]}" -timeout=25 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$corpus" "$root/fuzz/corpus/$name" >"$log" 2>&1 || true
  rm -rf "$scratch"
}

pids=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
done
wait "${pids[@]}" 2>/dev/null || true

status=0
printf '%-18s %14s %10s %9s\n' target executions corpus findings
for name in "${targets[@]}"; do
  log="$build/logs/$name.log"
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || echo "?")
  units=$(ls "$build/corpus/$name" | wc -l)
  found=$(find "$build/findings/$name" -type f -newer "$build/logs/$name.start" | wc -l)
  printf '%-18s %14s %10s %9s\n' "$name" "${execs:-?}" "$units" "$found"
  if [ "$found" -gt 0 ] || ! grep -q 'stat::number_of_executed_units' "$log"; then status=1; fi
done
[ $status -eq 0 ] || echo "fuzz: findings or failed runs; see $build/findings/ and $build/logs/" >&2
exit $status
