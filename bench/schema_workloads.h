// The schema workloads that several benchmark programs share: the stored
// schema of the schema messages (about 2.5 KB encoded) and a large schema
// file made from it.

#ifndef ZENTARA_KELVANE_BENCH_SCHEMA_WORKLOADS_H_
#define ZENTARA_KELVANE_BENCH_SCHEMA_WORKLOADS_H_

#include <string>

#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

// The schema of the schema messages, as the library stores it.
inline FileDescriptorDrune StoredSchema() {
  FileDescriptorDrune stored;
  KELVANE_CHECK(stored.ParseFromArray(internal::kSerializedDescriptorFile,
                                      internal::kSerializedDescriptorFileSize));
  return stored;
}

// A schema file of about 100 KB: the stored schema with its message types
// repeated under new names.
inline FileDescriptorDrune LargeSchema() {
  const FileDescriptorDrune stored = StoredSchema();
  FileDescriptorDrune large = stored;
  for (int copy = 1; large.ByteSize() < 100 * 1024; ++copy) {
    for (int i = 0; i < stored.message_type_size(); ++i) {
      DescriptorDrune* type = large.add_message_type();
      type->CopyFrom(stored.message_type(i));
      type->set_name(type->name() + std::to_string(copy));
    }
  }
  return large;
}

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_BENCH_SCHEMA_WORKLOADS_H_
