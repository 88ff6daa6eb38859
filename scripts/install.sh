#!/usr/bin/env bash
# Builds the library, installs it under PREFIX (default: ./out/install) and
# runs the consumer example, built against the installed package only, once
# through find_package(Kelvane) and once through pkg-config.
# Installing adds or overwrites this package's own files under PREFIX and
# removes nothing, so PREFIX may hold other software.
# Usage: scripts/install.sh [PREFIX [BUILD_DIR]]
# Installs missing Debian packages with apt-get first.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KELVANE_ROOT"

prefix=$(realpath -m "${1:-$KELVANE_ROOT/out/install}")
build=$(realpath -m "${2:-$KELVANE_ROOT/out/release}")
ensure_packages "${KELVANE_BUILD_PACKAGES[@]}"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF
fi
cmake --build "$build" -j "$KELVANE_JOBS"
cmake --install "$build" --prefix "$prefix"
libdir="$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")"

consumer_build="$build/consumer"
cmake -S examples/consumer -B "$consumer_build" -G Ninja --fresh \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
cmake --build "$consumer_build"
log "consumer (find_package)"
LD_LIBRARY_PATH="$libdir" "$consumer_build/kelvane_consumer"

log "consumer (pkg-config)"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# The installed kelvane program generates the classes the example uses.
generated="$consumer_build/pkg-config"
LD_LIBRARY_PATH="$libdir" "$prefix/bin/kelvane" compile -I examples/consumer \
  -o "$generated" greeting.drune
# shellcheck disable=SC2046
g++ -std=c++17 -o "$consumer_build/kelvane_consumer_pc" examples/consumer/consumer.cc \
  "$generated/greeting.pb.cc" -I "$generated" \
  $(pkg-config --cflags --libs kelvane) -Wl,-rpath,"$libdir"
"$consumer_build/kelvane_consumer_pc"
