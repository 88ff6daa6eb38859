// A message of any run-time type for tests of the reflection-driven codec.
//
// FieldMapMessage keeps its fields' values in a map by field number and
// implements the whole Message::Reflection interface over it; extensions go
// to an ExtensionSet, which the message owns when its type has extension
// ranges. Parsing, sizing and serialization are the reflection-driven
// WireFormat routines. Unset singular fields read their declared defaults,
// unset sub-messages the factory's prototype.
//
// FieldMapSchemaTest is a test fixture over such messages: a pool for the
// test's own schema file, a factory over it, and lookups by short name that
// fail the test when nothing matches.

#ifndef ZENTARA_KELVANE_FIELD_MAP_MESSAGE_TEST_UTIL_H_
#define ZENTARA_KELVANE_FIELD_MAP_MESSAGE_TEST_UTIL_H_

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/extension_set.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {

class FieldMapMessageFactory;

class FieldMapMessage : public Message {
 public:
  // `factory` gives the prototypes of sub-messages and the pool in which the
  // type's extensions are looked up; it must outlive the message.
  FieldMapMessage(const Descriptor* type, FieldMapMessageFactory* factory);
  ~FieldMapMessage() override;

  Message* New() const override;
  void Clear() override;
  // By serializing `from` and parsing the bytes into this message.
  void MergeFrom(const Message& from) override;
  void CopyFrom(const Message& from) override;
  // Required fields of this message and of every present sub-message.
  bool IsInitialized() const override;
  bool MergePartialFromCodedStream(io::CodedInputStream* input) override;
  int ByteSize() const override;
  bool SerializeWithCachedSizes(io::CodedOutputStream* output) const override;
  int GetCachedSize() const override { return cached_size_; }
  const Descriptor* GetDescriptor() const override { return type_; }
  Reflection* GetReflection() override;
  const Reflection* GetReflection() const override;

  // Null for a type without extension ranges.
  internal::ExtensionSet* extensions() { return extensions_.get(); }

 private:
  class FieldMapReflection;

  void SetCachedSize(int size) const override { cached_size_ = size; }

  const Descriptor* type_;
  FieldMapMessageFactory* factory_;
  std::unique_ptr<internal::ExtensionSet> extensions_;
  std::unique_ptr<FieldMapReflection> reflection_;
  mutable int cached_size_;
};

// One prototype per type, made on first request, for every type of `pool`.
class FieldMapMessageFactory : public MessageFactory {
 public:
  explicit FieldMapMessageFactory(const DescriptorPool* pool) : pool_(pool) {}
  ~FieldMapMessageFactory() override;

  const Message* GetPrototype(const Descriptor* type) override;
  const DescriptorPool* pool() const { return pool_; }

 private:
  const DescriptorPool* pool_;
  std::map<const Descriptor*, std::unique_ptr<FieldMapMessage>> prototypes_;
};

// The fixture's schema lives in `package`; a test's SetUp builds its file
// with BuildSchema before it asks for types.
class FieldMapSchemaTest : public ::testing::Test {
 protected:
  explicit FieldMapSchemaTest(std::string package)
      : package_(std::move(package)) {}

  // Builds `file` (whose package must be the fixture's) into the pool.
  void BuildSchema(const FileDescriptorDrune& file) {
    ASSERT_NE(pool_.BuildFile(file), nullptr);
    factory_.reset(new FieldMapMessageFactory(&pool_));
  }

  // A new empty message of the package's message type `type`.
  std::unique_ptr<Message> New(const std::string& type) {
    const Descriptor* descriptor =
        pool_.FindMessageTypeByName(package_ + "." + type);
    EXPECT_NE(descriptor, nullptr) << type;
    return std::unique_ptr<Message>(factory_->GetPrototype(descriptor)->New());
  }

  static const FieldDescriptor* Field(const Message& message,
                                      const std::string& name) {
    const FieldDescriptor* field =
        message.GetDescriptor()->FindFieldByName(name);
    EXPECT_NE(field, nullptr) << name;
    return field;
  }

  // The extension `name` declared at the package's top level or, as
  // "Scope.name", inside one of its messages.
  const FieldDescriptor* Extension(const std::string& name) {
    const FieldDescriptor* field =
        pool_.FindExtensionByName(package_ + "." + name);
    EXPECT_NE(field, nullptr) << name;
    return field;
  }

  const std::string package_;
  DescriptorPool pool_;
  std::unique_ptr<FieldMapMessageFactory> factory_;
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_FIELD_MAP_MESSAGE_TEST_UTIL_H_
