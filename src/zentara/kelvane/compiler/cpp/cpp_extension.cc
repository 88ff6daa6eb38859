/*
 * Prints the C++ side of schema extensions: a constant identifier object for each one, declared in
 * the header and defined in the source, and the member templates through which a message class
 * reads and writes them. Declarations and definitions walk the file in the same way and take names
 * and types from one shared table, so the two outputs match. An identifier's type carries the
 * extended class and a traits class; the accessors deduce the traits from it and pass the
 * identifier's number and the message's `_extensions_` to them.
 */
#include "zentara/kelvane/compiler/cpp/cpp_extension_internal.h"

#include <map>
#include <string>

#include "zentara/kelvane/compiler/cpp/cpp_helpers_internal.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/printer.h"
#include "zentara/kelvane/stubs/strutil.h"

namespace zentara {
namespace kelvane {
namespace compiler {
namespace cpp {

namespace {

// The identifier's name within the package namespace. At file scope it must
// not hide the namespace that holds the file's serialized schema.
std::string IdentifierName(const FieldDescriptor* extension) {
  // Identifiers all land at namespace scope, so the prefix keeps equal names from different
  // messages apart: `ext` declared in class `A` becomes `A_ext`, and in class `B`, `B_ext`. Only
  // the unprefixed form can equal the reserved word passed here.
  const Descriptor* scope = extension->extension_scope();
  if (scope == nullptr) return SafeName(extension->name(), {"internal"});
  return ClassName(scope) + "_" + extension->name();
}

// The qualified traits class of the extension's C++ type and label.
std::string TraitsName(const FieldDescriptor* extension) {
  // Label and C++ type together pick the traits: a repeated enum gives `RepeatedEnumTypeTraits< T
  // >`, a singular string plain `StringTypeTraits`, which takes no type argument. The space after
  // `<` keeps a type name that starts with `::` from forming the `<:` digraph under older language
  // rules, and the one before `>` keeps nested closers from joining into `>>`.
  const bool repeated = extension->is_repeated();
  const std::string prefix = "::zentara::kelvane::internal::";
  switch (extension->cpp_type()) {
    case FieldDescriptor::CPPTYPE_STRING:
      return prefix +
             (repeated ? "RepeatedStringTypeTraits" : "StringTypeTraits");
    case FieldDescriptor::CPPTYPE_ENUM:
      return prefix + (repeated ? "RepeatedEnumTypeTraits" : "EnumTypeTraits") +
             "< " + CppTypeName(extension) + " >";
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return prefix +
             (repeated ? "RepeatedMessageTypeTraits" : "MessageTypeTraits") +
             "< " + CppTypeName(extension) + " >";
    default:
      return prefix +
             (repeated ? "RepeatedPrimitiveTypeTraits"
                       : "PrimitiveTypeTraits") +
             "< " + CppTypeName(extension) + " >";
  }
}

// The extension's declaration in schema terms, for the comment above it.
std::string SchemaDeclaration(const FieldDescriptor* extension) {
  std::string type;
  // Both tests matter: a field can be held as a message in C++ without being declared as
  // `TYPE_MESSAGE`, and such a field takes its type word from the table in the last branch. Named
  // types print their full schema name.
  if (extension->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
      extension->type() == FieldDescriptor::TYPE_MESSAGE) {
    type = extension->message_type()->full_name();
  } else if (extension->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
    type = extension->enum_type()->full_name();
  } else {
    type = FieldDescriptor::kTypeToName[extension->type()];
  }
  // The explicit std::string makes the first `+` a string concatenation even when the table entry
  // is a C string. Label `optional`, type `int32`, name `ext` and number 100 give `optional int32
  // ext = 100;`.
  return std::string(FieldDescriptor::kLabelToName[extension->label()]) + " " +
         type + " " + extension->name() + " = " +
         SimpleItoa(extension->number()) + ";";
}

// The identifier's type, its name and its comment.
std::map<std::string, std::string> IdentifierVariables(
    const FieldDescriptor* extension) {
  // Both the declaration and the definition are printed from this table; a type or name built
  // separately for one of them could leave the extern declaration without a matching definition.
  // `number` serves the definition, while `declaration` and `extendee` serve the header comment.
  std::map<std::string, std::string> variables;
  variables["declaration"] = SchemaDeclaration(extension);
  variables["extendee"] = extension->containing_type()->full_name();
  variables["type"] =
      "::zentara::kelvane::internal::ExtensionIdentifier<\n    " +
      QualifiedClassName(extension->containing_type()) + ",\n    " +
      TraitsName(extension) + " >";
  variables["name"] = IdentifierName(extension);
  variables["number"] = SimpleItoa(extension->number());
  return variables;
}

// Calls `visit` on every extension the file declares: those at file scope,
// then those of each message type, each type's own before its nested types'.
template <typename Visitor>
void ForEachExtensionIn(const Descriptor* type, const Visitor& visit) {
  for (int i = 0; i < type->extension_count(); ++i) visit(type->extension(i));
  for (int i = 0; i < type->nested_type_count(); ++i) {
    ForEachExtensionIn(type->nested_type(i), visit);
  }
}

// With `a` at file scope, `b` in message `M` and `c` in a type nested in `M`, the visits run `a`,
// `b`, `c`. The order depends only on the descriptors, so repeated runs print the same text.
template <typename Visitor>
void ForEachExtension(const FileDescriptor* file, const Visitor& visit) {
  for (int i = 0; i < file->extension_count(); ++i) visit(file->extension(i));
  for (int i = 0; i < file->message_type_count(); ++i) {
    ForEachExtensionIn(file->message_type(i), visit);
  }
}

}  // namespace

void GenerateExtensionDeclarations(const FileDescriptor* file,
                                   const GeneratorOptions& options,
                                   io::Printer* header) {
  const std::string export_prefix = ExportPrefix(options.export_macro);
  ForEachExtension(file, [&](const FieldDescriptor* extension) {
    std::map<std::string, std::string> variables =
        IdentifierVariables(extension);
    variables["export"] = export_prefix;
    // A namespace-scope const has internal linkage by default, so `extern` is what makes all
    // including files share one object.
    header->Print(variables,
                  "// extend $extendee$ { $declaration$ }\n"
                  "extern $export$const $type$\n"
                  "    $name$;\n");
  });
}

void GenerateExtensionDefinitions(const FileDescriptor* file,
                                  const GeneratorOptions& /*options*/,
                                  io::Printer* source) {
  ForEachExtension(file, [&](const FieldDescriptor* extension) {
    // The definition has neither `extern` nor the export prefix, so the generated source must see
    // the header's declaration first; without it the constant would be local to that source. The
    // extension's number is the constructor argument, as in `A_ext(100)`.
    source->Print(IdentifierVariables(extension),
                  "const $type$\n"
                  "    $name$($number$);\n");
  });
}

void GenerateExtensionAccessors(const Descriptor* type,
                                const GeneratorOptions& /*options*/,
                                io::Printer* header) {
  // The extended class is fixed in `$id$` and only `TypeTraits` is deduced, so an identifier made
  // for another message does not match and the call fails to compile. Singular and indexed forms
  // are told apart by argument count: `SetExtension(id, v)` against `SetExtension(id, 2, v)`. The
  // bodies are templates, instantiated only when called, so a traits class need not support
  // operations that do not suit its type. The class receiving this text must have an
  // `_extensions_` member.
  header->Print(
      "// Extensions of this type, named by their generated identifiers:\n"
      "// msg.SetExtension(pkg::ext, value). HasExtension is for singular\n"
      "// extensions; ExtensionSize, the indexed forms and AddExtension for\n"
      "// repeated ones. Strings and messages also have MutableExtension,\n"
      "// messages no SetExtension. Values are those the reflection sees.\n"
      "template <typename TypeTraits>\n"
      "bool HasExtension(const $id$& id) const {\n"
      "  static_assert(!TypeTraits::kIsRepeated,\n"
      "                \"HasExtension() needs a singular extension\");\n"
      "  return _extensions_.Has(id.number());\n"
      "}\n"
      "template <typename TypeTraits>\n"
      "void ClearExtension(const $id$& id) {\n"
      "  _extensions_.ClearExtension(id.number());\n"
      "}\n"
      "template <typename TypeTraits>\n"
      "int ExtensionSize(const $id$& id) const {\n"
      "  static_assert(TypeTraits::kIsRepeated,\n"
      "                \"ExtensionSize() needs a repeated extension\");\n"
      "  return _extensions_.ExtensionSize(id.number());\n"
      "}\n"
      "template <typename TypeTraits>\n"
      "typename TypeTraits::ConstType GetExtension(const $id$& id) const {\n"
      "  return TypeTraits::Get(id.number(), _extensions_);\n"
      "}\n"
      "template <typename TypeTraits>\n"
      "void SetExtension(const $id$& id,\n"
      "                  typename TypeTraits::ConstType value) {\n"
      "  TypeTraits::Set(id.number(), value, &_extensions_);\n"
      "}\n"
      "template <typename TypeTraits>\n"
      "typename TypeTraits::MutableType MutableExtension(const $id$& id) {\n"
      "  return TypeTraits::Mutable(id.number(), &_extensions_);\n"
      "}\n"
      "template <typename TypeTraits>\n"
      "typename TypeTraits::ConstType GetExtension(const $id$& id,\n"
      "                                            int index) const {\n"
      "  return TypeTraits::Get(id.number(), _extensions_, index);\n"
      "}\n"
      "template <typename TypeTraits>\n"
      "void SetExtension(const $id$& id, int index,\n"
      "                  typename TypeTraits::ConstType value) {\n"
      "  TypeTraits::Set(id.number(), index, value, &_extensions_);\n"
      "}\n"
      "template <typename TypeTraits>\n"
      "typename TypeTraits::MutableType MutableExtension(const $id$& id,\n"
      "                                                  int index) {\n"
      "  return TypeTraits::Mutable(id.number(), index, &_extensions_);\n"
      "}\n"
      "template <typename TypeTraits>\n"
      "void AddExtension(const $id$& id,\n"
      "                  typename TypeTraits::ConstType value) {\n"
      "  TypeTraits::Add(id.number(), value, &_extensions_);\n"
      "}\n"
      "template <typename TypeTraits>\n"
      "typename TypeTraits::MutableType AddExtension(const $id$& id) {\n"
      "  return TypeTraits::Add(id.number(), &_extensions_);\n"
      "}\n"
      "\n",
      "id",
      "::zentara::kelvane::internal::ExtensionIdentifier< " +
          QualifiedClassName(type) + ", TypeTraits >");
}

}  // namespace cpp
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
