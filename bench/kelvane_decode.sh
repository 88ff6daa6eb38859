#!/usr/bin/env bash
# Times `kelvane decode` of a large records binary (bench/records.drune,
# bench.RecordBatch) to text and to JSON as whole processes, pinned to one
# core: elapsed seconds and peak resident memory, from /usr/bin/time.
#
# Usage: bench/kelvane_decode.sh KELVANE [SIZE_MB [CPU]]
#   KELVANE  the kelvane program to time
#   SIZE_MB  size of the binary, made by bench/make_records.py (default 100)
#   CPU      the core to pin to (default 0)
# The binary is kept as out/bench/records<SIZE_MB>.bin for later runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
kelvane="$1"
size="${2:-100}"
cpu="${3:-0}"
data="$root/out/bench/records$size.bin"
mkdir -p "$root/out/bench"
[ -f "$data" ] || python3 "$here/make_records.py" "$size" "$data"
for format in text json; do
  flags=()
  [ "$format" = json ] && flags=(--json)
  /usr/bin/time -f "decode to $format: %e s elapsed, %M KiB peak resident" \
    taskset -c "$cpu" "$kelvane" decode "${flags[@]}" --type=bench.RecordBatch \
    -I "$here" records.drune --in "$data" --out /dev/null
done
