#!/usr/bin/env bash
# Builds the consumer example (examples/consumer) against an installed
# package alone and runs it, once through find_package(Kelvane) and
# kelvane_generate_cpp(), once through pkg-config with the installed kelvane
# program generating the classes.
# Usage: scripts/consumer.sh PREFIX BUILD_DIR   (PREFIX as given to install.sh)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KELVANE_ROOT"
[ $# -eq 2 ] || { echo "usage: $0 PREFIX BUILD_DIR" >&2; exit 2; }

prefix=$(realpath -m "$1")
consumer_build=$(realpath -m "$2")
libdir="$prefix/lib"
for candidate in "$prefix"/lib*/pkgconfig/kelvane.pc; do
  [ -f "$candidate" ] && libdir=$(dirname "$(dirname "$candidate")")
done

cmake -S examples/consumer -B "$consumer_build" -G Ninja --fresh \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release
cmake --build "$consumer_build"
log "consumer (find_package)"
LD_LIBRARY_PATH="$libdir" "$consumer_build/kelvane_consumer"

log "consumer (pkg-config)"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
generated="$consumer_build/pkg-config"
"$prefix/bin/kelvane" compile -I examples/consumer -o "$generated" greeting.drune
# shellcheck disable=SC2046
g++ -std=c++17 -o "$consumer_build/kelvane_consumer_pc" examples/consumer/consumer.cc \
  "$generated/greeting.pb.cc" -I "$generated" \
  $(pkg-config --cflags --libs kelvane) -Wl,-rpath,"$libdir"
"$consumer_build/kelvane_consumer_pc"
