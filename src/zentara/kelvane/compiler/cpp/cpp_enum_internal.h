// Generates the C++ form of one enum type: a namespace-scope enumeration
// with its descriptor and validity functions and its bounds, and, for an
// enum nested in a message, the typedef and constants inside that class.

#ifndef ZENTARA_KELVANE_COMPILER_CPP_CPP_ENUM_INTERNAL_H_
#define ZENTARA_KELVANE_COMPILER_CPP_CPP_ENUM_INTERNAL_H_

#include <string>

#include "zentara/kelvane/compiler/cpp/cpp_generator.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/printer.h"

namespace zentara {
namespace kelvane {
namespace compiler {
namespace cpp {

// The variable in the generated source that holds the enum's descriptor once
// its file is built.
std::string EnumDescriptorVariable(const EnumDescriptor* type);

// The enumeration, `<Enum>_descriptor()`, `<Enum>_IsValid(int)` and the
// `_MIN`/`_MAX` constants, at namespace scope in the header.
void GenerateEnumDeclaration(const EnumDescriptor* type,
                             const GeneratorOptions& options,
                             io::Printer* header);
// Inside the class of the containing message: the typedef, one constant per
// value, the bounds and the forwarding functions.
void GenerateNestedEnumMembers(const EnumDescriptor* type, io::Printer* header);
// The definitions of the class constants declared by the members above.
void GenerateNestedEnumConstantDefinitions(const EnumDescriptor* type,
                                           io::Printer* source);
// The descriptor and validity functions, in the source. `start_up` is the
// file's start-up function, run when the descriptor is asked for early.
void GenerateEnumFunctions(const EnumDescriptor* type,
                           const std::string& start_up, io::Printer* source);

}  // namespace cpp
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_COMPILER_CPP_CPP_ENUM_INTERNAL_H_
