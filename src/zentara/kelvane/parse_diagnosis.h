// Why a binary message does not parse. The parser only says that it failed;
// after it did, a caller walks the same bytes again against the message type,
// by the parser's rules and limits but building nothing, to learn where the
// parse stopped (the byte offset and the path of fields from the top) and
// why. A walk with no type treats every field as unknown.
//
// The same walk over well-formed bytes yields the top-level fields as runs of
// one number, which is how a large message is printed field by field.
//
// Nothing here keeps state between calls; calls on different threads are
// independent.

#ifndef ZENTARA_KELVANE_PARSE_DIAGNOSIS_H_
#define ZENTARA_KELVANE_PARSE_DIAGNOSIS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/stubs/port.h"

namespace zentara {
namespace kelvane {

// Where and why a walk stopped.
struct ParseProblem {
  // The offset, counted from 0, of the tag of the field whose encoding is
  // broken (or of the broken tag itself; the end of the bytes for a group
  // left open).
  uint64 offset = 0;
  // The fields from the top down to that field, as "entries[4021].name";
  // "[full.name]" for an extension, the number for a field the type does not
  // know or that arrived with another wire type. Empty at the top level.
  std::string path;
  // What is wrong, as "length 9,000 runs past the end of the input".
  std::string reason;
};

// Consecutive top-level fields of one number in an encoding: the bytes
// [begin, end), tags included.
struct FieldRun {
  int number;
  // Whether every field of the run has the wire type of a declared field of
  // that number; false for a number the type does not declare.
  bool as_declared;
  size_t begin;
  size_t end;
};

// Walks `size` bytes at `data` as one message of `type` (null: no schema),
// with the parser's nesting limit of 64 and its total bytes limit
// `byte_limit` (bytes past it cannot be read). True when the bytes parse,
// with the top-level fields in *runs (if not null), in order; otherwise false
// with the first problem in *problem. `type` must outlive the call.
KELVANE_EXPORT bool FindParseProblem(const Descriptor* type, const char* data,
                                     size_t size, size_t byte_limit,
                                     ParseProblem* problem,
                                     std::vector<FieldRun>* runs = nullptr);

// "at byte N in PATH: REASON" (without " in PATH" at the top level), with
// the offset written in groups of three digits.
KELVANE_EXPORT std::string DescribeParseProblem(const ParseProblem& problem);

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_PARSE_DIAGNOSIS_H_
