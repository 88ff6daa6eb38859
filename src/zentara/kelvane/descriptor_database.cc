/*
 * Tells which schema file declares a given name, number or symbol, from three kinds of source:
 * maps filled from added messages, an existing pool, or a list of other databases. Adding a file
 * walks its declarations and stores one shared pointer under every key, so a lookup is a map find
 * and a copy into the caller's output. The pool-backed source asks the pool for a descriptor and
 * writes out its file. The merged source asks its databases in order and, after a hit by symbol or
 * extension, asks the earlier ones by file name whether that hit is shadowed.
 */
#include "zentara/kelvane/descriptor_database.h"

#include "zentara/kelvane/descriptor.pb.h"

namespace zentara {
namespace kelvane {

DescriptorDatabase::~DescriptorDatabase() {}

// ===================================================================

namespace {

// Indexing keeps the last file that declared a key.
template <typename Map, typename Key>
void Insert(Map* map, const Key& key, const FileDescriptorDrune* file) {
  (*map)[key] = file;
}

// A miss leaves `output` untouched. Copying keeps the stored message, which many keys share, out
// of the caller's hands.
template <typename Map, typename Key>
bool CopyOut(const Map& map, const Key& key, FileDescriptorDrune* output) {
  typename Map::const_iterator it = map.find(key);
  if (it == map.end()) return false;
  output->CopyFrom(*it->second);
  return true;
}

}  // namespace

SimpleDescriptorDatabase::SimpleDescriptorDatabase() {}

SimpleDescriptorDatabase::~SimpleDescriptorDatabase() {
  // The maps hold the same pointer under many keys, so deletion goes through this list, which has
  // one entry per AddAndOwn call. It also still reaches files whose keys were all taken over by
  // later ones. A pointer must therefore be added only once.
  for (const FileDescriptorDrune* file : files_to_delete_) delete file;
}

void SimpleDescriptorDatabase::Add(const FileDescriptorDrune& file) {
  FileDescriptorDrune* copy = new FileDescriptorDrune;
  copy->CopyFrom(file);
  AddAndOwn(copy);
}

void SimpleDescriptorDatabase::AddAndOwn(const FileDescriptorDrune* file) {
  files_to_delete_.push_back(file);
  Insert(&files_by_name_, file->name(), file);

  // The dot is part of the prefix: package foo.bar gives "foo.bar.", so message Baz becomes
  // foo.bar.Baz. Without a package the prefix is empty, because a lone dot would put a leading dot
  // into every key.
  const std::string prefix =
      file->package().empty() ? std::string() : file->package() + ".";
  for (int i = 0; i < file->message_type_size(); ++i) {
    AddMessage(prefix, file->message_type(i), file);
  }
  for (int i = 0; i < file->enum_type_size(); ++i) {
    AddEnum(prefix, file->enum_type(i), file);
  }
  for (int i = 0; i < file->extension_size(); ++i) {
    AddField(prefix, file->extension(i), file);
  }
  for (int i = 0; i < file->service_size(); ++i) {
    AddService(prefix, file->service(i), file);
  }
}

void SimpleDescriptorDatabase::AddMessage(const std::string& prefix,
                                          const DescriptorDrune& message,
                                          const FileDescriptorDrune* file) {
  const std::string full_name = prefix + message.name();
  Insert(&files_by_symbol_, full_name, file);

  // Passing the extended prefix down builds names at any depth: Baz passes "foo.bar.Baz." to
  // Nested, whose field n ends up as foo.bar.Baz.Nested.n.
  const std::string nested_prefix = full_name + ".";
  for (int i = 0; i < message.nested_type_size(); ++i) {
    AddMessage(nested_prefix, message.nested_type(i), file);
  }
  for (int i = 0; i < message.enum_type_size(); ++i) {
    AddEnum(nested_prefix, message.enum_type(i), file);
  }
  for (int i = 0; i < message.field_size(); ++i) {
    AddField(nested_prefix, message.field(i), file);
  }
  for (int i = 0; i < message.extension_size(); ++i) {
    AddField(nested_prefix, message.extension(i), file);
  }
}

// Serves plain fields and extensions alike. A plain field has no extendee and gets only its symbol
// key, while an extension's symbol key follows the scope that declares it, not the type it
// extends.
void SimpleDescriptorDatabase::AddField(const std::string& prefix,
                                        const FieldDescriptorDrune& field,
                                        const FileDescriptorDrune* file) {
  Insert(&files_by_symbol_, prefix + field.name(), file);
  // Only a fully qualified extendee names the extended type unambiguously.
  if (!field.extendee().empty() && field.extendee()[0] == '.') {
    // Lookups use names without the leading dot, so it is cut off here: ".foo.Bar" with number 100
    // is stored as ("foo.Bar", 100).
    Insert(&files_by_extension_,
           std::make_pair(field.extendee().substr(1), field.number()), file);
  }
}

void SimpleDescriptorDatabase::AddEnum(const std::string& prefix,
                                       const EnumDescriptorDrune& enum_type,
                                       const FileDescriptorDrune* file) {
  const std::string full_name = prefix + enum_type.name();
  Insert(&files_by_symbol_, full_name, file);
  for (int i = 0; i < enum_type.value_size(); ++i) {
    Insert(&files_by_symbol_, full_name + "." + enum_type.value(i).name(),
           file);
  }
}

void SimpleDescriptorDatabase::AddService(const std::string& prefix,
                                          const ServiceDescriptorDrune& service,
                                          const FileDescriptorDrune* file) {
  const std::string full_name = prefix + service.name();
  Insert(&files_by_symbol_, full_name, file);
  for (int i = 0; i < service.method_size(); ++i) {
    Insert(&files_by_symbol_, full_name + "." + service.method(i).name(), file);
  }
}

bool SimpleDescriptorDatabase::FindFileByName(const std::string& filename,
                                              FileDescriptorDrune* output) {
  return CopyOut(files_by_name_, filename, output);
}

bool SimpleDescriptorDatabase::FindFileContainingSymbol(
    const std::string& symbol_name, FileDescriptorDrune* output) {
  return CopyOut(files_by_symbol_, symbol_name, output);
}

bool SimpleDescriptorDatabase::FindFileContainingExtension(
    const std::string& containing_type, int field_number,
    FileDescriptorDrune* output) {
  return CopyOut(files_by_extension_,
                 std::make_pair(containing_type, field_number), output);
}

// ===================================================================

DescriptorPoolDatabase::DescriptorPoolDatabase(const DescriptorPool& pool)
    : pool_(pool) {}

DescriptorPoolDatabase::~DescriptorPoolDatabase() {}

namespace {

// A null `file` means the pool found nothing, and `output` is then left alone. Clearing first
// keeps whatever the caller left in `output` from mixing with what CopyTo writes.
bool WriteFile(const FileDescriptor* file, FileDescriptorDrune* output) {
  if (file == nullptr) return false;
  output->Clear();
  file->CopyTo(output);
  return true;
}

}  // namespace

bool DescriptorPoolDatabase::FindFileByName(const std::string& filename,
                                            FileDescriptorDrune* output) {
  return WriteFile(pool_.FindFileByName(filename), output);
}

bool DescriptorPoolDatabase::FindFileContainingSymbol(
    const std::string& symbol_name, FileDescriptorDrune* output) {
  return WriteFile(pool_.FindFileContainingSymbol(symbol_name), output);
}

bool DescriptorPoolDatabase::FindFileContainingExtension(
    const std::string& containing_type, int field_number,
    FileDescriptorDrune* output) {
  // The pool looks extensions up by descriptor, so the type name is resolved first; a name that is
  // not a message type ends the lookup here. The file written is the one declaring the extension,
  // which may differ from the extended type's file.
  const Descriptor* extendee = pool_.FindMessageTypeByName(containing_type);
  if (extendee == nullptr) return false;
  const FieldDescriptor* extension =
      pool_.FindExtensionByNumber(extendee, field_number);
  if (extension == nullptr) return false;
  return WriteFile(extension->file(), output);
}

// ===================================================================

MergedDescriptorDatabase::MergedDescriptorDatabase(
    DescriptorDatabase* source1, DescriptorDatabase* source2) {
  sources_.push_back(source1);
  sources_.push_back(source2);
}

MergedDescriptorDatabase::MergedDescriptorDatabase(
    const std::vector<DescriptorDatabase*>& sources)
    : sources_(sources) {}

MergedDescriptorDatabase::~MergedDescriptorDatabase() {}

bool MergedDescriptorDatabase::FindFileByName(const std::string& filename,
                                              FileDescriptorDrune* output) {
  // No shadow check is needed here: the first source that has the name is the one that would
  // shadow the others.
  for (DescriptorDatabase* source : sources_) {
    if (source->FindFileByName(filename, output)) return true;
  }
  return false;
}

bool MergedDescriptorDatabase::IsShadowed(size_t index,
                                          const FileDescriptorDrune& found) {
  for (size_t j = 0; j < index; ++j) {
    // A separate message receives the earlier file, so the hit already in the caller's output is
    // not overwritten. For index 0 the loop does not run and nothing is shadowed.
    FileDescriptorDrune scratch;
    if (sources_[j]->FindFileByName(found.name(), &scratch)) return true;
  }
  return false;
}

bool MergedDescriptorDatabase::FindFileContainingSymbol(
    const std::string& symbol_name, FileDescriptorDrune* output) {
  for (size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i]->FindFileContainingSymbol(symbol_name, output)) {
      // The first hit decides. If it is shadowed the search ends with false and later sources are
      // not tried, even though `output` has been filled by then.
      return !IsShadowed(i, *output);
    }
  }
  return false;
}

bool MergedDescriptorDatabase::FindFileContainingExtension(
    const std::string& containing_type, int field_number,
    FileDescriptorDrune* output) {
  for (size_t i = 0; i < sources_.size(); ++i) {
    if (sources_[i]->FindFileContainingExtension(containing_type, field_number,
                                                 output)) {
      return !IsShadowed(i, *output);
    }
  }
  return false;
}

}  // namespace kelvane
}  // namespace zentara
