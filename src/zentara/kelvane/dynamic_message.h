// Messages of types known only at run time.
//
// DynamicMessageFactory lays out a storage block for any message type from
// its Descriptor, builds one prototype DynamicMessage per type, and hands it
// out from GetPrototype; New() on the prototype (or on any message made from
// it) makes working messages of the type. A DynamicMessage keeps all its
// fields, and their has-bits, in that one block and serves every field access
// through an embedded GeneratedMessageReflection over it. Parsing, sizing,
// serialization, clearing and the required-field check are driven by a table
// of the type's fields that is built once per type, on first use
// (dynamic_message_codec_internal.h); merging and copying are the Message
// defaults, which work through the reflection. A type with extension
// ranges gets an ExtensionSet whose extensions are looked up in the
// factory's pool (or, for a factory without one, in the pool of the type's
// own file).

#ifndef ZENTARA_KELVANE_DYNAMIC_MESSAGE_H_
#define ZENTARA_KELVANE_DYNAMIC_MESSAGE_H_

#include <atomic>
#include <memory>
#include <unordered_map>

#include "zentara/kelvane/extension_set.h"
#include "zentara/kelvane/generated_message_reflection.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

class Descriptor;
class DescriptorPool;
class FieldDescriptor;
class DynamicMessageFactory;

namespace internal {
class DynamicMessageCodec;
struct DynamicMessageLayout;
}  // namespace internal

// A message whose storage the factory laid out at run time. Reached through
// Message; made only by the factory (prototypes) and by New(). A message made
// by New() refers to its prototype's block and offsets, so it must be
// destroyed before the factory. Not thread-safe, like any message.
class KELVANE_EXPORT DynamicMessage final : public Message {
 public:
  ~DynamicMessage() override;

  // An empty message of the same type, owned by the caller.
  Message* New() const override;

  // Driven by the type's field table, with the results of the Message
  // defaults; the prototype itself keeps those defaults, for which a default
  // instance has no fields set.
  void Clear() override;
  bool IsInitialized() const override;
  bool MergePartialFromCodedStream(io::CodedInputStream* input) override;
  int ByteSize() const override;
  bool SerializeWithCachedSizes(io::CodedOutputStream* output) const override;
  uint8* SerializeWithCachedSizesToArray(uint8* target) const override;
  int GetCachedSize() const override {
    return cached_size_.load(std::memory_order_relaxed);
  }
  const Descriptor* GetDescriptor() const override { return type_; }
  Reflection* GetReflection() override { return &reflection_; }
  const Reflection* GetReflection() const override { return &reflection_; }

  // The layout, shared by every message of the type: the byte offset of the
  // storage of a field of the type (not an extension) within the block, and
  // the block's size in bytes (the has-bits take its last bytes).
  int field_offset(const FieldDescriptor* field) const;
  int block_size() const;

  // True for the factory's prototype of the type.
  bool is_prototype() const { return base_ == prototype_base_; }

 private:
  friend class DynamicMessageFactory;
  friend class internal::DynamicMessageCodec;

  // `base` is a zero-filled block of the layout's size, owned from here on;
  // `prototype_base` is the prototype's block (equal to `base` for the
  // prototype, which also takes ownership of `layout`). A null `pool` means
  // the pool of the type's file.
  DynamicMessage(const Descriptor* type, void* base, const void* prototype_base,
                 const internal::DynamicMessageLayout* layout,
                 const DescriptorPool* pool, DynamicMessageFactory* factory);

  // Relaxed: concurrent const users all store the same value, and nothing
  // else is published through it.
  void SetCachedSize(int size) const override {
    cached_size_.store(size, std::memory_order_relaxed);
  }

  // Points the prototype's message fields at the prototypes of their types,
  // and records those in `layout`, the prototype's own; done once the
  // prototype is in the factory's map, so a type can contain itself.
  void CrossLinkPrototypes(internal::DynamicMessageLayout* layout);

  void* FieldPointer(int offset) const;

  const Descriptor* const type_;
  const DescriptorPool* const pool_;
  DynamicMessageFactory* const factory_;
  const std::unique_ptr<internal::ExtensionSet> extensions_;
  internal::GeneratedMessageReflection reflection_;
  void* const base_;
  const void* const prototype_base_;
  const internal::DynamicMessageLayout* const layout_;
  mutable std::atomic<int> cached_size_;
};

// Makes and owns one prototype per message type asked for. Not thread-safe:
// calls must be serialized by the caller. Every message made from its
// prototypes must be destroyed before the factory.
class KELVANE_EXPORT DynamicMessageFactory : public MessageFactory {
 public:
  // Extensions are looked up in the pool of each type's own file.
  DynamicMessageFactory();
  // Extensions of every type are looked up in `pool`, which must outlive the
  // factory and its messages.
  explicit DynamicMessageFactory(const DescriptorPool* pool);
  // Deletes every prototype.
  ~DynamicMessageFactory() override;

  // The prototype for `type`, made on first request and the same object
  // afterwards; never null. Compiled-in types get a dynamic prototype too.
  // `type` must outlive the factory.
  const Message* GetPrototype(const Descriptor* type) override;

 private:
  const DescriptorPool* const pool_;
  std::unordered_map<const Descriptor*, DynamicMessage*> prototypes_;
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_DYNAMIC_MESSAGE_H_
