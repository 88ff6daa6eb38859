// Writing descriptors back out: into schema messages (CopyTo) and as schema
// text (DebugString).

#include "zentara/kelvane/descriptor.h"

#include <set>
#include <string>
#include <vector>

#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/stubs/strutil.h"
#include "zentara/kelvane/stubs/substitute.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {

// ===================================================================
// Copying descriptors back into schema messages.

void FileDescriptor::CopyTo(FileDescriptorDrune* output) const {
  // Children are appended to `output` and nothing in it is cleared first, so it should start out
  // empty; a second call on the same message would list each import and type twice.
  output->set_name(name());
  // Left unset rather than set to an empty string, so the copy of a file without a package has no
  // package field.
  if (!package().empty()) output->set_package(package());
  // Imports are written by name alone; the contents of the imported files are not copied.
  for (int i = 0; i < dependency_count(); ++i) {
    output->add_dependency(dependency(i)->name());
  }
  for (int i = 0; i < message_type_count(); ++i) {
    message_type(i)->CopyTo(output->add_message_type());
  }
  for (int i = 0; i < enum_type_count(); ++i) {
    enum_type(i)->CopyTo(output->add_enum_type());
  }
  for (int i = 0; i < service_count(); ++i) {
    service(i)->CopyTo(output->add_service());
  }
  for (int i = 0; i < extension_count(); ++i) {
    extension(i)->CopyTo(output->add_extension());
  }
  // Compared by address, not by content: the shared default instance stands for a descriptor
  // without options. Skipping it leaves the options field unset in the copy.
  if (&options() != &FileOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

// Nested types are copied by recursion, so the output has the same tree of types as the
// descriptors. Group types are copied as ordinary nested types too, unlike in DebugString, which
// prints them with their field.
void Descriptor::CopyTo(DescriptorDrune* output) const {
  output->set_name(name());
  for (int i = 0; i < field_count(); ++i) {
    field(i)->CopyTo(output->add_field());
  }
  for (int i = 0; i < nested_type_count(); ++i) {
    nested_type(i)->CopyTo(output->add_nested_type());
  }
  for (int i = 0; i < enum_type_count(); ++i) {
    enum_type(i)->CopyTo(output->add_enum_type());
  }
  // The end is exclusive in both forms, so it is copied unchanged; a range of 100 to 200 covers
  // the numbers up to 199.
  for (int i = 0; i < extension_range_count(); ++i) {
    DescriptorDrune_ExtensionRange* range = output->add_extension_range();
    range->set_start(extension_range(i)->start);
    range->set_end(extension_range(i)->end);
  }
  for (int i = 0; i < extension_count(); ++i) {
    extension(i)->CopyTo(output->add_extension());
  }
  if (&options() != &MessageOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

void FieldDescriptor::CopyTo(FieldDescriptorDrune* output) const {
  output->set_name(name());
  output->set_number(number());
  // These casts work only while the label and type enums of the descriptor and of the schema
  // message give the same numbers to the same names.
  output->set_label(static_cast<FieldDescriptorDrune_Label>(label()));
  output->set_type(static_cast<FieldDescriptorDrune_Type>(type()));
  // The leading dot marks the name as fully qualified, so it does not depend on the scope in which
  // it is read.
  if (is_extension()) {
    output->set_extendee("." + containing_type()->full_name());
  }
  // Tested by C++ type, so that groups, which share CPPTYPE_MESSAGE, get their type name as well.
  if (cpp_type() == CPPTYPE_MESSAGE) {
    output->set_type_name("." + message_type()->full_name());
  } else if (cpp_type() == CPPTYPE_ENUM) {
    output->set_type_name("." + enum_type()->full_name());
  }
  // Passed as unquoted text, since the schema message has a field of its own for it. Without a
  // default the call must be skipped, as DefaultValueAsString fails its check then.
  if (has_default_value()) {
    output->set_default_value(DefaultValueAsString(false));
  }
  if (&options() != &FieldOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

void EnumDescriptor::CopyTo(EnumDescriptorDrune* output) const {
  output->set_name(name());
  for (int i = 0; i < value_count(); ++i) {
    value(i)->CopyTo(output->add_value());
  }
  if (&options() != &EnumOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

void EnumValueDescriptor::CopyTo(EnumValueDescriptorDrune* output) const {
  output->set_name(name());
  output->set_number(number());
  if (&options() != &EnumValueOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

void ServiceDescriptor::CopyTo(ServiceDescriptorDrune* output) const {
  output->set_name(name());
  for (int i = 0; i < method_count(); ++i) {
    method(i)->CopyTo(output->add_method());
  }
  if (&options() != &ServiceOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

// Input and output are written as full names with a leading dot, like the type names of fields, so
// they stay unambiguous when the types come from other files.
void MethodDescriptor::CopyTo(MethodDescriptorDrune* output) const {
  output->set_name(name());
  output->set_input_type("." + input_type()->full_name());
  output->set_output_type("." + output_type()->full_name());
  if (&options() != &MethodOptions::default_instance()) {
    output->mutable_options()->CopyFrom(options());
  }
}

namespace {

// The text of a default value of each C++ type; strings are handled by the
// caller, which knows whether to quote them.
std::string DefaultText(int32 value) { return SimpleItoa(value); }
std::string DefaultText(int64 value) { return SimpleItoa(value); }
std::string DefaultText(uint32 value) { return SimpleItoa(value); }
std::string DefaultText(uint64 value) { return SimpleItoa(value); }
// Separate from the double overload so that a float is not widened first: 0.1f as a double would
// be about 0.10000000149.
std::string DefaultText(float value) { return SimpleFtoa(value); }
std::string DefaultText(double value) { return SimpleDtoa(value); }
std::string DefaultText(bool value) { return value ? "true" : "false"; }
// This overload has to exist: without it, an enum default would convert from pointer to bool and
// quietly print as "true".
std::string DefaultText(const EnumValueDescriptor* value) {
  return value->name();
}

}  // namespace

// VisitCppType calls the lambda with the traits of the field's C++ type. The branches use `if
// constexpr` so that strings and messages, for which DefaultText has no overload, never reach that
// call even at compile time. CopyTo asks for unquoted text, DebugString for quoted.
std::string FieldDescriptor::DefaultValueAsString(
    bool quote_string_type) const {
  KELVANE_CHECK(has_default_value()) << "No default value";
  return internal::VisitCppType(
      cpp_type(), [&](auto traits) -> std::string {
        using Traits = decltype(traits);
        if constexpr (Traits::kCppType == CPPTYPE_MESSAGE) {
          KELVANE_LOG(ERROR) << "Messages can't have default values!";
          KELVANE_LOG(FATAL)
              << "Can't get here: failed to get default value as string";
          return "";
        } else if constexpr (Traits::kCppType == CPPTYPE_STRING) {
          // Quoted text is escaped for both strings and bytes. Unquoted, only bytes are escaped,
          // as they may hold unprintable values. The default a"b gives "a\"b" when quoted, and
          // otherwise a"b for a string and a\"b for bytes.
          if (quote_string_type) {
            return "\"" + CEscape(default_value_string()) + "\"";
          }
          if (type() == TYPE_BYTES) return CEscape(default_value_string());
          return default_value_string();
        } else {
          return DefaultText(Traits::Default(this));
        }
      });
}

// ===================================================================
// Printing descriptors as schema text.

namespace {

// Two spaces per level, so depth 3 gives six. The depth must not be negative, as the count would
// turn into a huge unsigned length.
std::string Indentation(int depth) { return std::string(depth * 2, ' '); }

// "name = value" for every value of every set non-message field of an
// options message, in the order its reflection lists them. Options left at
// the class's default instance have nothing set, so most descriptors skip
// the reflection walk.
template <typename OptionsT>
bool RetrieveOptions(const OptionsT& options,
                     std::vector<std::string>* option_entries) {
  // Cleared before the early return, so the caller does not see entries from an earlier use of the
  // vector.
  option_entries->clear();
  if (&options == &OptionsT::default_instance()) return false;
  const Message::Reflection* reflection = options.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(&fields);
  for (const FieldDescriptor* field : fields) {
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) continue;
    // A repeated option gives one entry per value, each with the option's name: the values 1 and 2
    // give "name = 1" and "name = 2".
    const int count = field->is_repeated() ? reflection->FieldSize(field) : 1;
    for (int j = 0; j < count; ++j) {
      std::string value;
      // The index -1 stands for a field that is not repeated.
      TextFormat::PrintFieldValueToString(
          options, field, field->is_repeated() ? j : -1, &value);
      option_entries->push_back(field->name() + " = " + value);
    }
  }
  // May be false even if options are set, when all of them are message fields. The callers then
  // print neither brackets nor braces.
  return !option_entries->empty();
}

// The entries joined by ", ", for the brackets after a field or enum value.
template <typename OptionsT>
bool FormatLineOptions(const OptionsT& options, std::string* output) {
  // On false `output` is left untouched, so the caller can choose the brackets by the result
  // alone.
  std::vector<std::string> entries;
  if (!RetrieveOptions(options, &entries)) return false;
  std::string joined;
  JoinStrings(entries, ", ", &joined);
  output->append(joined);
  return true;
}

// One "option ...;" statement per entry, at nesting `depth`.
template <typename OptionsT>
bool FormatBlockOptions(int depth, const OptionsT& options,
                        std::string* output) {
  // The result tells the caller whether anything was written: a file adds a blank line after its
  // options, and a method needs braces only if it has some.
  std::vector<std::string> entries;
  if (!RetrieveOptions(options, &entries)) return false;
  const std::string prefix = Indentation(depth);
  for (const std::string& entry : entries) {
    strings::SubstituteAndAppend(output, "$0option $1;\n", prefix, entry);
  }
  return true;
}

// Whether a group field prints its type's body in place, as the schema
// language writes a group: only when that type is nested where the field is
// declared. Files built from schema messages may give a group any message
// type, even the one holding the field, whose body printed in place would
// never end; such a group prints as a plain field line.
bool PrintsGroupBody(const FieldDescriptor& field) {
  if (field.type() != FieldDescriptor::TYPE_GROUP) return false;
  const Descriptor* scope =
      field.is_extension() ? field.extension_scope() : field.containing_type();
  const Descriptor* type = field.message_type();
  // The scope of an extension declared at file level is null, and so is the containing type of
  // each top-level message, in whatever file. The file test keeps a type from another file from
  // being printed here. Where the test passes, the body printed lies one level deeper than the
  // scope, so the nesting comes to an end.
  return type->containing_type() == scope && type->file() == field.file();
}

}  // namespace

std::string FileDescriptor::DebugString() const {
  std::string contents = "syntax = \"drune2\";\n\n";
  for (int i = 0; i < dependency_count(); ++i) {
    strings::SubstituteAndAppend(&contents, "import \"$0\";\n",
                                 dependency(i)->name());
  }
  if (!package().empty()) {
    strings::SubstituteAndAppend(&contents, "package $0;\n\n", package());
  }
  if (FormatBlockOptions(0, options(), &contents)) contents.append("\n");

  for (int i = 0; i < enum_type_count(); ++i) {
    enum_type(i)->DebugString(0, &contents);
    contents.append("\n");
  }

  // A group extension's type is printed as the body of the extension.
  std::set<const Descriptor*> groups;
  // Collected before the messages are printed, because the extensions come later in the text;
  // without this set, such a type would be defined twice.
  for (int i = 0; i < extension_count(); ++i) {
    if (PrintsGroupBody(*extension(i))) {
      groups.insert(extension(i)->message_type());
    }
  }
  for (int i = 0; i < message_type_count(); ++i) {
    if (groups.count(message_type(i)) != 0) continue;
    // The caller writes "message" and the name, and Descriptor::DebugString goes on from the
    // opening brace. That split lets a group field put the same body after its own line.
    strings::SubstituteAndAppend(&contents, "message $0",
                                 message_type(i)->name());
    message_type(i)->DebugString(0, &contents);
    contents.append("\n");
  }

  for (int i = 0; i < service_count(); ++i) {
    service(i)->DebugString(&contents);
    contents.append("\n");
  }

  // Extensions that follow one another with the same extended type share one block. For the types
  // A, A, B this opens A, prints two fields, closes it and opens B. The order is kept, so A, B, A
  // gives three blocks.
  const Descriptor* last_extendee = nullptr;
  for (int i = 0; i < extension_count(); ++i) {
    if (extension(i)->containing_type() != last_extendee) {
      if (last_extendee != nullptr) contents.append("}\n\n");
      last_extendee = extension(i)->containing_type();
      strings::SubstituteAndAppend(&contents, "extend .$0 {\n",
                                   last_extendee->full_name());
    }
    extension(i)->DebugString(1, &contents);
  }
  // The loop closes a block only when the next one opens, so the last one is closed here.
  if (extension_count() > 0) contents.append("}\n\n");
  return contents;
}

std::string Descriptor::DebugString() const {
  std::string contents;
  strings::SubstituteAndAppend(&contents, "message $0", name());
  DebugString(0, &contents);
  return contents;
}

// Writes the body from " {" on, after a header that the caller has already written. `depth` is the
// level of that header: the closing brace lines up with it, and the contents go one level further
// in.
void Descriptor::DebugString(int depth, std::string* output) const {
  const std::string prefix = Indentation(depth);
  output->append(" {\n");
  FormatBlockOptions(depth + 1, options(), output);

  // Group types are printed as the body of their field, not as nested types.
  std::set<const Descriptor*> groups;
  for (int i = 0; i < field_count(); ++i) {
    if (PrintsGroupBody(*field(i))) groups.insert(field(i)->message_type());
  }
  for (int i = 0; i < extension_count(); ++i) {
    if (PrintsGroupBody(*extension(i))) {
      groups.insert(extension(i)->message_type());
    }
  }

  for (int i = 0; i < nested_type_count(); ++i) {
    if (groups.count(nested_type(i)) != 0) continue;
    // The prefix and two more spaces equal Indentation(depth + 1), the level passed on for the
    // nested body.
    strings::SubstituteAndAppend(output, "$0  message $1", prefix,
                                 nested_type(i)->name());
    nested_type(i)->DebugString(depth + 1, output);
  }
  for (int i = 0; i < enum_type_count(); ++i) {
    enum_type(i)->DebugString(depth + 1, output);
  }
  for (int i = 0; i < field_count(); ++i) {
    field(i)->DebugString(depth + 1, output);
  }
  // The stored end is exclusive while the schema text names the last number, hence the minus one:
  // a range of 100 to 200 prints as "extensions 100 to 199;".
  for (int i = 0; i < extension_range_count(); ++i) {
    strings::SubstituteAndAppend(output, "$0  extensions $1 to $2;\n", prefix,
                                 extension_range(i)->start,
                                 extension_range(i)->end - 1);
  }

  // Grouped into blocks as in FileDescriptor::DebugString, but one level in, which puts the
  // extension fields themselves at depth + 2.
  const Descriptor* last_extendee = nullptr;
  for (int i = 0; i < extension_count(); ++i) {
    if (extension(i)->containing_type() != last_extendee) {
      if (last_extendee != nullptr) {
        strings::SubstituteAndAppend(output, "$0  }\n", prefix);
      }
      last_extendee = extension(i)->containing_type();
      strings::SubstituteAndAppend(output, "$0  extend .$1 {\n", prefix,
                                   last_extendee->full_name());
    }
    extension(i)->DebugString(depth + 2, output);
  }
  if (extension_count() > 0) {
    strings::SubstituteAndAppend(output, "$0  }\n", prefix);
  }
  strings::SubstituteAndAppend(output, "$0}\n", prefix);
}

// An extension is wrapped in its own extend block, since its line alone would not show which type
// it extends.
std::string FieldDescriptor::DebugString() const {
  std::string contents;
  if (is_extension()) {
    strings::SubstituteAndAppend(&contents, "extend .$0 {\n",
                                 containing_type()->full_name());
    DebugString(1, &contents);
    contents.append("}\n");
  } else {
    DebugString(0, &contents);
  }
  return contents;
}

void FieldDescriptor::DebugString(int depth, std::string* output) const {
  const std::string prefix = Indentation(depth);
  std::string field_type;
  // Message and enum fields name their type in full; the others print their keyword, which for a
  // group is "group".
  switch (type()) {
    case TYPE_MESSAGE:
      field_type = "." + message_type()->full_name();
      break;
    case TYPE_ENUM:
      field_type = "." + enum_type()->full_name();
      break;
    default:
      field_type = kTypeToName[type()];
  }
  // A group is declared under the name of its type, not of the field, so a group of type Result
  // with number 1 starts as "optional group Result = 1".
  strings::SubstituteAndAppend(
      output, "$0$1 $2 $3 = $4", prefix, kLabelToName[label()], field_type,
      type() == TYPE_GROUP ? message_type()->name() : name(), number());

  // Tells whether the default value has already opened the bracket that the options share. A
  // default of 5 and an option give " [default = 5, deprecated = true]"; the option alone gives "
  // [deprecated = true]".
  bool bracket_open = false;
  if (has_default_value()) {
    strings::SubstituteAndAppend(output, " [default = $0",
                                 DefaultValueAsString(true));
    bracket_open = true;
  }
  std::string formatted_options;
  if (FormatLineOptions(options(), &formatted_options)) {
    output->append(bracket_open ? ", " : " [");
    output->append(formatted_options);
    bracket_open = true;
  }
  if (bracket_open) output->append("]");

  // The body starts with " {" and so completes the line begun above. It gets the field's own
  // depth, so that its closing brace lines up with the field, and no semicolon follows.
  if (PrintsGroupBody(*this)) {
    message_type()->DebugString(depth, output);
  } else {
    output->append(";\n");
  }
}

std::string EnumDescriptor::DebugString() const {
  std::string contents;
  DebugString(0, &contents);
  return contents;
}

// Unlike Descriptor::DebugString, this writes the header line itself, prefix included, so callers
// must not write one first.
void EnumDescriptor::DebugString(int depth, std::string* output) const {
  const std::string prefix = Indentation(depth);
  strings::SubstituteAndAppend(output, "$0enum $1 {\n", prefix, name());
  FormatBlockOptions(depth + 1, options(), output);
  for (int i = 0; i < value_count(); ++i) {
    value(i)->DebugString(depth + 1, output);
  }
  strings::SubstituteAndAppend(output, "$0}\n", prefix);
}

std::string EnumValueDescriptor::DebugString() const {
  std::string contents;
  DebugString(0, &contents);
  return contents;
}

// An enum value carries its options in brackets on the same line, like a field, but has no default
// to share them with.
void EnumValueDescriptor::DebugString(int depth, std::string* output) const {
  strings::SubstituteAndAppend(output, "$0$1 = $2", Indentation(depth), name(),
                               number());
  std::string formatted_options;
  if (FormatLineOptions(options(), &formatted_options)) {
    strings::SubstituteAndAppend(output, " [$0]", formatted_options);
  }
  output->append(";\n");
}

std::string ServiceDescriptor::DebugString() const {
  std::string contents;
  DebugString(&contents);
  return contents;
}

// Takes no depth, because services are printed at file level only; the options and methods sit at
// the fixed depth of 1.
void ServiceDescriptor::DebugString(std::string* output) const {
  strings::SubstituteAndAppend(output, "service $0 {\n", name());
  FormatBlockOptions(1, options(), output);
  for (int i = 0; i < method_count(); ++i) {
    method(i)->DebugString(1, output);
  }
  output->append("}\n");
}

std::string MethodDescriptor::DebugString() const {
  std::string contents;
  DebugString(0, &contents);
  return contents;
}

// The options go into a string of their own first, because whether there are any decides how the
// line ends: with a braced block or with a semicolon.
void MethodDescriptor::DebugString(int depth, std::string* output) const {
  const std::string prefix = Indentation(depth);
  strings::SubstituteAndAppend(output, "$0rpc $1(.$2) returns (.$3)", prefix,
                               name(), input_type()->full_name(),
                               output_type()->full_name());
  std::string formatted_options;
  if (FormatBlockOptions(depth + 1, options(), &formatted_options)) {
    // The options text already has its indentation and a line break after each statement, so just
    // the closing brace needs the prefix.
    strings::SubstituteAndAppend(output, " {\n$0$1}\n", formatted_options,
                                 prefix);
  } else {
    output->append(";\n");
  }
}

}  // namespace kelvane
}  // namespace zentara
