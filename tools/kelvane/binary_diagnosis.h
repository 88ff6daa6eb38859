// Why a binary message does not parse. The library's parser only says that
// it failed; after it did, the program walks the same bytes again against the
// message type, by the parser's rules but building nothing, to say where the
// parse stopped (the byte offset and the path of fields from the top) and
// why. A walk with no type (inspect) treats every field as unknown.
//
// Nothing here keeps state between calls; single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_BINARY_DIAGNOSIS_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_BINARY_DIAGNOSIS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace cli {

// Where and why a walk stopped.
struct BinaryProblem {
  // The offset, counted from 0, of the tag of the field whose encoding is
  // broken (or of the broken tag itself).
  uint64 offset = 0;
  // The fields from the top down to that field, as "entries[4021].name";
  // unknown fields by number. Empty for a problem at the top level.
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
// with the sub-message nesting limit of the library's parser. True when the
// bytes parse, with the top-level fields in *runs (if not null), in order;
// otherwise false with the first problem in *problem.
bool FindBinaryProblem(const Descriptor* type, const char* data, size_t size,
                       BinaryProblem* problem,
                       std::vector<FieldRun>* runs = nullptr);

// "at byte N in PATH: REASON" (without " in PATH" at the top level), with
// the offset written in groups of three digits.
std::string DescribeBinaryProblem(const BinaryProblem& problem);

// "text format" or "JSON" when the start of `data` reads like a message in
// that form rather than binary; null otherwise.
const char* LooksLikeTextualMessage(const char* data, size_t size);

// After the library failed to parse the `size` bytes at `data` from the
// input named `input_name` as a message of `type` (null: of any type),
// prints "NAME: not a valid binary TYPE message: at byte N in PATH: REASON"
// and, when the bytes look like text, a note line that says so.
void PrintBinaryProblem(const std::string& input_name, const Descriptor* type,
                        const char* data, size_t size);

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_BINARY_DIAGNOSIS_H_
