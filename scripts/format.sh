#!/usr/bin/env bash
# Lays out the hand-written C++ of the tree (the *.h and *.cc files that git
# tracks under src/, tools/, bench/, fuzz/ and examples/) with clang-format
# and the .clang-format at the top of the tree:
#   scripts/format.sh           rewrites, in place, every file that needs it
#   scripts/format.sh --check   changes nothing; prints a unified diff of what
#                               would change and fails if anything would
# Generated files (*.pb.h, *.pb.cc: the code generator decides their layout,
# and a test compares them byte for byte with its output) and build trees are
# never touched. Exit status: 0 nothing (left) to change, 1 a file needs
# formatting (--check) or clang-format failed, 2 bad usage.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
cd "$KELVANE_ROOT"

usage="usage: scripts/format.sh [--check]"
check=false
case "$#:${1:-}" in
  0:) ;;
  1:--check) check=true ;;
  1:--help | 1:-h) echo "$usage"; exit 0 ;;
  *) echo "$usage" >&2; exit 2 ;;
esac

command -v clang-format >/dev/null || ensure_packages clang-format
version=$(clang-format --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')
if [ "$version" != 14 ]; then
  echo "format.sh: warning: clang-format ${version:-of unknown version}; the" \
    "layout is tuned for version 14, other versions may lay lines out differently" >&2
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

if ! git ls-files -z -- \
    'src/*.h' 'src/*.cc' 'tools/*.h' 'tools/*.cc' 'bench/*.h' 'bench/*.cc' \
    'fuzz/*.h' 'fuzz/*.cc' 'examples/*.h' 'examples/*.cc' \
    ':(exclude)*.pb.h' ':(exclude)*.pb.cc' ':(exclude)out/*' >"$scratch/files"; then
  echo "format.sh: cannot list the sources: $KELVANE_ROOT is not a git checkout" >&2
  exit 1
fi
mapfile -d '' files <"$scratch/files"
if [ ${#files[@]} -eq 0 ]; then
  echo "format.sh: git lists no C++ sources under $KELVANE_ROOT" >&2
  exit 1
fi

if ! $check; then
  clang-format --style=file -i -- "${files[@]}"
  exit 0
fi

# Each file's diff is complete before it is printed, so that a failure of
# clang-format never leaves half a diff behind.
unformatted=0
for file in "${files[@]}"; do
  if ! clang-format --style=file -- "$file" >"$scratch/formatted"; then
    echo "format.sh: clang-format failed on $file" >&2
    exit 1
  fi
  if ! diff -u --label "a/$file" --label "b/$file" "$file" "$scratch/formatted" \
      >"$scratch/diff"; then
    cat "$scratch/diff"
    unformatted=$((unformatted + 1))
  fi
done
if [ "$unformatted" -gt 0 ]; then
  echo "format.sh: $unformatted of ${#files[@]} files need formatting;" \
    "run scripts/format.sh" >&2
  exit 1
fi
