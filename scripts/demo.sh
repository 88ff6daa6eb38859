#!/usr/bin/env bash
# The short demonstration of the installed kelvane program: checks the
# example address-book schema, encodes the example text message to binary,
# decodes it back (and checks that it encodes to the same bytes again), and
# inspects the binary without the schema. Fails on the first step that does.
# Usage: scripts/demo.sh PREFIX     (runs PREFIX/bin/kelvane)
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
kelvane="$(realpath "$1")/bin/kelvane"
demo="$(cd "$(dirname "$0")/../examples/demo" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
  printf '\n$ %s\n' "$*"
  "$@"
}

cd "$demo"
run "$kelvane" check addressbook.drune
run "$kelvane" encode --type=demo.AddressBook addressbook.drune \
  --in addressbook.txt --out "$work/addressbook.bin"
run "$kelvane" decode --type=demo.AddressBook addressbook.drune \
  --in "$work/addressbook.bin" --out "$work/decoded.txt"
cat "$work/decoded.txt"
run "$kelvane" encode --type=demo.AddressBook addressbook.drune \
  --in "$work/decoded.txt" --out "$work/again.bin"
run cmp "$work/addressbook.bin" "$work/again.bin"
run "$kelvane" inspect --in "$work/addressbook.bin"
printf '\ndemo: all steps passed\n'
