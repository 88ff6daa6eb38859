// kelvane.read_delimited and kelvane.write_delimited: delimited streams
// (delimited_stream.h) on Python binary file objects. Reading iterates the
// records of the file one at a time, holding at most one of them (and one
// buffer of the file) in memory.

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "bindings.h"
#include "zentara/kelvane/delimited_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"

namespace zentara {
namespace kelvane {
namespace python {
namespace {

// The bytes of a Python file object, through its read() method. A Python
// exception raised by read() ends the input; it stays set as the current
// Python error, for the caller to raise once the library hands control back.
class PythonFileInput : public io::CopyingInputStream {
 public:
  explicit PythonFileInput(const py::object& file) : read_(file.attr("read")) {}

  int Read(void* buffer, int size) override {
    try {
      const py::object chunk = read_(size);
      if (!PyBytes_Check(chunk.ptr())) {
        throw py::type_error(std::string("read() of the file returned ") +
                             Py_TYPE(chunk.ptr())->tp_name +
                             ", not bytes: open the file in binary mode");
      }
      const Py_ssize_t length = PyBytes_GET_SIZE(chunk.ptr());
      if (length > size) throw py::value_error("read() returned too much");
      std::memcpy(buffer, PyBytes_AS_STRING(chunk.ptr()), length);
      return static_cast<int>(length);
    } catch (py::error_already_set& error) {
      error.restore();
    } catch (const py::builtin_exception& error) {
      error.set_error();
    }
    return -1;
  }

  // Raises the Python exception that ended the input, if one did.
  static void RaisePending() {
    if (PyErr_Occurred()) throw py::error_already_set();
  }

 private:
  py::object read_;
};

// An iterator over the records of a delimited stream, as messages of one
// type.
class DelimitedMessages {
 public:
  DelimitedMessages(py::object file, MessageType type, bool partial)
      : file_(std::move(file)),
        input_(file_),
        stream_(&input_),
        reader_(&stream_),
        type_(std::move(type)),
        partial_(partial) {}

  std::shared_ptr<MessageNode> Next() {
    const OneReaderAtATime reading(&busy_, "the delimited stream");
    const char* data;
    int size;
    const DelimitedReader::Result result = reader_.ReadBytes(&data, &size);
    PythonFileInput::RaisePending();
    if (result == DelimitedReader::kRecord) {
      try {
        const int64 start = reader_.bytes_consumed() - size;
        return ParseBytes(type_, data, static_cast<size_t>(size), partial_,
                          static_cast<size_t>(start));
      } catch (py::error_already_set& error) {
        // The error names the record.
        PrefixMessage(error,
                      "record " + std::to_string(reader_.records_read()) +
                          " at byte " +
                          std::to_string(reader_.last_record_offset()) + ": ");
        throw;
      }
    }
    if (result == DelimitedReader::kEnd) throw py::stop_iteration();
    py::dict attributes;
    attributes["offset"] = py::int_(reader_.last_record_offset());
    attributes["path"] = py::str("");
    attributes["reason"] = py::str(reader_.error());
    attributes["line"] = py::none();
    attributes["column"] = py::none();
    Raise(parse_error_class, reader_.error(), attributes);
  }

 private:
  // In the order of construction: the reader borrows the stream, the stream
  // the input.
  const py::object file_;
  PythonFileInput input_;
  io::CopyingInputStreamAdaptor stream_;
  DelimitedReader reader_;
  const MessageType type_;
  const bool partial_;
  bool busy_ = false;
};

void WriteOne(py::handle file, const MessageNode& message) {
  std::string record;
  {
    io::StringOutputStream output(&record);
    WriteDelimited(message.Read(), &output);
  }
  file.attr("write")(py::bytes(record));
}

}  // namespace

void DefineDelimitedStreams(py::module_& module) {
  py::class_<DelimitedMessages>(module, "DelimitedMessages",
                                "The messages of a delimited stream, in order.")
      .def("__iter__",
           [](DelimitedMessages& messages) -> DelimitedMessages& {
             return messages;
           })
      .def("__next__", &DelimitedMessages::Next);

  module.def(
      "read_delimited",
      [](py::object file, const MessageType& type, bool partial) {
        return std::unique_ptr<DelimitedMessages>(
            new DelimitedMessages(std::move(file), type, partial));
      },
      py::arg("file"), py::arg("type"), py::arg("partial") = false,
      "Iterates the messages of `type` in a binary file object, each written "
      "as its size (a varint) and its encoding. ParseError on a record cut "
      "short, larger than 64 MiB or that does not parse.");
  module.def("write_delimited", &WriteOne, py::arg("file"), py::arg("message"),
             "Writes `message` to a binary file object as its size (a varint) "
             "and its encoding.");
}

}  // namespace python
}  // namespace kelvane
}  // namespace zentara
