#!/usr/bin/env bash
# Builds the library in all three configurations and runs every test:
#   linux    g++, optimised with debug info; also benchmarks and the installed-
#            package consumer
#   asan     clang++ with AddressSanitizer and UndefinedBehaviorSanitizer
#            (the library instrumented for coverage-guided fuzzing); also the
#            fuzz targets, each run briefly
#   windows  32-bit DLL cross-compiled with MinGW-w64, unoptimised so that
#            every inline member a caller needs must really be linkable;
#            tests run under Wine
# Usage: scripts/test.sh [linux|asan|windows ...]   (default: all three)
# Installs missing Debian packages with apt-get first.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KELVANE_ROOT"

configs=("$@")
[ ${#configs[@]} -gt 0 ] || configs=(linux asan windows)

packages=("${KELVANE_LINUX_PACKAGES[@]}" locales)
for config in "${configs[@]}"; do
  case "$config" in
    asan) packages+=("${KELVANE_CLANG_PACKAGES[@]}") ;;
    windows) packages+=("${KELVANE_WINDOWS_PACKAGES[@]}") ;;
    linux) ;;
    *) echo "unknown configuration: $config" >&2; exit 2 ;;
  esac
done
ensure_packages "${packages[@]}"

out="$KELVANE_ROOT/out"
failed=()

# Locales with a non-'.' radix, built into a private directory, so that the
# locale-independence tests run on Linux too.
prepare_locales() {
  export LOCPATH="$out/locales"
  mkdir -p "$LOCPATH"
  local locale
  for locale in de_DE ps_AF; do
    [ -d "$LOCPATH/$locale.UTF-8" ] ||
      localedef -i "$locale" -f UTF-8 "$LOCPATH/$locale.UTF-8" >/dev/null 2>&1 ||
      echo "note: could not build locale $locale.UTF-8" >&2
  done
}
prepare_locales

run_ctest() {
  ctest --test-dir "$1" --output-on-failure -j "$KELVANE_JOBS" --timeout 600
}

build_linux() {
  local dir="$out/linux"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=g++ -DKELVANE_WERROR=ON -DKELVANE_BUILD_BENCHMARKS=ON
  cmake --build "$dir" -j "$KELVANE_JOBS"
  run_ctest "$dir"
  log "linux: consumer against the installed package"
  bash scripts/install.sh "$out/linux-install" "$dir"
}

build_asan() {
  local dir="$out/asan"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_COMPILER=clang++ -DKELVANE_WERROR=ON -DKELVANE_BUILD_FUZZERS=ON \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer"
  cmake --build "$dir" -j "$KELVANE_JOBS"
  run_ctest "$dir"
  local fuzzer
  for fuzzer in "$dir"/*_fuzzer; do
    [ -x "$fuzzer" ] || continue
    log "asan: $(basename "$fuzzer") for 20 seconds"
    "$fuzzer" -max_total_time=20 -print_final_stats=1 2>&1 | tail -n 3
  done
}

build_windows() {
  local dir="$out/windows"
  export WINEDEBUG=-all
  export WINEPREFIX="$out/wineprefix"
  if [ ! -d "$WINEPREFIX" ]; then
    log "windows: creating the Wine prefix"
    wineboot --init >/dev/null 2>&1 || true
    wineserver --wait || true
  fi
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DKELVANE_WERROR=ON
  cmake --build "$dir" -j "$KELVANE_JOBS"
  run_ctest "$dir"
}

for config in "${configs[@]}"; do
  log "configuration $config"
  if ( "build_$config" ); then
    log "configuration $config passed"
  else
    log "configuration $config FAILED"
    failed+=("$config")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  log "failed configurations: ${failed[*]}"
  exit 1
fi
log "all configurations passed: ${configs[*]}"
