#!/usr/bin/env bash
# Compares, byte for byte, what two builds of the kelvane program write for
# the same inputs: the stored schema (schema containers of every_field.drune
# and of the library's own descriptor.drune), the binary encoding of every
# field type, singular, repeated, as extensions and in the message-set layout
# (scripts/encodings/), and what each build makes of the other's bytes
# (decoding to text and JSON, inspecting, reading the container). The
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

differing=0
# compare NAME INPUT ARGS...: runs both programs with ARGS and standard input
# from INPUT (a file, or - for none); the reference must succeed, and their
# standard output, standard error and exit status must be the same.
compare() {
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
  if [ "$(cat "$work/reference/$name.status")" != 0 ]; then
    echo "fails with the reference program: $name: $*"
    cat "$work/reference/$name.stderr"
    differing=1
  fi
  local part
  for part in "" .stderr .status; do
    if ! cmp -s "$work/reference/$name$part" "$work/program/$name$part"; then
      echo "differs: $name${part:- (standard output)}: $*"
      cmp -l "$work/reference/$name$part" "$work/program/$name$part" 2>&1 | head -n 8 || true
      differing=1
    fi
  done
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
# Record files join here, one compare line for writing each kind and one for
# reading the reference's, once the program writes them.

if [ "$differing" -ne 0 ]; then
  echo "the encodings of $program differ from those of $reference" >&2
  exit 1
fi
echo "the encodings of $program match those of $reference"
