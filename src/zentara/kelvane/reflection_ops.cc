/*
 * Works on messages through their reflection alone, taking the fields in number order from
 * ForEachFieldInNumberOrder. For a merge, VisitCppType picks a traits class for the field and
 * MergeValue then moves one value at a time; a copy is a clear followed by a merge. Merging,
 * testing and discarding hand each sub-message to its own virtual method, while
 * FindInitializationErrors recurses directly because it has to pass a longer path prefix down.
 * Unknown fields are not part of the field walk and are handled by separate calls.
 */
#include "zentara/kelvane/reflection_ops.h"

#include <string>
#include <vector>

#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/stubs/strutil.h"
#include "zentara/kelvane/unknown_field_set.h"
#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {
namespace internal {

namespace {

// The path element of a sub-message: "name." or "(full.name)." for an
// extension, with "[index]" before the dot for an element of a repeated
// field (index < 0 for a singular field).
std::string SubMessagePrefix(const std::string& prefix,
                             const FieldDescriptor* field, int index) {
  // With prefix "top.", field r_child and index 0 the result is "top.r_child[0].", ready for a
  // field name or another element to follow.
  std::string result = prefix;
  if (field->is_extension()) {
    result += "(";
    result += field->full_name();
    result += ")";
  } else {
    result += field->name();
  }
  if (index >= 0) {
    result += "[";
    result += SimpleItoa(index);
    result += "]";
  }
  result += ".";
  return result;
}

// Merges element `index` of `from`'s repeated field into `to` as a new
// element, or for an index below 0 the singular field's value: numbers,
// bools, enums and strings are copied, sub-messages merged.
template <typename Traits>
void MergeValue(const FieldDescriptor* field, const Message::Reflection& from,
                int index, Message::Reflection* to) {
  // The kind is chosen at compile time, so a branch is instantiated only for the traits it suits
  // and need not compile for the others.
  if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
    // A singular sub-message is merged into the one already in `to`, but a repeated element goes
    // into a newly added one, so elements of the two messages are not paired by index.
    Message* target =
        index < 0 ? Traits::Mutable(to, field) : Traits::Add(to, field);
    target->MergeFrom(GetAt<Traits>(from, field, index));
  } else if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_STRING) {
    // The reference returned by the getters may point into scratch, so scratch has to live until
    // SetOrAdd has read it.
    std::string scratch;
    SetOrAdd<Traits>(
        to, field,
        index < 0 ? Traits::GetReference(from, field, &scratch)
                  : Traits::GetRepeatedReference(from, field, index, &scratch));
  } else {
    SetOrAdd<Traits>(to, field, GetAt<Traits>(from, field, index));
  }
}

void MergeRepeatedField(const FieldDescriptor* field,
                        const Message::Reflection& from,
                        Message::Reflection* to) {
  // The count can be read once: Merge has ruled out that `from` is `to`, so the appends below do
  // not lengthen the source.
  const int count = from.FieldSize(field);
  // The type is resolved outside the loop, once for the field and not again for each element.
  VisitCppType(field->cpp_type(), [&](auto traits) {
    for (int i = 0; i < count; ++i) {
      MergeValue<decltype(traits)>(field, from, i, to);
    }
  });
}

// The caller must have checked HasField. The value is set without a further test, so an unset
// source field would overwrite the target with its default.
void MergeSingularField(const FieldDescriptor* field,
                        const Message::Reflection& from,
                        Message::Reflection* to) {
  VisitCppType(field->cpp_type(), [&](auto traits) {
    MergeValue<decltype(traits)>(field, from, -1, to);
  });
}

}  // namespace

void ReflectionOps::Copy(const Descriptor* descriptor,
                         const Message::Reflection& from,
                         Message::Reflection* to) {
  // Without this return, Clear would empty the source before it was read, and the check in Merge
  // would then stop the program.
  if (&from == to) return;
  Clear(descriptor, to);
  Merge(descriptor, from, to);
}

void ReflectionOps::Merge(const Descriptor* descriptor,
                          const Message::Reflection& from,
                          Message::Reflection* to) {
  // A merge into itself would append to the very repeated and unknown fields it is reading.
  KELVANE_CHECK(&from != to);

  ForEachFieldInNumberOrder(descriptor, from,
                            [&](const FieldDescriptor* field) {
                              // Presence is asked of singular fields only. An empty repeated field
                              // needs no test, since its loop runs zero times.
                              if (field->is_repeated()) {
                                MergeRepeatedField(field, from, to);
                              } else if (from.HasField(field)) {
                                MergeSingularField(field, from, to);
                              }
                            });

  to->MutableUnknownFields()->MergeFrom(from.GetUnknownFields());
}

void ReflectionOps::Clear(const Descriptor* descriptor,
                          Message::Reflection* reflection) {
  // Clearing an unset field does nothing, so every field may be visited.
  ForEachFieldInNumberOrder(
      descriptor, *reflection,
      [&](const FieldDescriptor* field) { reflection->ClearField(field); });
  reflection->MutableUnknownFields()->Clear();
}

bool ReflectionOps::IsInitialized(const Descriptor* descriptor,
                                  const Message::Reflection& reflection) {
  // Nothing reachable from this type has a required field or extensions.
  if (!descriptor->internal_initialization_can_fail()) return true;

  // The message's own fields are tested first, so a missing one gives the answer before any
  // sub-message is entered.
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (field->is_required() && !reflection.HasField(field)) return false;
  }

  // The visitor returns nothing and so cannot end the walk; this flag carries the first failure
  // out and makes the remaining visits return at once.
  bool initialized = true;
  ForEachFieldInNumberOrder(
      descriptor, reflection, [&](const FieldDescriptor* field) {
        if (!initialized ||
            field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
          return;
        }
        if (field->is_repeated()) {
          const int count = reflection.FieldSize(field);
          // The flag in the condition also protects the result. With elements complete,
          // incomplete, complete, the loop stops before the third, which would otherwise turn the
          // answer back to true.
          for (int j = 0; j < count && initialized; ++j) {
            initialized =
                reflection.GetRepeatedMessage(field, j).IsInitialized();
          }
        } else if (reflection.HasField(field)) {
          // An absent sub-message is skipped even if its type has required fields.
          initialized = reflection.GetMessage(field).IsInitialized();
        }
      });
  return initialized;
}

void ReflectionOps::DiscardUnknownFields(const Descriptor* descriptor,
                                         Message::Reflection* reflection) {
  reflection->MutableUnknownFields()->Clear();

  ForEachFieldInNumberOrder(
      descriptor, *reflection, [&](const FieldDescriptor* field) {
        if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) return;
        if (field->is_repeated()) {
          const int count = reflection->FieldSize(field);
          for (int j = 0; j < count; ++j) {
            reflection->MutableRepeatedMessage(field, j)
                ->DiscardUnknownFields();
          }
        } else if (reflection->HasField(field)) {
          // The HasField test keeps MutableMessage from creating a sub-message that was not there.
          reflection->MutableMessage(field)->DiscardUnknownFields();
        }
      });
}

void ReflectionOps::FindInitializationErrors(
    const Descriptor* descriptor, const Message::Reflection& reflection,
    const std::string& prefix, std::vector<std::string>* errors) {
  // Unlike IsInitialized, this does not return at the first missing field, since the caller wants
  // the whole list.
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const FieldDescriptor* field = descriptor->field(i);
    if (field->is_required() && !reflection.HasField(field)) {
      errors->push_back(prefix + field->name());
    }
  }

  ForEachFieldInNumberOrder(
      descriptor, reflection, [&](const FieldDescriptor* field) {
        if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) return;
        if (field->is_repeated()) {
          const int count = reflection.FieldSize(field);
          for (int j = 0; j < count; ++j) {
            const Message& element = reflection.GetRepeatedMessage(field, j);
            // The same `errors` is passed down, so what is missing inside this element is listed
            // before anything from the next one.
            FindInitializationErrors(
                field->message_type(), *element.GetReflection(),
                SubMessagePrefix(prefix, field, j), errors);
          }
        } else if (reflection.HasField(field)) {
          const Message& sub_message = reflection.GetMessage(field);
          // Index -1 leaves out the brackets, so a missing req inside child is listed as
          // "child.req".
          FindInitializationErrors(field->message_type(),
                                   *sub_message.GetReflection(),
                                   SubMessagePrefix(prefix, field, -1), errors);
        }
      });
}

}  // namespace internal
}  // namespace kelvane
}  // namespace zentara
