// kelvane.open_records and kelvane.write_records: record files
// (record_file.h) from Python. A file is read through the library's own
// file input and yields its records as messages of the type its header
// names, in the schema its header carries; it is written through a Python
// binary file object, one block at a time.

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "field_values.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/record_file.h"

namespace zentara {
namespace kelvane {
namespace python {
namespace {

// A record file opened for reading, and an iterator over its records.
class RecordsReader {
 public:
  // The steps build on one another: the input, the header, the schema it carries, the record type
  // in that schema, then the range. Raise leaves by exception, so a later step can count on the
  // earlier ones.
  RecordsReader(const std::string& path, py::object range) : reader_(&input_) {
    std::string error;
    if (!input_.Open(path, &error)) Raise(error_class, error);
    if (!reader_.Open()) Raise(error_class, path + ": " + reader_.error());
    std::vector<std::string> errors;
    std::unique_ptr<SchemaSet> schema =
        SchemaSet::LoadContainer(reader_.schema_container(), &errors);
    if (schema == nullptr) {
      errors.insert(errors.begin(),
                    path + ": the schema in the header does not build");
      std::string message;
      for (const std::string& line : errors) {
        message += (message.empty() ? "" : "\n") + line;
      }
      py::dict attributes;
      attributes["errors"] = py::cast(errors);
      Raise(schema_error_class, message, attributes);
    }
    schema_ = std::move(schema);
    const Descriptor* root = schema_->FindMessageType(reader_.type_name());
    if (root == nullptr) {
      Raise(error_class,
            path + ": the embedded schema has no type " + reader_.type_name());
    }
    type_ = MessageType{schema_, root};
    if (!range.is_none()) {
      std::pair<int64, int64> bounds;
      try {
        bounds = range.cast<std::pair<int64, int64>>();
      } catch (const py::cast_error&) {
        throw py::type_error("range is a pair of ints (begin, end)");
      }
      // Equal bounds pass, so (10, 10) is accepted, while (-1, 5) and (10, 9) raise ValueError.
      // With begin at least 0 and end not below it, neither bound can be negative.
      if (bounds.first < 0 || bounds.second < bounds.first) {
        throw py::value_error("range is (begin, end) with 0 <= begin <= end");
      }
      reader_.SetRange(bounds.first, bounds.second);
    }
    path_ = path;
  }

  // The guard lasts until the call leaves, by return or exception, so `busy_` covers both the read
  // and the parse of the bytes it yielded. One call may go round the loop several times, since
  // damaged blocks are passed over in search of the next record.
  std::shared_ptr<MessageNode> Next() {
    const OneReaderAtATime reading(&busy_, "the record file");
    while (true) {
      const char* data;
      int size;
      switch (reader_.ReadBytes(&data, &size)) {
        case RecordFileReader::kRecord:
          try {
            return ParseBytes(type_, data, static_cast<size_t>(size), false);
          } catch (py::error_already_set& error) {
            // The error names the file and the block; its offset counts
            // within the record.
            PrefixMessage(error, path_ + ": block at byte " +
                                     std::to_string(reader_.block_offset()) +
                                     ": ");
            throw;
          }
        case RecordFileReader::kEnd:
          throw py::stop_iteration();
        case RecordFileReader::kDamaged:
          // The loss is only noted here and iteration goes on; a caller who needs to know whether
          // blocks were skipped has to look at `damaged` afterwards. The `continue` belongs to the
          // while loop, not to the switch.
          damaged_.push_back(reader_.error());
          continue;
        case RecordFileReader::kBadRecord:
        case RecordFileReader::kFailed:
          break;
      }
      Raise(error_class, path_ + ": " + reader_.error());
    }
  }

  const std::shared_ptr<SchemaSet>& schema() const { return schema_; }
  const MessageType& type() const { return type_; }
  // Values come back as bytes even if they were given to write_records as str: {"a": "b"} reads as
  // {"a": b"b"}. Each access builds a new dict.
  py::dict metadata() const {
    py::dict result;
    for (const auto& entry : reader_.metadata()) {
      result[py::str(entry.first)] = py::bytes(entry.second);
    }
    return result;
  }
  const std::vector<std::string>& damaged() const { return damaged_; }

 private:
  // Declared before `reader_`, which is given its address: members are built in this order and
  // destroyed in reverse.
  FileRecordFileInput input_;
  RecordFileReader reader_;
  std::string path_;
  std::shared_ptr<SchemaSet> schema_;
  MessageType type_;
  std::vector<std::string> damaged_;
  bool busy_ = false;
};

// The writes of a record file writer, to a Python binary file object.
class PythonFileOutput : public io::CopyingOutputStream {
 public:
  explicit PythonFileOutput(const py::object& file)
      : write_(file.attr("write")) {}

  // The library calls this from inside its own stream code and understands only true or false. A
  // Python exception is therefore put back as the interpreter's pending error, and
  // RecordsWriter::Fail picks it up once the library has returned. The call needs the interpreter
  // lock.
  bool Write(const void* buffer, int size) override {
    try {
      write_(py::bytes(static_cast<const char*>(buffer), size));
      return true;
    } catch (py::error_already_set& error) {
      error.restore();
      return false;
    }
  }

 private:
  py::object write_;
};

// A record file being written, to a file it opened: a context manager whose
// exit completes and closes the file.
class RecordsWriter {
 public:
  // Each member is built on the one before it, from the file up to the record writer. `output_`
  // must take `file_`, as the parameter is empty after the move.
  RecordsWriter(py::object file, const MessageType& type,
                const std::string& codec, const py::dict& metadata)
      : file_(std::move(file)),
        output_(file_),
        stream_(&output_),
        writer_(&stream_),
        type_(type) {
    RecordFileWriterOptions options;
    options.codec = codec;
    for (const auto& item : metadata) {
      std::string key, value;
      // CopyBuffer does work as well as test: for a value that is not a str it fills `value`, so
      // only str values are left to convert below.
      if (!PyUnicode_Check(item.first.ptr()) ||
          !(PyUnicode_Check(item.second.ptr()) ||
            CopyBuffer(item.second, &value))) {
        throw py::type_error("metadata maps str keys to str or bytes values");
      }
      key = item.first.cast<std::string>();
      if (PyUnicode_Check(item.second.ptr())) {
        value = item.second.cast<std::string>();
      }
      options.metadata.emplace_back(key, value);
    }
    if (!writer_.Open(type.type, options)) Fail();
  }

  void Write(const MessageNode& message) {
    if (closed_) throw std::runtime_error("the record file is closed");
    // Types are compared by descriptor address, not by name, so a message of an equally named type
    // from another SchemaSet is refused.
    if (message.type() != type_.type) {
      throw py::type_error("a record file of " + type_.type->full_name() +
                           " takes no " + message.type()->full_name());
    }
    if (!writer_.Write(message.Read())) Fail();
  }

  void Close() {
    if (closed_) return;
    // Set before anything can fail, so the steps below run at most once: a with block whose body
    // already called close() exits without doing more, even if that close raised.
    closed_ = true;
    // The record writer finishes first, since what it writes lands in the buffer of `stream_`;
    // Flush then hands the rest to `output_`. Flush is skipped when the writer failed.
    const bool written = writer_.Close() && stream_.Flush();
    file_.attr("close")();
    if (!written) Fail();
  }

 private:
  // A pending error left by PythonFileOutput::Write goes first, so the caller gets the original
  // exception, an OSError from a full disk for example, and not the writer's own text.
  [[noreturn]] void Fail() {
    if (PyErr_Occurred()) throw py::error_already_set();
    Raise(error_class, writer_.error());
  }

  const py::object file_;
  PythonFileOutput output_;
  io::CopyingOutputStreamAdaptor stream_;
  RecordFileWriter writer_;
  const MessageType type_;
  bool closed_ = false;
};

}  // namespace

void DefineRecordFiles(py::module_& module) {
  py::class_<RecordsReader>(
      module, "RecordFile",
      "A record file opened for reading: iterates its records; .schema, "
      ".type and .metadata come from its header.")
      .def("__iter__",
           [](RecordsReader& records) -> RecordsReader& { return records; })
      .def("__next__", &RecordsReader::Next)
      .def_property_readonly("schema", &RecordsReader::schema)
      .def_property_readonly("type", &RecordsReader::type)
      .def_property_readonly("metadata", &RecordsReader::metadata)
      .def_property_readonly("damaged", &RecordsReader::damaged,
                             "What each damaged block skipped so far was.");

  module.def(
      "open_records",
      [](py::object path, py::object range) {
        const std::string name = py::module_::import("os")
                                     .attr("fsdecode")(path)
                                     .cast<std::string>();
        // The object is built in place on the heap and handed to Python, as the pointers between
        // its members would not survive a move.
        return std::unique_ptr<RecordsReader>(new RecordsReader(name, range));
      },
      py::arg("path"), py::arg("range") = py::none(),
      "The records of the record file at `path`, or only those of the "
      "blocks whose marker starts in range=(begin, end).");

  py::class_<RecordsWriter>(module, "RecordWriter",
                            "A record file being written; use it in a with "
                            "statement, which completes the file.")
      .def("write", &RecordsWriter::Write, py::arg("message"))
      .def("close", &RecordsWriter::Close)
      .def("__enter__",
           [](RecordsWriter& writer) -> RecordsWriter& { return writer; })
      .def("__exit__", [](RecordsWriter& writer, py::args) {
        // The exception arguments are ignored: when the body of the with statement raises, the
        // file is still completed with the records written so far, and the false below lets that
        // exception go on to the caller.
        writer.Close();
        return false;
      });

  module.def(
      "write_records",
      [](py::object path, const MessageType& type, const std::string& codec,
         const py::dict& metadata) {
        // Mode "wb" empties an existing file, and this comes before the writer looks at the
        // metadata. An error from open() reaches the caller as the Python exception it is.
        const py::object file =
            py::module_::import("builtins").attr("open")(path, "wb");
        return std::unique_ptr<RecordsWriter>(
            new RecordsWriter(file, type, codec, metadata));
      },
      py::arg("path"), py::arg("type"), py::arg("codec") = "deflate",
      py::arg("metadata") = py::dict(),
      "A writer of a new record file of `type` at `path`, its blocks "
      "compressed with `codec` (one of record_codecs()), with `metadata` "
      "(str to str or bytes) in its header. Use it in a with statement.");
  module.def("record_codecs", &RecordFileCodecs,
             "The codecs this build writes and reads.");
}

}  // namespace python
}  // namespace kelvane
}  // namespace zentara
