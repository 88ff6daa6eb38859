// A hand-laid message class for reflection tests, laid out the way a
// generated class is: typed storage for one field of every kind, singular and
// repeated, with a self-typed sub-message, two required fields, has-bits, a
// default instance holding the declared defaults, and (for the extendable
// type) an extension set. Its Clear, CopyFrom, MergeFrom, IsInitialized and
// DiscardUnknownFields go through ReflectionOps.
//
// The schema, file "reflection_test.drune" in package "test":
//
//   enum Color { RED = 1; GREEN = 2; BLUE = 3; }
//   enum Shade { DARK = 1; }
//   message Kinds {
//     required int32 req = 40;                        // index 0
//     optional int32 i32 = 1 [default = 41];
//     optional int64 i64 = 2 [default = -5];
//     optional uint32 u32 = 3 [default = 7];
//     optional uint64 u64 = 4 [default = 8];
//     optional float f = 5 [default = 1.5];
//     optional double d = 6 [default = 2.5];
//     optional bool b = 7 [default = true];
//     optional Color color = 8 [default = GREEN];
//     optional string s = 9 [default = "dflt"];
//     optional string plain = 10;
//     optional Kinds child = 11;
//     repeated int32 r_i32 = 20; ... repeated Kinds r_child = 29;  // same
//     kinds required int32 another_req = 16;                // last index
//     extensions 100 to 299;
//   }
//   message Twin { the same fields, with Twin in place of Kinds; no
//                  extension range }
//   extend Kinds {
//     optional int32 ext_i32 = 100 [default = 9]; ... optional Kinds
//     ext_child = 109;   // the same ten kinds as i32 ... child (no plain)
//     repeated int32 ext_r_i32 = 200; ... repeated Kinds ext_r_child = 209;
//   }

#ifndef ZENTARA_KELVANE_REFLECTION_TEST_UTIL_H_
#define ZENTARA_KELVANE_REFLECTION_TEST_UTIL_H_

#include <map>
#include <memory>
#include <string>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/extension_set.h"
#include "zentara/kelvane/generated_message_reflection.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/repeated_field.h"

namespace zentara {
namespace kelvane {
namespace reflection_test {

class TestMessage;
class TestTypes;

}  // namespace reflection_test

namespace internal {
// Elements of repeated sub-message fields are made from the container's
// prototype, as for any message class without a default constructor.
template <>
struct RepeatedPtrFieldHandler<reflection_test::TestMessage> {
  static reflection_test::TestMessage* New(const Message* prototype);
  static void Clear(reflection_test::TestMessage* element);
  static void Merge(const reflection_test::TestMessage& from,
                    reflection_test::TestMessage* to);
  static void Delete(reflection_test::TestMessage* element);
};
}  // namespace internal

namespace reflection_test {

// The storage of every field, in declaration order, then the has-bits. The
// reflection's base is the start of this struct.
struct TestFields {
  int32 req = 0;
  int32 i32 = 0;
  int64 i64 = 0;
  uint32 u32 = 0;
  uint64 u64 = 0;
  float f = 0;
  double d = 0;
  bool b = false;
  int32 color = 0;
  std::string* s = nullptr;
  std::string* plain = nullptr;
  TestMessage* child = nullptr;
  RepeatedField<int32> r_i32;
  RepeatedField<int64> r_i64;
  RepeatedField<uint32> r_u32;
  RepeatedField<uint64> r_u64;
  RepeatedField<float> r_f;
  RepeatedField<double> r_d;
  RepeatedField<bool> r_b;
  RepeatedField<int32> r_color;
  RepeatedPtrField<std::string> r_s;
  RepeatedPtrField<TestMessage> r_child;
  int32 another_req = 0;
  uint32 has_bits[1] = {0};

  TestFields() {}
  explicit TestFields(const Message* prototype) : r_child(prototype) {}
};

class TestMessage : public Message {
 public:
  // A default instance of `type` (Kinds or Twin of `types`): every field
  // holds its declared default and the sub-message slot holds this object,
  // the prototype of the field's type.
  TestMessage(const Descriptor* type, TestTypes* types);
  // A new, empty message of the prototype's type.
  explicit TestMessage(const TestMessage* prototype);
  ~TestMessage() override;

  Message* New() const override { return new TestMessage(prototype_); }
  void CopyFrom(const Message& from) override;
  void MergeFrom(const Message& from) override;
  void Clear() override;
  bool IsInitialized() const override;
  void DiscardUnknownFields() override;
  int GetCachedSize() const override { return cached_size_; }
  const Descriptor* GetDescriptor() const override { return type_; }
  Reflection* GetReflection() override { return &reflection_; }
  const Reflection* GetReflection() const override { return &reflection_; }

  // The raw storage, to check what the reflection wrote where.
  TestFields& fields() { return fields_; }
  const TestFields& fields() const { return fields_; }
  const TestMessage& prototype() const { return *prototype_; }
  // Null for Twin.
  internal::ExtensionSet* extensions() { return extensions_.get(); }

  // This message's field or extension by (full) name; never null.
  const FieldDescriptor* Field(const std::string& name) const;

 private:
  void SetCachedSize(int size) const override { cached_size_ = size; }

  const Descriptor* type_;
  TestTypes* types_;
  const TestMessage* prototype_;
  TestFields fields_;
  std::unique_ptr<internal::ExtensionSet> extensions_;
  internal::GeneratedMessageReflection reflection_;
  mutable int cached_size_ = 0;
};

// The pool holding the test schema, the default instances of Kinds and
// Twin, and the factory that hands them out (for message-typed extensions).
class TestTypes : public MessageFactory {
 public:
  TestTypes();
  ~TestTypes() override;

  const DescriptorPool* pool() const { return &pool_; }
  const Descriptor* kinds() const { return kinds_; }
  const Descriptor* twin() const { return twin_; }
  const EnumDescriptor* color() const;
  const EnumDescriptor* shade() const;

  const TestMessage& kinds_prototype() const { return *kinds_prototype_; }
  const TestMessage& twin_prototype() const { return *twin_prototype_; }
  const Message* GetPrototype(const Descriptor* type) override;

 private:
  DescriptorPool pool_;
  const Descriptor* kinds_;
  const Descriptor* twin_;
  std::unique_ptr<TestMessage> kinds_prototype_;
  std::unique_ptr<TestMessage> twin_prototype_;
};

// The contents of a message as read through its reflection, for comparing
// whole messages: the listed fields in field-number order as "name=value"
// (extensions as "(full.name)=value", repeated fields as "name=[a,b]",
// sub-messages as "{...}"), then "unknown=N" for N unknown fields if any.
std::string Describe(const Message& message);

}  // namespace reflection_test
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_REFLECTION_TEST_UTIL_H_
