// Why a binary message does not parse, as the program reports it: where the
// library's walk (parse_diagnosis.h) found the parse stopped, and a note when
// the input looks like a textual form instead.
//
// Nothing here keeps state between calls; single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_BINARY_DIAGNOSIS_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_BINARY_DIAGNOSIS_H_

#include <cstddef>
#include <string>

#include "zentara/kelvane/descriptor.h"

namespace zentara {
namespace kelvane {
namespace cli {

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
