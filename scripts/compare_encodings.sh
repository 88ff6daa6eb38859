#!/usr/bin/env bash
# Compares, byte for byte, what two builds of the kelvane program write for
# the same inputs: the stored schema (schema containers of every_field.drune
# and of the library's own descriptor.drune), the binary encoding of every
# field type, singular, repeated, as extensions and in the message-set layout
# (scripts/encodings/), record files in each codec that both have, and what
# each build makes of the other's bytes (decoding to text and JSON,
# inspecting, reading the container, reading, verifying and splitting the
# record files). The
# bigendian configuration runs it, as a test, with the little-endian program
# of the build machine as the reference.
#
# Usage: scripts/compare_encodings.sh REFERENCE PROGRAM WORK_DIR
# REFERENCE and PROGRAM are paths of programs (a launcher script for one that
# runs under an emulator). Outputs go to WORK_DIR/reference and
# WORK_DIR/program; exit status 1, naming each case that differs, when any
# does, and 2 on bad usage.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: scripts/compare_encodings.sh REFERENCE PROGRAM WORK_DIR" >&2
  exit 2
fi
reference=$1 program=$2 work=$3
root=$(cd "$(dirname "$0")/.." && pwd)
inputs="$root/scripts/encodings"
rm -rf "$work"
mkdir -p "$work/reference" "$work/program"
# The programs run in scripts/encodings/.
work=$(cd "$work" && pwd)

differing=0
# run_both NAME INPUT ARGS...: runs both programs with ARGS and standard input
# from INPUT (a file, or - for none), in scripts/encodings/; each one's
# standard output, standard error and exit status go to WORK_DIR/SIDE/NAME,
# NAME.stderr and NAME.status.
run_both() {
  local name=$1 input=$2 side command status
  shift 2
  [ "$input" != - ] || input=/dev/null
  for side in reference program; do
    command=$reference
    [ "$side" = reference ] || command=$program
    set +e
    (cd "$inputs" && "$command" "$@" <"$input" >"$work/$side/$name" 2>"$work/$side/$name.stderr")
    status=$?
    set -e
    echo "$status" >"$work/$side/$name.status"
  done
}

# same_results NAME OUTPUT ARGS...: the reference, run with ARGS, must have
# succeeded, and both programs must have written the same NAME.stderr and
# NAME.status, and the same NAME plus the suffix OUTPUT for standard output.
same_results() {
  local name=$1 output=$2 part
  shift 2
  if [ "$(cat "$work/reference/$name.status")" != 0 ]; then
    echo "fails with the reference program: $name: $*"
    cat "$work/reference/$name.stderr"
    differing=1
  fi
  for part in "$output" .stderr .status; do
    if ! cmp -s "$work/reference/$name$part" "$work/program/$name$part"; then
      echo "differs: $name${part:- (standard output)}: $*"
      cmp -l "$work/reference/$name$part" "$work/program/$name$part" 2>&1 | head -n 8 || true
      differing=1
    fi
  done
}

# compare NAME INPUT ARGS...: the reference must succeed, and both programs
# must give the same standard output, standard error and exit status.
compare() {
  run_both "$@"
  same_results "$1" "" "${@:3}"
}

# compare_record_file NAME INPUT ARGS...: as compare, for ARGS that write a
# record file to standard output. Every file gets a random sync marker of its
# own, which the header checksum covers too, so those bytes are compared as
# zeros (NAME.masked); the reads of each file below check them.
compare_record_file() {
  run_both "$@"
  local side
  for side in reference program; do
    mask_sync_marker <"$work/$side/$1" >"$work/$side/$1.masked"
  done
  same_results "$1" .masked "${@:3}"
}

# mask_sync_marker: copies a record file from standard input to standard
# output with the header checksum and every occurrence of the header's sync
# marker (after the header and after each block) set to zeros. The header is
# magic (8 bytes), version (4), body size N (u32), the body, the checksum (4)
# and the marker (16); anything shorter passes unchanged.
mask_sync_marker() {
  python3 -c '
import sys
data = bytearray(sys.stdin.buffer.read())
if len(data) >= 16:
    crc = 16 + int.from_bytes(data[12:16], "little")
    marker = bytes(data[crc + 4:crc + 20])
    if len(marker) == 16:
        data[crc:crc + 4] = bytes(4)
        at = data.find(marker, crc + 4)
        while at >= 0:
            data[at:at + 16] = bytes(16)
            at = data.find(marker, at + 16)
sys.stdout.buffer.write(data)
'
}

types=(-I "$inputs" every_field.drune)
message=(--type=encodings.EveryField "${types[@]}")
set_message=(--type=encodings.Set "${types[@]}")

compare schema - schema "${types[@]}"
compare descriptor_schema - schema -I "$root/src" zentara/kelvane/descriptor.drune
compare every_field.bin "$inputs/every_field.txt" encode "${message[@]}"
compare set.bin "$inputs/set.txt" encode "${set_message[@]}"

# Each build reads the reference's bytes; reading the program's own would
# only repeat the comparisons above.
binary="$work/reference/every_field.bin"
compare every_field.txt "$binary" decode "${message[@]}"
compare every_field.json "$binary" decode --json "${message[@]}"
compare every_field.inspect "$binary" inspect
compare set.txt "$work/reference/set.bin" decode "${set_message[@]}"
compare from_json.bin "$work/reference/every_field.json" encode --json "${message[@]}"
compare through_container.txt "$binary" decode \
  --in-schema="$work/reference/schema" --type=encodings.EveryField

# Record files of several blocks (one record each, as they pass the block
# size), with metadata, in each codec that both builds have. Each build then
# reads both files: the program's must hold what the reference's holds, under
# its own marker and checksums.
records_input="$work/records.txt"
{ cat "$inputs/every_field.txt"; echo; cat "$inputs/records.txt"; } >"$records_input"
codecs=(none deflate)
zstd_builds=0
for command in "$reference" "$program"; do
  (cd "$inputs" && "$command" records write --codec=zstd --out=/dev/null "${message[@]}" \
    </dev/null >/dev/null 2>&1) && zstd_builds=$((zstd_builds + 1))
done
if [ "$zstd_builds" -eq 2 ]; then
  codecs+=(zstd)
else
  echo "note: record files in zstd not compared: not both builds have it"
fi
for codec in "${codecs[@]}"; do
  file="records.$codec.kvr"
  compare_record_file "$file" "$records_input" records write "--codec=$codec" \
    --block-size=16 --meta=source=encodings --meta=empty= --out=- "${message[@]}"
  for side in reference program; do
    written="$work/$side/$file"
    compare "$file.$side.cat" - records cat "$written"
    compare "$file.$side.json" - records cat --to=json "$written"
    compare "$file.$side.verify" - records verify "$written"
    compare "$file.$side.meta" - records meta "$written"
    # Two splits that meet just past the start of the header's marker: the
    # first block, then the others.
    middle=$(($(sed -n 's/^header size: //p' "$work/reference/$file.$side.meta") - 15))
    compare "$file.$side.first_split" - records cat "--range=0:$middle" "$written"
    compare "$file.$side.second_split" - records cat "--range=$middle:$(wc -c <"$written")" \
      "$written"
  done
  if ! cmp -s "$work/reference/$file.reference.cat" "$work/reference/$file.program.cat"; then
    echo "differs: the records of program/$file from those of reference/$file"
    differing=1
  fi
done
compare records.schema - records schema "$work/reference/records.none.kvr"
compare records.binary - records cat --to=binary "$work/reference/records.deflate.kvr"

if [ "$differing" -ne 0 ]; then
  echo "the encodings of $program differ from those of $reference" >&2
  exit 1
fi
echo "the encodings of $program match those of $reference"
