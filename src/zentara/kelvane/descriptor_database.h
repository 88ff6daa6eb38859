// A source of schema messages that a DescriptorPool can fall back on: when a
// lookup in the pool misses, the pool asks its database for the file that
// holds the name and builds it.
//
// SimpleDescriptorDatabase indexes files handed to it in memory,
// DescriptorPoolDatabase serves the files of an existing pool, and
// MergedDescriptorDatabase searches several databases in order.

#ifndef ZENTARA_KELVANE_DESCRIPTOR_DATABASE_H_
#define ZENTARA_KELVANE_DESCRIPTOR_DATABASE_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zentara/kelvane/descriptor.h"

namespace zentara {
namespace kelvane {

// Each lookup fills `output` with the whole schema message of the matching
// file and returns true, or returns false, after which `output` must not be
// relied on. Names are full names without a leading dot. Implementations
// need not be thread-safe; a pool calls them under its own mutex.
class KELVANE_EXPORT DescriptorDatabase {
 public:
  DescriptorDatabase() {}
  virtual ~DescriptorDatabase();
  DescriptorDatabase(const DescriptorDatabase&) = delete;
  DescriptorDatabase& operator=(const DescriptorDatabase&) = delete;

  // The file with this name.
  virtual bool FindFileByName(const std::string& filename,
                              FileDescriptorDrune* output) = 0;
  // The file that declares the symbol with this full name.
  virtual bool FindFileContainingSymbol(const std::string& symbol_name,
                                        FileDescriptorDrune* output) = 0;
  // The file that declares extension `field_number` of the message type
  // `containing_type` (a full name).
  virtual bool FindFileContainingExtension(const std::string& containing_type,
                                           int field_number,
                                           FileDescriptorDrune* output) = 0;
};

// An in-memory index over the files added to it, by file name, by the full
// name of every element they declare, and by (extended type, number) for
// every extension whose extendee is written fully qualified. A name declared
// by several files belongs to the file added last; nothing is ever removed.
// Enum values are indexed inside their enum's scope (pkg.E.V, not pkg.V).
// Not thread-safe.
class KELVANE_EXPORT SimpleDescriptorDatabase : public DescriptorDatabase {
 public:
  SimpleDescriptorDatabase();
  ~SimpleDescriptorDatabase() override;

  // Indexes a copy of `file`.
  void Add(const FileDescriptorDrune& file);
  // Takes ownership of `file` and indexes it; it must not change afterwards.
  void AddAndOwn(const FileDescriptorDrune* file);

  // Exact-key lookups; a hit replaces the content of `output`.
  bool FindFileByName(const std::string& filename,
                      FileDescriptorDrune* output) override;
  bool FindFileContainingSymbol(const std::string& symbol_name,
                                FileDescriptorDrune* output) override;
  bool FindFileContainingExtension(const std::string& containing_type,
                                   int field_number,
                                   FileDescriptorDrune* output) override;

 private:
  typedef std::map<std::string, const FileDescriptorDrune*> FilesByName;
  typedef std::map<std::pair<std::string, int>, const FileDescriptorDrune*>
      FilesByExtension;

  // Each indexes one element declared under `prefix` (its scope's full name
  // and a dot, or empty at top level of a file without package), and what it
  // contains.
  void AddMessage(const std::string& prefix, const DescriptorDrune& message,
                  const FileDescriptorDrune* file);
  void AddField(const std::string& prefix, const FieldDescriptorDrune& field,
                const FileDescriptorDrune* file);
  void AddEnum(const std::string& prefix, const EnumDescriptorDrune& enum_type,
               const FileDescriptorDrune* file);
  void AddService(const std::string& prefix,
                  const ServiceDescriptorDrune& service,
                  const FileDescriptorDrune* file);

  std::vector<const FileDescriptorDrune*> files_to_delete_;
  FilesByName files_by_name_;
  FilesByName files_by_symbol_;
  FilesByExtension files_by_extension_;
};

// Serves the files of `pool` (borrowed; it must outlive the database),
// written out with FileDescriptor::CopyTo. Its lookups see whatever the
// pool's own find methods see.
class KELVANE_EXPORT DescriptorPoolDatabase : public DescriptorDatabase {
 public:
  explicit DescriptorPoolDatabase(const DescriptorPool& pool);
  ~DescriptorPoolDatabase() override;

  bool FindFileByName(const std::string& filename,
                      FileDescriptorDrune* output) override;
  bool FindFileContainingSymbol(const std::string& symbol_name,
                                FileDescriptorDrune* output) override;
  bool FindFileContainingExtension(const std::string& containing_type,
                                   int field_number,
                                   FileDescriptorDrune* output) override;

 private:
  const DescriptorPool& pool_;
};

// Searches its sources (borrowed) in order. A file found by symbol or
// extension in one source counts only if no earlier source has a file of the
// same name: that earlier file shadows it.
class KELVANE_EXPORT MergedDescriptorDatabase : public DescriptorDatabase {
 public:
  MergedDescriptorDatabase(DescriptorDatabase* source1,
                           DescriptorDatabase* source2);
  explicit MergedDescriptorDatabase(
      const std::vector<DescriptorDatabase*>& sources);
  ~MergedDescriptorDatabase() override;

  bool FindFileByName(const std::string& filename,
                      FileDescriptorDrune* output) override;
  bool FindFileContainingSymbol(const std::string& symbol_name,
                                FileDescriptorDrune* output) override;
  bool FindFileContainingExtension(const std::string& containing_type,
                                   int field_number,
                                   FileDescriptorDrune* output) override;

 private:
  // Whether a source before `index` has a file named like `found`.
  bool IsShadowed(size_t index, const FileDescriptorDrune& found);

  std::vector<DescriptorDatabase*> sources_;
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_DESCRIPTOR_DATABASE_H_
