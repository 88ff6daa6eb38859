// What the parts of the Python module share: its exception classes and how
// they are raised, message types as Python sees them, and parsing bytes into
// a message with the module's error reports. Each part adds its names to the
// module with a Define* function that the module's initialization calls.

#ifndef ZENTARA_KELVANE_PYTHON_BINDINGS_H_
#define ZENTARA_KELVANE_PYTHON_BINDINGS_H_

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>

#include "message_node.h"
#include "schema_set.h"

namespace zentara {
namespace kelvane {
namespace python {

namespace py = pybind11;

// Inputs and messages of at least this many bytes are parsed and serialized
// without the interpreter lock.
constexpr size_t kLargeInput = 64 << 10;

// kelvane.Error, kelvane.ParseError and kelvane.SchemaError; made when the
// module is imported and alive as long as the interpreter.
extern PyObject* error_class;
extern PyObject* parse_error_class;
extern PyObject* schema_error_class;

// Raises `error_class` with `message`, and with each of `attributes` set on
// the exception object.
[[noreturn]] void Raise(PyObject* error_class, const std::string& message,
                        const py::dict& attributes = py::dict());

// Raises ParseError naming the first required field `message` lacks.
[[noreturn]] void RaiseMissingRequired(const Message& message);

// Puts `prefix` before the message of `error`, if it is a ParseError.
void PrefixMessage(py::error_already_set& error, const std::string& prefix);

// Marks a reader of a stream busy for its lifetime. Readers may release the
// interpreter lock in the middle of a read; another thread that tries to
// read from the same reader meanwhile gets RuntimeError, naming `what` is
// read, instead of racing it.
class OneReaderAtATime {
 public:
  OneReaderAtATime(bool* busy, const char* what) : busy_(busy) {
    if (*busy_) {
      throw std::runtime_error(std::string(what) +
                               " is being read by another thread");
    }
    *busy_ = true;
  }
  ~OneReaderAtATime() { *busy_ = false; }
  OneReaderAtATime(const OneReaderAtATime&) = delete;
  OneReaderAtATime& operator=(const OneReaderAtATime&) = delete;

 private:
  bool* const busy_;
};

// A message type of a schema set, as Python sees it.
struct MessageType {
  std::shared_ptr<const SchemaSet> schema;
  const Descriptor* type;
};

// The message of `type` encoded in the `size` bytes at `data`, which must
// stay unchanged while it runs (it may release the interpreter lock). Raises
// ParseError with the offset (plus `base_offset`, where the bytes start in
// a larger input) and field path of a failure, and, unless `partial`, when
// required fields are missing.
std::shared_ptr<MessageNode> ParseBytes(const MessageType& type,
                                        const char* data, size_t size,
                                        bool partial, size_t base_offset = 0);

// kelvane.read_delimited and kelvane.write_delimited.
void DefineDelimitedStreams(py::module_& module);
// kelvane.open_records, kelvane.write_records and kelvane.record_codecs.
void DefineRecordFiles(py::module_& module);

}  // namespace python
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_PYTHON_BINDINGS_H_
