/*
 * Moves schema files between descriptors in memory and a delimited byte stream. Writing flattens
 * the import graph into a list with imports first, then encodes each file as one record. Loading
 * relies on that order: it builds records as they arrive and never looks ahead, so a file's
 * imports must already have been built.
 */
#include "zentara/kelvane/schema_container.h"

#include <climits>
#include <set>

#include "zentara/kelvane/delimited_stream.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/coded_stream.h"

namespace zentara {
namespace kelvane {
namespace {

// Appends `file` after everything it imports, each file once.
void AddWithImports(const FileDescriptor* file,
                    std::set<const FileDescriptor*>* seen,
                    std::vector<const FileDescriptor*>* ordered) {
  // Marking the file before visiting its imports lets a shared import be added once. If a imports
  // b and c, and both import d, the order becomes d, b, c, a: the second visit to d returns here.
  if (!seen->insert(file).second) return;
  for (int i = 0; i < file->dependency_count(); ++i) {
    AddWithImports(file->dependency(i), seen, ordered);
  }
  ordered->push_back(file);
}

}  // namespace

bool WriteSchemaContainer(const std::vector<const FileDescriptor*>& files,
                          io::ZeroCopyOutputStream* output) {
  // Shared by all requested files, so one that another imports is not written twice.
  std::set<const FileDescriptor*> seen;
  std::vector<const FileDescriptor*> ordered;
  for (const FileDescriptor* file : files) {
    AddWithImports(file, &seen, &ordered);
  }
  io::CodedOutputStream encoder(output);
  for (const FileDescriptor* file : ordered) {
    FileDescriptorDrune drune;
    file->CopyTo(&drune);
    if (!WriteDelimited(drune, &encoder)) return false;
  }
  return true;
}

bool LoadSchemaContainer(io::ZeroCopyInputStream* input, DescriptorPool* pool,
                         DescriptorPool::ErrorCollector* build_errors,
                         std::string* error,
                         std::vector<const FileDescriptor*>* built) {
  error->clear();
  DelimitedReader reader(input);
  reader.SetMaxRecordSize(INT_MAX);
  FileDescriptorDrune drune;
  while (true) {
    switch (reader.ReadMessage(&drune)) {
      // The only successful exit; if the first read gives kEnd, nothing is built and the result is
      // still true.
      case DelimitedReader::kEnd:
        return true;
      case DelimitedReader::kRecord: {
        const FileDescriptor* file =
            pool->BuildFileCollectingErrors(drune, build_errors);
        if (file == nullptr) return false;
        if (built != nullptr) built->push_back(file);
        break;
      }
      case DelimitedReader::kBroken:
        *error = "record " + std::to_string(reader.records_read()) +
                 ": truncated or malformed; not a schema container?";
        return false;
      case DelimitedReader::kBadRecord:
        *error = "record " + std::to_string(reader.records_read()) +
                 ": not a serialized FileDescriptorDrune; not a schema "
                 "container?";
        return false;
    }
  }
}

}  // namespace kelvane
}  // namespace zentara
