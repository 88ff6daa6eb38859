#include "schema_set.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "dict_decoder.h"
#include "zentara/kelvane/delimited_stream.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/schema_container.h"

namespace zentara {
namespace kelvane {
namespace python {
namespace {

namespace fs = std::filesystem;

// "file:line:column" (1-based), or "file" for a line below 0.
std::string Place(const std::string& file, int line, int column) {
  if (line < 0) return file;
  return file + ":" + std::to_string(line + 1) + ":" +
         std::to_string(column + 1);
}

// Appends `file` and, before it, every file it imports that `seen` does not
// hold yet; then its message types, nested ones included.
void AddFileTypes(const FileDescriptor* file,
                  std::set<const FileDescriptor*>* seen,
                  std::vector<const Descriptor*>* types) {
  if (!seen->insert(file).second) return;
  for (int i = 0; i < file->dependency_count(); ++i) {
    AddFileTypes(file->dependency(i), seen, types);
  }
  const size_t first = types->size();
  for (int i = 0; i < file->message_type_count(); ++i) {
    types->push_back(file->message_type(i));
  }
  for (size_t i = first; i < types->size(); ++i) {
    const Descriptor* type = (*types)[i];
    for (int j = 0; j < type->nested_type_count(); ++j) {
      types->push_back(type->nested_type(j));
    }
  }
}

// The problems of building one file of a container, each naming the file
// and the element at fault.
class ContainerBuildErrors : public DescriptorPool::ErrorCollector {
 public:
  ContainerBuildErrors(const std::string& where,
                       std::vector<std::string>* errors)
      : where_(where), errors_(errors) {}

  void AddError(const std::string& filename, const std::string& element_name,
                const Message*, ErrorLocation,
                const std::string& message) override {
    std::string line = where_ + ": " + filename;
    if (!element_name.empty() && element_name != filename) {
      line += ": " + element_name;
    }
    errors_->push_back(line + ": " + message);
  }

 private:
  std::string where_;
  std::vector<std::string>* errors_;
};

const char kContainerName[] = "schema container";

}  // namespace

// Keeps the problems of a load and hands them out sorted: by the file named
// by the caller they belong to, the problems of the files it imports before
// its own, then by file in the order first seen, then by position.
class SchemaSet::ImportErrors : public compiler::MultiFileErrorCollector {
 public:
  // Problems in `name` belong to the named file `index` (the first one, for
  // a name given twice).
  void NameFile(int index, const std::string& name) {
    named_.emplace(name, index);
  }
  // Problems in files that were not named belong from now on to the named
  // file `index`, which imports them.
  void StartFile(int index) { importer_of_unnamed_ = index; }

  void AddError(const std::string& filename, int line, int column,
                const std::string& message) override {
    Entry entry;
    const auto named = named_.find(filename);
    entry.imported = named == named_.end();
    entry.owner = entry.imported ? importer_of_unnamed_ : named->second;
    entry.file_rank =
        file_ranks_.emplace(filename, file_ranks_.size()).first->second;
    entry.file = filename;
    entry.line = line;
    entry.column = column;
    entry.message = message;
    entry.arrival = entries_.size();
    entries_.push_back(std::move(entry));
  }

  // The problems of an import are placed at its statement.
  void AddImportError(const std::string& filename, int line, int column,
                      const std::string& message) override {
    AddError(filename, line, column, message);
  }

  // Appends every problem, sorted, to `*lines` and forgets them.
  void TakeLines(std::vector<std::string>* lines) {
    auto key = [](const Entry& entry) {
      return std::make_tuple(entry.owner, !entry.imported, entry.file_rank,
                             entry.line, entry.column, entry.arrival);
    };
    std::sort(entries_.begin(), entries_.end(),
              [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
    for (const Entry& entry : entries_) {
      lines->push_back(Place(entry.file, entry.line, entry.column) + ": " +
                       entry.message);
    }
    entries_.clear();
  }

 private:
  struct Entry {
    int owner;
    bool imported;
    size_t file_rank;
    std::string file;
    int line;
    int column;
    std::string message;
    size_t arrival;
  };

  int importer_of_unnamed_ = 0;
  std::map<std::string, int> named_;
  std::map<std::string, size_t> file_ranks_;
  std::vector<Entry> entries_;
};

namespace {

// The import name under which `name` is loaded: `name` itself when it opens
// through `tree`, else the path of the file it names relative to the first
// include directory that holds it. Sets `*problem` when there is none.
std::string ImportNameOf(const std::string& name,
                         const std::vector<std::string>& include_dirs,
                         compiler::SourceTree* tree, std::string* problem) {
  if (std::unique_ptr<io::ZeroCopyInputStream>(tree->Open(name))) return name;
  std::error_code error;
  if (!fs::is_regular_file(name, error)) return name;
  const fs::path file = fs::weakly_canonical(name, error);
  if (error) return name;
  for (size_t i = 0; i < include_dirs.size(); ++i) {
    const fs::path root = fs::weakly_canonical(include_dirs[i], error);
    if (error) continue;
    const fs::path inside = file.lexically_relative(root);
    if (inside.empty() || *inside.begin() == "..") continue;
    for (size_t j = 0; j < i; ++j) {
      const fs::path earlier = fs::path(include_dirs[j]) / inside;
      if (fs::exists(earlier, error)) {
        *problem = "Shadowed by \"" + earlier.generic_string() +
                   "\", which an earlier include directory holds under the "
                   "same import name \"" +
                   inside.generic_string() + "\".";
        return name;
      }
    }
    return inside.generic_string();
  }
  *problem =
      "Not inside any include directory; add its directory to the include "
      "directories, or name it by its path inside one.";
  return name;
}

}  // namespace

SchemaSet::SchemaSet() = default;
SchemaSet::~SchemaSet() = default;

std::unique_ptr<SchemaSet> SchemaSet::LoadFiles(
    const std::vector<std::string>& names,
    const std::vector<std::string>& include_dirs,
    std::vector<std::string>* errors) {
  std::unique_ptr<SchemaSet> set(new SchemaSet);
  for (const std::string& dir : include_dirs)
    set->source_tree_.MapPath("", dir);
  set->import_errors_.reset(new ImportErrors);
  set->importer_.reset(
      new compiler::Importer(&set->source_tree_, set->import_errors_.get()));
  set->pool_ = set->importer_->pool();

  std::vector<std::string> import_names;
  std::vector<std::string> problems(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    import_names.push_back(
        ImportNameOf(names[i], include_dirs, &set->source_tree_, &problems[i]));
    set->import_errors_->NameFile(static_cast<int>(i), import_names[i]);
  }
  bool ok = true;
  for (size_t i = 0; i < names.size(); ++i) {
    set->import_errors_->StartFile(static_cast<int>(i));
    if (!problems[i].empty()) {
      set->import_errors_->AddError(import_names[i], -1, 0, problems[i]);
      ok = false;
      continue;
    }
    const FileDescriptor* file = set->importer_->Import(import_names[i]);
    if (file == nullptr) {
      ok = false;
    } else {
      set->files_.push_back(file);
    }
  }
  set->import_errors_->TakeLines(errors);
  if (!ok) return nullptr;
  set->Complete();
  return set;
}

std::unique_ptr<SchemaSet> SchemaSet::LoadContainer(
    const std::string& container, std::vector<std::string>* errors) {
  std::unique_ptr<SchemaSet> set(new SchemaSet);
  set->container_pool_.reset(new DescriptorPool);
  set->pool_ = set->container_pool_.get();
  if (container.size() > static_cast<size_t>(INT_MAX)) {
    errors->push_back(std::string(kContainerName) +
                      ": larger than 2 GiB; not a schema container");
    return nullptr;
  }
  ContainerBuildErrors build_errors(kContainerName, errors);
  std::string error;
  {
    io::ArrayInputStream input(container.data(),
                               static_cast<int>(container.size()));
    if (!LoadSchemaContainer(&input, set->container_pool_.get(), &build_errors,
                             &error)) {
      if (!error.empty()) {
        errors->push_back(std::string(kContainerName) + ": " + error);
      }
      return nullptr;
    }
  }
  // The container's files in order, by the names its records give them.
  io::ArrayInputStream input(container.data(),
                             static_cast<int>(container.size()));
  DelimitedReader records(&input);
  FileDescriptorDrune file;
  while (records.ReadMessage(&file) == DelimitedReader::kRecord) {
    set->files_.push_back(set->pool_->FindFileByName(file.name()));
  }
  set->Complete();
  return set;
}

void SchemaSet::Complete() {
  std::set<const FileDescriptor*> seen;
  for (const FileDescriptor* file : files_) {
    AddFileTypes(file, &seen, &message_types_);
  }
  factory_.reset(new DynamicMessageFactory(pool_));
  for (const Descriptor* type : message_types_) {
    prototypes_.emplace(type, factory_->GetPrototype(type));
  }
}

const Descriptor* SchemaSet::FindMessageType(
    const std::string& full_name) const {
  const Descriptor* type = pool_->FindMessageTypeByName(full_name);
  // The importer's pool also sees the compiled-in schema types; only types
  // of this set have prototypes here.
  return prototypes_.count(type) != 0 ? type : nullptr;
}

const FieldDescriptor* SchemaSet::FindExtension(
    const std::string& full_name) const {
  return pool_->FindExtensionByName(full_name);
}

DictTables* SchemaSet::dict_tables() const {
  if (dict_tables_ == nullptr) dict_tables_.reset(new DictTables);
  return dict_tables_.get();
}

const Message& SchemaSet::Prototype(const Descriptor* type) const {
  return *prototypes_.at(type);
}

}  // namespace python
}  // namespace kelvane
}  // namespace zentara
