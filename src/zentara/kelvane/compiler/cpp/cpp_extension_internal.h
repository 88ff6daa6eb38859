// The parts of the generated code that deal with extensions: the typed
// identifier that names each extension, and the member templates through
// which a message of an extendable type reads and writes its extensions.
//
// An identifier is a constant of type internal::ExtensionIdentifier
// (extension_set.h) holding the field number; its type names the extendee's
// class and the traits of the extension's C++ type and label. It is declared
// in the header and defined in the source, so that a program naming it links
// the source file, whose start-up builds the extension into the generated
// pool; its constructor is constexpr, so it is initialised before any code
// of the program runs. Names:
//   - an extension declared at file scope is `<package namespace>::<name>`,
//     the schema name with an underscore appended when it is a C++ keyword,
//     a reserved macro name or `internal` (the namespace of the file's
//     serialized schema);
//   - an extension declared inside message type M is
//     `<package namespace>::<class name of M>_<name>` (for extension `ext`
//     inside Outer.Inner of package p: `p::Outer_Inner_ext`).
// The extendable class's GetExtension(id) and the rest forward to its
// internal::ExtensionSet `_extensions_`, which is also the store the
// reflection uses, so both always see the same values.

#ifndef ZENTARA_KELVANE_COMPILER_CPP_CPP_EXTENSION_INTERNAL_H_
#define ZENTARA_KELVANE_COMPILER_CPP_CPP_EXTENSION_INTERNAL_H_

#include "zentara/kelvane/compiler/cpp/cpp_generator.h"

namespace zentara {
namespace kelvane {

class Descriptor;
class FieldDescriptor;
class FileDescriptor;

namespace io {
class Printer;
}  // namespace io

namespace compiler {
namespace cpp {

// Writes to `header`, at the file's package namespace scope and after every
// class of the file, the declarations of the identifiers of all extensions
// the file declares: those at file scope, then those inside each message
// type, a type's own before its nested types'. Each carries the export macro
// of `options`. The header must already have declared the classes and enums
// the identifiers name, and include the headers of imported ones.
void GenerateExtensionDeclarations(const FileDescriptor* file,
                                   const GeneratorOptions& options,
                                   io::Printer* header);

// Writes to `source`, at the file's package namespace scope, the definitions
// of the same identifiers, in the same order.
void GenerateExtensionDefinitions(const FileDescriptor* file,
                                  const GeneratorOptions& options,
                                  io::Printer* source);

// Writes to `header`, inside the public part of the class body of `type`,
// which must have extension ranges, the member templates HasExtension,
// ClearExtension, ExtensionSize, GetExtension, SetExtension,
// MutableExtension and AddExtension. They take an identifier of an extension
// of `type` and reach the class's member `_extensions_`; a form that does not
// suit the extension's kind (HasExtension of a repeated one, SetExtension of
// a message) fails to compile.
void GenerateExtensionAccessors(const Descriptor* type,
                                const GeneratorOptions& options,
                                io::Printer* header);

}  // namespace cpp
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_COMPILER_CPP_CPP_EXTENSION_INTERNAL_H_
