// Naming and typing rules shared by every part of the C++ code generator:
// how schema names become C++ names (with the renaming that keeps keywords,
// macros and generated members from clashing), which files and namespaces a
// schema file's code lives in, and the C++ types and default values of
// fields. Every function is pure: it depends only on its arguments, so the
// generated code is deterministic.

#ifndef ZENTARA_KELVANE_COMPILER_CPP_CPP_HELPERS_INTERNAL_H_
#define ZENTARA_KELVANE_COMPILER_CPP_CPP_HELPERS_INTERNAL_H_

#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.h"

namespace zentara {
namespace kelvane {
namespace compiler {
namespace cpp {

// The namespace of the library's own names, as generated code spells it.
extern const char kLibraryNamespace[];  // "::zentara::kelvane::"

// A name that generated code cannot use as it is: a C++ keyword or a macro
// name that common system headers define (NULL, EOF, TRUE, DOMAIN, errno,
// ERROR, ...).
bool IsReservedCppName(const std::string& name);

// `name` with one underscore appended while it is reserved or in `taken`.
std::string SafeName(const std::string& name,
                     const std::vector<std::string>& taken);

// The members every generated message class declares or inherits, which
// field accessors and nested constants must not hide.
const std::vector<std::string>& GeneratedMemberNames();

// The C++ name under which a field's accessors are generated: the schema name
// renamed by SafeName against the class's own members, its nested types and
// enum constants, and the names of the other fields and of their accessors.
// For an extension: its schema name renamed against reserved names and,
// inside a message, against that class's members and field accessors.
std::string FieldName(const FieldDescriptor* field);

// An enum value's C++ constant (within its scope, before any prefix).
std::string EnumValueName(const EnumValueDescriptor* value);

// Class and enum names: the schema names of the enclosing types and the
// type joined by "_" ("DescriptorDrune_ExtensionRange"), renamed when
// reserved. Qualified forms begin with "::" and the package namespaces.
std::string ClassName(const Descriptor* type);
std::string ClassName(const EnumDescriptor* type);
std::string QualifiedClassName(const Descriptor* type);
std::string QualifiedClassName(const EnumDescriptor* type);
// The name of a nested type's typedef inside its containing class.
std::string NestedTypeName(const Descriptor* type);
std::string NestedTypeName(const EnumDescriptor* type);
// An enum value's constant at namespace scope: the value's name for a
// top-level enum, else the enum's class name, "_" and the value's name.
std::string EnumValueConstant(const EnumValueDescriptor* value);

// The C++ namespaces of a file's package, each component renamed when
// reserved; empty for no package.
std::vector<std::string> PackageNamespaces(const FileDescriptor* file);
// "::a::b::" for package a.b, "::" for none.
std::string NamespacePrefix(const FileDescriptor* file);
// "namespace a {\nnamespace b {\n" and "}  // namespace b\n}  // ...\n".
std::string NamespaceOpening(const FileDescriptor* file);
std::string NamespaceClosing(const FileDescriptor* file);

// "a/b.drune" gives "a/b.pb.h" and "a/b.pb.cc" ("a/b" without the suffix
// gives the same); the guard is the header path in upper case with every
// other character an underscore and one trailing underscore.
std::string StripDruneSuffix(const std::string& filename);
std::string HeaderFileName(const FileDescriptor* file);
std::string SourceFileName(const FileDescriptor* file);
std::string IncludeGuard(const FileDescriptor* file);

// An identifier unique to the file's path: letters and digits kept, every
// other byte "_" and two hex digits.
std::string FilenameIdentifier(const std::string& filename);

// The file's start-up function (declared in the header, at package scope),
// unqualified and qualified. Calling it builds the file and registers its
// classes once; the file's imports are started first.
std::string StartUpFunctionName(const FileDescriptor* file);
std::string QualifiedStartUpFunctionName(const FileDescriptor* file);

// The stored serialized schema of the file, in the package's `internal`
// namespace: "kSerialized" + the file's base name in upper camel case +
// "File", and the same + "Size".
std::string SerializedFileName(const FileDescriptor* file);

// True when the file's classes carry their own parser, serializer and size
// computation, false when they go through reflection.
bool OptimizeForSpeed(const FileDescriptor* file);
// True for types with at least one extension range: their class holds an
// internal::ExtensionSet named `_extensions_`.
bool HasExtensionRanges(const Descriptor* type);

// The C++ type of one value of the field: "::zentara::kelvane::int32",
// "double", "bool", "::std::string", the qualified enum or class name.
std::string CppTypeName(const FieldDescriptor* field);
// A C++ expression of that type for the field's default value (the declared
// one, else zero, false, the empty string, or the enum's first value); for a
// message field, nothing meaningful (the empty string).
std::string DefaultValue(const FieldDescriptor* field);
// The name of the field type in WireFormat's Read/Write/Size functions:
// "Int32", "SInt64", "Fixed32", "String", "Bytes", "Enum", "Message", ...
std::string WireFormatTypeName(const FieldDescriptor* field);

// "MACRO " for a non-empty export macro, "" otherwise.
std::string ExportPrefix(const std::string& export_macro);

// `text` as the contents of a C++ string literal (without the quotes).
std::string CppStringLiteralContents(const std::string& text);

}  // namespace cpp
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_COMPILER_CPP_CPP_HELPERS_INTERNAL_H_
