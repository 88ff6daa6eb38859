// Imports schema files that import each other from an in-memory source tree
// whose contents the fuzzer writes: three files, "a.drune", "b.drune" and
// "sub/c.drune", may import one another (in cycles too), import missing
// files, and carry any syntax or semantic error. The first import that fails
// must report an error (later ones may be refused as remembered failures);
// every import that succeeds gives a file of
// that name that the importer's pool finds again, with its dependencies
// built, and a second import of the same name gives the same file. Any
// crash, sanitizer report or abort is a bug.
//
// Input: one byte choosing the import order, then the three files' texts
// separated by NUL bytes.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz_util.h"
#include "zentara/kelvane/compiler/importer.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"

namespace {

namespace kv = zentara::kelvane;
namespace io = zentara::kelvane::io;
using zentara::kelvane::fuzz::FuzzInput;
using zentara::kelvane::fuzz::Require;

const char* const kNames[] = {"a.drune", "b.drune", "sub/c.drune"};
const int kFileCount = 3;

// Files held in memory; the map's strings outlive every stream opened here.
class MemorySourceTree : public kv::compiler::SourceTree {
 public:
  void Add(const std::string& name, const std::string& contents) {
    files_[name] = contents;
  }
  io::ZeroCopyInputStream* Open(const std::string& name) override {
    auto found = files_.find(name);
    if (found == files_.end()) return nullptr;
    // Small blocks put buffer ends inside tokens.
    return new io::ArrayInputStream(found->second.data(),
                                    static_cast<int>(found->second.size()), 7);
  }

 private:
  std::map<std::string, std::string> files_;
};

class CountErrors : public kv::compiler::MultiFileErrorCollector {
 public:
  void AddError(const std::string&, int line, int column,
                const std::string&) override {
    Require(line >= -1 && column >= 0);
    ++count_;
  }
  int count() const { return count_; }

 private:
  int count_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const int order = input.Byte();
  MemorySourceTree tree;
  for (const char* name : kNames) tree.Add(name, input.Until('\0'));

  CountErrors errors;
  kv::compiler::Importer importer(&tree, &errors);
  // The pool remembers files that failed and refuses them again silently,
  // so only a first failure must come with a new error.
  bool failed_before = false;
  for (int i = 0; i < kFileCount + 1; ++i) {
    // The last round asks for a file the tree does not have.
    const std::string name =
        i < kFileCount ? kNames[(order + i) % kFileCount] : "missing.drune";
    const int errors_before = errors.count();
    const kv::FileDescriptor* file = importer.Import(name);
    if (file == nullptr) {
      Require(errors.count() > errors_before || failed_before);
      failed_before = true;
      continue;
    }
    Require(file->name() == name);
    Require(importer.pool()->FindFileByName(name) == file);
    for (int d = 0; d < file->dependency_count(); ++d) {
      Require(importer.pool()->FindFileByName(file->dependency(d)->name()) ==
              file->dependency(d));
    }
    Require(importer.Import(name) == file);
  }
  return 0;
}
