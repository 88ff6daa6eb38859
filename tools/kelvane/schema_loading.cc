#include "schema_loading.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>

#include "schema_container.h"
#include "schema_notes.h"
#include "zentara/kelvane/io/zero_copy_stream.h"

namespace zentara {
namespace kelvane {
namespace cli {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// SchemaLoader

// Keeps every problem until the loading is done, then prints them sorted.
class SchemaLoader::Collector : public compiler::MultiFileErrorCollector {
 public:
  // Notes read the files through `tree`, which looks up imports in
  // `import_dirs`.
  Collector(compiler::SourceTree* tree,
            const std::vector<std::string>& import_dirs)
      : tree_(tree), import_dirs_(import_dirs) {}

  // Problems in file `name` belong to command-line file `index` (the first
  // one, if it is named twice).
  void AddRoot(int index, const std::string& name) {
    roots_.emplace(name, index);
  }
  // Problems reported from now on in files that are no command-line file
  // belong to command-line file `index`, which imports them.
  void BeginFile(int index) { current_root_ = index; }

  void AddError(const std::string& filename, int line, int column,
                const std::string& message) override {
    Problem problem;
    auto root = roots_.find(filename);
    problem.is_import = root == roots_.end();
    problem.root = problem.is_import ? current_root_ : root->second;
    problem.file_order =
        files_seen_.emplace(filename, files_seen_.size()).first->second;
    problem.file = filename;
    problem.line = line;
    problem.column = column;
    problem.message = message;
    problem.sequence = problems_.size();
    problems_.push_back(problem);
  }

  // The problems of an import are placed at its statement.
  void AddImportError(const std::string& filename, int line, int column,
                      const std::string& message) override {
    AddError(filename, line, column, message);
  }

  // Prints and forgets every problem collected.
  void Flush() {
    std::sort(problems_.begin(), problems_.end(),
              [](const Problem& a, const Problem& b) {
                return std::tie(a.root, b.is_import, a.file_order, a.line,
                                a.column, a.sequence) <
                       std::tie(b.root, a.is_import, b.file_order, b.line,
                                b.column, b.sequence);
              });
    for (const Problem& problem : problems_) {
      std::string where = problem.file;
      if (problem.line >= 0) {
        where += ":" + std::to_string(problem.line + 1) + ":" +
                 std::to_string(problem.column + 1);
      }
      PrintError(where, problem.message);
      const std::string note =
          NoteForSchemaError(tree_, import_dirs_, problem.file, problem.line,
                             problem.column, problem.message);
      if (!note.empty()) PrintError(where, "note: " + note);
    }
    problems_.clear();
  }

 private:
  struct Problem {
    int root;
    bool is_import;
    size_t file_order;
    std::string file;
    int line;
    int column;
    std::string message;
    size_t sequence;
  };

  compiler::SourceTree* tree_;
  const std::vector<std::string> import_dirs_;
  int current_root_ = 0;
  std::map<std::string, int> roots_;
  std::map<std::string, size_t> files_seen_;
  std::vector<Problem> problems_;
};

SchemaLoader::SchemaLoader(const std::vector<std::string>& import_dirs)
    : import_dirs_(import_dirs),
      collector_(new Collector(&source_tree_, import_dirs)) {
  for (const std::string& dir : import_dirs) source_tree_.MapPath("", dir);
  importer_.reset(new compiler::Importer(&source_tree_, collector_.get()));
}

SchemaLoader::~SchemaLoader() = default;

const DescriptorPool* SchemaLoader::pool() const { return importer_->pool(); }

std::string SchemaLoader::DiskPathOf(const std::string& name) {
  std::string path;
  if (!source_tree_.VirtualFileToDiskFile(name, &path)) path.clear();
  return path;
}

std::string SchemaLoader::ImportNameOf(const std::string& name,
                                       std::string* problem) {
  // An import name that resolves is taken as it is.
  if (std::unique_ptr<io::ZeroCopyInputStream>(source_tree_.Open(name))) {
    return name;
  }
  std::error_code error;
  if (!fs::is_regular_file(name, error)) return name;
  const fs::path file = fs::weakly_canonical(name, error);
  if (error) return name;
  for (size_t i = 0; i < import_dirs_.size(); ++i) {
    const fs::path root = fs::weakly_canonical(import_dirs_[i], error);
    if (error) continue;
    const fs::path relative = file.lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") continue;
    const std::string import_name = relative.generic_string();
    for (size_t j = 0; j < i; ++j) {
      const fs::path shadowing = fs::path(import_dirs_[j]) / relative;
      if (fs::exists(shadowing, error)) {
        *problem = "Shadowed by \"" + shadowing.generic_string() +
                   "\", which an earlier -I directory holds under the same "
                   "import name \"" +
                   import_name + "\".";
        return name;
      }
    }
    return import_name;
  }
  *problem =
      "Not inside any import directory; add its directory with -I, or name "
      "it by its path inside one.";
  return name;
}

bool SchemaLoader::Load(const std::vector<std::string>& names,
                        std::vector<const FileDescriptor*>* files) {
  files->clear();
  std::vector<std::string> import_names;
  std::vector<std::string> problems;
  for (size_t i = 0; i < names.size(); ++i) {
    problems.emplace_back();
    import_names.push_back(ImportNameOf(names[i], &problems.back()));
    collector_->AddRoot(static_cast<int>(i), import_names.back());
  }
  bool ok = true;
  for (size_t i = 0; i < names.size(); ++i) {
    collector_->BeginFile(static_cast<int>(i));
    if (!problems[i].empty()) {
      collector_->AddError(import_names[i], -1, 0, problems[i]);
      ok = false;
      continue;
    }
    // A file that failed before reports nothing the second time; its
    // problems are already collected.
    const FileDescriptor* file = importer_->Import(import_names[i]);
    if (file == nullptr) {
      ok = false;
    } else {
      files->push_back(file);
    }
  }
  collector_->Flush();
  if (!ok) files->clear();
  return ok;
}

const Descriptor* FindMessageType(const DescriptorPool& pool,
                                  const std::string& name) {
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
  if (type_name_.empty()) {
    *status = line.UsageError("missing --type=T");
    return false;
  }
  const DescriptorPool* pool;
  std::string source;
  std::vector<const FileDescriptor*> built;
  if (!schema_container_.empty()) {
    if (!files.empty()) {
      *status =
          line.UsageError("give either schema files or --in-schema, not both");
      return false;
    }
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
  factory_.reset(new DynamicMessageFactory(pool));
  return true;
}

std::unique_ptr<Message> MessageTypeOptions::NewMessage() {
  return std::unique_ptr<Message>(factory_->GetPrototype(type_)->New());
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
