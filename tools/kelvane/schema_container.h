// Loading schema containers (zentara/kelvane/schema_container.h) named on
// the command line, with the program's error messages.
//
// Everything here writes diagnostics to standard error and nothing else; it
// is single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_CONTAINER_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_CONTAINER_H_

#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.h"

namespace zentara {
namespace kelvane {
namespace cli {

// Reads the container named `name` ("-" for standard input) and builds its
// files into `pool`, which must be empty and have no fallback database;
// `*files` then holds them in order. False after printing every problem,
// each naming the container (and the file inside it).
bool LoadSchemaContainer(const std::string& name, DescriptorPool* pool,
                         std::vector<const FileDescriptor*>* files);

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_SCHEMA_CONTAINER_H_
