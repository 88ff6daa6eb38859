#!/usr/bin/env bash
# Builds the library, installs it under PREFIX (default: ./out/install) and
# runs the consumer example, built against the installed package only, once
# through find_package(Kelvane) and once through pkg-config.
# Usage: scripts/install.sh [PREFIX [BUILD_DIR]]
# Installs missing Debian packages with apt-get first.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KELVANE_ROOT"

prefix=$(realpath -m "${1:-$KELVANE_ROOT/out/install}")
build=$(realpath -m "${2:-$KELVANE_ROOT/out/release}")
ensure_packages "${KELVANE_LINUX_PACKAGES[@]}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF
fi
cmake --build "$build" -j "$KELVANE_JOBS"
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix"

consumer_build="$build/consumer"
rm -rf "$consumer_build"
cmake -S examples/consumer -B "$consumer_build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
cmake --build "$consumer_build"
log "consumer (find_package)"
LD_LIBRARY_PATH="$prefix/lib" "$consumer_build/kelvane_consumer" examples/consumer

log "consumer (pkg-config)"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++17 -o "$consumer_build/kelvane_consumer_pc" examples/consumer/consumer.cc \
  $(pkg-config --cflags --libs kelvane) -Wl,-rpath,"$prefix/lib"
"$consumer_build/kelvane_consumer_pc" examples/consumer
