// The schemas behind the Python module: a set of built schema files, loaded
// either from .drune files through include directories or from a schema
// container (what `kelvane schema` writes), with one prototype message per
// type. Loading reports every problem as one line, "file:line:column:
// message" (1-based) or "file: message" without a position, from the same
// records of compiler::SchemaLoader that `kelvane check` prints, so that a
// Python caller sees exactly what the program prints (less its notes).
//
// Every prototype is made while loading, so that afterwards the set is only
// read: several threads may then parse and serialize messages of its types
// at once, without the interpreter lock. The one exception, the dict
// decoder's tables, holds Python objects and is used only with the lock.

#ifndef ZENTARA_KELVANE_PYTHON_SCHEMA_SET_H_
#define ZENTARA_KELVANE_PYTHON_SCHEMA_SET_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zentara/kelvane/compiler/schema_loader.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/dynamic_message.h"

namespace zentara {
namespace kelvane {
namespace python {

class DictTables;

class SchemaSet {
 public:
  // Builds each of `names` (import names, or paths to files inside one of
  // `include_dirs`) with everything it imports. Null when any file failed,
  // with every problem appended to `*errors`.
  static std::unique_ptr<SchemaSet> LoadFiles(
      const std::vector<std::string>& names,
      const std::vector<std::string>& include_dirs,
      std::vector<std::string>* errors);

  // Builds the files of a schema container, in order. Null when the
  // container is malformed or a file fails to build, with the problems
  // appended to `*errors`.
  static std::unique_ptr<SchemaSet> LoadContainer(
      const std::string& container, std::vector<std::string>* errors);

  ~SchemaSet();
  SchemaSet(const SchemaSet&) = delete;
  SchemaSet& operator=(const SchemaSet&) = delete;

  // The files named when loading (a container: all of its files), in order.
  const std::vector<const FileDescriptor*>& files() const { return files_; }
  // Every message type of those files and of the files they import, nested
  // types included, each once.
  const std::vector<const Descriptor*>& message_types() const {
    return message_types_;
  }
  // Lookups by full name; null when the set has no such element.
  const Descriptor* FindMessageType(const std::string& full_name) const;
  const FieldDescriptor* FindExtension(const std::string& full_name) const;

  // The prototype of `type`, which must be one of message_types(). Safe to
  // call from several threads at once.
  const Message& Prototype(const Descriptor* type) const;

  // The tables of the dict decoder for the set's types, made on first use.
  // Only with the interpreter lock held.
  DictTables* dict_tables() const;

 private:
  SchemaSet();

  // Makes the prototypes of every type reachable from files().
  void Complete();

  // Members are destroyed in reverse order: the prototypes before the pool.
  std::unique_ptr<compiler::SchemaLoader> loader_;
  std::unique_ptr<DescriptorPool> container_pool_;
  const DescriptorPool* pool_ = nullptr;
  std::vector<const FileDescriptor*> files_;
  std::vector<const Descriptor*> message_types_;
  std::unique_ptr<DynamicMessageFactory> factory_;
  // Only read once loading is done, so safe to read from several threads.
  std::unordered_map<const Descriptor*, const Message*> prototypes_;
  mutable std::unique_ptr<DictTables> dict_tables_;
};

}  // namespace python
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_PYTHON_SCHEMA_SET_H_
