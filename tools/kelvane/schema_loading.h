// Loading schema files as the program's commands name them: through -I
// directories, with every problem reported compiler-style, and finding the
// message type that encode, decode and convert work with, in those files or
// in a schema container.
//
// A subcommand that parsed its command line (options.h) typically goes on:
//
//   SchemaLoader loader(import_dirs);
//   std::vector<const FileDescriptor*> built;
//   if (!loader.Load(files, &built)) return kExitFailure;
//
// Everything here writes diagnostics to standard error and nothing else; it
// is single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_LOADING_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_LOADING_H_

#include <memory>
#include <string>
#include <vector>

#include "options.h"
#include "zentara/kelvane/compiler/schema_loader.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/message.h"

namespace zentara {
namespace kelvane {
namespace cli {

// Loads schema files, with everything they import, through the -I
// directories (compiler::SchemaLoader), and prints every problem to standard
// error as "file:line:column: message" (1-based), or "file: message" when it
// has no position, in the loader's order, each followed by its note line
// (schema_notes.h) where there is one.
class SchemaLoader {
 public:
  explicit SchemaLoader(const std::vector<std::string>& import_dirs);
  SchemaLoader(const SchemaLoader&) = delete;
  SchemaLoader& operator=(const SchemaLoader&) = delete;

  // Builds every file named, as compiler::SchemaLoader::Load does. On
  // success `*files` holds the built files in order. False if any file
  // failed; every file is still tried, and all problems printed.
  bool Load(const std::vector<std::string>& names,
            std::vector<const FileDescriptor*>* files);

  // The pool holding every file built so far; lives as long as the loader.
  const DescriptorPool* pool() const { return loader_.pool(); }

  // The path on disk of the file that the import name `name` reads: the -I
  // directory that holds it joined with the name (relative if the directory
  // is). Empty if no -I directory holds a readable file of that name.
  std::string DiskPathOf(const std::string& name);

 private:
  compiler::SchemaLoader loader_;
};

// The message type that encode, decode and convert work with: found by
// --type=T in the schema files given as operands (looked up through -I) or
// in a schema container given with --in-schema=FILE.
class MessageTypeOptions {
 public:
  MessageTypeOptions();
  ~MessageTypeOptions();
  MessageTypeOptions(const MessageTypeOptions&) = delete;
  MessageTypeOptions& operator=(const MessageTypeOptions&) = delete;

  // A paragraph for the --help text of commands that use these options.
  static const char kHelp[];

  // Declares -I, --in-schema and --type on `line`.
  void AddTo(CommandLine* line);

  // After line->Parse(): loads the schemas (`files` are the schema-file
  // operands) and finds the type. True on success; otherwise false with
  // *status set and every problem printed.
  bool Load(const CommandLine& line, const std::vector<std::string>& files,
            int* status);

  // The type found by Load().
  const Descriptor* type() const { return type_; }
  // A new empty message of that type, owned by the caller; it must be
  // destroyed before this object.
  std::unique_ptr<Message> NewMessage();

 private:
  std::vector<std::string> import_dirs_;
  std::string schema_container_;
  std::string type_name_;
  std::unique_ptr<SchemaLoader> loader_;
  std::unique_ptr<DescriptorPool> container_pool_;
  std::unique_ptr<DynamicMessageFactory> factory_;
  const Descriptor* type_ = nullptr;
};

// The message type of full name `name` (a leading '.' is allowed) in `pool`;
// null if there is none.
const Descriptor* FindMessageType(const DescriptorPool& pool,
                                  const std::string& name);

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_LOADING_H_
