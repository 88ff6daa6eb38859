// Round trips as a property, over one type read two ways: as the classes the
// code generator makes from round_trip.drune, which carry their own parser
// and serializer, and as dynamic messages of the same schema, whose parser
// and serializer are driven by reflection. The type has a field of every
// kind, required fields in sub-messages, groups, extensions and a message
// set (see the schema).
//
// On every input the two agree: both parses succeed or both fail; after a
// success, both messages are complete or both are not, and serialize to the
// same bytes of exactly the computed size, which each side parses back to
// the same bytes again; the generated extension identifiers, those of the
// message set's items among them, read what reflection reads from the
// dynamic message; and with unknown fields dropped (the text cannot carry
// them) both print the same text, which each side parses back to a message
// equal field by field that prints the same text again. Any crash, sanitizer
// report or abort is a bug.
//
// Input: one byte choosing the block size of the input stream, then the wire
// data.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "fuzz_util.h"
#include "round_trip.pb.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/extension_set.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/text_format.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace {

namespace kv = zentara::kelvane;
namespace io = zentara::kelvane::io;
using zentara::kelvane::fuzz::DynamicSchema;
using zentara::kelvane::fuzz::EqualMessages;
using zentara::kelvane::fuzz::FuzzInput;
using zentara::kelvane::fuzz::Require;
using zentara::kelvane::fuzz::SameFloat;
using zentara::kelvane::fuzz::SerializePartial;
using zentara::kelvane::fuzz::TextErrors;
using Reflection = kv::Message::Reflection;

// The schema of the generated classes, copied into a pool of its own for the
// dynamic messages.
struct Fixture {
  DynamicSchema schema{*rt::All::descriptor()->file()};
  const kv::Message* dynamic_all = schema.Prototype("rt.All");
  const kv::FieldDescriptor* set =
      dynamic_all->GetDescriptor()->FindFieldByName("set");
  const kv::FieldDescriptor* e_set =
      dynamic_all->GetDescriptor()->file()->pool()->FindExtensionByName(
          "rt.e_set");
};

bool Parse(const std::string& bytes, int block_size, kv::Message* message) {
  io::ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()),
                           block_size);
  io::CodedInputStream input(&raw);
  return message->MergePartialFromCodedStream(&input) &&
         input.ConsumedEntireMessage();
}

std::string Print(const kv::Message& message) {
  std::string text;
  Require(kv::TextFormat::PrintToString(message, &text));
  return text;
}

// Checks that `text`, printed from `original`, parses back into a message of
// its class equal to it field by field, which prints `text` again.
void CheckTextReadsBack(const std::string& text, const kv::Message& original) {
  kv::TextFormat::Parser parser;
  TextErrors errors;
  parser.RecordErrorsTo(&errors);
  parser.AllowPartialMessage(true);
  std::unique_ptr<kv::Message> from_text(original.New());
  Require(parser.ParseFromString(text, from_text.get()));
  Require(EqualMessages(original, *from_text));
  Require(Print(*from_text) == text);
}

// Reads `field`, of C++ type T, through `reflection`: element `index` when
// the field is repeated. One specialization per type an extension of the
// schema has.
template <typename T>
struct Reflected;

template <>
struct Reflected<kv::int32> {
  static kv::int32 Get(const Reflection& r, const kv::FieldDescriptor* field,
                       int index) {
    return field->is_repeated() ? r.GetRepeatedInt32(field, index)
                                : r.GetInt32(field);
  }
};

template <>
struct Reflected<kv::int64> {
  static kv::int64 Get(const Reflection& r, const kv::FieldDescriptor* field,
                       int index) {
    return field->is_repeated() ? r.GetRepeatedInt64(field, index)
                                : r.GetInt64(field);
  }
};

template <>
struct Reflected<kv::uint32> {
  static kv::uint32 Get(const Reflection& r, const kv::FieldDescriptor* field,
                        int index) {
    return field->is_repeated() ? r.GetRepeatedUInt32(field, index)
                                : r.GetUInt32(field);
  }
};

template <>
struct Reflected<double> {
  static double Get(const Reflection& r, const kv::FieldDescriptor* field,
                    int index) {
    return field->is_repeated() ? r.GetRepeatedDouble(field, index)
                                : r.GetDouble(field);
  }
};

template <>
struct Reflected<std::string> {
  static std::string Get(const Reflection& r, const kv::FieldDescriptor* field,
                         int index) {
    return field->is_repeated() ? r.GetRepeatedString(field, index)
                                : r.GetString(field);
  }
};

// Whether `value`, read from a generated message, is what `field` (element
// `index` when repeated) of a dynamic message holds. Messages compare by
// their bytes, NaN equals NaN.
template <typename Value>
bool SameValue(const Value& value, const Reflection& r,
               const kv::FieldDescriptor* field, int index) {
  const bool repeated = field->is_repeated();
  if constexpr (std::is_base_of<kv::Message, Value>::value) {
    return SerializePartial(value) ==
           SerializePartial(repeated ? r.GetRepeatedMessage(field, index)
                                     : r.GetMessage(field));
  } else if constexpr (std::is_enum<Value>::value) {
    return static_cast<int>(value) ==
           (repeated ? r.GetRepeatedEnum(field, index) : r.GetEnum(field))
               ->number();
  } else if constexpr (std::is_floating_point<Value>::value) {
    return SameFloat(value, Reflected<Value>::Get(r, field, index));
  } else {
    return value == Reflected<Value>::Get(r, field, index);
  }
}

// Whether extension `id` of `generated` reads, presence or count included,
// what its namesake by number holds in `dynamic`, a message of the same type.
template <typename Extendee, typename Traits>
bool SameExtension(
    const Extendee& generated,
    const kv::internal::ExtensionIdentifier<Extendee, Traits>& id,
    const kv::Message& dynamic) {
  const kv::Descriptor* type = dynamic.GetDescriptor();
  const kv::FieldDescriptor* field =
      type->file()->pool()->FindExtensionByNumber(type, id.number());
  Require(field != nullptr);
  const Reflection& r = *dynamic.GetReflection();
  if constexpr (Traits::kIsRepeated) {
    const int count = generated.ExtensionSize(id);
    if (r.FieldSize(field) != count) return false;
    for (int i = 0; i < count; ++i) {
      if (!SameValue(generated.GetExtension(id, i), r, field, i)) return false;
    }
    return true;
  } else {
    return generated.HasExtension(id) == r.HasField(field) &&
           SameValue(generated.GetExtension(id), r, field, -1);
  }
}

bool SameItems(const rt::Set& generated, const kv::Message& dynamic) {
  return SameExtension(generated, rt::Item_item, dynamic) &&
         SameExtension(generated, rt::needs_item, dynamic);
}

bool SameExtensions(const Fixture& fixture, const rt::All& generated,
                    const kv::Message& dynamic) {
  const Reflection& r = *dynamic.GetReflection();
  return SameExtension(generated, rt::e_i32, dynamic) &&
         SameExtension(generated, rt::e_s, dynamic) &&
         SameExtension(generated, rt::e_all, dynamic) &&
         SameExtension(generated, rt::e_r_all, dynamic) &&
         SameExtension(generated, rt::e_color, dynamic) &&
         SameExtension(generated, rt::e_r_si64, dynamic) &&
         SameExtension(generated, rt::e_r_fx32, dynamic) &&
         SameExtension(generated, rt::e_d, dynamic) &&
         SameExtension(generated, rt::eg, dynamic) &&
         SameExtension(generated, rt::e_set, dynamic) &&
         SameItems(generated.set(), r.GetMessage(fixture.set)) &&
         SameItems(generated.GetExtension(rt::e_set),
                   r.GetMessage(fixture.e_set));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* const fixture = new Fixture;
  FuzzInput input(data, size);
  const int block_choice = input.Below(16);
  const int block_size = block_choice == 0 ? -1 : block_choice;
  const std::string wire = input.Rest();

  rt::All generated;
  std::unique_ptr<kv::Message> dynamic(fixture->dynamic_all->New());
  const bool parsed = Parse(wire, block_size, &generated);
  const bool dynamic_parsed = Parse(wire, block_size, dynamic.get());
  Require(dynamic_parsed == parsed);
  // Even a failed parse leaves messages that serialize consistently, though
  // not always to the same bytes: the generated parser, for one, sets a
  // string field before it reads the value.
  const std::string generated_bytes = SerializePartial(generated);
  const std::string dynamic_bytes = SerializePartial(*dynamic);
  if (!parsed) return 0;
  Require(generated_bytes == dynamic_bytes);
  Require(generated.IsInitialized() == dynamic->IsInitialized());
  Require(SameExtensions(*fixture, generated, *dynamic));

  rt::All generated_again;
  Require(Parse(dynamic_bytes, -1, &generated_again));
  Require(SerializePartial(generated_again) == generated_bytes);
  std::unique_ptr<kv::Message> dynamic_again(fixture->dynamic_all->New());
  Require(Parse(generated_bytes, -1, dynamic_again.get()));
  Require(SerializePartial(*dynamic_again) == dynamic_bytes);

  generated.DiscardUnknownFields();
  dynamic->DiscardUnknownFields();
  const std::string text = Print(generated);
  Require(Print(*dynamic) == text);
  CheckTextReadsBack(text, generated);
  CheckTextReadsBack(text, *dynamic);
  return 0;
}
