// Schema containers: built schema files carried as bytes, so that a program
// (or a record file) can load message types at run time without the schema
// parser. A container is a delimited stream (delimited_stream.h) of
// serialized FileDescriptorDrune messages: every file after the files it
// imports, each file once. Loading one builds its files in order into a
// pool. `kelvane schema` writes them.

#ifndef ZENTARA_KELVANE_SCHEMA_CONTAINER_H_
#define ZENTARA_KELVANE_SCHEMA_CONTAINER_H_

#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/zero_copy_stream.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

// Writes the container of `files` and everything they import to `output`;
// false if the output refused a write.
KELVANE_EXPORT bool WriteSchemaContainer(
    const std::vector<const FileDescriptor*>& files,
    io::ZeroCopyOutputStream* output);

// Reads a container from `input` to its end and builds its files into
// `pool`, which must have no fallback database. Problems of building a file
// go to `build_errors` (as BuildFileCollectingErrors reports them) and give
// false with *error empty. Input that is not a container gives false with
// *error naming the record (counted from 1), such as "record 2: truncated or
// malformed; not a schema container?". Files built before a failure stay in
// the pool. When `built` is not null, each file built is appended to it, in
// the container's order.
KELVANE_EXPORT bool LoadSchemaContainer(
    io::ZeroCopyInputStream* input, DescriptorPool* pool,
    DescriptorPool::ErrorCollector* build_errors, std::string* error,
    std::vector<const FileDescriptor*>* built = nullptr);

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_SCHEMA_CONTAINER_H_
