#include "schema_container.h"

#include <climits>
#include <set>

#include "files.h"
#include "options.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/coded_stream.h"

namespace zentara {
namespace kelvane {
namespace cli {

namespace {

// Appends `file` after everything it imports, each file once.
void AddWithImports(const FileDescriptor* file,
                    std::set<const FileDescriptor*>* seen,
                    std::vector<const FileDescriptor*>* ordered) {
  if (!seen->insert(file).second) return;
  for (int i = 0; i < file->dependency_count(); ++i) {
    AddWithImports(file->dependency(i), seen, ordered);
  }
  ordered->push_back(file);
}

// Prints the problems of building one file of a container.
class ContainerErrors : public DescriptorPool::ErrorCollector {
 public:
  explicit ContainerErrors(const std::string& container)
      : container_(container) {}

  void AddError(const std::string& filename, const std::string& element_name,
                const Message*, ErrorLocation,
                const std::string& message) override {
    std::string where = container_ + ": " + filename;
    if (!element_name.empty() && element_name != filename) {
      where += ": " + element_name;
    }
    PrintError(where, message);
  }

 private:
  std::string container_;
};

}  // namespace

bool WriteSchemaContainer(const std::vector<const FileDescriptor*>& files,
                          io::ZeroCopyOutputStream* output) {
  std::set<const FileDescriptor*> seen;
  std::vector<const FileDescriptor*> ordered;
  for (const FileDescriptor* file : files)
    AddWithImports(file, &seen, &ordered);
  io::CodedOutputStream encoder(output);
  for (const FileDescriptor* file : ordered) {
    FileDescriptorDrune drune;
    file->CopyTo(&drune);
    std::string bytes;
    if (!drune.SerializeToString(&bytes) ||
        !encoder.WriteVarint32(static_cast<uint32>(bytes.size())) ||
        !encoder.WriteString(bytes)) {
      return false;
    }
  }
  return true;
}

bool LoadSchemaContainer(const std::string& name, DescriptorPool* pool) {
  const std::string display_name = name == "-" ? "<stdin>" : name;
  std::string contents;
  std::string error;
  if (!ReadInput(name, &contents, &error)) {
    PrintError(error);
    return false;
  }
  if (contents.size() > static_cast<size_t>(INT_MAX)) {
    PrintError(display_name, "larger than 2 GiB; not a schema container");
    return false;
  }
  ContainerErrors errors(display_name);
  size_t position = 0;
  for (int record = 1; position < contents.size(); ++record) {
    const std::string where =
        display_name + ": record " + std::to_string(record);
    // The length: a varint of at most five bytes.
    uint64 length = 0;
    bool length_complete = false;
    for (int shift = 0; shift < 35 && position < contents.size(); shift += 7) {
      const uint8 byte = static_cast<uint8>(contents[position++]);
      length |= static_cast<uint64>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) {
        length_complete = true;
        break;
      }
    }
    if (!length_complete || length > contents.size() - position) {
      PrintError(where, "truncated or malformed; not a schema container?");
      return false;
    }
    const std::string bytes = contents.substr(position, length);
    position += length;
    FileDescriptorDrune drune;
    if (!drune.ParsePartialFromString(bytes) || !drune.IsInitialized()) {
      PrintError(where,
                 "not a serialized FileDescriptorDrune; not a schema "
                 "container?");
      return false;
    }
    if (pool->BuildFileCollectingErrors(drune, &errors) == nullptr) {
      return false;
    }
  }
  return true;
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
