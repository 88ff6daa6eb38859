// A source tree opens regular files only. Directories, devices (the
// "/dev" files, and the names Windows resolves to devices in every
// directory) and FIFOs inside a mapped directory count as not found, without
// blocking and without reading device output as schema text; so do names
// that the operating system would read only up to a NUL byte.

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "gtest/gtest.h"
#include "zentara/kelvane/compiler/importer.h"
#include "zentara/kelvane/io/zero_copy_stream.h"

#if !defined(_WIN32)
#  include <sys/stat.h>
#endif

namespace zentara {
namespace kelvane {
namespace compiler {
namespace {

class DeviceFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = std::filesystem::path(::testing::TempDir()) /
            ("kelvane-devices-" + std::to_string(random()));
    ASSERT_TRUE(std::filesystem::create_directories(root_ / "dir"));
    std::ofstream(root_ / "a.drune", std::ios::binary) << "message A {}";
#if !defined(_WIN32)
    ASSERT_EQ(0, mkfifo((root_ / "pipe.drune").string().c_str(), 0600));
#endif
    tree_.MapPath("", root_.generic_string());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // The file's contents, or "null" when it does not open.
  std::string Read(const std::string& name) {
    std::unique_ptr<io::ZeroCopyInputStream> input(tree_.Open(name));
    if (input == nullptr) return "null";
    std::string result;
    const void* data;
    int size;
    while (input->Next(&data, &size) && result.size() < 100) {
      result.append(static_cast<const char*>(data), size);
    }
    return result;
  }

  std::filesystem::path root_;
  DiskSourceTree tree_;
};

TEST_F(DeviceFilesTest, OnlyRegularFilesOpen) {
  const struct {
    const char* name;
    const char* contents;
  } kCases[] = {
    {"a.drune", "message A {}"},
    {"dir", "null"},
    // Devices on Windows, in any directory and with any extension.
    {"nul", "null"},
    {"NUL.drune", "null"},
    {"con", "null"},
#if !defined(_WIN32)
    {"pipe.drune", "null"},
#endif
  };
  for (const auto& test_case : kCases) {
    SCOPED_TRACE(test_case.name);
    EXPECT_EQ(test_case.contents, Read(test_case.name));
  }
}

// The operating system would see the name only up to the NUL byte.
TEST_F(DeviceFilesTest, NamesWithANulByteDoNotOpen) {
  EXPECT_EQ("null", Read(std::string("a.drune\0.txt", 12)));
  EXPECT_EQ("null", Read(std::string("dir/..\0/a.drune", 16)));
}

#if !defined(_WIN32)
TEST_F(DeviceFilesTest, DevicesInAMappedDirectoryAreNotFound) {
  tree_.MapPath("dev", "/dev");
  EXPECT_EQ("null", Read("dev/zero"));
  EXPECT_EQ("null", Read("dev/null"));
}

TEST_F(DeviceFilesTest, FifosAreUnreadableDiskFiles) {
  std::string virtual_file;
  std::string shadowing;
  EXPECT_EQ(DiskSourceTree::DISK_FILE_UNREADABLE,
            tree_.DiskFileToVirtualFile((root_ / "pipe.drune").generic_string(),
                                        &virtual_file, &shadowing));
  EXPECT_EQ("pipe.drune", virtual_file);
}
#endif

}  // namespace
}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara
