// Uses the installed library the way an application that knows its message
// types only at run time would: checks the library's version, imports a
// schema file, then makes, prints, serializes and parses back a message of a
// type from that schema.
//
// Usage: kelvane_consumer [SCHEMA_DIRECTORY]   (default: the current one)

#include <cstdio>
#include <memory>
#include <string>

#include "zentara/kelvane/compiler/importer.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/stubs/substitute.h"
#include "zentara/kelvane/text_format.h"

namespace kelvane = zentara::kelvane;

namespace {

// Prints every problem with the schema as "file:line:column: message".
class PrintingErrorCollector : public kelvane::compiler::MultiFileErrorCollector {
 public:
  void AddError(const std::string& filename, int line, int column,
                const std::string& message) override {
    std::fprintf(stderr, "%s:%d:%d: %s\n", filename.c_str(), line + 1,
                 column + 1, message.c_str());
  }
};

}  // namespace

int main(int argc, char** argv) {
  kelvane::internal::VerifyVersion(KELVANE_VERSION, KELVANE_MIN_LIBRARY_VERSION,
                                   __FILE__);
  std::printf("%s\n", kelvane::strings::Substitute(
                          "libkelvane $0 is installed and usable.",
                          kelvane::internal::VersionString(KELVANE_VERSION))
                          .c_str());

  kelvane::compiler::DiskSourceTree source_tree;
  source_tree.MapPath("", argc > 1 ? argv[1] : ".");
  PrintingErrorCollector errors;
  kelvane::compiler::Importer importer(&source_tree, &errors);
  const kelvane::FileDescriptor* file = importer.Import("greeting.drune");
  if (file == nullptr) return 1;
  std::printf("Schema read back:\n%s", file->DebugString().c_str());

  const kelvane::Descriptor* type =
      importer.pool()->FindMessageTypeByName("example.Greeting");
  kelvane::DynamicMessageFactory factory;
  std::unique_ptr<kelvane::Message> greeting(factory.GetPrototype(type)->New());
  if (!kelvane::TextFormat::ParseFromString(
          "text: \"hello\" to: \"world\" to: \"you\"", greeting.get())) {
    return 1;
  }

  std::string bytes;
  std::unique_ptr<kelvane::Message> copy(greeting->New());
  if (!greeting->SerializeToString(&bytes) || !copy->ParseFromString(bytes)) {
    return 1;
  }
  std::printf("A message of %d bytes, parsed back:\n%s",
              static_cast<int>(bytes.size()), copy->DebugString().c_str());
  return copy->DebugString() == greeting->DebugString() ? 0 : 1;
}
