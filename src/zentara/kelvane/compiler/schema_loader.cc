#include "zentara/kelvane/compiler/schema_loader.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <tuple>
#include <utility>

#include "zentara/kelvane/compiler/schema_notes_internal.h"
#include "zentara/kelvane/io/zero_copy_stream.h"
#include "zentara/kelvane/stubs/port_internal.h"

namespace zentara {
namespace kelvane {
namespace compiler {

namespace fs = std::filesystem;

std::string SchemaProblem::Where() const {
  if (line < 0) return file;
  return file + ":" + std::to_string(line + 1) + ":" +
         std::to_string(column + 1);
}

// Keeps every problem until the loading is done, then hands them out sorted.
class SchemaProblemCollector : public MultiFileErrorCollector {
 public:
  // Problems in file `name` belong to named file `index` (the first one, if
  // it is named twice).
  void AddRoot(int index, const std::string& name) {
    roots_.emplace(name, index);
  }
  // Problems reported from now on in files that are no named file belong to
  // named file `index`, which imports them.
  void BeginFile(int index) { current_root_ = index; }

  void AddError(const std::string& filename, int line, int column,
                const std::string& message) override {
    Entry entry;
    const auto root = roots_.find(filename);
    entry.is_import = root == roots_.end();
    entry.root = entry.is_import ? current_root_ : root->second;
    entry.file_order =
        files_seen_.emplace(filename, files_seen_.size()).first->second;
    entry.sequence = entries_.size();
    entry.problem = SchemaProblem{filename, line, column, message, ""};
    entries_.push_back(std::move(entry));
  }

  // The problems of an import are placed at its statement.
  void AddImportError(const std::string& filename, int line, int column,
                      const std::string& message) override {
    AddError(filename, line, column, message);
  }

  // Appends every problem collected, sorted, to `*problems` and forgets
  // them.
  void Take(std::vector<SchemaProblem>* problems) {
    auto key = [](const Entry& entry) {
      return std::make_tuple(entry.root, !entry.is_import, entry.file_order,
                             entry.problem.line, entry.problem.column,
                             entry.sequence);
    };
    std::sort(entries_.begin(), entries_.end(),
              [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
    for (Entry& entry : entries_) problems->push_back(std::move(entry.problem));
    entries_.clear();
  }

 private:
  struct Entry {
    int root;
    bool is_import;
    size_t file_order;
    size_t sequence;
    SchemaProblem problem;
  };

  int current_root_ = 0;
  std::map<std::string, int> roots_;
  std::map<std::string, size_t> files_seen_;
  std::vector<Entry> entries_;
};

namespace {

// The import name under which the file named `name` is loaded through
// `tree`, which maps the import root to each of `import_dirs`; sets *problem,
// worded with `words`, when it cannot be loaded under any.
std::string ImportNameOf(const std::string& name,
                         const std::vector<std::string>& import_dirs,
                         const SchemaLoaderWords& words, SourceTree* tree,
                         std::string* problem) {
  // An import name that resolves is taken as it is.
  if (std::unique_ptr<io::ZeroCopyInputStream>(tree->Open(name))) {
    return name;
  }
  // A path is compared with the directories once both are resolved (links,
  // "..", relative to absolute), so that any spelling of it is found.
  std::string resolved_file;
  if (!internal::port::IsRegularFile(name.c_str()) ||
      !internal::port::ResolvePath(name, &resolved_file)) {
    return name;
  }
  const fs::path file(resolved_file);
  for (size_t i = 0; i < import_dirs.size(); ++i) {
    std::string resolved_root;
    if (!internal::port::ResolvePath(import_dirs[i], &resolved_root)) continue;
    const fs::path relative = file.lexically_relative(fs::path(resolved_root));
    if (relative.empty() || *relative.begin() == "..") continue;
    const std::string import_name = relative.generic_string();
    for (size_t j = 0; j < i; ++j) {
      const fs::path shadowing = fs::path(import_dirs[j]) / relative;
      if (internal::port::FileExists(shadowing.string().c_str())) {
        *problem = "Shadowed by \"" + shadowing.generic_string() +
                   "\", which an earlier " + words.one_directory +
                   " holds under the same import name \"" + import_name + "\".";
        return name;
      }
    }
    return import_name;
  }
  *problem = words.outside_every_directory;
  return name;
}

}  // namespace

SchemaLoader::SchemaLoader(const std::vector<std::string>& import_dirs,
                           const SchemaLoaderWords& words)
    : import_dirs_(import_dirs),
      words_(words),
      collector_(new SchemaProblemCollector) {
  for (const std::string& dir : import_dirs) source_tree_.MapPath("", dir);
  importer_.reset(new Importer(&source_tree_, collector_.get()));
}

SchemaLoader::~SchemaLoader() = default;

const DescriptorPool* SchemaLoader::pool() const { return importer_->pool(); }

bool SchemaLoader::Load(const std::vector<std::string>& names,
                        std::vector<const FileDescriptor*>* files,
                        std::vector<SchemaProblem>* problems) {
  files->clear();
  std::vector<std::string> import_names;
  std::vector<std::string> name_problems(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    import_names.push_back(ImportNameOf(names[i], import_dirs_, words_,
                                        &source_tree_, &name_problems[i]));
    collector_->AddRoot(static_cast<int>(i), import_names.back());
  }
  bool ok = true;
  for (size_t i = 0; i < names.size(); ++i) {
    collector_->BeginFile(static_cast<int>(i));
    if (!name_problems[i].empty()) {
      collector_->AddError(import_names[i], -1, 0, name_problems[i]);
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
  const size_t first_new = problems->size();
  collector_->Take(problems);
  for (size_t i = first_new; i < problems->size(); ++i) {
    SchemaProblem& problem = (*problems)[i];
    problem.note = NoteForSchemaError(
        &source_tree_, import_dirs_, words_.add_directory, problem.file,
        problem.line, problem.column, problem.message);
  }
  if (!ok) files->clear();
  return ok;
}

}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
