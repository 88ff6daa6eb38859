#!/usr/bin/env bash
# Fuzzes one target for longer than the test run does, on many cores, and
# keeps what it learned:
#   scripts/fuzz.sh TARGET MINUTES
# e.g. scripts/fuzz.sh round_trip_fuzzer 30
#
# Builds the target with the asan configuration's sanitizers, but optimised
# (out/fuzz-build), so that a long run gets through more inputs; then runs
# it in libFuzzer's fork mode with KELVANE_FUZZ_WORKERS processes (default:
# all cores) for MINUTES minutes, starting from fuzz/corpus/TARGET/ plus a
# scratch corpus in out/fuzz/TARGET/corpus/ that survives between runs and
# collects every new input. Afterwards a minimising merge adds to
# fuzz/corpus/TARGET/ the few scratch inputs that reach the most code the
# committed corpus does not. Crashing inputs land in out/fuzz/TARGET/ and make
# the script fail.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KELVANE_ROOT"

usage="usage: scripts/fuzz.sh TARGET MINUTES   (TARGET: a fuzz/*_fuzzer.cc name)"
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  echo "$usage"
  exit 0
fi
if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]] || [ "$2" -eq 0 ]; then
  echo "$usage" >&2
  exit 2
fi
target=$1
minutes=$2
workers=${KELVANE_FUZZ_WORKERS:-$(nproc)}
if [ ! -f "fuzz/$target.cc" ]; then
  echo "fuzz.sh: no fuzz target fuzz/$target.cc" >&2
  exit 2
fi

ensure_packages "${KELVANE_BUILD_PACKAGES[@]}" "${KELVANE_CLANG_PACKAGES[@]}"

# The sanitizers of the asan configuration of scripts/test.sh, optimised.
build="$KELVANE_ROOT/out/fuzz-build"
if [ ! -f "$build/build.ninja" ]; then
  log "configuring $build"
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ -DKELVANE_WERROR=ON -DKELVANE_BUILD_FUZZERS=ON \
    -DKELVANE_BUILD_TESTS=OFF \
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
# libFuzzer's merge records the edges each input reaches; of the scratch
# inputs, those that reach the most edges the committed corpus misses are
# copied into it, at most 30 per run, so that the corpus stays small.
control="$work/merge-control"
rm -rf "$work/merged" "$control"
mkdir "$work/merged"
"$build/$target" -merge=1 -merge_control_file="$control" "$work/merged" \
  "$corpus" "$work/corpus" >"$work/merge.log" 2>&1
rm -rf "$work/merged"
before=$(find "$corpus" -type f | wc -l)
python3 - "$control" "$corpus" 30 <<'EOF_PYTHON'
import hashlib, os, shutil, sys

control, corpus, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
lines = open(control).read().split("\n")
count = int(lines[0])
paths = lines[2:2 + count]
edges, sizes = {}, {}
for line in lines[2 + count:]:
    fields = line.split()
    if fields and fields[0] == "STARTED":
        sizes[int(fields[1])] = int(fields[2])
    elif fields and fields[0] == "COV":
        edges[int(fields[1])] = set(fields[2:])

committed = os.path.realpath(corpus)
covered, candidates = set(), []
for index, path in enumerate(paths):
    if os.path.dirname(os.path.realpath(path)) == committed:
        covered |= edges.get(index, set())
    else:
        candidates.append(index)

for _ in range(limit):
    gain = lambda i: (len(edges.get(i, set()) - covered), -sizes.get(i, 0))
    best = max(candidates, key=gain, default=None)
    if best is None or gain(best)[0] == 0:
        break
    covered |= edges[best]
    candidates.remove(best)
    with open(paths[best], "rb") as source:
        name = hashlib.sha1(source.read()).hexdigest()
    shutil.copyfile(paths[best], os.path.join(corpus, name))
EOF_PYTHON
after=$(find "$corpus" -type f | wc -l)
log "$target: corpus $before -> $after files"
