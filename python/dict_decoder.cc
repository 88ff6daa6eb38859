/*
 * Decodes wire-format bytes straight into Python dicts, without building a message first, and
 * gives up on input it does not handle, such as unknown fields, groups or a sub-message given
 * twice. DecodeToDict runs one Decoder over the bytes: Message reads a tag, looks the field up,
 * has Value read the payload and stores the result, and Value calls Message again for
 * sub-messages. The lookup tables are built per message type on first use and kept in DictTables
 * for later decodes. Giving up travels up as false and ends as a null py::object, while Python
 * errors are thrown.
 */
#include "dict_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {
namespace python {

using internal::WireFormat;

struct DictTables::Field {
  const FieldDescriptor* descriptor;
  // Derived from the declared type alone, so a repeated int32 expects one varint per element and a
  // packed encoding of it does not match.
  WireFormat::WireType wire_type;
  py::object key;
  // For enum fields: the value names by number.
  std::unordered_map<int, py::object> enum_names;
};

struct DictTables::Type {
  // Fields by number below kDenseNumbers, the rest in `sparse`.
  static constexpr int kDenseNumbers = 64;
  // Indexed by field number, with null where the type has no such field. Number 63 is the last one
  // held here; 64 goes to `sparse`.
  std::vector<const Field*> dense;
  std::unordered_map<int, const Field*> sparse;
  // In field-number order, the order of MessageToDict's keys.
  std::vector<std::unique_ptr<Field>> fields;
  // Borrowed from the `key` of the entries in `fields`, which must live as long as this list.
  std::vector<PyObject*> required_keys;

  const Field* Find(uint32 number) const {
    if (number < dense.size()) return dense[number];
    const auto found = sparse.find(static_cast<int>(number));
    return found == sparse.end() ? nullptr : found->second;
  }
};

// Defined here, where Field and Type are complete, because destroying the tables destroys the Type
// objects they own.
DictTables::DictTables() = default;
DictTables::~DictTables() = default;

// Returns the tables of `descriptor`, building them on the first call. The Type sits behind a
// unique_ptr, so a reference to it stays good while decoding a sub-message adds further types.
// Descriptors are kept as plain pointers and must outlive the tables. Sub-message types are not
// built here but when a decode meets one, so a type that contains itself is no problem.
const DictTables::Type& DictTables::For(const Descriptor* descriptor) {
  std::unique_ptr<Type>& slot = types_[descriptor];
  if (slot != nullptr) return *slot;
  slot.reset(new Type);
  Type& type = *slot;
  type.dense.assign(Type::kDenseNumbers, nullptr);
  for (int i = 0; i < descriptor->field_count(); ++i) {
    std::unique_ptr<Field> field(new Field);
    field->descriptor = descriptor->field(i);
    field->wire_type =
        WireFormat::WireTypeForFieldType(field->descriptor->type());
    field->key = py::reinterpret_steal<py::object>(
        PyUnicode_InternFromString(field->descriptor->name().c_str()));
    if (field->descriptor->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
      const EnumDescriptor* values = field->descriptor->enum_type();
      for (int j = 0; j < values->value_count(); ++j) {
        // If several names share a number, emplace keeps the one declared first.
        field->enum_names.emplace(values->value(j)->number(),
                                  py::str(values->value(j)->name()));
      }
    }
    if (field->descriptor->is_required()) {
      type.required_keys.push_back(field->key.ptr());
    }
    type.fields.push_back(std::move(field));
  }
  // Sorting moves the unique_ptrs, not the Fields, so the pointers in `required_keys` stay valid.
  std::sort(
      type.fields.begin(), type.fields.end(),
      [](const std::unique_ptr<Field>& a, const std::unique_ptr<Field>& b) {
        return a->descriptor->number() < b->descriptor->number();
      });
  for (const std::unique_ptr<Field>& field : type.fields) {
    const int number = field->descriptor->number();
    if (number < Type::kDenseNumbers) {
      type.dense[number] = field.get();
    } else {
      type.sparse.emplace(number, field.get());
    }
  }
  return type;
}

namespace {

// The limits of the library's parsers.
constexpr size_t kTotalBytesLimit = size_t{64} << 20;
// The outermost message has depth 0, so 64 levels of sub-messages below it are accepted and a 65th
// makes the decode give up.
constexpr int kRecursionLimit = 64;

// One decode. Each step returns false to give up; the objects made so far
// are owned by py::object values and freed on the way out.
class Decoder {
 public:
  Decoder(DictTables* tables, const unsigned char* data, bool enums_as_numbers,
          bool partial)
      : tables_(tables),
        position_(data),
        enums_as_numbers_(enums_as_numbers),
        partial_(partial) {}

  // Decodes the fields from `position_` up to `end` into a new dict. `result` is set only on
  // success, and then `position_` equals `end`, which Value relies on after a sub-message.
  bool Message(const Descriptor* descriptor, const unsigned char* end,
               int depth, py::object* result) {
    const DictTables::Type& type = tables_->For(descriptor);
    py::object dict = py::reinterpret_steal<py::object>(PyDict_New());
    uint32 last_number = 0;
    bool in_order = true;
    while (position_ < end) {
      uint64 tag;
      if (!Varint(end, &tag) || tag > 0xFFFFFFFFu) return false;
      // The low three bits are the wire type, the rest the number: tag 0x12 is field 2,
      // length-delimited. Number 0 finds a null entry and gives up.
      const uint32 number = static_cast<uint32>(tag) >> 3;
      const DictTables::Field* field = type.Find(number);
      if (field == nullptr || (static_cast<uint32>(tag) & 7) !=
                                  static_cast<uint32>(field->wire_type)) {
        return false;
      }
      py::object value;
      if (!Value(*field, end, depth, &value)) return false;
      if (field->descriptor->is_repeated()) {
        PyObject* list = PyDict_GetItem(dict.ptr(), field->key.ptr());
        if (list == nullptr) {
          py::object created = py::reinterpret_steal<py::object>(PyList_New(0));
          if (PyDict_SetItem(dict.ptr(), field->key.ptr(), created.ptr()) < 0) {
            throw py::error_already_set();
          }
          // The dict now holds its own reference, so the borrowed `list` outlives `created`.
          list = created.ptr();
        }
        if (PyList_Append(list, value.ptr()) < 0) throw py::error_already_set();
      } else {
        // A sub-message given twice is merged by the parser.
        if (field->descriptor->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
            PyDict_Contains(dict.ptr(), field->key.ptr()) == 1) {
          return false;
        }
        // For a scalar, string or bytes field given twice the last value wins, but the key keeps
        // its first position in the dict.
        if (PyDict_SetItem(dict.ptr(), field->key.ptr(), value.ptr()) < 0) {
          throw py::error_already_set();
        }
      }
      // Numbers 1, 2, 5 keep this true; 2, 1 clears it, and so does 1, 2, 2, since the comparison
      // is strict.
      in_order = in_order && number > last_number;
      last_number = number;
    }
    if (position_ != end) return false;
    if (!partial_) {
      // Runs for sub-messages as well, each against the required fields of its own type.
      for (PyObject* key : type.required_keys) {
        if (PyDict_Contains(dict.ptr(), key) != 1) return false;
      }
    }
    if (!in_order) {
      // Dicts iterate in insertion order, so the entries are inserted again in field-number order.
      // The values are shared, not copied.
      py::object sorted = py::reinterpret_steal<py::object>(PyDict_New());
      for (const std::unique_ptr<DictTables::Field>& field : type.fields) {
        PyObject* value = PyDict_GetItem(dict.ptr(), field->key.ptr());
        if (value != nullptr &&
            PyDict_SetItem(sorted.ptr(), field->key.ptr(), value) < 0) {
          throw py::error_already_set();
        }
      }
      dict = std::move(sorted);
    }
    *result = std::move(dict);
    return true;
  }

 private:
  // Reads one payload at `position_`, never past `end`, the end of the enclosing message.
  bool Value(const DictTables::Field& field, const unsigned char* end,
             int depth, py::object* value) {
    const FieldDescriptor* descriptor = field.descriptor;
    uint64 raw = 0;
    switch (field.wire_type) {
      case WireFormat::WIRE_VARINT:
        if (!Varint(end, &raw)) return false;
        break;
      case WireFormat::WIRE_FIXED32:
      case WireFormat::WIRE_FIXED64: {
        const size_t width =
            field.wire_type == WireFormat::WIRE_FIXED32 ? 4 : 8;
        if (static_cast<size_t>(end - position_) < width) return false;
        // Assembles the bytes little-endian whatever the host's order: 01 02 00 00 gives 0x0201,
        // or 513.
        for (size_t i = 0; i < width; ++i) {
          raw |= static_cast<uint64>(position_[i]) << (8 * i);
        }
        position_ += width;
        break;
      }
      case WireFormat::WIRE_LENGTH_DELIMITED: {
        uint64 length;
        // Comparing with the bytes left before forming `value_end` keeps a huge length from
        // producing a pointer outside the input.
        if (!Varint(end, &length) ||
            length > static_cast<uint64>(end - position_)) {
          return false;
        }
        const unsigned char* value_end = position_ + length;
        if (descriptor->type() == FieldDescriptor::TYPE_MESSAGE) {
          return depth < kRecursionLimit &&
                 Message(descriptor->message_type(), value_end, depth + 1,
                         value);
        }
        // Both calls copy the bytes, so the result does not refer to the input. In a string, a
        // byte that is not valid UTF-8 becomes a lone surrogate instead of an error: 0xFF turns
        // into U+DCFF.
        const char* bytes = reinterpret_cast<const char*>(position_);
        position_ = value_end;
        *value = py::reinterpret_steal<py::object>(
            descriptor->type() == FieldDescriptor::TYPE_BYTES
                ? PyBytes_FromStringAndSize(bytes, length)
                : PyUnicode_DecodeUTF8(bytes, length, "surrogateescape"));
        if (!*value) throw py::error_already_set();
        return true;
      }
      default:  // groups
        return false;
    }
    return Scalar(field, raw, value);
  }

  // The Python value of a varint or fixed-width field from its raw bits.
  bool Scalar(const DictTables::Field& field, uint64 raw, py::object* value) {
    switch (field.descriptor->type()) {
      // Negative int32 values arrive sign-extended to 64 bits; keeping the low 32 bits turns
      // 0xFFFFFFFFFFFFFFFF back into -1.
      case FieldDescriptor::TYPE_INT32:
      case FieldDescriptor::TYPE_SFIXED32:
        *value = py::int_(static_cast<int32>(static_cast<uint32>(raw)));
        return true;
      case FieldDescriptor::TYPE_SINT32:
        *value = py::int_(WireFormat::ZigZagDecode32(static_cast<uint32>(raw)));
        return true;
      case FieldDescriptor::TYPE_UINT32:
      case FieldDescriptor::TYPE_FIXED32:
        *value = py::int_(static_cast<uint32>(raw));
        return true;
      case FieldDescriptor::TYPE_INT64:
      case FieldDescriptor::TYPE_SFIXED64:
        *value = py::int_(static_cast<int64>(raw));
        return true;
      case FieldDescriptor::TYPE_SINT64:
        *value = py::int_(WireFormat::ZigZagDecode64(raw));
        return true;
      case FieldDescriptor::TYPE_UINT64:
      case FieldDescriptor::TYPE_FIXED64:
        *value = py::int_(raw);
        return true;
      case FieldDescriptor::TYPE_FLOAT:
        *value = py::float_(WireFormat::DecodeFloat(static_cast<uint32>(raw)));
        return true;
      case FieldDescriptor::TYPE_DOUBLE:
        *value = py::float_(WireFormat::DecodeDouble(raw));
        return true;
      case FieldDescriptor::TYPE_BOOL:
        // Read as a varint of 32 bits, as the parser does.
        *value = py::bool_(static_cast<uint32>(raw) != 0);
        return true;
      case FieldDescriptor::TYPE_ENUM: {
        const int number = static_cast<int32>(static_cast<uint32>(raw));
        // Looked up even when numbers are wanted, so both modes give up on the same input.
        const auto name = field.enum_names.find(number);
        // A number the enum does not declare is kept as an unknown field.
        if (name == field.enum_names.end()) return false;
        *value =
            enums_as_numbers_ ? py::object(py::int_(number)) : name->second;
        return true;
      }
      default:
        return false;
    }
  }

  // As the parser reads varints: at most 10 bytes, the tenth carrying only
  // bit 63.
  bool Varint(const unsigned char* end, uint64* value) {
    *value = 0;
    // Seven bits per byte, lowest first: AC 02 gives 0x2C + (2 << 7) = 300. Running into `end`
    // before a byte without the high bit fails.
    for (int count = 0; count < 10 && position_ < end; ++count) {
      const unsigned char byte = *position_++;
      // The tenth byte is shifted by 63, leaving room for one bit. The test also refuses a
      // continuation bit there.
      if (count == 9 && byte > 1) return false;
      *value |= static_cast<uint64>(byte & 0x7f) << (7 * count);
      if ((byte & 0x80) == 0) return true;
    }
    return false;
  }

  DictTables* const tables_;
  // One cursor shared by all nesting levels; each level has its own `end`.
  const unsigned char* position_;
  const bool enums_as_numbers_;
  const bool partial_;
};

}  // namespace

// Returns a null object when it gives up, which differs from the empty dict that empty input gives
// for a type without required fields. The caller must hold the interpreter lock, as Python objects
// are made throughout.
py::object DecodeToDict(DictTables* tables, const Descriptor* type,
                        const char* data, size_t size, bool enums_as_numbers,
                        bool partial) {
  // Exactly 64 MiB is already refused; one byte less is decoded.
  if (size >= kTotalBytesLimit) return py::object();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
  Decoder decoder(tables, bytes, enums_as_numbers, partial);
  py::object result;
  if (!decoder.Message(type, bytes + size, 0, &result)) return py::object();
  return result;
}

}  // namespace python
}  // namespace kelvane
}  // namespace zentara
