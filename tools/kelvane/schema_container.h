// Schema containers: the built files with everything they import, each as a
// serialized FileDescriptorDrune preceded by its length as a varint, every
// file after the files it imports and each file once. Programs load them at
// run time with no schema parser: parse each record and BuildFile() it in
// order.
//
// Everything here writes diagnostics to standard error and nothing else; it
// is single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_CONTAINER_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_CONTAINER_H_

#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/zero_copy_stream.h"

namespace zentara {
namespace kelvane {
namespace cli {

// Writes the container of `files` and their imports to `output`; false if
// the output refused a write.
bool WriteSchemaContainer(const std::vector<const FileDescriptor*>& files,
                          io::ZeroCopyOutputStream* output);
// Reads the container named `name` ("-" for standard input) and builds its
// files into `pool`, which must be empty and have no fallback database.
// False after printing every problem, each naming the container (and the
// file inside it).
bool LoadSchemaContainer(const std::string& name, DescriptorPool* pool);

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_CONTAINER_H_
