// The Python module kelvane: schemas loaded at run time, message types by
// full name, and messages as Python objects over dynamic messages, with the
// binary format, the text format, JSON and plain dicts. docs/python.md
// shows it in use.
//
// Every failure of the library raises kelvane.Error or one of its
// subclasses, ParseError (with the place of the failure) and SchemaError
// (with the problem lines of the schema files); misuse from Python raises
// the usual AttributeError, TypeError, ValueError or IndexError. Inputs and
// messages of at least kLargeInput bytes are parsed and serialized without
// the interpreter lock.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bindings.h"
#include "dict_decoder.h"
#include "field_values.h"
#include "message_node.h"
#include "schema_set.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/json_format.h"
#include "zentara/kelvane/parse_diagnosis.h"
#include "zentara/kelvane/stubs/version.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace python {

// Binds schema sets, message types and message nodes to Python classes and turns library failures
// into Python exceptions. Parsing builds a message that no Python object can see yet and wraps it
// in a root node only after it succeeded, so a failure leaves nothing half-filled behind.
// Attribute and item access on a node goes through GetField, SetField and ClearField; repeated
// fields come back as views that hold the node and read it anew on each use. DefineModule must run
// before anything else here, since it sets the three exception classes below, which the raising
// functions read.
PyObject* error_class = nullptr;
PyObject* parse_error_class = nullptr;
PyObject* schema_error_class = nullptr;

// Builds the exception object first and hangs the attributes on it, so that Python code catching
// it can read them; a class alone passed to PyErr_SetObject could not carry them. The parameter
// hides the global of the same name, so callers choose the class.
void Raise(PyObject* error_class, const std::string& message,
           const py::dict& attributes) {
  py::object error =
      py::reinterpret_borrow<py::object>(error_class)(py::str(message));
  for (const auto& item : attributes) {
    py::setattr(error, item.first, item.second);
  }
  PyErr_SetObject(error_class, error.ptr());
  // error_already_set takes over the error that is pending in the interpreter, so PyErr_SetObject
  // has to come before it.
  throw py::error_already_set();
}

// Changes only ParseError and its subclasses, leaving other errors as they are. The text of an
// exception comes from its args, so these are replaced by a single new string; attributes such as
// reason and path keep their values.
void PrefixMessage(py::error_already_set& error, const std::string& prefix) {
  if (!error.matches(parse_error_class)) return;
  const py::object exception = error.value();
  exception.attr("args") = py::make_tuple(
      prefix +
      py::str(exception.attr("args")[py::int_(0)]).cast<std::string>());
}

namespace {

// A ParseError for text input whose error reads "line:column: reason".
[[noreturn]] void RaiseTextParseError(const std::string& error, int line,
                                      int column, const std::string& reason) {
  // A line of 0 stands for an unknown place: both line and column then become None. The offset is
  // None because it counts bytes of binary input, which text and JSON do not have.
  py::dict attributes;
  attributes["line"] = line > 0 ? py::object(py::int_(line)) : py::none();
  attributes["column"] = line > 0 ? py::object(py::int_(column)) : py::none();
  attributes["offset"] = py::none();
  attributes["path"] = py::str("");
  attributes["reason"] = py::str(reason);
  Raise(parse_error_class, error, attributes);
}

// A repeated field of a message, as a Python sequence.
struct RepeatedField {
  // Holding the node keeps the whole message tree alive for as long as Python holds the sequence.
  std::shared_ptr<MessageNode> node;
  const FieldDescriptor* field;

  // Asks the message each time instead of keeping a count, so the view follows later changes, even
  // when the node was an unset sub-message and is created afterwards.
  int size() const { return node->Read().GetReflection()->FieldSize(field); }

  // `index` counted from the end when negative; IndexError when outside.
  int Position(py::ssize_t index) const {
    // With 3 elements, index -1 becomes 2, while -4 becomes -1 and is rejected, as is 3. The sum
    // is checked after the shift, so the result is from 0 to count - 1 and fits an int.
    const int count = size();
    if (index < 0) index += count;
    if (index < 0 || index >= count) {
      throw py::index_error(field->full_name() + " index out of range");
    }
    return static_cast<int>(index);
  }

  py::object Element(int index) const {
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // A message element is a node within the tree, so changing it changes this message; a scalar
      // is returned as a Python value.
      return py::cast(MessageNode::Element(node, field, index));
    }
    return ScalarToPython(node->Read(), field, index, false);
  }

  // Takes a snapshot as a Python list. Slicing, iteration, deletion, comparison and repr build on
  // it and so get Python's own list behaviour. Later appends to the field do not show up in a list
  // already made.
  py::list Elements() const {
    const int count = size();
    py::list elements(count);
    for (int i = 0; i < count; ++i) elements[i] = Element(i);
    return elements;
  }
};

// Required fields left out of the keywords are not reported here, unlike in FromDict: a message
// made by calling its type may be completed later.
std::shared_ptr<MessageNode> NewMessage(const MessageType& type,
                                        const py::kwargs& fields) {
  std::shared_ptr<MessageNode> node =
      MessageNode::NewRoot(type.schema, type.type);
  // Depth 0, as the message being filled is a root.
  FillFromDict(node->Write(), fields, 0);
  return node;
}

// The bytes of a bytes-like object; `*copy` holds them unless `data` is a
// bytes object, which cannot change while the lock is released.
std::pair<const char*, size_t> BytesOf(py::handle data, std::string* copy) {
  // The result points into `data` or into `*copy`, so both must outlive its use. Other buffers,
  // such as a bytearray, could be changed by another thread during a parse without the lock, hence
  // the copy.
  if (PyBytes_Check(data.ptr())) {
    return {PyBytes_AS_STRING(data.ptr()),
            static_cast<size_t>(PyBytes_GET_SIZE(data.ptr()))};
  }
  if (!CopyBuffer(data, copy)) {
    throw py::type_error(std::string("parse takes bytes, not ") +
                         Py_TYPE(data.ptr())->tp_name);
  }
  return {copy->data(), copy->size()};
}

std::shared_ptr<MessageNode> Parse(const MessageType& type, py::handle data,
                                   bool partial) {
  std::string copy;
  const std::pair<const char*, size_t> bytes = BytesOf(data, &copy);
  return ParseBytes(type, bytes.first, bytes.second, partial);
}

py::bytes Serialize(const MessageNode& node) {
  const Message& message = node.Read();
  // ByteSize() also stores the sizes of nested messages, which SerializeWithCachedSizes() reads
  // below. The message must not change between the two calls.
  const int size = message.ByteSize();
  // Allocates the bytes object at its final size with its content unset and encodes straight into
  // it, saving a second buffer. Nothing else refers to the object yet, so it may be filled without
  // the interpreter lock.
  py::object output = py::reinterpret_steal<py::object>(
      PyBytes_FromStringAndSize(nullptr, size));
  if (!output) throw py::error_already_set();
  // Set by the lambda and checked only once the lock is held again, because raising a Python error
  // needs it.
  bool written;
  auto write = [&] {
    io::ArrayOutputStream raw(PyBytes_AS_STRING(output.ptr()), size);
    io::CodedOutputStream coded(&raw);
    // The byte count is compared as well, since a shorter output would leave the end of the bytes
    // object unset.
    written =
        message.SerializeWithCachedSizes(&coded) && coded.ByteCount() == size;
  };
  if (static_cast<size_t>(size) >= kLargeInput) {
    // Declared before the release, and so destroyed after it: the lock is taken back first and the
    // tree becomes writable only then. In the other order a waiting thread could change the
    // message while it is being written.
    MessageNode::ReadOnlyScope read_only(node);
    py::gil_scoped_release unlocked;
    write();
  } else {
    write();
  }
  if (!written) {
    Raise(error_class, node.type()->full_name() + ": could not be serialized");
  }
  // Hands over the one reference held by `output`, without counting it up.
  return py::reinterpret_steal<py::bytes>(output.release());
}

// The dict of the message in `data`: straight from the bytes where the dict
// decoder can, else through a parsed message.
py::object ParseDict(const MessageType& type, py::handle data,
                     bool enums_as_numbers, bool partial) {
  std::string copy;
  const std::pair<const char*, size_t> bytes = BytesOf(data, &copy);
  py::object dict =
      DecodeToDict(type.schema->dict_tables(), type.type, bytes.first,
                   bytes.second, enums_as_numbers, partial);
  // Tests for a null object, not for Python truth, so the empty dict of an empty message is
  // returned here too. Null means that the decoder left this input to the parser, which then
  // starts again from the first byte.
  if (dict) return dict;
  const std::shared_ptr<MessageNode> message =
      ParseBytes(type, bytes.first, bytes.second, partial);
  return MessageToDict(message->Read(), enums_as_numbers);
}

std::shared_ptr<MessageNode> FromDict(const MessageType& type,
                                      py::handle fields, bool partial) {
  std::shared_ptr<MessageNode> node =
      MessageNode::NewRoot(type.schema, type.type);
  FillFromDict(node->Write(), fields, 0);
  // The check comes after all fields are filled in, as any of them may supply a required one. On
  // failure the node is dropped and Python never sees it.
  if (!partial && !node->Read().IsInitialized()) {
    RaiseMissingRequired(node->Read());
  }
  return node;
}

// Splits a reader's error "line:column: reason" into its parts.
void SplitPlace(const std::string& error, int* line, int* column,
                std::string* reason) {
  *line = 0;
  *column = 0;
  *reason = error;
  const size_t first = error.find(':');
  const size_t second =
      first == std::string::npos ? first : error.find(':', first + 1);
  // With fewer than two colons there is no place to read: line and column stay 0 and the reason is
  // the whole error.
  if (second == std::string::npos) return;
  // An error may hold two colons without starting with a place, such as "field a: value: bad".
  // There std::stoi throws on "field a" and the text is kept whole as the reason.
  try {
    *line = std::stoi(error.substr(0, first));
    *column = std::stoi(error.substr(first + 1, second - first - 1));
  } catch (const std::exception&) {
    *line = 0;
    // The line is back at 0 here even if only the column failed to convert, so that no half of a
    // place is reported.
    return;
  }
  *reason = error.substr(error.find_first_not_of(' ', second + 1));
}

std::shared_ptr<MessageNode> FromJson(const MessageType& type,
                                      const std::string& text,
                                      bool ignore_unknown, bool partial) {
  // The message is made from the set's prototype, as AdoptRoot requires, and is freed by the
  // unique_ptr if parsing fails.
  std::unique_ptr<Message> message(type.schema->Prototype(type.type).New());
  JsonFormat::ParseOptions options;
  options.ignore_unknown = ignore_unknown;
  std::string error;
  // Unless `partial`, the JSON parser itself is left to complain about missing required fields, so
  // they arrive through the same error string as bad syntax.
  const bool parsed = partial ? JsonFormat::ParsePartialFromString(
                                    text, options, message.get(), &error)
                              : JsonFormat::ParseFromString(
                                    text, options, message.get(), &error);
  if (!parsed) {
    int line, column;
    std::string reason;
    SplitPlace(error, &line, &column, &reason);
    // The message keeps the place as the parser wrote it, behind the type name, while the
    // attributes get the separate parts.
    RaiseTextParseError(type.type->full_name() + ": " + error, line, column,
                        reason);
  }
  return MessageNode::AdoptRoot(type.schema, std::move(message));
}

// Keeps the first error of a text-format parse.
class FirstTextError : public io::ErrorCollector {
 public:
  void AddError(int line, int column, const std::string& message) override {
    // Later errors are often mere consequences of the first, so they are dropped.
    if (seen_) return;
    seen_ = true;
    // The parser counts from 0 and the exception from 1: an error at (2, 4) is reported as "3:5:
    // ". A negative line means that no place is known and is stored as 0, which leaves out the
    // prefix and gives None for both attributes.
    line_ = line < 0 ? 0 : line + 1;
    column_ = line < 0 ? 0 : column + 1;
    reason_ = message;
  }

  [[noreturn]] void Raise(const Descriptor* type) const {
    const std::string where =
        line_ > 0 ? std::to_string(line_) + ":" + std::to_string(column_) + ": "
                  : "";
    RaiseTextParseError(type->full_name() + ": " + where + reason_, line_,
                        column_, reason_);
  }

 private:
  bool seen_ = false;
  int line_ = 0;
  int column_ = 0;
  // Stands when the parser fails without having reported an error, so that the exception still has
  // a reason.
  std::string reason_ = "not in the text format";
};

std::shared_ptr<MessageNode> FromText(const MessageType& type,
                                      const std::string& text, bool partial) {
  std::unique_ptr<Message> message(type.schema->Prototype(type.type).New());
  FirstTextError errors;
  TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  // The parser accepts missing required fields even if the caller does not. The check below then
  // raises the error with the path of the first missing field, as for binary input and dicts.
  parser.AllowPartialMessage(true);
  if (!parser.ParseFromString(text, message.get())) errors.Raise(type.type);
  if (!partial && !message->IsInitialized()) RaiseMissingRequired(*message);
  return MessageNode::AdoptRoot(type.schema, std::move(message));
}

std::string ToJson(const MessageNode& node, bool indent, bool enums_as_numbers,
                   bool print_defaults) {
  JsonFormat::PrintOptions options;
  options.indent = indent;
  options.enums_as_numbers = enums_as_numbers;
  options.print_defaults = print_defaults;
  std::string output, error;
  if (!JsonFormat::PrintToString(node.Read(), options, &output, &error)) {
    Raise(error_class, node.type()->full_name() + ": " + error);
  }
  return output;
}

std::string ToText(const MessageNode& node) {
  std::string output;
  TextFormat::PrintToString(node.Read(), &output);
  return output;
}

// The copy becomes the root of a tree of its own, sharing only the schema set. Copying an unset
// sub-message reads the default instance and gives an empty message; the sub-message itself stays
// unset.
std::shared_ptr<MessageNode> Copy(const MessageNode& node) {
  std::unique_ptr<Message> copy(node.Read().New());
  copy->CopyFrom(node.Read());
  return MessageNode::AdoptRoot(node.schema(), std::move(copy));
}

// Looks only at the fields the type declares. AttributeError matters here: hasattr() and getattr()
// with a default rely on it to recognise a missing name.
const FieldDescriptor* OwnField(const MessageNode& node,
                                const std::string& name) {
  const FieldDescriptor* field = node.type()->FindFieldByName(name);
  if (field == nullptr) {
    throw py::attribute_error(node.type()->full_name() + " has no field '" +
                              name + "'");
  }
  return field;
}

py::object GetField(const std::shared_ptr<MessageNode>& node,
                    const FieldDescriptor* field) {
  // A repeated field gives a view even when empty, and a message field gives a node even when
  // unset, so that writing through either can fill it later. Neither one changes the message by
  // being read.
  if (field->is_repeated()) return py::cast(RepeatedField{node, field});
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    return py::cast(MessageNode::Child(node, field));
  }
  // Index -1 marks a singular field; RepeatedField::Element passes a real index.
  return ScalarToPython(node->Read(), field, -1, false);
}

// Runs `change(message)` on the message of `node`. An unset sub-message is
// changed as a copy first, so that a change that fails leaves it unset.
template <typename Change>
void ChangeMessage(MessageNode& node, Change change) {
  // A message that exists is changed in place. Write() throws if the tree is read-only, before
  // `change` has run.
  if (node.IsPresent()) {
    change(node.Write());
    return;
  }
  std::unique_ptr<Message> scratch(node.Read().New());
  change(scratch.get());
  // The sub-message enters its parent only here, after `change` succeeded. It was unset, so
  // merging into it gives just what the scratch copy holds. An empty change counts as well:
  // extending with no values still sets the sub-message.
  node.Write()->MergeFrom(*scratch);
}

// The depth is passed along because the message changed may be the detached scratch copy, from
// which its place in the tree cannot be told.
void SetField(MessageNode& node, const FieldDescriptor* field,
              py::handle value) {
  ChangeMessage(node, [&](Message* message) {
    AssignField(message, field, value, node.depth());
  });
}

void ExtendRepeated(RepeatedField& repeated, py::handle values) {
  ChangeMessage(*repeated.node, [&](Message* message) {
    ExtendField(message, repeated.field, values, repeated.node->depth());
  });
}

// A repeated field has no presence of its own and counts as set when it holds at least one
// element.
bool HasField(const MessageNode& node, const FieldDescriptor* field) {
  const Message::Reflection& reflection = *node.Read().GetReflection();
  return field->is_repeated() ? reflection.FieldSize(field) > 0
                              : reflection.HasField(field);
}

void ClearField(MessageNode& node, const FieldDescriptor* field) {
  // The test comes first because Write() would create an unset sub-message in its parent just to
  // clear a field in it, and would throw on a read-only tree though there is nothing to change.
  if (HasField(node, field)) node.Write()->GetReflection()->ClearField(field);
}

// The schema set a load made, or a SchemaError with its problem lines.
std::shared_ptr<SchemaSet> Loaded(std::unique_ptr<SchemaSet> schema,
                                  const std::vector<std::string>& errors) {
  // A null set is the sign of failure. Two problem lines "a" and "b" give a message of two lines,
  // with no line break before the first, and remain separate in .errors.
  if (schema == nullptr) {
    py::dict attributes;
    attributes["errors"] = py::cast(errors);
    std::string message;
    for (const std::string& line : errors) {
      message += (message.empty() ? "" : "\n") + line;
    }
    Raise(schema_error_class, message, attributes);
  }
  return std::shared_ptr<SchemaSet>(std::move(schema));
}

// Returns a set built from all the files together. ValueError if `files` is an empty iterable; a
// single path is taken as a list of one.
std::shared_ptr<SchemaSet> Load(py::handle files, py::handle include) {
  // A path (str, bytes or path-like) or an iterable of them, as strings.
  auto paths = [](py::handle value, const char* what) {
    // os.fsdecode turns str, bytes and path-like objects alike into a string and raises TypeError
    // for anything else, so the elements need no check of their own.
    const py::object fsdecode = py::module_::import("os").attr("fsdecode");
    std::vector<std::string> result;
    // Has to come before the test for an iterable: str and bytes are iterable too, and "a.proto"
    // would otherwise be read as seven paths of one character each.
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
        PyObject_HasAttrString(value.ptr(), "__fspath__")) {
      result.push_back(fsdecode(value).cast<std::string>());
      return result;
    }
    if (!py::hasattr(value, "__iter__")) {
      throw py::type_error(std::string(what) +
                           " is a path or a list of paths, not " +
                           Py_TYPE(value.ptr())->tp_name);
    }
    for (py::handle element : value) {
      result.push_back(fsdecode(element).cast<std::string>());
    }
    return result;
  };
  const std::vector<std::string> names = paths(files, "files");
  std::vector<std::string> include_dirs = include.is_none()
                                              ? std::vector<std::string>{"."}
                                              : paths(include, "include");
  if (names.empty()) throw py::value_error("no schema file given");
  std::vector<std::string> errors;
  std::unique_ptr<SchemaSet> schema =
      SchemaSet::LoadFiles(names, include_dirs, &errors);
  return Loaded(std::move(schema), errors);
}

std::shared_ptr<SchemaSet> FromContainer(const py::bytes& data) {
  std::vector<std::string> errors;
  std::unique_ptr<SchemaSet> schema =
      SchemaSet::LoadContainer(std::string(data), &errors);
  return Loaded(std::move(schema), errors);
}

// The name that `name` gives each of `elements`.
template <typename Element>
std::vector<std::string> NamesOf(const std::vector<const Element*>& elements,
                                 const std::string& (Element::*name)() const) {
  // Copies the names, so the list does not depend on the descriptors afterwards.
  std::vector<std::string> names;
  for (const Element* element : elements) names.push_back((element->*name)());
  return names;
}

MessageType TypeByName(const std::shared_ptr<SchemaSet>& schema,
                       const std::string& name) {
  const Descriptor* type = schema->FindMessageType(name);
  // KeyError, as for a dict, since this serves schema[name].
  if (type == nullptr) throw py::key_error(name);
  // The result shares ownership of the set, so the descriptor stays valid after the Python Schema
  // object is gone.
  return MessageType{schema, type};
}

}  // namespace

// The path attribute names only the first missing field, while the message text lists them all.
// FromDict, FromText and ParseBytes call it after a parse or fill that otherwise succeeded.
void RaiseMissingRequired(const Message& message) {
  std::vector<std::string> missing;
  message.FindInitializationErrors(&missing);
  py::dict attributes;
  attributes["offset"] = py::none();
  attributes["path"] = py::str(missing.empty() ? "" : missing.front());
  attributes["reason"] = py::str("missing required fields");
  attributes["line"] = py::none();
  attributes["column"] = py::none();
  Raise(parse_error_class,
        message.GetDescriptor()->full_name() +
            ": missing required fields: " + message.InitializationErrorString(),
        attributes);
}

// The bytes must stay alive and unchanged until this returns, because a large input is read
// without the interpreter lock. `base_offset` is where `data` starts within a larger input.
std::shared_ptr<MessageNode> ParseBytes(const MessageType& type,
                                        const char* data, size_t length,
                                        bool partial, size_t base_offset) {
  const std::pair<const char*, size_t> bytes(data, length);
  // The parser takes its size as an int, so a longer input is turned away before the cast below
  // could change its value.
  if (bytes.second > static_cast<size_t>(INT_MAX)) {
    Raise(parse_error_class, "input of more than 2 GiB");
  }
  std::unique_ptr<Message> message(type.schema->Prototype(type.type).New());
  const int size = static_cast<int>(bytes.second);
  bool parsed;
  if (bytes.second >= kLargeInput) {
    // No read-only scope is needed, as the new message is not known to any other thread. The lock
    // is back at the end of the block, before any Python object is made.
    py::gil_scoped_release unlocked;
    parsed = message->ParsePartialFromArray(bytes.first, size);
  } else {
    parsed = message->ParsePartialFromArray(bytes.first, size);
  }
  if (!parsed) {
    ParseProblem problem;
    py::dict attributes;
    attributes["line"] = py::none();
    attributes["column"] = py::none();
    // The parser says only that it failed, so the input is walked a second time to find the place;
    // good input never pays for this. A false result is the one with `problem` filled in.
    if (!FindParseProblem(type.type, bytes.first, bytes.second,
                          io::kDefaultTotalBytesLimit, &problem)) {
      // Done before the description is made, so text and attribute agree: a problem at byte 5 of a
      // message that starts at byte 100 is reported at 105.
      problem.offset += base_offset;
      attributes["offset"] = py::int_(problem.offset);
      attributes["path"] = py::str(problem.path);
      attributes["reason"] = py::str(problem.reason);
      Raise(parse_error_class,
            type.type->full_name() + ": " + DescribeParseProblem(problem),
            attributes);
    }
    // Reached when the parser refused the input but the walk found no problem to name.
    attributes["offset"] = py::none();
    attributes["path"] = py::str("");
    attributes["reason"] = py::str("malformed input");
    Raise(parse_error_class, type.type->full_name() + ": malformed input",
          attributes);
  }
  // Parsing is always partial above, which keeps missing required fields apart from malformed
  // bytes and gives them their own error.
  if (!partial && !message->IsInitialized()) RaiseMissingRequired(*message);
  return MessageNode::AdoptRoot(type.schema, std::move(message));
}

void DefineModule(py::module_& module) {
  module.doc() =
      "Schemas loaded at run time and messages as Python objects; see "
      "docs/python.md.";
  module.attr("__version__") = KELVANE_VERSION_STRING;

  // Error comes first because the other two take it as their base class. The globals keep the
  // references returned here and the module takes its own, so the classes outlive a deletion of
  // the module's attributes.
  error_class = PyErr_NewExceptionWithDoc("kelvane.Error",
                                          "A failure of the kelvane library.",
                                          PyExc_Exception, nullptr);
  parse_error_class = PyErr_NewExceptionWithDoc(
      "kelvane.ParseError",
      "Input that is not a message of the type: .offset (bytes into binary "
      "input) and .path (the field), or .line and .column (text and JSON), "
      "and .reason.",
      error_class, nullptr);
  schema_error_class = PyErr_NewExceptionWithDoc(
      "kelvane.SchemaError",
      "Schemas that do not build: .errors holds one line per problem.",
      error_class, nullptr);
  module.attr("Error") = py::handle(error_class);
  module.attr("ParseError") = py::handle(parse_error_class);
  module.attr("SchemaError") = py::handle(schema_error_class);

  py::class_<SchemaSet, std::shared_ptr<SchemaSet>>(
      module, "Schema", "Built schema files and the message types they hold.")
      .def_static("from_container", &FromContainer, py::arg("data"),
                  "The schema in a container written by 'kelvane schema'.")
      .def("__getitem__", &TypeByName, py::arg("full_name"))
      .def("__contains__",
           [](const SchemaSet& schema, const std::string& name) {
             return schema.FindMessageType(name) != nullptr;
           })
      .def_property_readonly(
          "types",
          [](const SchemaSet& schema) {
            return NamesOf(schema.message_types(), &Descriptor::full_name);
          },
          "The full names of every message type, those imported included.")
      .def_property_readonly(
          "files",
          [](const SchemaSet& schema) {
            return NamesOf(schema.files(), &FileDescriptor::name);
          },
          "The import names of the files loaded.")
      .def("__repr__", [](const SchemaSet& schema) {
        std::string files;
        for (const FileDescriptor* file : schema.files()) {
          files += (files.empty() ? "" : ", ") + file->name();
        }
        return "<kelvane.Schema " + files + ">";
      });

  module.def("load", &Load, py::arg("files"), py::arg("include") = py::none(),
             "Builds schema files (import names, or paths inside an include "
             "directory) with everything they import; include defaults to "
             "the current directory. Raises SchemaError.");

  py::class_<MessageType>(module, "MessageType",
                          "A message type; calling it makes a message.")
      .def_property_readonly(
          "full_name",
          [](const MessageType& type) { return type.type->full_name(); })
      .def_property_readonly(
          "name", [](const MessageType& type) { return type.type->name(); })
      .def_property_readonly("fields",
                             [](const MessageType& type) {
                               std::vector<std::string> names;
                               for (int i = 0; i < type.type->field_count();
                                    ++i) {
                                 names.push_back(type.type->field(i)->name());
                               }
                               return names;
                             })
      .def_property_readonly(
          "schema",
          [](const MessageType& type) {
            // The class is registered with a holder of a non-const set, while a type holds a const
            // one. The Schema methods defined here only read the set.
            return std::const_pointer_cast<SchemaSet>(type.schema);
          })
      .def("__call__", &NewMessage,
           "A new message, with the fields given as keywords.")
      .def("parse", &Parse, py::arg("data"), py::arg("partial") = false,
           "The message encoded in bytes; ParseError on malformed input or, "
           "unless partial, missing required fields.")
      .def("parse_dict", &ParseDict, py::arg("data"),
           py::arg("enums_as_numbers") = false, py::arg("partial") = false,
           "parse(data).to_dict(), decoded straight from the bytes where "
           "possible.")
      .def("from_dict", &FromDict, py::arg("fields"),
           py::arg("partial") = false)
      .def("from_json", &FromJson, py::arg("text"),
           py::arg("ignore_unknown") = false, py::arg("partial") = false)
      .def("from_text", &FromText, py::arg("text"), py::arg("partial") = false)
      .def("__eq__", [](const MessageType& a,
                        const MessageType& b) { return a.type == b.type; })
      .def("__hash__",
           [](const MessageType& type) {
             // Hashes the descriptor's address, matching the equality above: types are equal when
             // they share the descriptor, not when their names are the same.
             return std::hash<const Descriptor*>()(type.type);
           })
      .def("__repr__", [](const MessageType& type) {
        return "<kelvane.MessageType " + type.type->full_name() + ">";
      });

  py::class_<RepeatedField>(module, "RepeatedField",
                            "The elements of a repeated field, in place.")
      .def("__len__", &RepeatedField::size)
      .def("__getitem__",
           [](const RepeatedField& repeated, py::ssize_t index) {
             // This overload is tried first; a slice does not convert to an integer and so falls
             // through to the next one.
             return repeated.Element(repeated.Position(index));
           })
      .def("__getitem__",
           [](const RepeatedField& repeated, const py::slice& slice) {
             const py::list elements = repeated.Elements();
             // The conversion to an object performs the lookup at once, while `elements` still
             // exists.
             return py::object(elements[slice]);
           })
      .def("__setitem__",
           [](RepeatedField& repeated, py::ssize_t index, py::handle value) {
             // An index within range proves that the field has elements, so the message is present
             // and Write() creates nothing. That is why ChangeMessage is not needed here.
             const int position = repeated.Position(index);
             ReplaceElement(repeated.node->Write(), repeated.field, position,
                            value, repeated.node->depth());
           })
      .def("__delitem__",
           [](RepeatedField& repeated, py::handle index) {
             // Python's list does the deletion, which covers negative indexes, slices and the
             // IndexError: from [1, 2, 3], index -1 leaves [1, 2]. The field is then assigned anew
             // from what is left, and a bad index raises before the message is touched.
             py::list kept = repeated.Elements();
             kept.attr("__delitem__")(index);
             AssignField(repeated.node->Write(), repeated.field, kept,
                         repeated.node->depth());
           })
      .def("__iter__",
           [](const RepeatedField& repeated) {
             // Iterates over a snapshot, so a loop that appends to the field ends after the
             // elements it started with.
             return py::iter(repeated.Elements());
           })
      .def("append",
           [](RepeatedField& repeated, py::handle value) {
             // Wrapped in a tuple so that the value is one element; passed bare, an iterable value
             // would be taken apart.
             ExtendRepeated(repeated, py::make_tuple(value));
           })
      .def("extend",
           [](RepeatedField& repeated, py::handle values) {
             ExtendRepeated(repeated, values);
           })
      .def(
          "add",
          [](RepeatedField& repeated, const py::kwargs& fields) {
            // Checked before extending, as keywords describe a message and the new element is
            // returned as a node.
            if (repeated.field->cpp_type() !=
                FieldDescriptor::CPPTYPE_MESSAGE) {
              throw py::type_error(repeated.field->full_name() +
                                   " holds no messages");
            }
            // The keywords form one dict, which becomes the one new element; it is last, hence
            // size() - 1 below.
            ExtendRepeated(repeated, py::make_tuple(fields));
            return MessageNode::Element(repeated.node, repeated.field,
                                        repeated.size() - 1);
          },
          "Appends a new message, with the fields given as keywords, and "
          "returns it.")
      .def("clear",
           [](RepeatedField& repeated) {
             ClearField(*repeated.node, repeated.field);
           })
      .def("__eq__",
           [](const RepeatedField& repeated, py::handle other) {
             if (py::isinstance<RepeatedField>(other)) {
               // Two fields compare as lists, element by element, with message elements using the
               // equality of Message. Anything else is compared with a list, so a tuple of the
               // same values is not equal.
               return repeated.Elements().equal(
                   other.cast<const RepeatedField&>().Elements());
             }
             return repeated.Elements().equal(other);
           })
      .def("__repr__", [](const RepeatedField& repeated) {
        return py::repr(repeated.Elements());
      });

  py::class_<MessageNode, std::shared_ptr<MessageNode>>(
      module, "Message",
      "A message: fields as attributes (or items, extensions by full name).")
      .def_property_readonly("message_type",
                             [](const MessageNode& node) {
                               return MessageType{node.schema(), node.type()};
                             })
      .def("__getattr__",
           [](const std::shared_ptr<MessageNode>& node,
              const std::string& name) {
             // Python calls __getattr__ only when the normal lookup finds nothing, so a field
             // named like a method, such as "copy", is reached as an item instead. __setattr__
             // below has no such limit, since it is called for every assignment.
             return GetField(node, OwnField(*node, name));
           })
      .def("__setattr__",
           [](MessageNode& node, const std::string& name, py::handle value) {
             SetField(node, OwnField(node, name), value);
           })
      .def("__delattr__",
           [](MessageNode& node, const std::string& name) {
             ClearField(node, OwnField(node, name));
           })
      .def("__getitem__",
           [](const std::shared_ptr<MessageNode>& node,
              const std::string& name) {
             return GetField(node, FieldByName(node->Read(), name));
           })
      .def("__setitem__",
           [](MessageNode& node, const std::string& name, py::handle value) {
             SetField(node, FieldByName(node.Read(), name), value);
           })
      .def(
          "has",
          [](const MessageNode& node, const std::string& name) {
            return HasField(node, FieldByName(node.Read(), name));
          },
          py::arg("name"))
      .def(
          "clear",
          [](MessageNode& node, const std::optional<std::string>& name) {
            if (!name) {
              // An unset sub-message is already empty, and Write() would create it in its parent.
              if (node.IsPresent()) node.Write()->Clear();
              return;
            }
            ClearField(node, FieldByName(node.Read(), *name));
          },
          py::arg("name") = py::none(),
          "Unsets one field, or every field when no name is given.")
      .def("is_initialized",
           [](const MessageNode& node) { return node.Read().IsInitialized(); })
      .def("copy", &Copy, "An independent copy of the message.")
      .def("__copy__", &Copy)
      .def("__deepcopy__",
           [](const MessageNode& node, py::handle) { return Copy(node); })
      .def("serialize", &Serialize, "The message in the binary format.")
      .def(
          "to_dict",
          [](const MessageNode& node, bool enums_as_numbers) {
            return MessageToDict(node.Read(), enums_as_numbers);
          },
          py::arg("enums_as_numbers") = false)
      .def("to_json", &ToJson, py::arg("indent") = false,
           py::arg("enums_as_numbers") = false,
           py::arg("print_defaults") = false)
      .def("to_text", &ToText)
      .def("__eq__",
           [](const MessageNode& a, py::handle b) -> py::object {
             // NotImplemented lets Python ask the other operand and then fall back to identity, so
             // comparing a message with 3 gives False, not an error.
             if (!py::isinstance<MessageNode>(b))
               return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             const MessageNode& other = b.cast<const MessageNode&>();
             std::string a_bytes, b_bytes;
             // The partial form is used so that messages lacking required fields can be compared
             // too. An unset sub-message reads as the default and so equals an empty message of
             // its type.
             a.Read().SerializePartialToString(&a_bytes);
             other.Read().SerializePartialToString(&b_bytes);
             // The types must match as well, because empty messages of two different types both
             // encode to no bytes at all.
             return py::bool_(a.type() == other.type() && a_bytes == b_bytes);
           })
      .def("__str__", &ToText)
      .def("__repr__", [](const MessageNode& node) {
        // Trailing spaces are cut so that the closing bracket follows the last field directly; an
        // empty message shows just its type name, without a space.
        std::string text = node.Read().ShortDebugString();
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return "<" + node.type()->full_name() + (text.empty() ? "" : " ") +
               text + ">";
      });

  // Called last, when the exception classes are set and the classes above are registered.
  DefineDelimitedStreams(module);
  DefineRecordFiles(module);
}

}  // namespace python
}  // namespace kelvane
}  // namespace zentara

// The name given here must be the one Python imports, because the macro derives the extension's
// init function from it.
PYBIND11_MODULE(kelvane, module) {
  zentara::kelvane::python::DefineModule(module);
}
