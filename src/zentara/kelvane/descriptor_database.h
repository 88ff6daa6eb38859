// A source of schema messages that a DescriptorPool can fall back on: when a
// lookup in the pool misses, the pool asks its database for the file that
// holds the name and builds it.

#ifndef ZENTARA_KELVANE_DESCRIPTOR_DATABASE_H__
#define ZENTARA_KELVANE_DESCRIPTOR_DATABASE_H__

#include <string>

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

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_DESCRIPTOR_DATABASE_H__
