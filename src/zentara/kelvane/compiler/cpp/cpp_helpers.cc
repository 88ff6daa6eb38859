#include "zentara/kelvane/compiler/cpp/cpp_helpers_internal.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/stubs/strutil.h"

namespace zentara {
namespace kelvane {
namespace compiler {
namespace cpp {

const char kLibraryNamespace[] = "::zentara::kelvane::";

namespace {

// clang-format off
const char* const kReservedCppNames[] = {
    // Keywords and alternative tokens of C++17, and those reserved by C++20.
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor",
    "bool", "break", "case", "catch", "char", "char8_t", "char16_t",
    "char32_t", "class", "compl", "concept", "const", "consteval",
    "constexpr", "constinit", "const_cast", "continue", "co_await",
    "co_return", "co_yield", "decltype", "default", "delete", "do", "double",
    "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false",
    "float", "for", "friend", "goto", "if", "inline", "int", "long",
    "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr",
    "operator", "or", "or_eq", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "return", "short", "signed", "sizeof",
    "static", "static_assert", "static_cast", "struct", "switch", "template",
    "this", "thread_local", "throw", "true", "try", "typedef", "typeid",
    "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
    "wchar_t", "while", "xor", "xor_eq",
    // Macros of the C and C++ libraries and of common system headers.
    "NULL", "EOF", "TRUE", "FALSE", "DOMAIN", "OVERFLOW", "UNDERFLOW",
    "SING", "TLOSS", "PLOSS", "errno", "EDOM", "ERANGE", "EILSEQ", "EINVAL",
    "assert", "offsetof", "setjmp", "va_arg", "va_start", "va_end",
    "va_copy", "stdin", "stdout", "stderr", "BUFSIZ", "FILENAME_MAX",
    "EXIT_SUCCESS", "EXIT_FAILURE", "RAND_MAX", "INFINITY", "NAN",
    "HUGE_VAL", "CHAR_BIT", "INT_MIN", "INT_MAX", "UINT_MAX", "LONG_MIN",
    "LONG_MAX", "SIGABRT", "SIGSEGV", "SIGINT", "major", "minor", "makedev",
    "linux", "unix", "i386", "ERROR", "DELETE", "IN", "OUT", "OPTIONAL",
    "CONST", "VOID", "INFINITE", "interface", "min", "max", "far", "near",
    "small", "pascal", "cdecl", "stdcall", "TRY", "CATCH", "DEBUG", "NDEBUG",
    "SIZE_MAX", "WCHAR_MIN", "WCHAR_MAX", "MB_LEN_MAX", "CLOCKS_PER_SEC",
};
// clang-format on

const char* const kGeneratedMemberNames[] = {
    "descriptor",
    "default_instance",
    "Swap",
    "Clear",
    "New",
    "ByteSize",
    "CopyFrom",
    "MergeFrom",
    "IsInitialized",
    "GetDescriptor",
    "GetReflection",
    "unknown_fields",
    "mutable_unknown_fields",
    "GetCachedSize",
    "SetCachedSize",
    "SerializeWithCachedSizes",
    "MergePartialFromCodedStream",
    "MergeFromCodedStream",
    "DiscardUnknownFields",
    "ParseFromCodedStream",
    "ParsePartialFromCodedStream",
    "ParseFromZeroCopyStream",
    "ParsePartialFromZeroCopyStream",
    "ParseFromString",
    "ParsePartialFromString",
    "ParseFromArray",
    "ParsePartialFromArray",
    "ParseFromFileDescriptor",
    "ParsePartialFromFileDescriptor",
    "ParseFromIstream",
    "ParsePartialFromIstream",
    "SerializeToCodedStream",
    "SerializePartialToCodedStream",
    "SerializeToZeroCopyStream",
    "SerializePartialToZeroCopyStream",
    "SerializeToString",
    "SerializePartialToString",
    "AppendToString",
    "AppendPartialToString",
    "SerializeToArray",
    "SerializePartialToArray",
    "SerializeToFileDescriptor",
    "SerializePartialToFileDescriptor",
    "SerializeToOstream",
    "SerializePartialToOstream",
    "CheckInitialized",
    "FindInitializationErrors",
    "InitializationErrorString",
    "DebugString",
    "ShortDebugString",
    "PrintDebugString",
    "Reflection",
    "GetExtension",
    "SetExtension",
    "HasExtension",
    "ClearExtension",
    "ExtensionSize",
    "MutableExtension",
    "AddExtension",
    "InternalCreateDefaultInstance",
    "InternalLinkDefaultInstance",
    "Message",
    "default_instance_",
    "_reflection_",
    "_cached_size_",
    "_has_bits_",
    "_extensions_",
    "_offsets_",
    "_has_bit",
    "_set_bit",
    "_clear_bit",
};

// True for groups as well as messages, because both have the message C++ type.
bool IsMessage(const FieldDescriptor* field) {
  return field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
}

// The accessors generated for `field` under the C++ name `name`.
void AppendAccessorNames(const FieldDescriptor* field, const std::string& name,
                         std::vector<std::string>* names) {
  // The bare name is the getter and the name with an underscore is the storage member. The list
  // has to match what the accessor tables of the message generator print, or a clash would go
  // unnoticed until the generated code is compiled.
  names->push_back(name);
  names->push_back(name + "_");
  names->push_back("clear_" + name);
  if (field->is_repeated()) {
    names->push_back(name + "_size");
    names->push_back("add_" + name);
  } else {
    names->push_back("has_" + name);
  }
  // Message fields get no setter; callers change them through the pointer that mutable_ or add_
  // returns.
  if (!IsMessage(field)) names->push_back("set_" + name);
  // Singular numbers, bools and enums are left out, since they are held by value and have only a
  // setter.
  if (field->is_repeated() ||
      field->cpp_type() == FieldDescriptor::CPPTYPE_STRING ||
      IsMessage(field)) {
    names->push_back("mutable_" + name);
  }
}

// Names declared in the class of `type` apart from field accessors: its own
// name, the generated members, nested types and nested enums with their
// constants and functions.
std::vector<std::string> ClassScopeNames(const Descriptor* type) {
  // Copied into a fresh vector because the names of this particular type are appended below.
  std::vector<std::string> names(std::begin(kGeneratedMemberNames),
                                 std::end(kGeneratedMemberNames));
  // Both spellings count: for Inner nested in Outer they are "Inner" and "Outer_Inner", and the
  // second is the name of the constructors.
  names.push_back(type->name());
  names.push_back(ClassName(type));
  for (int i = 0; i < type->nested_type_count(); ++i) {
    names.push_back(type->nested_type(i)->name());
    // The typedef may itself have been renamed. A nested type called Message gives both "Message"
    // and "Message_", and a field must avoid the two.
    names.push_back(NestedTypeName(type->nested_type(i)));
  }
  for (int i = 0; i < type->enum_type_count(); ++i) {
    const EnumDescriptor* nested = type->enum_type(i);
    names.push_back(nested->name());
    names.push_back(nested->name() + "_descriptor");
    names.push_back(nested->name() + "_IsValid");
    names.push_back(nested->name() + "_MIN");
    names.push_back(nested->name() + "_MAX");
    // The constants of a nested enum are reachable as members of the class, so they share one
    // scope with the field accessors.
    for (int j = 0; j < nested->value_count(); ++j) {
      names.push_back(nested->value(j)->name());
    }
  }
  return names;
}

// Walks outwards and puts each enclosing name in front: Inner within Mid within Outer goes from
// "Inner" to "Mid_Inner" to "Outer_Mid_Inner". A null `containing` returns the name unchanged.
std::string JoinedScopeName(const Descriptor* containing,
                            const std::string& name) {
  std::string result = name;
  for (const Descriptor* scope = containing; scope != nullptr;
       scope = scope->containing_type()) {
    result = scope->name() + "_" + result;
  }
  return result;
}

// Explicit ranges keep the result independent of the locale, and bytes above 0x7f are rejected
// whether char is signed or not.
bool IsAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9');
}

// Shifts only a to z, for example 'b' - 'a' + 'A' = 'B'; other characters pass through unchanged.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The suffix is plain text put inside the parentheses, so it can carry arithmetic as well as a
// type suffix: digits "-2147483647" with suffix " - 1" become (-2147483647 - 1). The space after
// the opening angle bracket keeps it apart from "::", as "<:" is a digraph for "[".
std::string IntegerLiteral(const std::string& digits, const char* type,
                           const char* suffix) {
  return std::string("static_cast< ") + kLibraryNamespace + type + ">(" +
         digits + suffix + ")";
}

template <typename Float>
std::string FloatingLiteral(Float value, const char* type,
                            const std::string& text) {
  const std::string limits = std::string("::std::numeric_limits<") + type + ">";
  // NaN and infinity have no literal in C++, so `text` is used for finite values only.
  if (std::isnan(value)) return limits + "::quiet_NaN()";
  if (std::isinf(value)) {
    // The sign goes in front of the whole expression, since numeric_limits offers just the
    // positive infinity.
    return (value < 0 ? "-" : "") + limits + "::infinity()";
  }
  // The cast fixes the type even when the text looks like an integer: "1" becomes
  // static_cast<double>(1).
  return std::string("static_cast<") + type + ">(" + text + ")";
}

}  // namespace

bool IsReservedCppName(const std::string& name) {
  // Built on the first call and kept for the life of the process. The elements are std::string so
  // that lookup compares contents rather than pointers; case matters, so "ERROR" is reserved and
  // "error" is not.
  static const std::set<std::string> reserved(std::begin(kReservedCppNames),
                                              std::end(kReservedCppNames));
  return reserved.count(name) > 0;
}

std::string SafeName(const std::string& name,
                     const std::vector<std::string>& taken) {
  std::string result = name;
  // A loop rather than one test, because the renamed form can clash too: "int" with "int_" taken
  // ends as "int__". It terminates because each turn lengthens the name and both lists are finite.
  while (IsReservedCppName(result) ||
         std::find(taken.begin(), taken.end(), result) != taken.end()) {
    result += "_";
  }
  return result;
}

const std::vector<std::string>& GeneratedMemberNames() {
  // Static, so the returned reference stays valid and the list is built once.
  static const std::vector<std::string> names(std::begin(kGeneratedMemberNames),
                                              std::end(kGeneratedMemberNames));
  return names;
}

namespace {

// A field's name with the renaming for keywords, the class's own names and
// the accessors of the other fields; the field's storage member is its name
// with an underscore appended, so that must be free as well.
std::string BaseFieldName(const FieldDescriptor* field,
                          const Descriptor* scope) {
  // Collects what the class already declares. The other fields are added below under their schema
  // names, not their renamed ones, so the result does not depend on the order in which fields are
  // named.
  std::vector<std::string> taken = ClassScopeNames(scope);
  for (int i = 0; i < scope->field_count(); ++i) {
    const FieldDescriptor* other = scope->field(i);
    if (other == field) continue;
    // With fields foo and has_foo, the accessors of foo claim "has_foo", so the second field
    // becomes "has_foo_" while foo keeps its name.
    AppendAccessorNames(other, other->name(), &taken);
  }
  auto is_taken = [&taken](const std::string& name) {
    return std::find(taken.begin(), taken.end(), name) != taken.end();
  };
  std::string name = field->name();
  // Testing the name plus an underscore protects the storage member. A field "_cached_size" is
  // free itself, but its storage would be "_cached_size_", a generated member, so the loop goes on
  // to "_cached_size__".
  while (IsReservedCppName(name) || is_taken(name) || is_taken(name + "_")) {
    name += "_";
  }
  return name;
}

}  // namespace

std::string FieldName(const FieldDescriptor* field) {
  // An extension's accessors belong to the scope that declares it, not to the message it extends.
  const Descriptor* scope = field->is_extension() ? field->extension_scope()
                                                  : field->containing_type();
  // An extension declared at file level has no class around it, so only reserved names matter.
  if (scope == nullptr) return SafeName(field->name(), {});
  // Nor may the accessors or the storage member be the default string of
  // another singular string field, "_default_" + that field's name + "_".
  std::vector<std::string> default_strings;
  for (int i = 0; i < scope->field_count(); ++i) {
    const FieldDescriptor* other = scope->field(i);
    if (other != field && !other->is_repeated() &&
        other->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
      // Uses BaseFieldName, since calling FieldName here would make two string fields recurse into
      // each other.
      default_strings.push_back("_default_" + BaseFieldName(other, scope) +
                                "_");
    }
  }
  auto is_default_string = [&default_strings](const std::string& name) {
    return std::find(default_strings.begin(), default_strings.end(), name) !=
           default_strings.end();
  };
  std::string name = BaseFieldName(field, scope);
  // For a string field "a" the class holds "_default_a_". A field named "_default_a" would store
  // its value under that same name, so it is lengthened to "_default_a__".
  while (is_default_string(name) || is_default_string(name + "_")) {
    name += "_";
  }
  return name;
}

std::string EnumValueName(const EnumValueDescriptor* value) {
  // A top-level enum's values are at namespace scope, where the members of message classes cannot
  // clash with them.
  if (value->type()->containing_type() == nullptr) {
    return SafeName(value->name(), {});
  }
  // Nested values become class members, so a value named Clear turns into "Clear_".
  return SafeName(value->name(), GeneratedMemberNames());
}

std::string ClassName(const Descriptor* type) {
  // Only reserved names are avoided here, and the check applies to the joined name: a nested type
  // called "int" is harmless once it reads "Outer_int".
  return SafeName(JoinedScopeName(type->containing_type(), type->name()), {});
}

std::string ClassName(const EnumDescriptor* type) {
  return SafeName(JoinedScopeName(type->containing_type(), type->name()), {});
}

std::string QualifiedClassName(const Descriptor* type) {
  // The prefix comes from the file that defines the type, so a type imported from another package
  // is still spelled correctly. Outer.Inner in package a.b gives "::a::b::Outer_Inner".
  return NamespacePrefix(type->file()) + ClassName(type);
}

std::string QualifiedClassName(const EnumDescriptor* type) {
  return NamespacePrefix(type->file()) + ClassName(type);
}

std::string NestedTypeName(const Descriptor* type) {
  // The short name is used inside the containing class, so it must avoid the generated members: a
  // nested type Reflection is reachable as "Reflection_".
  return SafeName(type->name(), GeneratedMemberNames());
}

std::string NestedTypeName(const EnumDescriptor* type) {
  return SafeName(type->name(), GeneratedMemberNames());
}

std::string EnumValueConstant(const EnumValueDescriptor* value) {
  const EnumDescriptor* type = value->type();
  if (type->containing_type() == nullptr) return EnumValueName(value);
  // Color nested in Car with value RED gives "Car_Color_RED". Each part has been renamed on its
  // own before they are joined.
  return ClassName(type) + "_" + EnumValueName(value);
}

std::vector<std::string> PackageNamespaces(const FileDescriptor* file) {
  std::vector<std::string> parts;
  SplitStringUsing(file->package(), ".", &parts);
  // Renaming is done per component, so package "a.new" gives "a" and "new_". The prefix and the
  // opening and closing lines build on this list and therefore agree.
  for (std::string& part : parts) part = SafeName(part, {});
  return parts;
}

std::string NamespacePrefix(const FileDescriptor* file) {
  std::string prefix = "::";
  // The result ends in "::", so callers can append a name directly.
  for (const std::string& part : PackageNamespaces(file)) prefix += part + "::";
  return prefix;
}

std::string NamespaceOpening(const FileDescriptor* file) {
  std::string result;
  for (const std::string& part : PackageNamespaces(file)) {
    result += "namespace " + part + " {\n";
  }
  return result;
}

std::string NamespaceClosing(const FileDescriptor* file) {
  std::vector<std::string> parts = PackageNamespaces(file);
  std::string result;
  // Runs backwards so that each closing comment names the innermost namespace still open.
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    result += "}  // namespace " + *part + "\n";
  }
  return result;
}

std::string StripDruneSuffix(const std::string& filename) {
  const std::string suffix = ".drune";
  // The size test comes first because the subtraction after it is unsigned and would wrap for a
  // shorter name. Only a suffix at the very end counts: "x.drune.bak" is returned whole.
  if (filename.size() >= suffix.size() &&
      filename.compare(filename.size() - suffix.size(), suffix.size(),
                       suffix) == 0) {
    return filename.substr(0, filename.size() - suffix.size());
  }
  return filename;
}

std::string HeaderFileName(const FileDescriptor* file) {
  return StripDruneSuffix(file->name()) + ".pb.h";
}

std::string SourceFileName(const FileDescriptor* file) {
  return StripDruneSuffix(file->name()) + ".pb.cc";
}

std::string IncludeGuard(const FileDescriptor* file) {
  std::string guard = HeaderFileName(file);
  // "a/b.drune" has the header "a/b.pb.h" and so the guard "A_B_PB_H_".
  for (char& c : guard) c = IsAsciiAlnum(c) ? AsciiUpper(c) : '_';
  return guard + "_";
}

std::string FilenameIdentifier(const std::string& filename) {
  static const char kHex[] = "0123456789abcdef";
  std::string result;
  for (char c : filename) {
    // The underscore is not kept as it is but escaped like other bytes, which is what keeps the
    // mapping unique: "a_b.drune" becomes "a_5fb_2edrune".
    if (IsAsciiAlnum(c)) {
      result.push_back(c);
    } else {
      // Without the cast a byte above 0x7f could be negative and index outside the digit table.
      const unsigned char byte = static_cast<unsigned char>(c);
      result.push_back('_');
      result.push_back(kHex[byte >> 4]);
      result.push_back(kHex[byte & 0xf]);
    }
  }
  return result;
}

std::string StartUpFunctionName(const FileDescriptor* file) {
  // The library's own schema file keeps the start-up name it has always
  // exported.
  if (file->name() == FileDescriptorDrune::descriptor()->file()->name()) {
    return "BuildSchemaDescriptors";
  }
  // Uses the whole path, suffix included, because several files can share one package and their
  // start-up functions then share a namespace.
  return "InternalStartUp_" + FilenameIdentifier(file->name());
}

std::string QualifiedStartUpFunctionName(const FileDescriptor* file) {
  return NamespacePrefix(file) + StartUpFunctionName(file);
}

std::string SerializedFileName(const FileDescriptor* file) {
  std::string base = StripDruneSuffix(file->name());
  const std::string::size_type slash = base.find_last_of('/');
  // The directory is dropped: "foo/my_file-2.drune" ends up as "kSerializedMyFile2File".
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string camel;
  bool start_of_word = true;
  for (char c : base) {
    // A separator is not copied; it only makes the next letter a capital. Digits do not start a
    // new word, so "v2beta" becomes "V2beta".
    if (!IsAsciiAlnum(c)) {
      start_of_word = true;
      continue;
    }
    camel.push_back(start_of_word ? AsciiUpper(c) : c);
    start_of_word = false;
  }
  return "kSerialized" + camel + "File";
}

bool OptimizeForSpeed(const FileDescriptor* file) {
  return file->options().optimize_for() == FileOptions::SPEED;
}

bool HasExtensionRanges(const Descriptor* type) {
  return type->extension_range_count() > 0;
}

std::string CppTypeName(const FieldDescriptor* field) {
  // Chosen by C++ type, so schema types that differ only in their encoding, such as int32 and
  // sint32, share one answer.
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return std::string(kLibraryNamespace) + "int32";
    case FieldDescriptor::CPPTYPE_INT64:
      return std::string(kLibraryNamespace) + "int64";
    case FieldDescriptor::CPPTYPE_UINT32:
      return std::string(kLibraryNamespace) + "uint32";
    case FieldDescriptor::CPPTYPE_UINT64:
      return std::string(kLibraryNamespace) + "uint64";
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return "double";
    case FieldDescriptor::CPPTYPE_FLOAT:
      return "float";
    case FieldDescriptor::CPPTYPE_BOOL:
      return "bool";
    case FieldDescriptor::CPPTYPE_ENUM:
      return QualifiedClassName(field->enum_type());
    case FieldDescriptor::CPPTYPE_STRING:
      return "::std::string";
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return QualifiedClassName(field->message_type());
  }
  // Reached only for a value outside the enum. Without a default label the compiler can warn about
  // an unhandled kind.
  return "";
}

std::string DefaultValue(const FieldDescriptor* field) {
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: {
      const int32 value = field->default_value_int32();
      // C++ reads -2147483648 as minus applied to 2147483648, which does not fit an int, so the
      // minimum is written as a subtraction.
      if (value == std::numeric_limits<int32>::min()) {
        return IntegerLiteral("-2147483647", "int32", " - 1");
      }
      return SimpleItoa(value);
    }
    case FieldDescriptor::CPPTYPE_INT64: {
      const int64 value = field->default_value_int64();
      // The same for 64 bits: 9223372036854775808 fits no signed type, so the minimum becomes
      // -9223372036854775807LL - 1.
      if (value == std::numeric_limits<int64>::min()) {
        return IntegerLiteral("-9223372036854775807", "int64", "LL - 1");
      }
      return IntegerLiteral(SimpleItoa(static_cast<long long>(value)), "int64",
                            "LL");
    }
    case FieldDescriptor::CPPTYPE_UINT32:
      // The "u" suffix makes the literal unsigned, which matters for values above 2147483647.
      return SimpleItoa(static_cast<unsigned long long>(
                 field->default_value_uint32())) +
             "u";
    case FieldDescriptor::CPPTYPE_UINT64:
      return IntegerLiteral(SimpleItoa(static_cast<unsigned long long>(
                                field->default_value_uint64())),
                            "uint64", "ULL");
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      const double value = field->default_value_double();
      return FloatingLiteral(value, "double", SimpleDtoa(value));
    }
    case FieldDescriptor::CPPTYPE_FLOAT: {
      const float value = field->default_value_float();
      return FloatingLiteral(value, "float", SimpleFtoa(value));
    }
    case FieldDescriptor::CPPTYPE_BOOL:
      return field->default_value_bool() ? "true" : "false";
    case FieldDescriptor::CPPTYPE_ENUM:
      // The prefix is that of the enum's file, which may differ from the package of the field.
      return NamespacePrefix(field->enum_type()->file()) +
             EnumValueConstant(field->default_value_enum());
    case FieldDescriptor::CPPTYPE_STRING:
      // The value may contain zero bytes, so code that builds a string from this literal has to
      // pass the length as well.
      return "\"" + CppStringLiteralContents(field->default_value_string()) +
             "\"";
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return "";
  }
  return "";
}

std::string WireFormatTypeName(const FieldDescriptor* field) {
  // Chosen by schema type rather than C++ type, because the encoding decides which function to
  // call: int32, sint32 and sfixed32 are all int32 in C++ but differ on the wire.
  switch (field->type()) {
    case FieldDescriptor::TYPE_DOUBLE:
      return "Double";
    case FieldDescriptor::TYPE_FLOAT:
      return "Float";
    case FieldDescriptor::TYPE_INT64:
      return "Int64";
    case FieldDescriptor::TYPE_UINT64:
      return "UInt64";
    case FieldDescriptor::TYPE_INT32:
      return "Int32";
    case FieldDescriptor::TYPE_FIXED64:
      return "Fixed64";
    case FieldDescriptor::TYPE_FIXED32:
      return "Fixed32";
    case FieldDescriptor::TYPE_BOOL:
      return "Bool";
    case FieldDescriptor::TYPE_STRING:
      return "String";
    case FieldDescriptor::TYPE_GROUP:
      return "Group";
    case FieldDescriptor::TYPE_MESSAGE:
      return "Message";
    case FieldDescriptor::TYPE_BYTES:
      return "Bytes";
    case FieldDescriptor::TYPE_UINT32:
      return "UInt32";
    case FieldDescriptor::TYPE_ENUM:
      return "Enum";
    case FieldDescriptor::TYPE_SFIXED32:
      return "SFixed32";
    case FieldDescriptor::TYPE_SFIXED64:
      return "SFixed64";
    case FieldDescriptor::TYPE_SINT32:
      return "SInt32";
    case FieldDescriptor::TYPE_SINT64:
      return "SInt64";
  }
  return "";
}

std::string ExportPrefix(const std::string& export_macro) {
  // The trailing space lets templates put the result directly before the class name, with no gap
  // when there is no macro.
  return export_macro.empty() ? "" : export_macro + " ";
}

std::string CppStringLiteralContents(const std::string& text) {
  return CEscape(text);
}

}  // namespace cpp
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
