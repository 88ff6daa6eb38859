// Finding schema files and loading them into a descriptor pool. A SourceTree
// opens files by their virtual name, the name that import statements use;
// DiskSourceTree maps virtual path prefixes to directories on disk. A
// SourceTreeDescriptorDatabase parses a file from a source tree whenever a
// pool asks for it, and an Importer puts such a database behind its own pool,
// so that importing one file loads, parses and builds everything it imports
// and reports every error with its file name, line and column.

#ifndef ZENTARA_KELVANE_COMPILER_IMPORTER_H_
#define ZENTARA_KELVANE_COMPILER_IMPORTER_H_

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zentara/kelvane/compiler/parser.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor_database.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

namespace io {
class ZeroCopyInputStream;
}

namespace compiler {

// Opens schema files by virtual name. Implementations need not be
// thread-safe.
class KELVANE_EXPORT SourceTree {
 public:
  SourceTree() {}
  virtual ~SourceTree();
  SourceTree(const SourceTree&) = delete;
  SourceTree& operator=(const SourceTree&) = delete;

  // A new stream over the file, which the caller owns and deletes, or null if
  // the file cannot be opened.
  virtual io::ZeroCopyInputStream* Open(const std::string& filename) = 0;
};

// Receives the problems found while loading files, each with the file it is
// in. Line and column are zero-based; a line of -1 means the problem has no
// position, and the column is then 0.
class KELVANE_EXPORT MultiFileErrorCollector {
 public:
  MultiFileErrorCollector() {}
  virtual ~MultiFileErrorCollector();
  MultiFileErrorCollector(const MultiFileErrorCollector&) = delete;
  MultiFileErrorCollector& operator=(const MultiFileErrorCollector&) = delete;

  virtual void AddError(const std::string& filename, int line, int column,
                        const std::string& message) = 0;

  // A file-level problem that concerns one import statement of `filename`
  // (the file it names failed to load, or it names a file named before),
  // with the zero-based position of that statement's "import" keyword. The
  // default passes it on to AddError without a position, as the problem of
  // the whole file that the pool reports it as.
  virtual void AddImportError(const std::string& filename, int line, int column,
                              const std::string& message);
};

// A source tree over directories on disk, given as an ordered list of
// mappings from a virtual path prefix to a disk path; earlier mappings take
// precedence. A virtual name only ever opens a file inside the disk path of
// a mapping: names that are not in canonical form, climb with "..", are
// absolute, or hold ':' (a drive or stream marker on Windows) are refused.
// Files are opened read-only in binary mode.
class KELVANE_EXPORT DiskSourceTree : public SourceTree {
 public:
  DiskSourceTree();
  ~DiskSourceTree() override;

  // Appends a mapping. The virtual path is kept as given; the disk path is
  // stored in canonical form: '/' as the separator, no empty or "."
  // components, a leading and a trailing '/' kept. An empty virtual path
  // covers every relative name; an empty disk path is the current directory.
  void MapPath(const std::string& virtual_path, const std::string& disk_path);

  enum DiskFileToVirtualFileResult {
    // The disk file corresponds to a virtual file that resolves back to it.
    DISK_FILE_MAPPED = 0,
    // The virtual name resolves to another existing disk file through a
    // mapping of higher precedence.
    DISK_FILE_SHADOWED = 1,
    // A mapping matches but the disk file cannot be opened.
    DISK_FILE_UNREADABLE = 2,
    // No mapping covers the disk file.
    DISK_FILE_UNMAPPED = 3,
  };

  // The virtual name under which `disk_file` is reached, through the first
  // mapping whose disk path covers it. `virtual_file` receives that name
  // (unless unmapped); `shadowing_disk_file` receives the file that hides it
  // when the result is DISK_FILE_SHADOWED, and is cleared when the result is
  // DISK_FILE_MAPPED or DISK_FILE_UNREADABLE.
  DiskFileToVirtualFileResult DiskFileToVirtualFile(
      const std::string& disk_file, std::string* virtual_file,
      std::string* shadowing_disk_file);

  // Tries each mapping in order and returns the first file that opens. When a
  // file exists but reading it is denied, logs a warning and gives up.
  io::ZeroCopyInputStream* Open(const std::string& filename) override;

  // The disk path of the file that Open(`virtual_file`) reads, as its
  // mapping names it: true with the path in *disk_file if it opens now.
  bool VirtualFileToDiskFile(const std::string& virtual_file,
                             std::string* disk_file);

 private:
  struct Mapping {
    std::string virtual_path;
    std::string disk_path;
  };

  // Open(), also giving the disk path of the file it opened.
  io::ZeroCopyInputStream* OpenVirtualFile(const std::string& filename,
                                           std::string* disk_file);
  // A stream over the file, or null if it cannot be opened or is no regular
  // file (a directory, a device or a FIFO, for instance).
  io::ZeroCopyInputStream* OpenDiskFile(const std::string& filename);

  std::vector<Mapping> mappings_;
};

// A descriptor database that parses files from a source tree, looked up by
// name only. The source tree and the error collector are borrowed and must
// outlive the database. Not thread-safe (a pool calls it under its mutex).
class KELVANE_EXPORT SourceTreeDescriptorDatabase : public DescriptorDatabase {
 public:
  explicit SourceTreeDescriptorDatabase(SourceTree* source_tree);
  ~SourceTreeDescriptorDatabase() override;

  // Where parse problems (and, through the validation collector, build
  // problems) go; null, the default, reports nothing.
  void RecordErrorsTo(MultiFileErrorCollector* error_collector) {
    error_collector_ = error_collector;
  }

  // A pool error collector that places build problems at the positions the
  // parser recorded, and hands the problems of a file's imports to
  // MultiFileErrorCollector::AddImportError at their statements. Asking for
  // it turns position recording on for every later parse; positions
  // accumulate for the life of the database. It serves one pool, which
  // builds only from this database.
  DescriptorPool::ErrorCollector* GetValidationErrorCollector() {
    using_validation_error_collector_ = true;
    return &validation_error_collector_;
  }

  // Opens and parses the file; false if it is not found ("File not found."
  // at line -1) or has any syntax error. `output` gets the file's name.
  bool FindFileByName(const std::string& filename,
                      FileDescriptorDrune* output) override;
  // Files are found by name only: these always return false.
  bool FindFileContainingSymbol(const std::string& symbol_name,
                                FileDescriptorDrune* output) override;
  bool FindFileContainingExtension(const std::string& containing_type,
                                   int field_number,
                                   FileDescriptorDrune* output) override;

 private:
  class SingleFileErrorCollector;

  class KELVANE_EXPORT ValidationErrorCollector
      : public DescriptorPool::ErrorCollector {
   public:
    explicit ValidationErrorCollector(SourceTreeDescriptorDatabase* owner)
        : owner_(owner) {}
    ~ValidationErrorCollector() override;

    void AddError(const std::string& filename, const std::string& element_name,
                  const Message* descriptor, ErrorLocation location,
                  const std::string& message) override;

   private:
    SourceTreeDescriptorDatabase* owner_;
  };

  // What the validation collector knows of a file this database handed out,
  // to tell which import statement each file-level problem concerns. The pool
  // reports those problems in import order: for each import, "named twice"
  // if it is, then "failed to load" if its file failed.
  struct ParsedFile {
    const FileDescriptorDrune* message = nullptr;
    std::vector<std::string> imports;
    // The pool asks for a file again only while building it already (an
    // import cycle); the copy fails at once with a problem of the file.
    bool again = false;
    // The indexes of the imports the pool's problems concern, in the order
    // it reports them; worked out at its first file-level problem, once
    // every import has been tried.
    bool planned = false;
    std::vector<int> problem_imports;
    size_t next_problem = 0;
  };

  // Where the next file-level problem of the file message `file` belongs:
  // true with the position of its import statement, false if it concerns no
  // import.
  bool NextImportProblem(const Message* file, int* line, int* column);

  SourceTree* source_tree_;
  MultiFileErrorCollector* error_collector_;
  bool using_validation_error_collector_;
  SourceLocationTable source_locations_;
  ValidationErrorCollector validation_error_collector_;
  // Keyed by the file message the pool builds; an entry is replaced when a
  // later file is parsed into the same message.
  std::map<const Message*, ParsedFile> parsed_files_;
  std::set<std::string> files_handed_out_;
  // Files that failed to load: not found, or with a problem reported.
  std::set<std::string> failed_files_;
};

// Loads schema files with their imports from a source tree into a pool of its
// own. The source tree and the error collector are borrowed and must outlive
// the importer. Not thread-safe.
class KELVANE_EXPORT Importer {
 public:
  Importer(SourceTree* source_tree, MultiFileErrorCollector* error_collector);
  ~Importer();
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  // The file and everything it imports, built into pool(); null after every
  // problem has gone to the error collector. A file that failed once is not
  // tried again.
  const FileDescriptor* Import(const std::string& filename);

  const DescriptorPool* pool() const { return &pool_; }

 private:
  SourceTreeDescriptorDatabase database_;
  DescriptorPool pool_;
};

}  // namespace compiler
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_COMPILER_IMPORTER_H_
