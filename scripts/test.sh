#!/usr/bin/env bash
# Builds the library in all four configurations and runs every test:
#   linux    g++, optimised with debug info; also the benchmarks, the
#            install with its demonstration, the consumer example built
#            against the installed package, a repeated install into a prefix
#            that holds other files, a project that adds this tree with
#            add_subdirectory, and a check that the sources keep the tree's
#            clang-format layout
#   asan     clang++ with AddressSanitizer and UndefinedBehaviorSanitizer
#            (the library instrumented for coverage-guided fuzzing); also a
#            short run of each fuzz target, starting from its corpus
#   windows  32-bit DLL cross-compiled with MinGW-w64, unoptimised so that
#            every inline member a caller needs must really be linkable;
#            tests run under Wine
#   tsan     clang++ with ThreadSanitizer; only the tests that use threads
#            (the *_thread_test.cc files), where any report is a failure
#   bigendian  64-bit big-endian Linux (s390x) cross-compiled with g++,
#            unoptimised, without benchmarks or fuzzers; every test runs
#            under qemu's user-mode emulator, the program too when a test
#            starts it, and the encodings it writes are compared byte for
#            byte with those of the build machine's program
# Every configuration treats compiler warnings as errors, and the clang ones
# also check the lock annotations (-Wthread-safety). Every configuration
# replays the fuzz corpora through the fuzz entry points as ordinary tests.
#
# Usage: scripts/test.sh [linux|asan|windows|tsan|bigendian ...]
# (default: all five)
# Installs missing Debian packages with apt-get first. Every step of every
# configuration runs even when an earlier configuration failed; the exit
# status is non-zero when any step failed, and the last lines name each
# failed configuration and step.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KELVANE_ROOT"

configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(linux asan windows tsan bigendian)

packages=("${KELVANE_BUILD_PACKAGES[@]}" "${KELVANE_TEST_PACKAGES[@]}" locales)
for config in "${configs[@]}"; do
  case "$config" in
    asan | tsan) packages+=("${KELVANE_CLANG_PACKAGES[@]}") ;;
    windows) packages+=("${KELVANE_WINDOWS_PACKAGES[@]}") ;;
    bigendian) packages+=("${KELVANE_BIGENDIAN_PACKAGES[@]}") ;;
    linux) packages+=("${KELVANE_PEER_PACKAGES[@]}" clang-format) ;;
    *) echo "unknown configuration: $config" >&2; exit 2 ;;
  esac
done
ensure_packages "${packages[@]}"

out="$KELVANE_ROOT/out"
mkdir -p "$out"
failures="$out/failed-steps"
: >"$failures"

# prepare_locales DIR [LOCALEDEF_OPTION...]: locales with a non-'.' radix,
# built into DIR and used from there (LOCPATH), so that the
# locale-independence tests run on Linux too.
prepare_locales() {
  export LOCPATH=$1
  shift
  mkdir -p "$LOCPATH"
  local locale
  for locale in de_DE ps_AF; do
    [ -d "$LOCPATH/$locale.UTF-8" ] ||
      localedef "$@" -i "$locale" -f UTF-8 "$LOCPATH/$locale.UTF-8" >/dev/null 2>&1 ||
      echo "note: could not build locale $locale.UTF-8" >&2
  done
}
prepare_locales "$out/locales"

# step CONFIG NAME COMMAND...: runs COMMAND in a subshell with errexit in
# force, records a failure, and leaves the status in $step_status. Bash turns
# errexit off, for good, inside anything run as the condition of an if or as
# an operand of || or &&, so neither step nor the build functions may ever be
# called that way: step always returns 0 and callers test $step_status.
step_status=0
step() {
  local config=$1 name=$2
  shift 2
  log "$config: $name"
  set +e
  (set -e; "$@")
  step_status=$?
  set -e
  if [ "$step_status" -ne 0 ]; then
    log "$config: $name FAILED (exit status $step_status)"
    printf '%s: %s (exit status %s)\n' "$config" "$name" "$step_status" >>"$failures"
  fi
}

# run_ctest DIR: runs every test, then says which test cases skipped and why
# (ctest shows a skipped test's output nowhere else).
run_ctest() {
  local status=0 log="$1/Testing/Temporary/LastTest.log"
  ctest --test-dir "$1" --output-on-failure -j "$KELVANE_JOBS" --timeout 600 || status=$?
  if [ -f "$log" ] && grep -q ': Skipped$' "$log"; then
    echo "skipped test cases, with the reason:"
    grep -A1 ': Skipped$' "$log" | grep -v '^--$' | paste -d ' ' - - | sed 's/^/  /'
  fi
  return "$status"
}

configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DKELVANE_WERROR=ON "$@"
}

build() {
  cmake --build "$1" -j "$KELVANE_JOBS"
}

# Installs twice into a prefix that already holds another package's files;
# both installs must succeed and leave those files in place.
check_install_keeps_other_files() {
  local prefix="$out/linux-shared-prefix" build_dir=$1
  rm -rf "$prefix"
  mkdir -p "$prefix/lib" "$prefix/include/other" "$prefix/bin"
  echo other >"$prefix/include/other/other.h"
  echo other >"$prefix/lib/libother.so"
  echo other >"$prefix/bin/other"
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  cmake --install "$build_dir" --prefix "$prefix" >/dev/null
  local file
  for file in include/other/other.h lib/libother.so bin/other; do
    [ "$(cat "$prefix/$file")" = other ] || {
      echo "install removed or changed $file" >&2
      return 1
    }
  done
  [ -f "$prefix/include/zentara/kelvane/message.h" ]
}

# A project of its own that adds this source tree with add_subdirectory.
check_add_subdirectory() {
  local dir="$out/linux-subdirectory"
  cmake -S examples/subdirectory -B "$dir" -G Ninja --fresh \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++
  build "$dir"
  "$dir/kelvane_subdirectory_example"
}

run_fuzzers() {
  local dir=$1 fuzzer name
  for fuzzer in "$dir"/*_fuzzer; do
    [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    step asan "fuzz $name for 20 seconds" run_fuzzer "$fuzzer" "$dir/fuzz-work/$name" \
      "fuzz/corpus/$name"
  done
}

# run_fuzzer FUZZER WORK_DIR CORPUS: fuzzes from the committed corpus, writing
# new inputs only to WORK_DIR; prints the whole log when the fuzzer reports.
run_fuzzer() {
  local fuzzer=$1 work=$2 corpus=$3 log_file="$2.log" status
  mkdir -p "$work"
  set +e
  "$fuzzer" -max_total_time=20 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work" "$corpus" >"$log_file" 2>&1
  status=$?
  set -e
  if [ "$status" -ne 0 ]; then
    cat "$log_file"
    return "$status"
  fi
  tail -n 3 "$log_file"
}

build_linux() {
  local dir="$out/linux"
  step linux configure configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=g++ -DKELVANE_BUILD_BENCHMARKS=ON
  [ "$step_status" -eq 0 ] || return 0
  step linux build build "$dir"
  [ "$step_status" -eq 0 ] || return 0
  touch "$out/linux-built.$$"
  step linux tests run_ctest "$dir"
  step linux "install and demonstration" bash scripts/install.sh "$out/linux-install" "$dir"
  step linux "consumer against the installed package" \
    bash scripts/consumer.sh "$out/linux-install" "$out/linux-consumer"
  step linux "install into a shared prefix" check_install_keeps_other_files "$dir"
  step linux "add_subdirectory project" check_add_subdirectory
  step linux "source layout" bash scripts/format.sh --check
}

build_asan() {
  local dir="$out/asan"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  step asan configure configure "$dir" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++ -DKELVANE_BUILD_FUZZERS=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
  [ "$step_status" -eq 0 ] || return 0
  step asan build build "$dir"
  [ "$step_status" -eq 0 ] || return 0
  step asan tests run_ctest "$dir"
  run_fuzzers "$dir"
}

# build_host_kelvane DIR: only the kelvane program, for the build machine.
build_host_kelvane() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF
  cmake --build "$1" -j "$KELVANE_JOBS" --target kelvane_cli
}

# build_cross CONFIG TOOLCHAIN BUILD_TYPE [CMAKE_OPTION...]: configures
# out/CONFIG with the toolchain file and the options, builds it and runs its
# tests (ctest starts them through the toolchain's emulator). Code is
# generated at build time by a kelvane program that runs here: the linux
# configuration's when this run has built it, else one built for this.
build_cross() {
  local config=$1 toolchain=$2 build_type=$3 dir="$out/$1"
  shift 3
  local host_kelvane="$out/linux/tools/kelvane/kelvane"
  if [ ! -e "$out/linux-built.$$" ]; then
    host_kelvane="$out/host-tools/tools/kelvane/kelvane"
    step "$config" "host kelvane program" build_host_kelvane "$out/host-tools"
    [ "$step_status" -eq 0 ] || return 0
  fi
  step "$config" configure configure "$dir" -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKELVANE_HOST_KELVANE="$host_kelvane" "$@"
  [ "$step_status" -eq 0 ] || return 0
  step "$config" build build "$dir"
  [ "$step_status" -eq 0 ] || return 0
  step "$config" tests run_ctest "$dir"
}

build_windows() {
  export WINEDEBUG=-all
  export WINEPREFIX="$out/wineprefix"
  if [ ! -d "$WINEPREFIX" ]; then
    log "windows: creating the Wine prefix"
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
  fi
  build_cross windows cmake/mingw-i686.cmake Debug
}

build_tsan() {
  local dir="$out/tsan" targets=() source name
  export TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1
  while IFS= read -r source; do
    name=${source#src/zentara/kelvane/}
    name=${name%.cc}
    targets+=("${name//\//_}")
  done < <(find src/zentara/kelvane -name '*_thread_test.cc' | sort)
  step tsan configure configure "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ "-DCMAKE_CXX_FLAGS=-fsanitize=thread"
  [ "$step_status" -eq 0 ] || return 0
  step tsan build cmake --build "$dir" -j "$KELVANE_JOBS" --target "${targets[@]}"
  [ "$step_status" -eq 0 ] || return 0
  step tsan tests ctest --test-dir "$dir" --output-on-failure -j "$KELVANE_JOBS" \
    --timeout 600 --no-tests=error -R '_thread_test$'
}

# Unoptimised: with -O1 the longer build takes about what the emulated tests
# save. Among its tests, the encodings are compared with those of the kelvane
# program that generated the code, which runs here.
build_bigendian() {
  # Locale files are in the byte order of the C library that reads them.
  prepare_locales "$out/locales-big-endian" --big-endian
  local sysroot="$out/s390x-sysroot"
  step bigendian "s390x libraries" unpack_foreign_packages s390x "$sysroot" \
    "${KELVANE_BIGENDIAN_SYSROOT_PACKAGES[@]}"
  [ "$step_status" -eq 0 ] || return 0
  build_cross bigendian cmake/s390x-linux.cmake "" -DKELVANE_S390X_SYSROOT="$sysroot"
}

for config in "${configs[@]}"; do
  log "configuration $config"
  set +e
  (set -e; "build_$config")
  status=$?
  set -e
  if [ "$status" -ne 0 ] && ! grep -q "^$config: " "$failures"; then
    printf '%s: outside a step (exit status %s)\n' "$config" "$status" >>"$failures"
  fi
  if grep -q "^$config: " "$failures"; then
    log "configuration $config FAILED"
  else
    log "configuration $config passed"
  fi
done

rm -f "$out/linux-built.$$"
if [ -s "$failures" ]; then
  log "failed steps:"
  cat "$failures"
  exit 1
fi
log "all configurations passed: ${configs[*]}"
