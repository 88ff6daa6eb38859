// Binary input decoded straight into the dicts that MessageToDict
// (field_values.h) makes of the parsed message, without a message in
// between: the fast way from records to plain Python data. The decoder
// covers what records usually hold (known fields of every scalar type,
// sub-messages, repeated fields, declared enum values) and gives up on
// anything else, such as malformed input, fields the type does not know,
// extensions, groups, a singular sub-message given twice, or missing
// required fields; the caller then takes the message path, which gives the
// same dict or raises the parse error.
//
// Runs with the interpreter lock held.

#ifndef ZENTARA_KELVANE_PYTHON_DICT_DECODER_H_
#define ZENTARA_KELVANE_PYTHON_DICT_DECODER_H_

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "zentara/kelvane/descriptor.h"

namespace zentara {
namespace kelvane {
namespace python {

namespace py = pybind11;

// What the decoder needs of each message type, made on first use: the
// fields by number with their dict keys as Python strings, and the names of
// enum values. One per schema set; destroyed with it.
class DictTables {
 public:
  DictTables();
  ~DictTables();
  DictTables(const DictTables&) = delete;
  DictTables& operator=(const DictTables&) = delete;

  struct Field;
  struct Type;
  const Type& For(const Descriptor* type);

 private:
  std::unordered_map<const Descriptor*, std::unique_ptr<Type>> types_;
};

// The dict of the message of `type` in the `size` bytes at `data`, or a
// null object (with no Python error set) when the message path must decide.
// Without `partial`, missing required fields also give up.
py::object DecodeToDict(DictTables* tables, const Descriptor* type,
                        const char* data, size_t size, bool enums_as_numbers,
                        bool partial);

}  // namespace python
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_PYTHON_DICT_DECODER_H_
