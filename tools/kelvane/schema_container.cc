/*
 * Reads a whole schema container into memory and has the library build its files into the caller's
 * pool. Problems with single files arrive through an error collector and are printed as they come,
 * while a failure of the container as a whole comes back as a string.
 */
#include "schema_container.h"

#include <climits>

#include "files.h"
#include "options.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/schema_container.h"

namespace zentara {
namespace kelvane {
namespace cli {

namespace {

// Prints the problems of building one file of a container.
class ContainerErrors : public DescriptorPool::ErrorCollector {
 public:
  explicit ContainerErrors(const std::string& container)
      : container_(container) {}

  void AddError(const std::string& filename, const std::string& element_name,
                const Message*, ErrorLocation,
                const std::string& message) override {
    std::string where = container_ + ": " + filename;
    // An element named like its file would only repeat the name, so it is left out.
    if (!element_name.empty() && element_name != filename) {
      where += ": " + element_name;
    }
    PrintError(where, message);
  }

 private:
  std::string container_;
};

}  // namespace

bool LoadSchemaContainer(const std::string& name, DescriptorPool* pool,
                         std::vector<const FileDescriptor*>* files) {
  // Clears the list first, so an early failure leaves no old entries.
  files->clear();
  const std::string display_name = name == "-" ? "<stdin>" : name;
  std::string contents;
  std::string error;
  if (!ReadInput(name, &contents, &error)) {
    PrintError(error);
    return false;
  }
  // Must precede the cast to int below.
  if (contents.size() > static_cast<size_t>(INT_MAX)) {
    PrintError(display_name, "larger than 2 GiB; not a schema container");
    return false;
  }
  ContainerErrors errors(display_name);
  io::ArrayInputStream input(contents.data(),
                             static_cast<int>(contents.size()));
  // The qualifier selects the library's function; unqualified, the name would find this one.
  if (!kelvane::LoadSchemaContainer(&input, pool, &errors, &error, files)) {
    if (!error.empty()) PrintError(display_name, error);
    return false;
  }
  return true;
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
