// The parts of the generated code that deal with services. For each service
// S of a file, in the file's package namespace:
//   - class S, an abstract implementation of Service: one virtual member per
//     method, `void M(RpcController*, const Req*, Resp*, Closure* done)`,
//     whose default fails the controller with "Method M() not implemented."
//     and runs `done`; CallMethod, which calls the member of a method of S
//     after checking that request and response are of its classes; the
//     request and response prototypes of each method; and the static
//     descriptor();
//   - class S_Stub, derived from S, which forwards every method to an
//     RpcChannel, borrowing or owning it as its constructor is told.
// Member names are the method names, with an underscore appended (once or
// more) when one is a C++ keyword or a reserved macro name, equals the class
// or stub name, or equals a member the classes declare themselves; the
// names in controller texts and descriptors stay the schema names.

#ifndef ZENTARA_KELVANE_COMPILER_CPP_CPP_SERVICE_INTERNAL_H_
#define ZENTARA_KELVANE_COMPILER_CPP_CPP_SERVICE_INTERNAL_H_

#include "zentara/kelvane/compiler/cpp/cpp_generator.h"

namespace zentara {
namespace kelvane {

class FileDescriptor;

namespace io {
class Printer;
}  // namespace io

namespace compiler {
namespace cpp {

// Writes to `header`, at the file's package namespace scope and after every
// message class of the file, the declarations of both classes of each
// service, with the export macro of `options` on each class. The classes of
// every request and response type must be declared before.
void GenerateServiceDeclarations(const FileDescriptor* file,
                                 const GeneratorOptions& options,
                                 io::Printer* header);

// Writes to `source`, at the file's package namespace scope, the out-of-line
// members of those classes. The source must include the header and the
// descriptor header; the file's start-up function must be declared.
void GenerateServiceDefinitions(const FileDescriptor* file,
                                const GeneratorOptions& options,
                                io::Printer* source);

}  // namespace cpp
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_COMPILER_CPP_CPP_SERVICE_INTERNAL_H_
