#!/usr/bin/env bash
# Fuzzes one target for longer than the test run does, on many cores, and
# keeps what it learned:
#   scripts/fuzz.sh TARGET MINUTES
# e.g. scripts/fuzz.sh round_trip_fuzzer 30
#
# Builds the target in the asan configuration (out/asan) if needed, then runs
# it in libFuzzer's fork mode with KELVANE_FUZZ_WORKERS processes (default:
# all cores) for MINUTES minutes, starting from fuzz/corpus/TARGET/ plus a
# scratch corpus in out/fuzz/TARGET/corpus/ that survives between runs and
# collects every new input. Afterwards a minimising merge adds to
# fuzz/corpus/TARGET/ only the scratch inputs that reach code the committed
# corpus does not. Crashing inputs land in out/fuzz/TARGET/ and make
# the script fail.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KELVANE_ROOT"

if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]] || [ "$2" -eq 0 ]; then
  echo "usage: scripts/fuzz.sh TARGET MINUTES" >&2
  exit 2
fi
target=$1
minutes=$2
workers=${KELVANE_FUZZ_WORKERS:-$(nproc)}
if [ ! -f "fuzz/$target.cc" ]; then
  echo "fuzz.sh: no fuzz target fuzz/$target.cc" >&2
  exit 2
fi

ensure_packages "${KELVANE_LINUX_PACKAGES[@]}" "${KELVANE_CLANG_PACKAGES[@]}"

# The same build as the asan configuration of scripts/test.sh.
build="$KELVANE_ROOT/out/asan"
if [ ! -f "$build/build.ninja" ]; then
  log "configuring $build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++ -DKELVANE_WERROR=ON -DKELVANE_BUILD_FUZZERS=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
fi
cmake --build "$build" -j "$KELVANE_JOBS" --target "$target"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work="$KELVANE_ROOT/out/fuzz/$target"
corpus="$KELVANE_ROOT/fuzz/corpus/$target"
mkdir -p "$work/corpus" "$corpus"

log "$target: $minutes minutes on $workers workers"
set +e
"$build/$target" -fork="$workers" -max_total_time=$((minutes * 60)) \
  -print_final_stats=1 -artifact_prefix="$work/" \
  "$work/corpus" "$corpus" 2>&1 | tee "$work/last-run.log"
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  log "$target failed (status $status); see $work/last-run.log and $work/crash-*"
  exit 1
fi

log "$target: merging new coverage into $corpus"
before=$(find "$corpus" -type f | wc -l)
# Counting edges only, not how often each was hit, keeps the merge from
# adding hundreds of inputs that differ in loop counts alone.
"$build/$target" -merge=1 -use_counters=0 "$corpus" "$work/corpus" \
  >"$work/merge.log" 2>&1
after=$(find "$corpus" -type f | wc -l)
log "$target: corpus $before -> $after files"
