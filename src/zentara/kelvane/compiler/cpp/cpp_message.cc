/*
 * Generates the C++ for one message type: its class, accessors, methods, start-up statements and
 * the read-only view of its encoded bytes. MakeFieldText turns a field into text templates and the
 * variables that fill them; the emitters then print these snippets by field index, by field number
 * or in groups of eight has-bits. One field index selects the snippet, the has-bit and the offset
 * entry, so lists indexed by field must keep that order. Predicates such as HasOwnCodec and
 * HasSingularMessageFields guard both a member's declaration and its definition or call, and the
 * generated code builds only while those places agree.
 */
#include "zentara/kelvane/compiler/cpp/cpp_message_internal.h"

#include <algorithm>
#include <map>
#include <set>

#include "zentara/kelvane/compiler/cpp/cpp_enum_internal.h"
#include "zentara/kelvane/compiler/cpp/cpp_extension_internal.h"
#include "zentara/kelvane/compiler/cpp/cpp_helpers_internal.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/stubs/strutil.h"

namespace zentara {
namespace kelvane {
namespace compiler {
namespace cpp {

namespace {

// Template variables by name, without the surrounding $ signs. Reading a missing name with
// operator[] quietly inserts an empty string, so a variable has to be set before another one is
// built from it.
typedef std::map<std::string, std::string> Vars;

// How a field is stored and accessed; every field of one kind is generated
// from the same templates.
enum FieldKind {
  kPrimitive,  // numbers and bools, held as themselves
  kEnum,       // held as int, typed by the enum in the accessors
  kString,     // string and bytes, held through a pointer
  kMessage,    // messages and groups, held through a pointer
};

// The default covers the integer types, float, double and bool, whose values are held in the
// member itself. Bytes fields share the string C++ type and groups the message C++ type, so they
// land in kString and kMessage, and the places where a group differs are decided inside that case
// of MakeFieldText.
FieldKind KindOf(const FieldDescriptor* field) {
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_ENUM:
      return kEnum;
    case FieldDescriptor::CPPTYPE_STRING:
      return kString;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return kMessage;
    default:
      return kPrimitive;
  }
}

// One generated accessor: declared in the class, defined inline after it.
struct Accessor {
  // This and the other strings of the entry are templates over the field's variables, so $name$ or
  // $type$ may stand in any of them. They point at string literals, which last as long as the
  // program.
  const char* returns;
  const char* name;
  const char* parameters;
  // Adds const after the parameter list. Declaration and definition are both printed from this one
  // entry, so the two signatures cannot drift apart.
  bool is_const;
  // The statements between the braces. Each line ends with a newline because the definition's
  // closing brace is printed directly after the body.
  const char* body;
};

// A setter turns the has-bit on whatever the value, so presence differs from having a non-default
// value: with default 0, setting 0 makes the has-accessor true. The getter returns the member
// without looking at the has-bit, which is why clearing has to write the default back as well as
// clear the bit.
const Accessor kSingularPrimitive[] = {
    {"bool", "has_$name$", "", true, "return _has_bit($index$);\n"},
    {"void", "clear_$name$", "", false,
     "$name$_ = $default$;\n_clear_bit($index$);\n"},
    {"$type$", "$name$", "", true, "return $name$_;\n"},
    {"void", "set_$name$", "$type$ value", false,
     "_set_bit($index$);\n$name$_ = value;\n"},
};

// The member is an int, so the getter casts it to the enum type. The setter relies on the implicit
// conversion to int, which C++ has for unscoped enums only.
const Accessor kSingularEnum[] = {
    {"bool", "has_$name$", "", true, "return _has_bit($index$);\n"},
    {"void", "clear_$name$", "", false,
     "$name$_ = $default$;\n_clear_bit($index$);\n"},
    {"$type$", "$name$", "", true, "return static_cast< $type$ >($name$_);\n"},
    {"void", "set_$name$", "$type$ value", false,
     "_set_bit($index$);\n$name$_ = value;\n"},
};

// The setters go through the mutable accessor, which first swaps the shared default pointer for a
// string the message owns; writing through the shared pointer would change the default of the
// whole class. The new string starts as a copy of the default, so appending "c" to an unset field
// with default "ab" gives "abc". Clearing resets an owned string in place and keeps it allocated,
// and comparing with the default pointer is how ownership is told.
const Accessor kSingularString[] = {
    {"bool", "has_$name$", "", true, "return _has_bit($index$);\n"},
    {"void", "clear_$name$", "", false,
     "if ($name$_ != $default_string$) $name$_->$reset$;\n"
     "_clear_bit($index$);\n"},
    {"const ::std::string&", "$name$", "", true, "return *$name$_;\n"},
    {"void", "set_$name$", "const ::std::string& value", false,
     "mutable_$name$()->assign(value);\n"},
    {"void", "set_$name$", "::std::string&& value", false,
     "*mutable_$name$() = ::std::move(value);\n"},
    {"void", "set_$name$", "const char* value", false,
     "mutable_$name$()->assign(value);\n"},
    {"void", "set_$name$", "const char* value, ::std::size_t size", false,
     "mutable_$name$()->assign(value, size);\n"},
    {"::std::string*", "mutable_$name$", "", false,
     "_set_bit($index$);\n"
     "if ($name$_ == $default_string$) $name$_ = new ::std::string$copy$;\n"
     "return $name$_;\n"},
};

// The sub-message is allocated at the first mutable access and kept by the clear accessor, which
// empties it for reuse, so a non-null pointer does not mean the field is set; only the has-bit
// does. A null pointer reads as the type's default instance. Naming the class in the call to
// Clear() bypasses virtual dispatch.
const Accessor kSingularMessage[] = {
    {"bool", "has_$name$", "", true, "return _has_bit($index$);\n"},
    {"void", "clear_$name$", "", false,
     "if ($name$_ != nullptr) $name$_->$type$::Clear();\n"
     "_clear_bit($index$);\n"},
    {"const $type$&", "$name$", "", true,
     "return $name$_ != nullptr ? *$name$_ : $type$::default_instance();\n"},
    {"$type$*", "mutable_$name$", "", false,
     "_set_bit($index$);\n"
     "if ($name$_ == nullptr) $name$_ = new $type$;\n"
     "return $name$_;\n"},
};

// Repeated fields use no has-bit: presence is simply the container's size. Overloads share one
// name, so the accessor without arguments returns the container and the one with an index returns
// an element.
const Accessor kRepeatedPrimitive[] = {
    {"int", "$name$_size", "", true, "return $name$_.size();\n"},
    {"void", "clear_$name$", "", false, "$name$_.Clear();\n"},
    {"const ::zentara::kelvane::RepeatedField< $type$ >&", "$name$", "", true,
     "return $name$_;\n"},
    {"::zentara::kelvane::RepeatedField< $type$ >*", "mutable_$name$", "",
     false, "return &$name$_;\n"},
    {"$type$", "$name$", "int index", true, "return $name$_.Get(index);\n"},
    {"void", "set_$name$", "int index, $type$ value", false,
     "$name$_.Set(index, value);\n"},
    {"void", "add_$name$", "$type$ value", false, "$name$_.Add(value);\n"},
};

// The container holds int, as the singular member does, so the container accessors expose
// RepeatedField<int> and only the element accessors speak the enum type. A number written through
// the mutable container is not checked against the enum here.
const Accessor kRepeatedEnum[] = {
    {"int", "$name$_size", "", true, "return $name$_.size();\n"},
    {"void", "clear_$name$", "", false, "$name$_.Clear();\n"},
    {"const ::zentara::kelvane::RepeatedField<int>&", "$name$", "", true,
     "return $name$_;\n"},
    {"::zentara::kelvane::RepeatedField<int>*", "mutable_$name$", "", false,
     "return &$name$_;\n"},
    {"$type$", "$name$", "int index", true,
     "return static_cast< $type$ >($name$_.Get(index));\n"},
    {"void", "set_$name$", "int index, $type$ value", false,
     "$name$_.Set(index, value);\n"},
    {"void", "add_$name$", "$type$ value", false, "$name$_.Add(value);\n"},
};

// The overload taking a bare const char* stops at the first zero byte, while the one with a size
// copies that many bytes, zeros included. The rvalue overloads hand over the caller's buffer where
// the others copy. Adding without arguments appends an element and returns it to be filled in.
const Accessor kRepeatedString[] = {
    {"int", "$name$_size", "", true, "return $name$_.size();\n"},
    {"void", "clear_$name$", "", false, "$name$_.Clear();\n"},
    {"const ::zentara::kelvane::RepeatedPtrField< ::std::string >&", "$name$",
     "", true, "return $name$_;\n"},
    {"::zentara::kelvane::RepeatedPtrField< ::std::string >*", "mutable_$name$",
     "", false, "return &$name$_;\n"},
    {"const ::std::string&", "$name$", "int index", true,
     "return $name$_.Get(index);\n"},
    {"::std::string*", "mutable_$name$", "int index", false,
     "return $name$_.Mutable(index);\n"},
    {"void", "set_$name$", "int index, const ::std::string& value", false,
     "$name$_.Mutable(index)->assign(value);\n"},
    {"void", "set_$name$", "int index, ::std::string&& value", false,
     "*$name$_.Mutable(index) = ::std::move(value);\n"},
    {"void", "set_$name$", "int index, const char* value", false,
     "$name$_.Mutable(index)->assign(value);\n"},
    {"void", "set_$name$", "int index, const char* value, ::std::size_t size",
     false, "$name$_.Mutable(index)->assign(value, size);\n"},
    {"::std::string*", "add_$name$", "", false, "return $name$_.Add();\n"},
    {"void", "add_$name$", "const ::std::string& value", false,
     "$name$_.Add()->assign(value);\n"},
    {"void", "add_$name$", "::std::string&& value", false,
     "*$name$_.Add() = ::std::move(value);\n"},
    {"void", "add_$name$", "const char* value", false,
     "$name$_.Add()->assign(value);\n"},
    {"void", "add_$name$", "const char* value, ::std::size_t size", false,
     "$name$_.Add()->assign(value, size);\n"},
};

// There is no setter by value: an element is changed through the pointer that the indexed mutable
// accessor or the add accessor returns, and the container keeps ownership of it.
const Accessor kRepeatedMessage[] = {
    {"int", "$name$_size", "", true, "return $name$_.size();\n"},
    {"void", "clear_$name$", "", false, "$name$_.Clear();\n"},
    {"const ::zentara::kelvane::RepeatedPtrField< $type$ >&", "$name$", "",
     true, "return $name$_;\n"},
    {"::zentara::kelvane::RepeatedPtrField< $type$ >*", "mutable_$name$", "",
     false, "return &$name$_;\n"},
    {"const $type$&", "$name$", "int index", true,
     "return $name$_.Get(index);\n"},
    {"$type$*", "mutable_$name$", "int index", false,
     "return $name$_.Mutable(index);\n"},
    {"$type$*", "add_$name$", "", false, "return $name$_.Add();\n"},
};

// A half-open range into one of the constant tables above. These have static storage, so a
// FieldText can be copied freely without the pointers going stale.
struct AccessorTable {
  const Accessor* begin;
  const Accessor* end;
};

// The array's length is deduced from its type, so adding or removing an accessor in a table needs
// no count to be updated.
template <size_t kSize>
AccessorTable Table(const Accessor (&accessors)[kSize]) {
  return AccessorTable{accessors, accessors + kSize};
}

// The size of a value of fixed width on the wire, 0 for varints and
// length-delimited values.
int FixedSize(const FieldDescriptor* field) {
  switch (field->type()) {
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
    case FieldDescriptor::TYPE_FLOAT:
      return 4;
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
    case FieldDescriptor::TYPE_DOUBLE:
      return 8;
    // A bool travels as a varint, yet its two values 0 and 1 both take one byte, so the size is
    // known without reading the value. Its wire type stays 0 in WireTypeOf.
    case FieldDescriptor::TYPE_BOOL:
      return 1;
    default:
      return 0;
  }
}

// The number that fills the low three bits of a field's tag. The default covers the varint types,
// enums and bools included. For a group it is the type of the start tag; its end tag is accounted
// for where groups are sized. The 4-byte and 8-byte types listed here have to match those of
// FixedSize, or tags and sizes would describe different encodings.
int WireTypeOf(const FieldDescriptor* field) {
  switch (field->type()) {
    case FieldDescriptor::TYPE_FIXED64:
    case FieldDescriptor::TYPE_SFIXED64:
    case FieldDescriptor::TYPE_DOUBLE:
      return 1;
    case FieldDescriptor::TYPE_STRING:
    case FieldDescriptor::TYPE_BYTES:
    case FieldDescriptor::TYPE_MESSAGE:
      return 2;
    case FieldDescriptor::TYPE_GROUP:
      return 3;
    case FieldDescriptor::TYPE_FIXED32:
    case FieldDescriptor::TYPE_SFIXED32:
    case FieldDescriptor::TYPE_FLOAT:
      return 5;
    default:
      return 0;
  }
}

// Built on WireTypeOf, so the constant that the parser compares with and the plain number that the
// view compares with come from one decision.
const char* WireTypeConstant(const FieldDescriptor* field) {
  switch (WireTypeOf(field)) {
    case 1:
      return "WIRE_FIXED64";
    case 2:
      return "WIRE_LENGTH_DELIMITED";
    case 3:
      return "WIRE_START_GROUP";
    case 5:
      return "WIRE_FIXED32";
    default:
      return "WIRE_VARINT";
  }
}

// The bytes that the tag takes as a varint of seven bits each. Number 15 gives 15 << 3 = 120,
// below 0x80, so one byte; number 16 gives 128, so two; number 2048 gives 16384, so three. The low
// three bits are left zero, since a wire type there never changes the length. Widening first keeps
// the shift from overflowing int for numbers of 2^28 and up.
int TagSize(int number) {
  unsigned long long tag = static_cast<unsigned long long>(number) << 3;
  int size = 1;
  while (tag >= 0x80) {
    tag >>= 7;
    ++size;
  }
  return size;
}

// Rebuilds the field's schema line for the comments in the generated code, for example "optional
// int32 id = 1;". Message and enum types appear by full name, while a group shows "group" and its
// type's short name. Defaults and options are left out, which keeps the text on one line, as a
// "//" comment needs.
std::string Declaration(const FieldDescriptor* field) {
  std::string type_name;
  if (field->type() == FieldDescriptor::TYPE_GROUP) {
    type_name = "group " + field->message_type()->name();
  } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    type_name = field->message_type()->full_name();
  } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
    type_name = field->enum_type()->full_name();
  } else {
    type_name = FieldDescriptor::kTypeToName[field->type()];
  }
  return std::string(FieldDescriptor::kLabelToName[field->label()]) + " " +
         type_name + " " + field->name() + " = " + SimpleItoa(field->number()) +
         ";";
}

std::string ViewClassName(const Descriptor* type) {
  return ClassName(type) + "View";
}

std::string QualifiedViewClassName(const Descriptor* type) {
  return QualifiedClassName(type) + "View";
}

// The template variables that every field has, whatever its kind; those of
// one kind are added by MakeFieldText. For the view, `type_constant` is the
// field type's enumerator and `value` the codec of one value.
Vars FieldVars(const FieldDescriptor* field) {
  Vars vars;
  const std::string name = FieldName(field);
  vars["name"] = name;
  vars["index"] = SimpleItoa(field->index());
  vars["number"] = SimpleItoa(field->number());
  // Accessor definitions and default-string definitions are qualified with this class, the one
  // that holds the field.
  vars["class"] = ClassName(field->containing_type());
  vars["type"] = CppTypeName(field);
  vars["default"] = DefaultValue(field);
  vars["declaration"] = Declaration(field);
  vars["wf"] = WireFormatTypeName(field);
  vars["wire_type"] =
      std::string("::zentara::kelvane::internal::WireFormat::") +
      WireTypeConstant(field);
  // The complete tag as a number: field 5 of type string gives (5 << 3) | 2 = 42. The fast paths
  // of the parser and the view compare the next bytes with it, and the view's skipping is told
  // which field it stands on by it.
  vars["tag"] = SimpleItoa(static_cast<unsigned long long>(
      (static_cast<unsigned long long>(field->number()) << 3) |
      static_cast<unsigned long long>(WireTypeOf(field))));
  vars["tag_size"] = SimpleItoa(TagSize(field->number()));
  vars["fixed_size"] = SimpleItoa(FixedSize(field));
  vars["default_string"] = "_default_" + name + "_";
  // Turns the schema type name into the enumerator's spelling, "sint32" into "TYPE_SINT32". The
  // letters are raised by ASCII arithmetic, so the result does not depend on the locale;
  // characters outside a to z, digits among them, pass unchanged.
  std::string type_constant = "TYPE_";
  for (const char* c = FieldDescriptor::kTypeToName[field->type()]; *c; ++c) {
    type_constant +=
        *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
  }
  vars["view"] = ViewClassName(field->containing_type());
  vars["wire"] = SimpleItoa(WireTypeOf(field));
  vars["type_constant"] =
      "::zentara::kelvane::FieldDescriptor::" + type_constant;
  // Reads type_constant back from the map, so it has to come after that entry is set.
  vars["value"] = "::zentara::kelvane::internal::ViewValue< " +
                  vars["type_constant"] + " >";
  return vars;
}

// Serializing and parsing go by field number, while snippets, has-bits and offsets go by index, so
// callers turn each field of this list back into its snippet with field->index(). Numbers are
// distinct within a type, which makes the sorted order unique and the output repeatable.
std::vector<const FieldDescriptor*> FieldsByNumber(const Descriptor* type) {
  std::vector<const FieldDescriptor*> fields;
  for (int i = 0; i < type->field_count(); ++i)
    fields.push_back(type->field(i));
  std::sort(fields.begin(), fields.end(),
            [](const FieldDescriptor* a, const FieldDescriptor* b) {
              return a->number() < b->number();
            });
  return fields;
}

// Sorted copies of the ranges. A range holds start but not end, as the parser's condition and the
// ordered writer both assume.
std::vector<Descriptor::ExtensionRange> RangesByStart(const Descriptor* type) {
  std::vector<Descriptor::ExtensionRange> ranges;
  for (int i = 0; i < type->extension_range_count(); ++i) {
    ranges.push_back(*type->extension_range(i));
  }
  std::sort(
      ranges.begin(), ranges.end(),
      [](const Descriptor::ExtensionRange& a,
         const Descriptor::ExtensionRange& b) { return a.start < b.start; });
  return ranges;
}

bool IsGroup(const FieldDescriptor* field) {
  return field->type() == FieldDescriptor::TYPE_GROUP;
}

// Whether IsInitialized() of the type can ever be false: it or a type it
// holds, at any depth, has a required field or extension ranges.
bool MayBeUninitialized(const Descriptor* type,
                        std::set<const Descriptor*>* visited) {
  // A type met before answers false, which ends the recursion on types that contain themselves.
  // That loses nothing: the first visit examines the type completely, and a true found there
  // travels straight up through all callers. For A holding B and B holding A with no required
  // field or extension range in either, the second look at A gives false and so does the whole
  // search.
  if (!visited->insert(type).second) return false;
  if (HasExtensionRanges(type)) return true;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (field->is_required()) return true;
    if (KindOf(field) == kMessage &&
        MayBeUninitialized(field->message_type(), visited)) {
      return true;
    }
  }
  return false;
}

bool MayBeUninitialized(const Descriptor* type) {
  // A fresh set for each question, since the false given for an already visited type only has
  // meaning within one search.
  std::set<const Descriptor*> visited;
  return MayBeUninitialized(type, &visited);
}

// Every snippet a field contributes to the generated code, chosen by its kind
// in MakeFieldText alone, so that the emitters are loops over the fields and
// a new kind is added in one place. Snippets are templates over `vars`; an
// empty one contributes nothing.
struct FieldText {
  const FieldDescriptor* field;
  // Filled by FieldVars and extended by MakeFieldText. The snippets keep their $...$ marks until
  // they are printed together with this map.
  Vars vars;
  // Declared in the class, defined inline after it.
  AccessorTable accessors;
  // The class's members: the field's storage, and for a singular string the
  // pointer to its default value, declared and defined.
  std::string storage;
  std::string default_string_member;
  std::string default_string_definition;
  // Construction: the member's initializer, what the destructor frees, and
  // the start-up's creating of the default string and linking of the
  // default instance's sub-message.
  std::string initializer;
  std::string destroy;
  std::string default_string_creation;
  std::string default_instance_link;
  // Exchanging the storage with another message's in constant time: values
  // and pointers directly, containers by their own Swap.
  std::string swap;
  // Resetting the field to its default, for Clear(). The has-bits are
  // cleared after all fields.
  std::string clear;
  // Merging in the field of `from`, for MergeFrom(): a set singular value
  // replaces this one, a sub-message merges, a container appends.
  std::string merge;
  // For IsInitialized(): checking a sub-message whose type can be
  // uninitialized; required fields are checked by has-bit masks.
  std::string check_initialized;
  // Reading one value from `input` in the class's parser; a repeated field
  // appends it.
  std::string read;
  // Adding the field's encoded size to `total_size`, for ByteSize().
  std::string size;
  // Writing the field to `output`, for SerializeWithCachedSizes(), and
  // storing it at `target`, advanced past it, for the array writer
  // SerializeWithCachedSizesToArray().
  std::string write;
  std::string write_array;
  // The view class (message_view.h): for a repeated enum the element type
  // that skips unknown numbers, the accessors, the member, the out-of-line
  // getter of a singular field, reading one value in InternalRead(), and
  // marking where a repeated field's values end; and checking one value in
  // InternalCheck(), which keeps nothing: skipped, unless it is a
  // sub-message or a group, checked as its own type, or a required field,
  // whose presence is noted in `seen`.
  std::string view_element;
  std::string view_accessors;
  std::string view_member;
  std::string view_getter;
  std::string view_read;
  std::string view_end;
  std::string view_check;
};

// `statements` run only when the field's has-bit is set.
std::string WhenSet(const std::string& statements) {
  // Indents each line by two spaces and closes the block: "a;\nb;\n" becomes the test, "  a;", "
  // b;" and "}". The statements should end with a newline, otherwise the closing brace follows on
  // their last line. The $index$ mark is left in place for the printer.
  std::string guarded = "if (_has_bit($index$)) {\n";
  std::string::size_type start = 0;
  while (start < statements.size()) {
    std::string::size_type end = statements.find('\n', start);
    end = end == std::string::npos ? statements.size() : end + 1;
    guarded += "  " + statements.substr(start, end - start);
    start = end;
  }
  return guarded + "}\n";
}

FieldText MakeFieldText(const FieldDescriptor* field) {
  // The common snippets are filled in first, the switch on the kind then overwrites those that
  // differ, and the write snippets are put together last. A snippet set after the switch would
  // override the kind's choice.
  FieldText text;
  text.field = field;
  text.vars = FieldVars(field);
  Vars& vars = text.vars;
  const bool repeated = field->is_repeated();
  const bool group = IsGroup(field);
  // How the view holds and reads the field: `view_type` is what its accessor
  // returns (for a repeated field, that of one element), `view_storage` its
  // member's type, and `element` reads one element of a repeated field.
  vars["view_type"] = vars["type"];
  vars["view_storage"] = vars["type"];
  // The element type becomes part of a variable's value further down, so it is built from finished
  // values instead of $...$ marks. Enums and messages replace it in the switch, which is why the
  // range variable waits until then.
  std::string element = "::zentara::kelvane::internal::ViewScalarElement< " +
                        vars["type_constant"] + " >";
  // What the parser reads a string or a sub-message into.
  const std::string target =
      std::string(repeated ? "add_" : "mutable_") + "$name$()";
  // Unless a kind says otherwise, a value is sized and written by the wire
  // format's own functions. The array writer walks a container by its
  // iterators, read once: a byte store may alias the container's members.
  const std::string value = repeated ? "$name$_.Get(i)" : "this->$name$()";
  // The array writer's loop variable is called value, and this text has to match that name. A
  // singular field is read through "this->" so that an accessor named like a local of the
  // generated function, such as total_size, output or target, is not hidden by it.
  const std::string array_value = repeated ? "value" : value;
  std::string write_call =
      "::zentara::kelvane::internal::WireFormat::Write$wf$($number$, " + value +
      ", output)";
  std::string write_array_call =
      "::zentara::kelvane::internal::WireFormat::Write$wf$ToArray($number$, " +
      array_value + ", target)";

  // What every field held in a container, or held singly, has in common.
  if (repeated) {
    text.initializer = "$name$_()";
    text.swap = "$name$_.Swap(&other->$name$_);\n";
    text.clear = "$name$_.Clear();\n";
    text.merge = "$name$_.MergeFrom(from.$name$_);\n";
    // The tags are counted in one multiplication and only the values in the loop. With a one-byte
    // tag and three values of 1, 2 and 5 bytes the sum is 3 + 8 = 11. Kinds whose values have a
    // known width replace this with a form that needs no loop.
    text.size =
        "total_size += $tag_size$ * $name$_.size();\n"
        "for (int i = 0; i < $name$_.size(); i++) {\n"
        "  total_size += ::zentara::kelvane::internal::WireFormat::"
        "$wf$Size($name$_.Get(i));\n"
        "}\n";
    text.view_accessors =
        "int $name$_size() const { return $name$_.size(); }\n"
        "const $range$& $name$() const { return $name$_; }\n";
    text.view_member = "$range$ $name$_;\n";
    // The position is taken before the value is read, so it marks the value's first byte, just
    // after its tag. The value itself is read to move the reader on and to refuse malformed bytes,
    // and is then dropped, as the range keeps positions only.
    text.view_read =
        "const char* at = reader->Position();\n"
        "$view_storage$ value;\n"
        "if (!$value$::Read(reader, &value)) return false;\n"
        "$name$_.InternalAdd(at);\n";
    text.view_end = "$name$_.InternalSetEnd(reader->Position());\n";
  } else {
    // Held as a value, unless its kind holds it through a pointer.
    text.initializer = "$name$_($default$)";
    text.clear = "$name$_ = $default$;\n";
    text.swap = "swap($name$_, other->$name$_);\n";
    // Tests the source's has-bit and not this message's. An unset field of the source therefore
    // leaves the value here alone, and going through the setter also turns on this message's
    // has-bit.
    text.merge =
        "if (from._has_bit($index$)) {\n"
        "  set_$name$(from.$name$());\n"
        "}\n";
    // A set field is counted even when its value equals the default, matching the write snippet,
    // which tests the same has-bit. If the two tests differed, the cached size would not be the
    // number of bytes written.
    text.size = WhenSet(
        "total_size += $tag_size$ + "
        "::zentara::kelvane::internal::WireFormat::$wf$Size(this->$name$());\n");
    text.view_accessors =
        "bool has_$name$() const { return _has_bit($index$); }\n"
        "inline $view_type$ $name$() const;\n";
    text.view_member = "$view_storage$ $name$_ = $default$;\n";
    // The getter returns the member without a presence test, so an unset field reads the default
    // that the member's initializer gave it.
    text.view_getter =
        "inline $view_type$ $view$::$name$() const {\n"
        "  return $name$_;\n"
        "}\n";
    text.view_read =
        "if (!$value$::Read(reader, &$name$_)) return false;\n"
        "_set_bit($index$);\n";
  }

  // A field that is not required needs no trace: its bytes only have to be well formed. The bit
  // for a required field is noted after the skip succeeded, and RequireInitialized reads it once
  // the message ends.
  text.view_check =
      field->is_required()
          ? "if (!reader->SkipField($tag$u)) return false;\n"
            "::zentara::kelvane::internal::SetViewBit(seen, $index$);\n"
          : "if (!reader->SkipField($tag$u)) return false;\n";

  switch (KindOf(field)) {
    case kPrimitive:
      if (repeated) {
        text.accessors = Table(kRepeatedPrimitive);
        text.storage = "::zentara::kelvane::RepeatedField< $type$ > $name$_;\n";
        // Read into a local first, so a value that fails to parse is never appended.
        text.read =
            "$type$ value{};\n"
            "if (!::zentara::kelvane::internal::WireFormat::Read$wf$("
            "input, &value)) {\n"
            "  return false;\n"
            "}\n"
            "add_$name$(value);\n";
        // Values of known width are sized without touching them: ten fixed32 values under a
        // one-byte tag take (1 + 4) * 10 = 50 bytes.
        if (FixedSize(field) > 0) {
          text.size =
              "total_size += ($tag_size$ + $fixed_size$) * $name$_.size();\n";
        }
      } else {
        text.accessors = Table(kSingularPrimitive);
        text.storage = "$type$ $name$_;\n";
        // Reads straight into the member, without a local or a setter, and turns the has-bit on
        // only after the read succeeded. When a field occurs more than once, the last value stays.
        text.read =
            "if (!::zentara::kelvane::internal::WireFormat::Read$wf$("
            "input, &$name$_)) {\n"
            "  return false;\n"
            "}\n"
            "_set_bit($index$);\n";
        if (FixedSize(field) > 0) {
          text.size = WhenSet("total_size += $tag_size$ + $fixed_size$;\n");
        }
      }
      break;

    case kEnum:
      // The name of the enum's validity function, shared by the parser's read and the view's
      // snippets. In the parser a number without an enumerator goes to the unknown fields, widened
      // first to a signed 64-bit value: -1 becomes the varint of 0xFFFFFFFFFFFFFFFF, the same form
      // that a negative enum number has on the wire.
      vars["is_valid"] = QualifiedClassName(field->enum_type()) + "_IsValid";
      vars["view_storage"] = "int";
      // A number the enum lacks is kept as an unknown field.
      text.read =
          std::string(
              "int value = 0;\n"
              "if (!::zentara::kelvane::internal::WireFormat::ReadEnum("
              "input, &value)) {\n"
              "  return false;\n"
              "}\n"
              "if ($is_valid$(value)) {\n  ") +
          (repeated ? "add_" : "set_") +
          "$name$(static_cast< $type$ >(value));\n"
          "} else {\n"
          "  mutable_unknown_fields()->AddField($number$)->add_varint(\n"
          "      static_cast< ::zentara::kelvane::uint64>(\n"
          "          static_cast< ::zentara::kelvane::int64>(value)));\n"
          "}\n";
      if (repeated) {
        text.accessors = Table(kRepeatedEnum);
        text.storage = "::zentara::kelvane::RepeatedField<int> $name$_;\n";
        // Has to equal the name of the struct declared in the element snippet below. It is put
        // together from the finished field name, because it ends up inside the value of the range
        // variable.
        element = "_" + vars["name"] + "_element";
        text.view_element =
            "struct _$name$_element {\n"
            "  typedef $type$ Value;\n"
            "  static bool Read(::zentara::kelvane::internal::ViewDecoder* "
            "decoder,\n"
            "                   Value* value) {\n"
            "    int number;\n"
            "    $value$::Read(decoder, &number);\n"
            "    if (!$is_valid$(number)) return false;\n"
            "    *value = static_cast< $type$ >(number);\n"
            "    return true;\n"
            "  }\n"
            "};\n";
        // Only numbers that the enum has are added to the range, and the element's Read() refuses
        // the others when the range is walked. Both use the same validity function; if they
        // differed, the number of added values and the number of values seen while iterating would
        // disagree.
        text.view_read =
            "const char* at = reader->Position();\n"
            "int value;\n"
            "if (!$value$::Read(reader, &value)) return false;\n"
            "if ($is_valid$(value)) $name$_.InternalAdd(at);\n";
      } else {
        text.accessors = Table(kSingularEnum);
        text.storage = "int $name$_;\n";
        text.view_getter =
            "inline $view_type$ $view$::$name$() const {\n"
            "  return static_cast< $type$ >($name$_);\n"
            "}\n";
        // A number without an enumerator leaves the member and the has-bit untouched, so an
        // earlier valid occurrence keeps its value and an otherwise unset field goes on reading
        // its default.
        text.view_read =
            "int value;\n"
            "if (!$value$::Read(reader, &value)) return false;\n"
            "if ($is_valid$(value)) {\n"
            "  $name$_ = value;\n"
            "  _set_bit($index$);\n"
            "}\n";
        // Skipping the value would not do here: a required field whose only number is unknown to
        // the enum counts as missing, so the number has to be decoded before presence is noted.
        // Optional and repeated enums keep the plain skip.
        if (field->is_required()) {
          text.view_check =
              "int value;\n"
              "if (!$value$::Read(reader, &value)) return false;\n"
              "if ($is_valid$(value)) {\n"
              "  ::zentara::kelvane::internal::SetViewBit(seen, $index$);\n"
              "}\n";
        }
      }
      break;

    case kString: {
      const bool empty = field->default_value_string().empty();
      // The call that puts an owned string back to its default, without the semicolon, which the
      // templates add. With an empty default it is clear(), otherwise an assignment from the
      // class's default string.
      vars["reset"] =
          empty ? "clear()" : "assign(*" + vars["default_string"] + ")";
      vars["copy"] = empty ? "" : "(*" + vars["default_string"] + ")";
      // The length in bytes of the default. It is passed beside the literal because a default may
      // contain zero bytes: for "a", a zero byte and "b" it is 3, where the pointer alone would
      // give a string of length 1.
      vars["literal_size"] = SimpleItoa(static_cast<unsigned long long>(
          field->default_value_string().size()));
      vars["view_type"] = "::std::string_view";
      vars["view_storage"] = "::std::string_view";
      text.read =
          "if (!::zentara::kelvane::internal::WireFormat::Read$wf$(input, " +
          target +
          ")) {\n"
          "  return false;\n"
          "}\n";
      if (repeated) {
        text.accessors = Table(kRepeatedString);
        text.storage =
            "::zentara::kelvane::RepeatedPtrField< ::std::string > $name$_;\n";
      } else {
        text.accessors = Table(kSingularString);
        // Unset, the field points at the class's default string, which no
        // message owns.
        text.storage = "::std::string* $name$_;\n";
        text.default_string_member =
            "static const ::std::string* $default_string$;\n";
        text.default_string_definition =
            "const ::std::string* $class$::$default_string$ = nullptr;\n";
        // Runs in InternalCreateDefaultInstance() ahead of the instance's construction, since the
        // member initializer below copies this pointer.
        text.default_string_creation =
            empty ? "$default_string$ = new ::std::string;\n"
                  : "$default_string$ = new ::std::string($default$, "
                    "$literal_size$);\n";
        // The default is const, while the member has to be able to point at a string of the
        // message's own, hence the cast. Nothing is written through the pointer while it still
        // equals the default.
        text.initializer =
            "$name$_(const_cast< ::std::string*>($default_string$))";
        // Unset fields point at the string shared by the whole class, so freeing without this
        // comparison would destroy the default under the other messages.
        text.destroy = "if ($name$_ != $default_string$) delete $name$_;\n";
        // Needs the has-bits as they were before clearing, so Clear() zeroes them after the field
        // snippets. The string object stays allocated for the next use.
        text.clear =
            "if (_has_bit($index$) && $name$_ != $default_string$) {\n"
            "  $name$_->$reset$;\n"
            "}\n";
        // An unset field views the default's literal itself, which has static storage, so the view
        // allocates nothing and needs no default string object.
        text.view_member =
            "::std::string_view $name$_ = ::std::string_view($default$, "
            "$literal_size$);\n";
      }
      break;
    }

    case kMessage: {
      // A sub-message is kept as the span of its bytes and turned into a view by the getter.
      // Storing the view itself would be impossible for a type that contains itself.
      vars["view_type"] = QualifiedViewClassName(field->message_type());
      vars["view_storage"] = "::std::string_view";
      element = std::string("::zentara::kelvane::internal::") +
                (group ? "ViewGroupElement< " : "ViewMessageElement< ") +
                vars["view_type"] + " >";
      // Sub-messages of the file's own classes are handled without virtual
      // calls.
      text.read = group ? "if (!ReadGroupNoVirtual($number$, input, " + target +
                              ")) return false;\n"
                        : "if (!ReadMessageNoVirtual(input, " + target +
                              ")) return false;\n";
      // The snippets for messages and groups differ in the function names only, and the array
      // writer adds "ToArray" to the same base. Changing write_call and write_array_call here
      // takes effect because the loops and has-bit tests are wrapped around them after the switch.
      const std::string writer =
          group ? "WriteGroupNoVirtual" : "WriteMessageNoVirtual";
      write_call = writer + "($number$, " + value + ", output)";
      write_array_call =
          writer + "ToArray($number$, " + array_value + ", target)";
      // Types that can never be uninitialized get no check, so the generated IsInitialized() does
      // not walk into sub-messages whose answer is known to be true.
      const bool check = MayBeUninitialized(field->message_type());
      if (repeated) {
        text.accessors = Table(kRepeatedMessage);
        text.storage =
            "::zentara::kelvane::RepeatedPtrField< $type$ > $name$_;\n";
        if (check) {
          text.check_initialized =
              "for (int i = 0; i < $name$_.size(); i++) {\n"
              "  if (!$name$_.Get(i).$type$::IsInitialized()) return false;\n"
              "}\n";
        }
        // A group is framed by a start and an end tag, hence twice the tag size: three groups
        // under field 1 cost 6 bytes plus their contents. A message has one tag, and all that
        // follows it, the length included, has to come from MessageSizeNoVirtual.
        text.size =
            group ? "total_size += 2 * $tag_size$ * $name$_.size();\n"
                    "for (int i = 0; i < $name$_.size(); i++) {\n"
                    "  total_size += GroupSizeNoVirtual($name$_.Get(i));\n"
                    "}\n"
                  : "total_size += $tag_size$ * $name$_.size();\n"
                    "for (int i = 0; i < $name$_.size(); i++) {\n"
                    "  total_size += "
                    "MessageSizeNoVirtual($name$_.Get(i));\n"
                    "}\n";
        text.view_read =
            group ? "const char* at = reader->Position();\n"
                    "::std::string_view span;\n"
                    "if (!reader->template ReadGroup< $view_type$ >($number$, "
                    "&span)) {\n"
                    "  return false;\n"
                    "}\n"
                    "$name$_.InternalAdd(at);\n"
                  : "const char* at = reader->Position();\n"
                    "::std::string_view span;\n"
                    "if (!reader->template ReadMessage< $view_type$ >(&span)) "
                    "return false;\n"
                    "$name$_.InternalAdd(at);\n";
      } else {
        text.accessors = Table(kSingularMessage);
        // Unset, the field is null; the default instance's points at the
        // sub-message's default instance once the file has started up.
        text.storage = "$type$* $name$_;\n";
        // Null means never allocated. The getter handles that case, and deleting a null pointer in
        // the destructor does nothing.
        text.initializer = "$name$_(nullptr)";
        text.destroy = "delete $name$_;\n";
        // Calls the sub-message class's default_instance(), which would run the start-up again if
        // that instance were still null. Linking therefore waits until the default instances
        // exist. The has-bit stays clear, so the default instance still reports the field as
        // unset.
        text.default_instance_link =
            "default_instance_->$name$_ = const_cast< $type$*>(\n"
            "    &$type$::default_instance());\n";
        // The has-bit is tested besides the pointer because a cleared sub-message stays allocated;
        // without a set bit it is already empty and is not walked again.
        text.clear =
            "if (_has_bit($index$) && $name$_ != nullptr) {\n"
            "  $name$_->$type$::Clear();\n"
            "}\n";
        // Merges into the existing sub-message instead of replacing it: one that has a = 1 here
        // and b = 2 in the source ends with both. The mutable accessor allocates it when needed
        // and sets the has-bit.
        text.merge =
            "if (from._has_bit($index$)) {\n"
            "  mutable_$name$()->$type$::MergeFrom(from.$name$());\n"
            "}\n";
        if (check) {
          text.check_initialized =
              "if (_has_bit($index$) && !$name$_->$type$::IsInitialized()) {\n"
              "  return false;\n"
              "}\n";
        }
        text.size = WhenSet(group ? "total_size += 2 * $tag_size$ + "
                                    "GroupSizeNoVirtual(this->$name$());\n"
                                  : "total_size += $tag_size$ + "
                                    "MessageSizeNoVirtual(this->$name$());\n");
        text.view_member = "::std::string_view $name$_;\n";
        // Decodes the stored span anew at each call. For an unset field the span is empty, and the
        // result is a view in which the fields are unset.
        text.view_getter =
            "inline $view_type$ $view$::$name$() const {\n"
            "  return $view_type$::InternalDecode($name$_);\n"
            "}\n";
        // A repeated occurrence of a singular sub-message has to be merged by the parser's rules,
        // which one span cannot express, so it is reported to the reader before the has-bit is set
        // and the span overwritten.
        text.view_read =
            std::string(
                "if (_has_bit($index$)) "
                "reader->NoteRepeatedSingularMessage();\n") +
            (group ? "if (!reader->template ReadGroup< $view_type$ >($number$, "
                     "&$name$_)) {\n"
                     "  return false;\n"
                     "}\n"
                   : "if (!reader->template ReadMessage< $view_type$ "
                     ">(&$name$_)) return false;\n") +
            "_set_bit($index$);\n";
      }
      // Same reasoning as in the reading snippet, with the bit kept in seen. The test has to come
      // before the bit is set, or the first occurrence would already count as a repeated one. The
      // bit also serves a required sub-message. The span is read only so that the nested message
      // is checked as its own type.
      text.view_check =
          std::string(repeated
                          ? ""
                          : "if (::zentara::kelvane::internal::TestViewBit("
                            "seen, $index$)) {\n"
                            "  reader->NoteRepeatedSingularMessage();\n"
                            "}\n"
                            "::zentara::kelvane::internal::SetViewBit(seen, "
                            "$index$);\n") +
          "::std::string_view span;\n" +
          (group ? "if (!reader->template ReadGroup< $view_type$ >($number$, "
                   "&span)) {\n"
                   "  return false;\n"
                   "}\n"
                 : "if (!reader->template ReadMessage< $view_type$ >(&span)) "
                   "{\n"
                   "  return false;\n"
                   "}\n");
      break;
    }
  }

  // Carries the tag besides the element type. It is built after the switch because enums and
  // messages have changed element by then.
  vars["range"] = "::zentara::kelvane::internal::ViewRange< " + element + ", " +
                  vars["tag"] + "u>";
  const std::string write = "if (!" + write_call + ") return false;\n";
  const std::string write_array = "target = " + write_array_call + ";\n";
  // The snippets for both writers are wrapped the same way, a loop for repeated fields and a
  // has-bit test for singular ones, so they emit the same fields. The stream form can fail and
  // returns false at the first error; the array form only moves target forward.
  text.write = repeated ? "for (int i = 0; i < $name$_.size(); i++) {\n  " +
                              write + "}\n"
                        : WhenSet(write);
  text.write_array =
      repeated ? "for (const auto& value : $name$_) {\n  " + write_array + "}\n"
               : WhenSet(write_array);
  return text;
}

// The fields of the type by index.
std::vector<FieldText> FieldTexts(const Descriptor* type) {
  // The position in this vector is the field's index, which the callers rely on when they look up
  // texts[field->index()] or derive a has-bit group from the position.
  std::vector<FieldText> texts;
  for (int i = 0; i < type->field_count(); ++i) {
    texts.push_back(MakeFieldText(type->field(i)));
  }
  return texts;
}

// Prints the snippet `part` of every field, in index order.
void PrintEach(const std::vector<FieldText>& texts,
               std::string FieldText::*part, io::Printer* printer) {
  // The part is chosen by a pointer to a member of FieldText, so one loop serves the snippets that
  // go out in index order. A snippet left empty prints nothing.
  for (const FieldText& text : texts) {
    printer->Print(text.vars, (text.*part).c_str());
  }
}

// Prints the accessors of every field, each group under the field's
// declaration; `print_accessor` prints one as a declaration or a definition.
template <typename PrintAccessor>
void PrintAccessors(const std::vector<FieldText>& texts,
                    PrintAccessor print_accessor, io::Printer* printer) {
  for (const FieldText& text : texts) {
    printer->Print(text.vars, "\n// $declaration$\n");
    for (const Accessor* accessor = text.accessors.begin;
         accessor != text.accessors.end; ++accessor) {
      print_accessor(text, *accessor);
    }
  }
}

// One bit for each field, repeated ones included, so that the bit number is simply the field
// index: 32 fields need one word, 33 need two. A type without fields still gets one word, since an
// array of length zero is not valid C++.
int HasBitWords(const Descriptor* type) {
  return type->field_count() == 0 ? 1 : (type->field_count() + 31) / 32;
}

// Prints "if (<object>_has_bits_[w] & mask) {" for group `group`.
void OpenGroup(int group, const char* object, io::Printer* printer) {
  // Four groups of eight bits share a 32-bit word. Group 5, for the indexes 40 to 47, is word 1
  // with mask 0xff << 8 = 0xff00.
  const unsigned int mask = 0xffu << (8 * (group % 4));
  char hex[16];
  FastHex32ToBuffer(mask, hex);
  std::string mask_text = hex;
  // Drops the leading zeros of the eight hex digits, so group 0 prints as 0xffu and not
  // 0x000000ffu.
  const std::string::size_type first = mask_text.find_first_not_of('0');
  mask_text = first == std::string::npos ? "0" : mask_text.substr(first);
  Vars vars;
  vars["object"] = object;
  vars["word"] = SimpleItoa(group / 4);
  vars["mask"] = mask_text;
  printer->Print(vars, "if ($object$_has_bits_[$word$] & 0x$mask$u) {\n");
  printer->Indent();
}

// Pairs with OpenGroup, whose indentation it takes back before it prints the brace.
void CloseGroup(io::Printer* printer) {
  printer->Outdent();
  printer->Print("}\n");
}

// Prints the snippet `part` of every singular field, in groups of eight
// indexes, each group under one test of `object`'s has-bits.
void PrintSingularInGroups(const std::vector<FieldText>& texts,
                           std::string FieldText::*part, const char* object,
                           io::Printer* printer) {
  // With 20 fields the groups cover the indexes 0 to 7, 8 to 15 and 16 to 19. A whole group is
  // skipped when none of its bits is set, so a snippet printed this way must have nothing to do
  // for unset fields. For Clear() that holds because unset fields already have their defaults.
  for (size_t first = 0; first < texts.size(); first += 8) {
    const size_t end = std::min(first + 8, texts.size());
    bool open = false;
    for (size_t i = first; i < end; ++i) {
      // A repeated field still occupies its index within the group but never sets its has-bit, so
      // under this test its snippet could be skipped by mistake; PrintRepeated handles it. The
      // test is opened at the first singular field, so a group of repeated fields alone leaves no
      // empty block.
      if (texts[i].field->is_repeated()) continue;
      if (!open) OpenGroup(static_cast<int>(first / 8), object, printer);
      open = true;
      printer->Print(texts[i].vars, (texts[i].*part).c_str());
    }
    if (open) CloseGroup(printer);
  }
}

// Prints the snippet `part` of every repeated field, in index order.
void PrintRepeated(const std::vector<FieldText>& texts,
                   std::string FieldText::*part, io::Printer* printer) {
  for (const FieldText& text : texts) {
    if (text.field->is_repeated()) {
      printer->Print(text.vars, (text.*part).c_str());
    }
  }
}

// Variables shared by the class-level templates. Callers whose templates do not mention $start_up$
// pass an empty string for it.
Vars ClassVars(const Descriptor* type, const std::string& start_up) {
  Vars vars;
  vars["class"] = ClassName(type);
  vars["full_name"] = type->full_name();
  vars["variable"] = MessageDescriptorVariable(type);
  vars["start_up"] = start_up;
  // At least one entry, for the same reason as in HasBitWords: the offsets array must not have
  // length zero.
  vars["offsets"] = SimpleItoa(std::max(type->field_count(), 1));
  vars["words"] = SimpleItoa(HasBitWords(type));
  vars["extensions"] = HasExtensionRanges(type) ? "&_extensions_" : "nullptr";
  return vars;
}

// Decides whether a class has InternalLinkDefaultInstance(). The declaration, the definition and
// the start-up's call ask this same function; if one of them used another test, the generated code
// would call or declare a function that does not exist.
bool HasSingularMessageFields(const Descriptor* type) {
  for (int i = 0; i < type->field_count(); ++i) {
    if (!type->field(i)->is_repeated() && KindOf(type->field(i)) == kMessage) {
      return true;
    }
  }
  return false;
}

// Nested types come before the type that contains them. For Outer with the nested types A and B,
// where B contains C, the order is A, C, B, Outer.
void AppendMessages(const Descriptor* type,
                    std::vector<const Descriptor*>* output) {
  for (int i = 0; i < type->nested_type_count(); ++i) {
    AppendMessages(type->nested_type(i), output);
  }
  output->push_back(type);
}

}  // namespace

std::string MessageDescriptorVariable(const Descriptor* type) {
  return ClassName(type) + "_descriptor_";
}

// Message sets have a wire layout of their own that the field snippets do not produce, so they go
// through reflection even in a file optimized for speed. The answer selects both the overrides
// declared in the class and the methods defined for it; an override declared without its
// definition would fail to link.
bool HasOwnCodec(const Descriptor* type) {
  return OptimizeForSpeed(type->file()) &&
         !type->options().message_set_wire_format();
}

// Top-level types stay in schema order, each preceded by the types nested in it.
std::vector<const Descriptor*> MessagesInOrder(const FileDescriptor* file) {
  std::vector<const Descriptor*> result;
  for (int i = 0; i < file->message_type_count(); ++i) {
    AppendMessages(file->message_type(i), &result);
  }
  return result;
}

// The snippets of messages and groups call the NoVirtual functions for reading, sizing and
// writing. Types without a codec of their own print none of those snippets, so their fields do not
// count.
bool NeedsSubMessageHelpers(const FileDescriptor* file) {
  for (const Descriptor* type : MessagesInOrder(file)) {
    if (!HasOwnCodec(type)) continue;
    for (int i = 0; i < type->field_count(); ++i) {
      if (KindOf(type->field(i)) == kMessage) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// The class definition.

void GenerateClassDefinition(const Descriptor* type,
                             const GeneratorOptions& options,
                             const std::string& start_up, io::Printer* header) {
  Vars vars = ClassVars(type, start_up);
  vars["export"] = ExportPrefix(options.export_macro);
  header->Print(
      vars,
      "// -------------------------------------------------------------------"
      "------\n"
      "// message $full_name$\n\n"
      "class $export$$class$ : public ::zentara::kelvane::Message {\n"
      " public:\n");
  header->Indent();
  header->Print(
      vars,
      "$class$();\n"
      "~$class$() override;\n"
      "$class$(const $class$& from);\n"
      "$class$($class$&& from) noexcept;\n"
      "$class$& operator=(const $class$& from) {\n"
      "  CopyFrom(from);\n"
      "  return *this;\n"
      "}\n"
      "$class$& operator=($class$&& from) noexcept {\n"
      "  if (this != &from) {\n"
      "    Clear();\n"
      "    Swap(&from);\n"
      "  }\n"
      "  return *this;\n"
      "}\n\n"
      "const ::zentara::kelvane::UnknownFieldSet& unknown_fields() const {\n"
      "  return _reflection_.unknown_fields();\n"
      "}\n"
      "::zentara::kelvane::UnknownFieldSet* mutable_unknown_fields() {\n"
      "  return _reflection_.mutable_unknown_fields();\n"
      "}\n\n"
      "// The type's descriptor and the default instance, which holds the\n"
      "// defaults that unset fields read; both built by the file's start-up,\n"
      "// which these run when called before it.\n"
      "static const ::zentara::kelvane::Descriptor* descriptor();\n"
      "static const $class$& default_instance();\n\n"
      "// Exchanges the contents of the two messages.\n"
      "void Swap($class$* other);\n\n"
      "// Message\n"
      "$class$* New() const override;\n"
      "void CopyFrom(const ::zentara::kelvane::Message& from) override;\n"
      "void MergeFrom(const ::zentara::kelvane::Message& from) override;\n"
      "void CopyFrom(const $class$& from);\n"
      "void MergeFrom(const $class$& from);\n"
      "void Clear() override;\n"
      "bool IsInitialized() const override;\n");
  // Without its own codec the class declares none of these and inherits the base class's versions.
  if (HasOwnCodec(type)) {
    header->Print(
        "bool MergePartialFromCodedStream(\n"
        "    ::zentara::kelvane::io::CodedInputStream* input) override;\n"
        "int ByteSize() const override;\n"
        "bool SerializeWithCachedSizes(\n"
        "    ::zentara::kelvane::io::CodedOutputStream* output) const "
        "override;\n"
        "::zentara::kelvane::uint8* SerializeWithCachedSizesToArray(\n"
        "    ::zentara::kelvane::uint8* target) const override;\n");
  }
  // Returns what SetCachedSize() or ByteSize() last stored. Changing a field does not update it,
  // so a size has to be computed again before the message is serialized.
  header->Print(
      "int GetCachedSize() const override {\n"
      "  return _cached_size_.load(::std::memory_order_relaxed);\n"
      "}\n"
      "const ::zentara::kelvane::Descriptor* GetDescriptor() const override;\n"
      "const ::zentara::kelvane::Message::Reflection* GetReflection() const "
      "override;\n"
      "::zentara::kelvane::Message::Reflection* GetReflection() override;\n\n");
  header->Print(vars,
                "// For the file's start-up only: allocate the default strings "
                "and\n"
                "// the default instance, before any other object of the "
                "class.\n"
                "static void InternalCreateDefaultInstance();\n");
  if (HasSingularMessageFields(type)) {
    header->Print(
        "// For the file's start-up only, once every default instance of "
        "the\n"
        "// file exists: points the default instance's sub-messages at "
        "theirs.\n"
        "static void InternalLinkDefaultInstance();\n");
  }

  if (type->nested_type_count() > 0 || type->enum_type_count() > 0) {
    header->Print("\n// Nested types\n");
    for (int i = 0; i < type->nested_type_count(); ++i) {
      header->Print("typedef $class$ $nested$;\n", "class",
                    ClassName(type->nested_type(i)), "nested",
                    NestedTypeName(type->nested_type(i)));
    }
    for (int i = 0; i < type->enum_type_count(); ++i) {
      GenerateNestedEnumMembers(type->enum_type(i), header);
    }
  }

  // The printed signature is the accessor table's entry with "inline" in front. The bodies follow
  // after the class in GenerateInlineAccessors, because those of message fields use the
  // sub-message's class, which need not be complete at this point.
  const std::vector<FieldText> texts = FieldTexts(type);
  if (!texts.empty()) header->Print("\n// Fields\n");
  PrintAccessors(
      texts,
      [header](const FieldText& text, const Accessor& accessor) {
        const std::string declaration =
            std::string("inline ") + accessor.returns + " " + accessor.name +
            "(" + accessor.parameters + ")" +
            (accessor.is_const ? " const" : "") + ";\n";
        header->Print(text.vars, declaration.c_str());
      },
      header);

  if (HasExtensionRanges(type)) {
    header->Print("\n");
    GenerateExtensionAccessors(type, options, header);
  }

  header->Outdent();
  header->Print(" private:\n");
  header->Indent();
  // The private constructor is what the default instance is made with. The bit helpers split a
  // field index into word and bit: index 37 is bit 5 of word 1. The getters, setters and snippets
  // share them with the group tests, which compute the same layout in OpenGroup.
  header->Print(
      vars,
      "// Makes the default instance itself when `prototype` is null.\n"
      "explicit $class$(const $class$* prototype);\n"
      "void SetCachedSize(int size) const override {\n"
      "  _cached_size_.store(size, ::std::memory_order_relaxed);\n"
      "}\n"
      "bool _has_bit(int index) const {\n"
      "  return (_has_bits_[index / 32] & (1u << (index % 32))) != 0;\n"
      "}\n"
      "void _set_bit(int index) { _has_bits_[index / 32] |= 1u << (index % "
      "32); }\n"
      "void _clear_bit(int index) {\n"
      "  _has_bits_[index / 32] &= ~(1u << (index % 32));\n"
      "}\n\n"
      "// Serves GetReflection() and owns the unknown fields.\n"
      "::zentara::kelvane::internal::GeneratedMessageReflection "
      "_reflection_;\n"
      "// Written by ByteSize(), also on a const message: relaxed atomic "
      "stores\n"
      "// and loads keep concurrent serializing of one message race-free.\n"
      "mutable ::std::atomic<int> _cached_size_;\n");
  // Members are constructed in the order of their declaration: reflection, cached size, fields,
  // has-bits, extensions. The constructor's initializer list is printed in the same order, and a
  // new member has to go into the same place in both.
  PrintEach(texts, &FieldText::storage, header);
  header->Print(vars, "::zentara::kelvane::uint32 _has_bits_[$words$];\n");
  if (HasExtensionRanges(type)) {
    header->Print("::zentara::kelvane::internal::ExtensionSet _extensions_;\n");
  }
  header->Print(
      vars,
      "\n"
      "// Byte offset of each field's storage from the start of the object, "
      "by\n"
      "// field index, for the reflection; one unused entry for a type "
      "without\n"
      "// fields.\n"
      "static const int _offsets_[$offsets$];\n"
      "// Made by the file's start-up and never destroyed; only the start-up\n"
      "// writes it.\n"
      "static $class$* default_instance_;\n");
  PrintEach(texts, &FieldText::default_string_member, header);
  header->Outdent();
  header->Print("};\n\n");
}

// The table bodies are printed with the field's own variables, one definition for each declaration
// of the class. These functions have to follow the classes of the sub-messages they use, since
// creating or dereferencing one needs its complete type.
void GenerateInlineAccessors(const Descriptor* type, io::Printer* header) {
  header->Print("// $class$\n", "class", ClassName(type));
  PrintAccessors(
      FieldTexts(type),
      [header](const FieldText& text, const Accessor& accessor) {
        const std::string definition =
            std::string("inline ") + accessor.returns +
            " $class$::" + accessor.name + "(" + accessor.parameters + ")" +
            (accessor.is_const ? " const" : "") + " {\n";
        header->Print(text.vars, definition.c_str());
        header->Indent();
        header->Print(text.vars, accessor.body);
        header->Outdent();
        header->Print("}\n");
      },
      header);
  header->Print(
      "\n"
      "// Field by field, unknown fields included (message_equality.h).\n"
      "inline bool operator==(const $class$& a, const $class$& b) {\n"
      "  return ::zentara::kelvane::MessagesEqual(a, b);\n"
      "}\n"
      "inline bool operator!=(const $class$& a, const $class$& b) {\n"
      "  return !(a == b);\n"
      "}\n\n",
      "class", ClassName(type));
}

// ---------------------------------------------------------------------------
// Views (message_view.h).

namespace {

// A type met before counts as viewable, which ends the recursion on types that contain themselves.
// It hides nothing, because the first false is passed straight up and ends the search. Extension
// ranges rule a view out at any depth, so one sub-message with extensions is enough to deny the
// whole message a view.
bool HasView(const Descriptor* type, std::set<const Descriptor*>* visited) {
  if (!visited->insert(type).second) return true;
  if (HasExtensionRanges(type)) return false;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (KindOf(field) == kMessage && !HasView(field->message_type(), visited)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool HasView(const Descriptor* type) {
  std::set<const Descriptor*> visited;
  return HasView(type, &visited);
}

// Views may return one another from their getters, in either direction, so the names have to be
// known before the first view class is defined.
void GenerateViewForwardDeclaration(const Descriptor* type,
                                    io::Printer* header) {
  header->Print("class $view$;\n", "view", ViewClassName(type));
}

void GenerateViewDefinition(const Descriptor* type, io::Printer* header) {
  // No start-up function is needed: a view reads its defaults from its own member initializers and
  // never touches the default instance.
  Vars vars = ClassVars(type, "");
  vars["view"] = ViewClassName(type);
  header->Print(
      vars,
      "// A read-only view of an encoded $full_name$ over bytes that the\n"
      "// caller keeps alive (message_view.h). An empty view reads every "
      "field\n"
      "// as unset.\n"
      "class $view$ {\n");
  header->Indent();
  const std::vector<FieldText> texts = FieldTexts(type);
  bool has_enum_elements = false;
  for (const FieldText& text : texts) {
    if (text.view_element.empty()) continue;
    // The private section is opened at the first repeated enum only, so other views have no empty
    // one. The element structs have to come before the public part, because the ranges in the
    // accessor declarations name them.
    if (!has_enum_elements) {
      header->Outdent();
      header->Print(
          " private:\n"
          "  // Elements of the repeated enum fields, which skip the numbers\n"
          "  // their enum does not have, as parsing does.\n");
      header->Indent();
      has_enum_elements = true;
    }
    header->Print(text.vars, text.view_element.c_str());
  }
  // The access labels stand further left than the members, hence the outdent before and the indent
  // after printing them.
  header->Outdent();
  header->Print(
      vars,
      " public:\n"
      "  // Checks `bytes` in one pass, as $class$::ParseFromString() would,\n"
      "  // and on kValid reads them; otherwise the view is left empty.\n"
      "  ::zentara::kelvane::ViewStatus Parse(::std::string_view bytes) {\n"
      "    return ::zentara::kelvane::internal::ParseView(bytes, this);\n"
      "  }\n");
  header->Indent();
  for (const FieldText& text : texts) {
    header->Print(text.vars, "\n// $declaration$\n");
    header->Print(text.vars, text.view_accessors.c_str());
  }
  header->Print(
      vars,
      "\n"
      "// For the views' reading functions: reads the fields with a\n"
      "// ViewChecker or a ViewDecoder; decodes checked bytes.\n"
      "template <typename Reader>\n"
      "bool InternalRead(Reader* reader);\n"
      "static inline $view$ InternalDecode(::std::string_view span);\n"
      "// For the checkers: checks the bytes of one $full_name$ nested in\n"
      "// the message being parsed, keeping nothing.\n"
      "template <typename Reader>\n"
      "static bool InternalCheck(Reader* reader);\n");
  header->Outdent();
  header->Print(" private:\n");
  header->Indent();
  header->Print(
      vars,
      "bool _has_bit(int index) const {\n"
      "  return (_has_bits_[index / 32] & (1u << (index % 32))) != 0;\n"
      "}\n"
      "void _set_bit(int index) { _has_bits_[index / 32] |= 1u << (index % "
      "32); }\n\n");
  // The initializers printed here, and the zeroed has-bits after them, make a default-constructed
  // view equal to one over an empty message. That matters because Parse() and InternalDecode()
  // both start from such a view.
  PrintEach(texts, &FieldText::view_member, header);
  header->Print(vars, "::zentara::kelvane::uint32 _has_bits_[$words$] = {};\n");
  header->Outdent();
  header->Print("};\n\n");
}

namespace {

// The body of a view's reading function, InternalRead() or InternalCheck():
// `part` reads one value of a field and `end`, unless null, runs for each
// field after the last; `has_bit` opens the test of a field's presence by
// its index, for the required fields.
void PrintViewReading(const Descriptor* type,
                      const std::vector<FieldText>& texts,
                      std::string FieldText::*part, std::string FieldText::*end,
                      const std::string& has_bit, io::Printer* header) {
  // A tag is the field number shifted left by three plus the wire type, so the switch works on tag
  // >> 3 and the cases compare tag & 7. A tag of 0 marks the end of the bytes being read or a
  // failed read, and leaves the loop.
  header->Print(
      "  ::zentara::kelvane::uint32 tag;\n"
      "  while ((tag = reader->ReadTag()) != 0) {\n"
      "    switch (tag >> 3) {\n");
  header->Indent();
  header->Indent();
  header->Indent();
  // As in the parser: after each field, the tag of the next one by number
  // (or the same field, when repeated) is tried before the switch.
  const std::vector<const FieldDescriptor*> fields = FieldsByNumber(type);
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDescriptor* field = fields[i];
    // The fields are visited by number, but texts is ordered by index, so the loop counter must
    // not be used to pick the snippet.
    const FieldText& text = texts[field->index()];
    header->Print(text.vars,
                  "// $declaration$\n"
                  "case $number$: {\n"
                  "  if ((tag & 7) != $wire$) goto skip;\n");
    // The label is printed only when something jumps to it: the preceding field or, for a repeated
    // field, the field itself. The first field has neither when it is singular, and an unused
    // label would draw a compiler warning.
    if (i > 0 || field->is_repeated()) {
      header->Print(text.vars, " parse_$name$:\n");
    }
    // The snippet gets a block of its own, so locals such as at, value and span end before the
    // jumps that follow it.
    header->Print("  {\n");
    header->Indent();
    header->Indent();
    header->Print(text.vars, (text.*part).c_str());
    header->Outdent();
    header->Outdent();
    header->Print("  }\n");
    if (field->is_repeated()) {
      header->Print(text.vars,
                    "  if (reader->ExpectTag($tag$)) goto parse_$name$;\n");
    }
    // Messages are usually written in ascending number, so guessing the next tag often saves the
    // trip through the loop and the switch. A wrong guess costs one comparison and then breaks out
    // to the loop, so fields in another order are still read.
    if (i + 1 < fields.size()) {
      header->Print(texts[fields[i + 1]->index()].vars,
                    "  if (reader->ExpectTag($tag$)) goto parse_$name$;\n");
    } else {
      header->Print("  if (reader->ExpectAtEnd()) goto done;\n");
    }
    header->Print("  break;\n}\n");
  }
  header->Print("default:\n");
  // The target for a field that arrives with a wire type other than its own, which is then skipped
  // like an unknown one. Without fields nothing would jump here.
  if (!fields.empty()) header->Print(" skip:\n");
  header->Print(
      "  if ((tag & 7) == "
      "::zentara::kelvane::internal::WireFormat::WIRE_END_GROUP) {\n"
      "    goto done;\n"
      "  }\n"
      "  // Number 0 names no field: refused, as by the parsers.\n"
      "  if ((tag >> 3) == 0) return false;\n"
      "  if (!reader->SkipField(tag)) return false;\n"
      "  break;\n");
  header->Outdent();
  header->Outdent();
  header->Outdent();
  // The ways of finishing successfully meet at this label instead of returning on the spot,
  // because the ranges still have to learn where their values end and the required fields still
  // have to be checked.
  header->Print(
      "    }\n"
      "  }\n"
      "done:\n");
  header->Indent();
  if (end != nullptr) PrintEach(texts, end, header);
  // Joins the presence tests of the required fields with "&&". has_bit ends in an open argument
  // list, so the index and a closing parenthesis complete it: required indexes 0 and 3 give
  // "_has_bit(0) && _has_bit(3)". A type without required fields gets no call at all.
  std::string required;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (field->is_required()) {
      if (!required.empty()) required += " &&\n                           ";
      required += has_bit + SimpleItoa(field->index()) + ")";
    }
  }
  if (!required.empty()) {
    // A missing field does not make the function return false; the outcome is handed to the
    // reader, so missing fields stay distinct from malformed bytes.
    header->Print("reader->RequireInitialized($required$);\n", "required",
                  required);
  }
  header->Print("return true;\n");
  header->Outdent();
  header->Print("}\n\n");
}

// Whether InternalCheck() notes fields in `seen`: for the required fields,
// and to find a singular sub-message given twice.
bool ChecksPresence(const Descriptor* type) {
  // Has to be true exactly when one of the check snippets mentions seen. With a wrong false the
  // generated code would use an undeclared array, and with a wrong true it would declare one that
  // nothing reads.
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (field->is_required() ||
        (KindOf(field) == kMessage && !field->is_repeated())) {
      return true;
    }
  }
  return false;
}

}  // namespace

void GenerateViewMethods(const Descriptor* type, io::Printer* header) {
  Vars vars = ClassVars(type, "");
  vars["view"] = ViewClassName(type);
  header->Print(vars, "// $view$\n\n");
  const std::vector<FieldText> texts = FieldTexts(type);
  // The getters are defined here, after the view classes, because returning another view by value
  // needs its complete class. The other functions are templates or inline and so belong in the
  // header too.
  PrintEach(texts, &FieldText::view_getter, header);
  header->Print(
      vars,
      "\n"
      "inline $view$ $view$::InternalDecode(::std::string_view span) {\n"
      "  $view$ view;\n"
      "  ::zentara::kelvane::internal::DecodeViewInPlace(span, &view);\n"
      "  return view;\n"
      "}\n\n"
      "template <typename Reader>\n"
      "bool $view$::InternalRead(Reader* reader) {\n");
  // Reading and checking share one loop and differ in the snippet for a value, in the end markers
  // and in where presence is kept: in the view's own has-bits here, in a local array for the
  // check. The check keeps no ranges and so passes no end snippet.
  PrintViewReading(type, texts, &FieldText::view_read, &FieldText::view_end,
                   "_has_bit(", header);
  header->Print(vars,
                "template <typename Reader>\n"
                "bool $view$::InternalCheck(Reader* reader) {\n");
  if (ChecksPresence(type)) {
    header->Print(vars, "  ::zentara::kelvane::uint32 seen[$words$] = {};\n");
  }
  PrintViewReading(type, texts, &FieldText::view_check, nullptr,
                   "::zentara::kelvane::internal::TestViewBit(seen, ", header);
}

// ---------------------------------------------------------------------------
// Static members.

void GenerateStaticMembers(const Descriptor* type, io::Printer* source) {
  Vars vars = ClassVars(type, "");
  for (int i = 0; i < type->enum_type_count(); ++i) {
    GenerateNestedEnumConstantDefinitions(type->enum_type(i), source);
  }
  const std::vector<FieldText> texts = FieldTexts(type);
  // One entry for each field in index order, the order in which the reflection looks offsets up.
  // The extra 0 fills the array of a type without fields, which ClassVars sizes at 1.
  source->Print(vars, "const int $class$::_offsets_[$offsets$] = {\n");
  if (texts.empty()) source->Print("    0,\n");
  for (const FieldText& text : texts) {
    source->Print(text.vars,
                  "    static_cast<int>(offsetof($class$, $name$_)),\n");
  }
  // The null pointers are constant initializers, so they are in place before any dynamic
  // initialization runs. That lets default_instance() test for null and start the file up even
  // when called from another file's static initializer.
  source->Print(vars, "};\n$class$* $class$::default_instance_ = nullptr;\n");
  PrintEach(texts, &FieldText::default_string_definition, source);
  source->Print("\n");
}

// ---------------------------------------------------------------------------
// Start-up statements.

void GenerateDefaultInstanceConstruction(const Descriptor* type,
                                         io::Printer* source) {
  source->Print("$class$::InternalCreateDefaultInstance();\n", "class",
                QualifiedClassName(type));
}

void GenerateDefaultInstanceLinking(const Descriptor* type,
                                    io::Printer* source) {
  // Skips the types for which GenerateClassDefinition declares no such function.
  if (!HasSingularMessageFields(type)) return;
  source->Print("$class$::InternalLinkDefaultInstance();\n", "class",
                QualifiedClassName(type));
}

// ---------------------------------------------------------------------------
// Out-of-line members.

namespace {

void GenerateConstructorsAndDestructor(const Descriptor* type, const Vars& vars,
                                       io::Printer* source) {
  const std::vector<FieldText> texts = FieldTexts(type);
  // The default constructor first fetches the default instance, which runs the start-up if needed,
  // so the default strings exist before the field initializers copy their pointers. The default
  // instance itself cannot be made that way, as default_instance() would find null and start up
  // again; it is built with a null prototype and serves as its own. The reflection receives the
  // addresses of members that are constructed after it.
  source->Print(vars,
                "$class$::$class$() : $class$(&default_instance()) {}\n\n"
                "$class$::$class$(const $class$* prototype)\n"
                "    : ::zentara::kelvane::Message(),\n"
                "      _reflection_(&$class$::descriptor, this,\n"
                "                   prototype != nullptr ? prototype : this, "
                "_offsets_,\n"
                "                   _has_bits_, $extensions$),\n"
                "      _cached_size_(0),\n");
  // These lines follow the order in which the class declares its storage, with the has-bits and
  // then the extension set after them.
  for (const FieldText& text : texts) {
    source->Print(text.vars, ("      " + text.initializer + ",\n").c_str());
  }
  if (HasExtensionRanges(type)) {
    source->Print(
        "      _has_bits_(),\n"
        "      _extensions_(descriptor(),\n"
        "                   "
        "::zentara::kelvane::DescriptorPool::generated_pool(),\n"
        "                   "
        "::zentara::kelvane::MessageFactory::generated_factory()) {}\n\n");
  } else {
    source->Print("      _has_bits_() {}\n\n");
  }
  // Both constructors begin with a message at its defaults. Copying merges into it, so the new
  // object gets strings and sub-messages of its own, while moving swaps, which leaves the source
  // at its defaults and still usable.
  source->Print(vars,
                "$class$::$class$(const $class$& from) : $class$() {\n"
                "  MergeFrom(from);\n"
                "}\n\n"
                "$class$::$class$($class$&& from) noexcept : $class$() {\n"
                "  Swap(&from);\n"
                "}\n\n"
                "$class$::~$class$() {\n");
  source->Indent();
  PrintEach(texts, &FieldText::destroy, source);
  source->Outdent();
  source->Print("}\n\n");

  // The default strings are created first: the instance's string members copy those pointers while
  // it is constructed and would otherwise stay null, so reading an unset string would follow a
  // null pointer.
  source->Print(vars, "void $class$::InternalCreateDefaultInstance() {\n");
  source->Indent();
  PrintEach(texts, &FieldText::default_string_creation, source);
  source->Print(vars, "default_instance_ = new $class$(nullptr);\n");
  source->Outdent();
  source->Print("}\n\n");
  if (HasSingularMessageFields(type)) {
    source->Print(vars, "void $class$::InternalLinkDefaultInstance() {\n");
    source->Indent();
    PrintEach(texts, &FieldText::default_instance_link, source);
    source->Outdent();
    source->Print("}\n\n");
  }
}

// Singular storage (values, and string and sub-message pointers, which both
// objects may hold since they share the class's default strings) and the
// has-bits are exchanged directly; containers, unknown fields and extensions
// exchange their storage. Constant time: nothing is copied element by element.
void GenerateSwap(const Descriptor* type, const Vars& vars,
                  io::Printer* source) {
  // Returns early for a swap with itself. The using declaration makes the unqualified swap calls
  // in the field snippets find the standard function.
  source->Print(vars,
                "void $class$::Swap($class$* other) {\n"
                "  if (other == this) return;\n"
                "  using ::std::swap;\n");
  source->Indent();
  PrintEach(FieldTexts(type), &FieldText::swap, source);
  source->Print(
      vars,
      "for (int i = 0; i < $words$; ++i) swap(_has_bits_[i], "
      "other->_has_bits_[i]);\n"
      "mutable_unknown_fields()->Swap(other->mutable_unknown_fields());\n");
  if (HasExtensionRanges(type)) {
    source->Print("_extensions_.Swap(&other->_extensions_);\n");
  }
  source->Outdent();
  source->Print("}\n\n");
}

void GenerateBasicMethods(const Descriptor* type, const Vars& vars,
                          io::Printer* source) {
  // The descriptor and the default instance are each tested for null and then read again after the
  // start-up has filled them in. The other functions here rely on descriptor() for that.
  source->Print(
      vars,
      "const ::zentara::kelvane::Descriptor* $class$::descriptor() {\n"
      "  if ($variable$ == nullptr) $start_up$();\n"
      "  return $variable$;\n"
      "}\n\n"
      "const $class$& $class$::default_instance() {\n"
      "  if (default_instance_ == nullptr) $start_up$();\n"
      "  return *default_instance_;\n"
      "}\n\n"
      "$class$* $class$::New() const { return new $class$; }\n\n"
      "const ::zentara::kelvane::Descriptor* $class$::GetDescriptor() "
      "const {\n"
      "  return descriptor();\n"
      "}\n\n"
      "const ::zentara::kelvane::Message::Reflection* "
      "$class$::GetReflection() const {\n"
      "  return &_reflection_;\n"
      "}\n\n"
      "::zentara::kelvane::Message::Reflection* "
      "$class$::GetReflection() {\n"
      "  return &_reflection_;\n"
      "}\n\n");

  GenerateSwap(type, vars, source);

  // Clear().
  source->Print(vars, "void $class$::Clear() {\n");
  source->Indent();
  const std::vector<FieldText> texts = FieldTexts(type);
  // Singular fields go under the grouped has-bit tests, so a mostly empty message clears quickly.
  // Repeated fields have no has-bit to test and are cleared each time.
  PrintSingularInGroups(texts, &FieldText::clear, "", source);
  PrintRepeated(texts, &FieldText::clear, source);
  // Comes after the field snippets, which still read the has-bits to decide what to reset. Zeroing
  // them first would leave old strings and sub-messages in place behind clear bits.
  source->Print(
      "for (::zentara::kelvane::uint32& word : _has_bits_) word = 0;\n"
      "mutable_unknown_fields()->Clear();\n");
  if (HasExtensionRanges(type)) source->Print("_extensions_.Clear();\n");
  source->Outdent();
  source->Print("}\n\n");

  // MergeFrom and CopyFrom.
  source->Print(
      vars,
      "void $class$::MergeFrom(const ::zentara::kelvane::Message& "
      "from) {\n"
      "  KELVANE_CHECK(&from != this);\n"
      "  const $class$* source = dynamic_cast<const $class$*>(&from);\n"
      "  if (source != nullptr) {\n"
      "    MergeFrom(*source);\n"
      "  } else {\n"
      "    ::zentara::kelvane::internal::ReflectionOps::Merge(\n"
      "        descriptor(), *from.GetReflection(), &_reflection_);\n"
      "  }\n"
      "}\n\n"
      "void $class$::MergeFrom(const $class$& from) {\n");
  source->Indent();
  // Merging a message into itself would append its repeated fields to themselves while they are
  // being read. CopyFrom() returns before it gets this far when both are the same object.
  source->Print("KELVANE_CHECK(&from != this);\n");
  // Repeated fields merge without a test, since appending an empty container changes nothing. The
  // singular ones are grouped under the has-bits of the source, as only fields set there have
  // something to bring along.
  PrintRepeated(texts, &FieldText::merge, source);
  PrintSingularInGroups(texts, &FieldText::merge, "from.", source);
  source->Print(
      "mutable_unknown_fields()->MergeFrom(from.unknown_fields());\n");
  if (HasExtensionRanges(type)) {
    source->Print("_extensions_.MergeFrom(from._extensions_);\n");
  }
  source->Outdent();
  // The comparison with this has to precede Clear(), which would otherwise empty the source before
  // it was merged. Clearing first is also what makes this a copy, since merging alone would keep
  // fields that are unset in the source and append to repeated ones.
  source->Print(vars,
                "}\n\n"
                "void $class$::CopyFrom(const ::zentara::kelvane::Message& "
                "from) {\n"
                "  if (&from == this) return;\n"
                "  Clear();\n"
                "  MergeFrom(from);\n"
                "}\n\n"
                "void $class$::CopyFrom(const $class$& from) {\n"
                "  if (&from == this) return;\n"
                "  Clear();\n"
                "  MergeFrom(from);\n"
                "}\n\n");

  // IsInitialized().
  source->Print(vars, "bool $class$::IsInitialized() const {\n");
  source->Indent();
  // One mask for each has-bit word, with a bit for each required field. Required fields at the
  // indexes 0, 2 and 33 give the masks 0x5 and 0x2.
  std::vector<unsigned int> required_masks(HasBitWords(type), 0);
  for (int i = 0; i < type->field_count(); ++i) {
    if (type->field(i)->is_required()) required_masks[i / 32] |= 1u << (i % 32);
  }
  for (size_t word = 0; word < required_masks.size(); ++word) {
    // A word without required fields needs no test, because comparing zero with zero would always
    // pass. The other words check all their required fields with one comparison.
    if (required_masks[word] == 0) continue;
    char hex[16];
    FastHex32ToBuffer(required_masks[word], hex);
    source->Print(
        "if ((_has_bits_[$word$] & 0x$mask$u) != 0x$mask$u) return false;\n",
        "word", SimpleItoa(static_cast<int>(word)), "mask", hex);
  }
  // Presence is tested before the sub-messages are walked, so a missing field at this level is
  // found without descending into them.
  PrintEach(texts, &FieldText::check_initialized, source);
  if (HasExtensionRanges(type)) {
    source->Print("if (!_extensions_.IsInitialized()) return false;\n");
  }
  source->Print("return true;\n");
  source->Outdent();
  source->Print("}\n\n");
}

void GenerateParser(const Descriptor* type, const Vars& vars,
                    io::Printer* source) {
  const std::vector<FieldText> texts = FieldTexts(type);
  const std::vector<const FieldDescriptor*> fields = FieldsByNumber(type);
  source->Print(vars,
                "bool $class$::MergePartialFromCodedStream(\n"
                "    ::zentara::kelvane::io::CodedInputStream* input) {\n"
                "  ::zentara::kelvane::uint32 tag;\n"
                "  while ((tag = input->ReadTag()) != 0) {\n"
                "    switch (::zentara::kelvane::internal::WireFormat::"
                "GetTagFieldNumber(tag)) {\n");
  source->Indent();
  source->Indent();
  source->Indent();
  // Cases are printed in ascending number so that each field can guess its successor's tag, as in
  // the view's reading function. A field whose wire type does not match goes to
  // handle_uninterpreted and is kept among the unknown fields instead of failing the parse.
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDescriptor* field = fields[i];
    const FieldText& text = texts[field->index()];
    source->Print(text.vars,
                  "// $declaration$\n"
                  "case $number$: {\n"
                  "  if (::zentara::kelvane::internal::WireFormat::"
                  "GetTagWireType(tag) !=\n"
                  "      $wire_type$) {\n"
                  "    goto handle_uninterpreted;\n"
                  "  }\n");
    // Printed only when a jump leads here, since an unused label would draw a warning. The label
    // stands after the wire type test, which a matching whole tag has already answered.
    if (i > 0 || field->is_repeated()) {
      source->Print(text.vars, " parse_$name$:\n");
    }
    source->Print("  {\n");
    source->Indent();
    source->Indent();
    source->Print(text.vars, text.read.c_str());
    source->Outdent();
    source->Outdent();
    source->Print("  }\n");
    if (field->is_repeated()) {
      source->Print(text.vars,
                    "  if (input->ExpectTag($tag$)) goto parse_$name$;\n");
    }
    if (i + 1 < fields.size()) {
      source->Print(texts[fields[i + 1]->index()].vars,
                    "  if (input->ExpectTag($tag$)) goto parse_$name$;\n");
    } else {
      // The last field by number has no successor to guess, so it tests for the end of the input
      // and returns without another turn of the loop.
      source->Print("  if (input->ExpectAtEnd()) return true;\n");
    }
    source->Print("  break;\n}\n\n");
  }
  source->Print("default: {\n");
  // The mismatch label shares the default case, so a known number with the wrong wire type takes
  // the same path as an unknown number.
  if (!fields.empty()) source->Print("handle_uninterpreted:\n");
  source->Print(
      "  if (::zentara::kelvane::internal::WireFormat::GetTagWireType(tag) ==\n"
      "      ::zentara::kelvane::internal::WireFormat::WIRE_END_GROUP) {\n"
      "    return true;\n"
      "  }\n"
      "  // Number 0 names no field: refused, as by the reflection parser.\n"
      "  if (::zentara::kelvane::internal::WireFormat::GetTagFieldNumber(tag) ==\n"
      "      0) {\n"
      "    return false;\n"
      "  }\n");
  if (HasExtensionRanges(type)) {
    std::string condition;
    // The ranges are half-open, so 100 to 200 and 500 to 501 give "(number >= 100 && number < 200)
    // || (number >= 500 && number < 501)". A number inside them goes to the extension set and
    // leaves the switch; the rest fall through to the unknown fields.
    for (const Descriptor::ExtensionRange& range : RangesByStart(type)) {
      if (!condition.empty()) condition += " ||\n      ";
      condition += "(number >= " + SimpleItoa(range.start) + " && number < " +
                   SimpleItoa(range.end) + ")";
    }
    source->Print(
        "  const int number =\n"
        "      ::zentara::kelvane::internal::WireFormat::GetTagFieldNumber("
        "tag);\n"
        "  if ($condition$) {\n"
        "    if (!_extensions_.ParseField(tag, input, &_reflection_)) return "
        "false;\n"
        "    break;\n"
        "  }\n",
        "condition", condition);
  }
  source->Print(
      "  if (!::zentara::kelvane::internal::WireFormat::SkipField(\n"
      "          input, tag, mutable_unknown_fields())) {\n"
      "    return false;\n"
      "  }\n"
      "  break;\n"
      "}\n");
  source->Outdent();
  source->Outdent();
  source->Outdent();
  source->Print(
      "    }\n"
      "  }\n"
      "  return true;\n"
      "}\n\n");
}

void GenerateByteSize(const Descriptor* type, const Vars& vars,
                      io::Printer* source) {
  source->Print(vars,
                "int $class$::ByteSize() const {\n"
                "  int total_size = 0;\n");
  source->Indent();
  const std::vector<FieldText> texts = FieldTexts(type);
  // Addition does not depend on order, so the singular fields can use the grouped tests here even
  // though the serializer goes by number.
  PrintSingularInGroups(texts, &FieldText::size, "", source);
  PrintRepeated(texts, &FieldText::size, source);
  if (HasExtensionRanges(type)) {
    source->Print("total_size += _extensions_.ByteSize(&_reflection_);\n");
  }
  // The total is stored as well as returned, because the serializers read it back through
  // GetCachedSize() instead of computing it again. Unknown fields are part of it, as they are
  // written out after the known ones.
  source->Print(
      "if (!unknown_fields().empty()) {\n"
      "  total_size += "
      "::zentara::kelvane::internal::WireFormat::ComputeUnknownFieldsSize(\n"
      "      unknown_fields());\n"
      "}\n"
      "_cached_size_.store(total_size, ::std::memory_order_relaxed);\n"
      "return total_size;\n");
  source->Outdent();
  source->Print("}\n\n");
}

// Prints the snippet `part` of every field and `range_text`, a template over
// $start$ and $end$, for each extension range, all in ascending number.
void PrintInNumberOrder(const Descriptor* type,
                        const std::vector<FieldText>& texts,
                        std::string FieldText::*part, const char* range_text,
                        io::Printer* printer) {
  // Merges two sorted lists. With fields 1 and 200 and a range from 100 to 150, the output is
  // field 1, the range, then field 200.
  const std::vector<Descriptor::ExtensionRange> ranges = RangesByStart(type);
  size_t next_range = 0;
  auto print_ranges_before = [&](long long limit) {
    // next_range lives outside the lambda and only moves forward, so a range is printed once,
    // ahead of the first field whose number exceeds its start.
    while (next_range < ranges.size() && ranges[next_range].start < limit) {
      printer->Print(range_text, "start", SimpleItoa(ranges[next_range].start),
                     "end", SimpleItoa(ranges[next_range].end));
      ++next_range;
    }
  };
  for (const FieldDescriptor* field : FieldsByNumber(type)) {
    print_ranges_before(field->number());
    const FieldText& text = texts[field->index()];
    printer->Print(text.vars, (text.*part).c_str());
  }
  // The limit lies above any int, so this prints the ranges that follow the last field, or all of
  // them for a type without fields. It is also why the limit is a long long.
  print_ranges_before(1LL << 40);
}

// The stream writer hands the whole message to the array writer when the
// output's buffer holds its cached size, as it does for a sized string or
// array; otherwise it writes field by field, and each sub-message tries the
// same again.
void GenerateSerializer(const Descriptor* type, const Vars& vars,
                        io::Printer* source) {
  const std::vector<FieldText> texts = FieldTexts(type);
  // The buffer is requested by the cached size alone, so ByteSize() must have run since the last
  // change to the message. With a stale size the array writer would fill more or less than the
  // room it was given.
  source->Print(
      vars,
      "bool $class$::SerializeWithCachedSizes(\n"
      "    ::zentara::kelvane::io::CodedOutputStream* output) const {\n"
      "  ::zentara::kelvane::uint8* const target =\n"
      "      output->GetDirectBufferForNBytesAndAdvance(GetCachedSize());\n"
      "  if (target != nullptr) {\n"
      "    $class$::SerializeWithCachedSizesToArray(target);\n"
      "    return true;\n"
      "  }\n");
  source->Indent();
  PrintInNumberOrder(type, texts, &FieldText::write,
                     "if (!_extensions_.SerializeWithCachedSizes($start$, "
                     "$end$, &_reflection_,\n"
                     "                                           output)) {\n"
                     "  return false;\n"
                     "}\n",
                     source);
  source->Print(
      "if (!unknown_fields().empty()) {\n"
      "  if (!::zentara::kelvane::internal::WireFormat::SerializeUnknownFields("
      "\n"
      "          unknown_fields(), output)) {\n"
      "    return false;\n"
      "  }\n"
      "}\n"
      "return true;\n");
  source->Outdent();
  source->Print("}\n\n");

  source->Print(vars,
                "::zentara::kelvane::uint8* "
                "$class$::SerializeWithCachedSizesToArray(\n"
                "    ::zentara::kelvane::uint8* target) const {\n");
  source->Indent();
  // Extensions are written through a coded stream over the rest of the
  // message's room.
  if (HasExtensionRanges(type)) {
    // Computed before any field is written, while target still points at the message's start. The
    // extension snippets then pass end - target, the room left at that moment, which shrinks as
    // target advances.
    source->Print(
        "::zentara::kelvane::uint8* const end = target + GetCachedSize();\n");
  }
  PrintInNumberOrder(type, texts, &FieldText::write_array,
                     "target = _extensions_.SerializeWithCachedSizesToArray(\n"
                     "    $start$, $end$, &_reflection_, target, "
                     "static_cast<int>(end - target));\n",
                     source);
  // Unknown fields go last in both writers, after the known fields and extensions. The advanced
  // target is returned so that the caller can continue right behind this message.
  source->Print(
      "if (!unknown_fields().empty()) {\n"
      "  target = ::zentara::kelvane::internal::WireFormat::"
      "SerializeUnknownFieldsToArray(\n"
      "      unknown_fields(), target);\n"
      "}\n"
      "return target;\n");
  source->Outdent();
  source->Print("}\n\n");
}

}  // namespace

void GenerateClassMethods(const Descriptor* type, const std::string& start_up,
                          io::Printer* source) {
  const Vars vars = ClassVars(type, start_up);
  source->Print(vars,
                "// =================================================="
                "=======================\n"
                "// $class$\n\n");
  GenerateConstructorsAndDestructor(type, vars, source);
  GenerateBasicMethods(type, vars, source);
  // The same test as in GenerateClassDefinition, so the codec methods are defined exactly for the
  // classes that declare them.
  if (HasOwnCodec(type)) {
    GenerateParser(type, vars, source);
    GenerateByteSize(type, vars, source);
    GenerateSerializer(type, vars, source);
  }
}

}  // namespace cpp
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
