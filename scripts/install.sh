#!/usr/bin/env bash
# Builds the library and the kelvane program, installs them under PREFIX
# (default: ./out/install), and runs a short demonstration with the installed
# program (scripts/demo.sh) and an import of the Python module where it was
# built. Installing adds or overwrites this package's own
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

# The Python module, where the build made one: imported from the prefix by
# the interpreter it was built for.
python=$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' "$build/CMakeCache.txt")
module=""
if [ -n "$python" ]; then
  version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  module=$(find "$prefix" -path "*/python$version/site-packages/kelvane.*.so" | head -n 1)
fi
if [ -n "$module" ]; then
  site=$(dirname "$module")
  log "the Python module, for $python"
  PYTHONPATH="$site" "$python" -c \
    'import kelvane; print("kelvane", kelvane.__version__, "from", kelvane.__file__)'
  echo "use it with: export PYTHONPATH=$site"
fi
