/*
 * Turns what a command line says about schemas into descriptors and messages. Schema files go
 * through SchemaLoader, containers through LoadSchemaContainer(), and either way a descriptor pool
 * results in which the message type is looked up. MessageTypeOptions ties this together in a fixed
 * order: AddTo(), then the command line's Parse(), then Load(), then NewMessage().
 */
#include "schema_loading.h"

#include "schema_container.h"
#include "schema_notes.h"

namespace zentara {
namespace kelvane {
namespace cli {

// ---------------------------------------------------------------------------
// SchemaLoader

// Users know the import directories by the -I option.
SchemaLoader::SchemaLoader(const std::vector<std::string>& import_dirs)
    : loader_(import_dirs,
              {"-I directory",
               "Not inside any import directory; add its directory with -I, "
               "or name it by its path inside one.",
               "add one with -I"}) {}

// The path is cleared on failure because the lookup may have written to it, and callers take an
// empty string to mean not found.
std::string SchemaLoader::DiskPathOf(const std::string& name) {
  std::string path;
  if (!loader_.source_tree()->VirtualFileToDiskFile(name, &path)) {
    path.clear();
  }
  return path;
}

bool SchemaLoader::Load(const std::vector<std::string>& names,
                        std::vector<const FileDescriptor*>* files) {
  std::vector<compiler::SchemaProblem> problems;
  const bool ok = loader_.Load(names, files, &problems);
  // Problems are printed whatever the result is, each note under the same position as its problem.
  for (const compiler::SchemaProblem& problem : problems) {
    const std::string where = problem.Where();
    PrintError(where, problem.message);
    if (!problem.note.empty()) PrintError(where, "note: " + problem.note);
  }
  return ok;
}

const Descriptor* FindMessageType(const DescriptorPool& pool,
                                  const std::string& name) {
  // Only one leading dot is dropped: ".pkg.Msg" is looked up as "pkg.Msg". The test for an empty
  // name comes first, so name[0] is read only when there is one.
  return pool.FindMessageTypeByName(
      !name.empty() && name[0] == '.' ? name.substr(1) : name);
}

// ---------------------------------------------------------------------------
// MessageTypeOptions

const char MessageTypeOptions::kHelp[] =
    "The type comes from the schema files given (looked up through -I, as\n"
    "imports are) or from a schema container written by 'kelvane schema'\n"
    "(--in-schema=FILE).";

MessageTypeOptions::MessageTypeOptions() = default;
MessageTypeOptions::~MessageTypeOptions() = default;

// The command line keeps pointers to these fields and fills them in while parsing, so this object
// must outlive that.
void MessageTypeOptions::AddTo(CommandLine* line) {
  line->AddImportPath(&import_dirs_);
  line->AddValue("--type", "T",
                 "the message type, by its full name (package.Message)",
                 &type_name_);
  line->AddValue("--in-schema", "FILE",
                 "take the types from a schema container written by 'kelvane "
                 "schema' instead of from .drune files",
                 &schema_container_);
}

bool MessageTypeOptions::Load(const CommandLine& line,
                              const std::vector<std::string>& files,
                              int* status) {
  // Checked before any schema is read, so a missing option is reported without waiting for the
  // files.
  if (type_name_.empty()) {
    *status = line.UsageError("missing --type=T");
    return false;
  }
  // Both branches below fill these three: the pool to search, the wording for the error message,
  // and the files from which a note may be drawn.
  const DescriptorPool* pool;
  std::string source;
  std::vector<const FileDescriptor*> built;
  if (!schema_container_.empty()) {
    if (!files.empty()) {
      *status =
          line.UsageError("give either schema files or --in-schema, not both");
      return false;
    }
    // The container loader requires an empty pool, hence a new one.
    container_pool_.reset(new DescriptorPool);
    if (!LoadSchemaContainer(schema_container_, container_pool_.get(),
                             &built)) {
      *status = kExitFailure;
      return false;
    }
    pool = container_pool_.get();
    source = schema_container_ == "-" ? "<stdin>" : schema_container_;
  } else {
    if (files.empty()) {
      *status = line.UsageError("no schema file given (or --in-schema=FILE)");
      return false;
    }
    loader_.reset(new SchemaLoader(import_dirs_));
    if (!loader_->Load(files, &built)) {
      *status = kExitFailure;
      return false;
    }
    pool = loader_->pool();
    // Joins the names for the message, as in "a.drune, b.drune".
    for (const std::string& file : files) {
      source += (source.empty() ? "" : ", ") + file;
    }
  }
  type_ = FindMessageType(*pool, type_name_);
  if (type_ == nullptr) {
    PrintError("kelvane",
               "no message type \"" + type_name_ + "\" in " + source);
    const std::string note = NoteForUnknownType(built, type_name_);
    if (!note.empty()) PrintError("kelvane", "note: " + note);
    *status = kExitFailure;
    return false;
  }
  // The factory uses the pool owned by loader_ or container_pool_. Both are declared before
  // factory_, so the factory is destroyed first.
  factory_.reset(new DynamicMessageFactory(pool));
  return true;
}

// Needs a Load() that returned true, since factory_ is null before that. The prototype stays with
// the factory; New() makes a separate message for the caller.
std::unique_ptr<Message> MessageTypeOptions::NewMessage() {
  return std::unique_ptr<Message>(factory_->GetPrototype(type_)->New());
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
