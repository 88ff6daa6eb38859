// Why binary input failed to parse. The library's parsers only say that a
// parse failed; after a failure the Python module walks the bytes once more
// with the parser's rules and limits (64 levels of nesting, 64 MiB of
// input) to find the first byte that broke them, and the field whose value
// holds it, so that the exception can name both.

#ifndef ZENTARA_KELVANE_PYTHON_PARSE_DIAGNOSIS_H_
#define ZENTARA_KELVANE_PYTHON_PARSE_DIAGNOSIS_H_

#include <cstddef>
#include <string>

#include "zentara/kelvane/descriptor.h"

namespace zentara {
namespace kelvane {
namespace python {

struct ParseProblem {
  // The offset, in bytes from the start of the input, of the tag of the
  // field whose encoding is broken, or of the broken tag itself (the end of
  // the input for a group left open): where the kelvane program places it.
  size_t offset = 0;
  // The field holding it, as "a.b[2].c": field names, "[full.name]" for an
  // extension, the number for a field the type does not know. Empty at the
  // top level.
  std::string path;
  std::string reason;
};

// Walks `size` bytes at `data` as an encoding of `type`, whose extensions
// are looked up in `pool`. True with the first problem in `*problem` when
// the walk finds one; false when the bytes are well-formed.
bool DiagnoseParse(const Descriptor* type, const DescriptorPool* pool,
                   const char* data, size_t size, ParseProblem* problem);

}  // namespace python
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_PYTHON_PARSE_DIAGNOSIS_H_
