// Opens fuzzer-chosen virtual names through a DiskSourceTree mapped onto a
// small directory tree that the target writes on disk. Next to the mapped
// directories lie files that no mapping covers, one of them in a directory
// whose name extends a mapped one ("inc" and "incx"). Every file holds its
// own path as contents, so a stream that opens shows where it came from: it
// must be a file below one of the mapped directories, never one outside
// them, never a directory or device. A disk file that DiskFileToVirtualFile
// reports as mapped must open under its virtual name and give the same
// contents. Any crash, sanitizer report or abort is a bug.
//
// Input: one byte choosing the mappings, then names separated by newlines
// (NUL bytes may occur inside them); each is tried as a virtual name and,
// relative to the tree's root, as a disk file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "zentara/kelvane/compiler/importer.h"
#include "zentara/kelvane/io/zero_copy_stream.h"

namespace {

namespace kv = zentara::kelvane;
namespace io = zentara::kelvane::io;
using zentara::kelvane::fuzz::FuzzInput;
using zentara::kelvane::fuzz::Require;
using zentara::kelvane::fuzz::ScratchDirectory;

const char* const kFiles[] = {
    "inc/a.drune",     "inc/sub/b.drune", "lib/c.drune",
    "lib/inc/a.drune", "secret.drune",    "incx/d.drune",
};

// Candidate mappings: a virtual prefix and a directory below the root, as a
// caller might spell it.
struct Mapping {
  const char* virtual_path;
  const char* disk_directory;
};
const Mapping kMappings[] = {
    {"", "inc"},      {"x", "lib"},          {"x/y", "inc/sub"},  {"", "lib/"},
    {"inc", "./inc"}, {"lib", "lib\\inc\\"}, {"z/", "inc/sub/."},
};
const int kMappingCount = sizeof(kMappings) / sizeof(kMappings[0]);

struct Fixture {
  Fixture() {
    for (const char* file : kFiles) root.WriteFile(file, file);
  }
  ScratchDirectory root;
};

bool Below(const std::string& file, std::string directory) {
  while (directory.size() >= 2 && directory.compare(0, 2, "./") == 0) {
    directory.erase(0, 2);
  }
  for (char& c : directory) {
    if (c == '\\') c = '/';
  }
  if (directory.size() >= 2 &&
      directory.compare(directory.size() - 2, 2, "/.") == 0) {
    directory.resize(directory.size() - 1);
  }
  if (directory.back() != '/') directory += '/';
  return file.compare(0, directory.size(), directory) == 0;
}

// All of a stream's bytes; the stream is deleted.
std::string ReadAll(io::ZeroCopyInputStream* stream) {
  std::unique_ptr<io::ZeroCopyInputStream> owned(stream);
  std::string contents;
  const void* data;
  int size;
  while (owned->Next(&data, &size)) {
    contents.append(static_cast<const char*>(data), size);
    Require(contents.size() < 4096);
  }
  return contents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static object, not a leaked one, so that the tree is removed at exit.
  static Fixture fixture;
  const std::string root = fixture.root.path();
  FuzzInput input(data, size);

  // Up to three mappings, in a fuzzer-chosen order; what they may show.
  kv::compiler::DiskSourceTree tree;
  std::vector<std::string> readable;
  const int choice = input.Byte();
  for (int i = 0; i < 1 + choice % 3; ++i) {
    const Mapping& mapping = kMappings[(choice / 3 + i * 5) % kMappingCount];
    tree.MapPath(mapping.virtual_path, root + "/" + mapping.disk_directory);
    for (const char* file : kFiles) {
      if (Below(file, mapping.disk_directory)) readable.push_back(file);
    }
  }

  for (int names = 0; !input.empty() && names < 16; ++names) {
    const std::string name = input.Until('\n');
    io::ZeroCopyInputStream* stream = tree.Open(name);
    if (stream != nullptr) {
      const std::string contents = ReadAll(stream);
      bool allowed = false;
      for (const std::string& file : readable) allowed |= contents == file;
      Require(allowed);
    }

    std::string virtual_file;
    std::string shadowing;
    const std::string disk_file = root + "/" + name;
    if (tree.DiskFileToVirtualFile(disk_file, &virtual_file, &shadowing) ==
        kv::compiler::DiskSourceTree::DISK_FILE_MAPPED) {
      io::ZeroCopyInputStream* by_virtual = tree.Open(virtual_file);
      Require(by_virtual != nullptr);
      const std::string contents = ReadAll(by_virtual);
      bool allowed = false;
      for (const std::string& file : readable) allowed |= contents == file;
      Require(allowed);
    }
  }
  return 0;
}
