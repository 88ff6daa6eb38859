#!/usr/bin/env bash
# Builds the library and the kelvane program, installs them under PREFIX
# (default: ./out/install), and runs a short demonstration with the installed
# program (scripts/demo.sh). Installing adds or overwrites this package's own
# files under PREFIX and removes nothing, so PREFIX may hold other software.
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

log "demonstration of $prefix/bin/kelvane"
bash scripts/demo.sh "$prefix"
