// Generic message operations that work on any message through its reflection
// alone: copying, merging, clearing, the required-field test, discarding
// unknown fields, and listing the paths of missing required fields. Message's
// default CopyFrom, MergeFrom, Clear, IsInitialized, DiscardUnknownFields and
// FindInitializationErrors are built on them, and generated classes fall back
// on Merge when merging from an object of another class.

#ifndef ZENTARA_KELVANE_REFLECTION_OPS_H_
#define ZENTARA_KELVANE_REFLECTION_OPS_H_

#include <string>
#include <vector>

#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

class Descriptor;

namespace internal {

// Stateless. Each operation takes the message type's descriptor and the
// message's reflection instead of the message. Field kinds and types are not
// checked here: every call on a reflection validates its field, so a misuse
// (such as merging messages of different types) stops the program in the
// reflection.
class KELVANE_EXPORT ReflectionOps {
 public:
  ReflectionOps() = delete;

  // Clear(to), then Merge. Copying a reflection onto itself does nothing.
  static void Copy(const Descriptor* descriptor,
                   const Message::Reflection& from, Message::Reflection* to);

  // Overwrites the singular fields that `from` has set, appends its repeated
  // elements, merges its sub-messages into those of `to` (with their virtual
  // MergeFrom) and appends its unknown fields. `from` and `to` must be
  // different objects (a fatal check).
  static void Merge(const Descriptor* descriptor,
                    const Message::Reflection& from, Message::Reflection* to);

  // Clears every set field (strings, sub-messages and elements stay
  // allocated) and the unknown fields.
  static void Clear(const Descriptor* descriptor,
                    Message::Reflection* reflection);

  // True when every required field of the type is set and every present
  // sub-message (extensions included) answers true to IsInitialized().
  static bool IsInitialized(const Descriptor* descriptor,
                            const Message::Reflection& reflection);

  // Drops the unknown fields of the message and of every present
  // sub-message, through their virtual DiscardUnknownFields().
  static void DiscardUnknownFields(const Descriptor* descriptor,
                                   Message::Reflection* reflection);

  // Appends to `errors` the path of every missing required field, each
  // starting with `prefix`: first the message's own missing fields in
  // declaration order, then those inside its sub-messages in field-number
  // order, depth first. A path names each sub-message by field name (an
  // extension as "(full.name)") with "[index]" for repeated elements, joined
  // by ".", as in "items[2].b".
  static void FindInitializationErrors(const Descriptor* descriptor,
                                       const Message::Reflection& reflection,
                                       const std::string& prefix,
                                       std::vector<std::string>* errors);
};

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_REFLECTION_OPS_H_
