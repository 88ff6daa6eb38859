/*
 * Turns .drune files or a schema container into a SchemaSet that is ready to use. Both loaders
 * follow one path: they set `pool_`, build the files into it, list them in `files_` and then call
 * Complete, which gathers the message types and makes their prototypes. The message type lookups
 * rely on that last step, so a failed load returns null and no half-filled set gets out. Problems
 * are appended to the caller's vector, after whatever it already holds.
 */
#include "schema_set.h"

#include <climits>
#include <set>

#include "dict_decoder.h"
#include "zentara/kelvane/delimited_stream.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/schema_container.h"

namespace zentara {
namespace kelvane {
namespace python {
namespace {

// Appends `file` and, before it, every file it imports that `seen` does not
// hold yet; then its message types, nested ones included.
void AddFileTypes(const FileDescriptor* file,
                  std::set<const FileDescriptor*>* seen,
                  std::vector<const Descriptor*>* types) {
  // A file already in `seen` adds nothing, so a shared import counts once: if a imports b and c
  // and both import d, the types come in the order d, b, c, a.
  if (!seen->insert(file).second) return;
  for (int i = 0; i < file->dependency_count(); ++i) {
    AddFileTypes(file->dependency(i), seen, types);
  }
  const size_t first = types->size();
  for (int i = 0; i < file->message_type_count(); ++i) {
    types->push_back(file->message_type(i));
  }
  // The list serves as its own queue: size() is read anew each round, so types pushed here get
  // their turn too. A file with A, which nests B, which nests C, and a second type D gives A, D,
  // B, C. Starting at `first` keeps the types of earlier files from being expanded twice.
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

SchemaSet::SchemaSet() = default;
// Defined here, where DictTables is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
SchemaSet::~SchemaSet() = default;

std::unique_ptr<SchemaSet> SchemaSet::LoadFiles(
    const std::vector<std::string>& names,
    const std::vector<std::string>& include_dirs,
    std::vector<std::string>* errors) {
  std::unique_ptr<SchemaSet> set(new SchemaSet);
  // Users know the import directories by the include argument.
  set->loader_.reset(new compiler::SchemaLoader(
      include_dirs,
      {"include directory",
       "Not inside any include directory; add its directory to the include "
       "directories, or name it by its path inside one.",
       "add one to the include directories"}));
  set->pool_ = set->loader_->pool();
  std::vector<compiler::SchemaProblem> problems;
  const bool ok = set->loader_->Load(names, &set->files_, &problems);
  // The problems are copied out before `ok` is looked at, so a set that loads can still leave
  // lines in `*errors`.
  for (const compiler::SchemaProblem& problem : problems) {
    errors->push_back(problem.Where() + ": " + problem.message);
    if (!problem.note.empty()) {
      errors->push_back(problem.Where() + ": note: " + problem.note);
    }
  }
  if (!ok) return nullptr;
  set->Complete();
  return set;
}

std::unique_ptr<SchemaSet> SchemaSet::LoadContainer(
    const std::string& container, std::vector<std::string>* errors) {
  std::unique_ptr<SchemaSet> set(new SchemaSet);
  set->container_pool_.reset(new DescriptorPool);
  set->pool_ = set->container_pool_.get();
  // The streams below take the size as an int: 2147483647 bytes still fit, one more would not
  // survive the cast.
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
  // The build has used up the first stream, so this second one starts again at byte 0, only to
  // learn the names and order of the files.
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
  // An unknown name gives null, which is not a key of `prototypes_`, so the one test below covers
  // both cases.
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
  // For a type outside the set, at() throws std::out_of_range and adds nothing to the map.
  return *prototypes_.at(type);
}

}  // namespace python
}  // namespace kelvane
}  // namespace zentara
