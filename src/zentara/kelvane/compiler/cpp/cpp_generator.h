// The C++ code generator. For a built schema file it produces one header and
// one source file holding a message class per message type (typed storage,
// accessors, its own codec or a reflection-backed one, depending on the
// file's optimize_for option), the file's enums, typed extension identifiers
// and service classes, and the start-up code that builds the file into the
// generated pool and registers every class with the generated factory.

#ifndef ZENTARA_KELVANE_COMPILER_CPP_CPP_GENERATOR_H_
#define ZENTARA_KELVANE_COMPILER_CPP_CPP_GENERATOR_H_

#include <string>
#include <utility>
#include <vector>

#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

class FileDescriptor;

namespace compiler {
namespace cpp {

// What the caller may choose about the generated code.
struct GeneratorOptions {
  // A macro placed on every generated class and exported function, so that
  // generated code can live in a caller's own shared library; empty for none.
  // The generated header defines nothing for it: the caller's build does.
  std::string export_macro;
};

// One generated file: its path relative to the output directory (the schema
// file's own path with ".drune" replaced, for example "a/b.pb.h") and its
// complete contents.
struct GeneratedFile {
  std::string path;
  std::string contents;
};

// Generates the header and the source file for `file`, which must have been
// built in a pool that also holds its imports. Output depends only on the
// file and the options. On failure returns false with a message in `*error`
// and leaves `*outputs` unchanged. Thread-safe for distinct outputs.
KELVANE_EXPORT bool GenerateCpp(const FileDescriptor* file,
                                const GeneratorOptions& options,
                                std::vector<GeneratedFile>* outputs,
                                std::string* error);

}  // namespace cpp
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_COMPILER_CPP_CPP_GENERATOR_H_
