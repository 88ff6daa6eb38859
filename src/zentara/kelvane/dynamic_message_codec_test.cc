// The table-driven codec of dynamic messages against the reflection-driven
// one it replaces (WireFormat and ReflectionOps over the message's
// reflection): on random messages and on random, truncated and damaged
// encodings of a type with a field of every kind, extensions between and
// after its fields, a message set and sparse field numbers, both must give
// the same bytes, the same parse results and the same cleared state. The
// reference reaches sub-messages through their virtual functions, which are
// the table's too; the top-level types hold every kind, so each kind is
// compared at least there. Writing is compared on each of its paths: straight
// into memory, and through a stream whose buffers are too short for the
// whole message, where sub-messages that fit a buffer go to memory again.

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/reflection_ops.h"
#include "zentara/kelvane/text_format.h"
#include "zentara/kelvane/unknown_field_set.h"
#include "zentara/kelvane/wire_format.h"

namespace zentara {
namespace kelvane {
namespace {

using internal::ReflectionOps;
using internal::WireFormat;

// Every field type singular and repeated, numbered with gaps that hold
// extension ranges, one number far past the others, an enum with gaps and a
// negative value, a required field in a sub-message, and a message set.
const char kSchema[] = R"(
  name: 'codec_test.drune' package: 'ct'
  enum_type { name: 'Color' value { name: 'RED' number: 1 }
    value { name: 'BLUE' number: 7 } value { name: 'DARK' number: -3 } }
  message_type {
    name: 'All'
    field { name: 'i32' number: 1 label: LABEL_OPTIONAL type: TYPE_INT32
            default_value: '-5' }
    field { name: 'i64' number: 2 label: LABEL_OPTIONAL type: TYPE_INT64 }
    field { name: 'u32' number: 3 label: LABEL_OPTIONAL type: TYPE_UINT32 }
    field { name: 'u64' number: 4 label: LABEL_OPTIONAL type: TYPE_UINT64 }
    field { name: 'si32' number: 5 label: LABEL_OPTIONAL type: TYPE_SINT32 }
    field { name: 'si64' number: 6 label: LABEL_OPTIONAL type: TYPE_SINT64 }
    field { name: 'fx32' number: 7 label: LABEL_OPTIONAL type: TYPE_FIXED32 }
    field { name: 'fx64' number: 8 label: LABEL_OPTIONAL type: TYPE_FIXED64 }
    field { name: 'sfx32' number: 9 label: LABEL_OPTIONAL type: TYPE_SFIXED32 }
    field { name: 'sfx64' number: 10 label: LABEL_OPTIONAL type: TYPE_SFIXED64 }
    field { name: 'f' number: 11 label: LABEL_OPTIONAL type: TYPE_FLOAT
            default_value: '1.5' }
    field { name: 'd' number: 12 label: LABEL_OPTIONAL type: TYPE_DOUBLE }
    field { name: 'b' number: 13 label: LABEL_OPTIONAL type: TYPE_BOOL
            default_value: 'true' }
    field { name: 's' number: 14 label: LABEL_OPTIONAL type: TYPE_STRING
            default_value: 'dflt' }
    field { name: 'by' number: 15 label: LABEL_OPTIONAL type: TYPE_BYTES }
    field { name: 'color' number: 16 label: LABEL_OPTIONAL type: TYPE_ENUM
            type_name: '.ct.Color' default_value: 'BLUE' }
    field { name: 'child' number: 17 label: LABEL_OPTIONAL
            type: TYPE_MESSAGE type_name: '.ct.All' }
    field { name: 'grp' number: 18 label: LABEL_OPTIONAL type: TYPE_GROUP
            type_name: '.ct.All' }
    field { name: 'needs' number: 19 label: LABEL_OPTIONAL
            type: TYPE_MESSAGE type_name: '.ct.Needs' }
    field { name: 'set' number: 20 label: LABEL_OPTIONAL
            type: TYPE_MESSAGE type_name: '.ct.Set' }
    field { name: 'r_i32' number: 31 label: LABEL_REPEATED type: TYPE_INT32 }
    field { name: 'r_i64' number: 32 label: LABEL_REPEATED type: TYPE_INT64 }
    field { name: 'r_u32' number: 33 label: LABEL_REPEATED type: TYPE_UINT32 }
    field { name: 'r_u64' number: 34 label: LABEL_REPEATED type: TYPE_UINT64 }
    field { name: 'r_si32' number: 35 label: LABEL_REPEATED type: TYPE_SINT32 }
    field { name: 'r_si64' number: 36 label: LABEL_REPEATED type: TYPE_SINT64 }
    field { name: 'r_fx32' number: 37 label: LABEL_REPEATED type: TYPE_FIXED32 }
    field { name: 'r_fx64' number: 38 label: LABEL_REPEATED type: TYPE_FIXED64 }
    field { name: 'r_sfx32' number: 39 label: LABEL_REPEATED
            type: TYPE_SFIXED32 }
    field { name: 'r_sfx64' number: 40 label: LABEL_REPEATED
            type: TYPE_SFIXED64 }
    field { name: 'r_f' number: 41 label: LABEL_REPEATED type: TYPE_FLOAT }
    field { name: 'r_d' number: 42 label: LABEL_REPEATED type: TYPE_DOUBLE }
    field { name: 'r_b' number: 43 label: LABEL_REPEATED type: TYPE_BOOL }
    field { name: 'r_s' number: 44 label: LABEL_REPEATED type: TYPE_STRING }
    field { name: 'r_by' number: 45 label: LABEL_REPEATED type: TYPE_BYTES }
    field { name: 'r_color' number: 46 label: LABEL_REPEATED type: TYPE_ENUM
            type_name: '.ct.Color' }
    field { name: 'r_child' number: 47 label: LABEL_REPEATED
            type: TYPE_MESSAGE type_name: '.ct.All' }
    field { name: 'r_grp' number: 48 label: LABEL_REPEATED type: TYPE_GROUP
            type_name: '.ct.All' }
    field { name: 'far' number: 100000 label: LABEL_OPTIONAL
            type: TYPE_INT32 }
    extension_range { start: 21 end: 31 }
    extension_range { start: 200 end: 300 }
    extension_range { start: 200000 end: 300000 }
  }
  message_type { name: 'Needs'
    field { name: 'id' number: 1 label: LABEL_REQUIRED type: TYPE_INT32 }
    field { name: 'next' number: 2 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: '.ct.Needs' } }
  message_type { name: 'Set' options { message_set_wire_format: true }
    extension_range { start: 4 end: 536870912 } }
  extension { name: 'e_i32' number: 21 label: LABEL_OPTIONAL
              type: TYPE_INT32 extendee: '.ct.All' }
  extension { name: 'e_r_s' number: 22 label: LABEL_REPEATED
              type: TYPE_STRING extendee: '.ct.All' }
  extension { name: 'e_needs' number: 250 label: LABEL_OPTIONAL
              type: TYPE_MESSAGE type_name: '.ct.Needs' extendee: '.ct.All' }
  extension { name: 'e_color' number: 200001 label: LABEL_REPEATED
              type: TYPE_ENUM type_name: '.ct.Color' extendee: '.ct.All' }
  extension { name: 'item' number: 5 label: LABEL_OPTIONAL
              type: TYPE_MESSAGE type_name: '.ct.All' extendee: '.ct.Set' }
)";

// Runs each operation twice on the same data. The reference side hands a message's reflection to
// WireFormat or ReflectionOps, and the side under test calls the message's own virtual functions.
// SetUp() builds three related types, Fill() and AddValue() make random messages of them, and the
// parse and write helpers return plain bytes and flags that the tests compare.
class DynamicCodecTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so the tests use the three
  // descriptors without checking them for null.
  void SetUp() override {
    FileDescriptorDrune file;
    ASSERT_TRUE(TextFormat::ParseFromString(kSchema, &file));
    // Flat: All without extension ranges, whose fields the writers walk
    // through the has-bits rather than in number order among extensions;
    // Shuffled: Flat declared in reverse, whose fields the writers walk in
    // number order rather than by index.
    DescriptorDrune* flat = file.add_message_type();
    *flat = file.message_type(0);
    flat->set_name("Flat");
    flat->clear_extension_range();
    // Retargets the fields that refer to All itself (child, grp, r_child, r_grp), so that messages
    // nested through them have no extension ranges either. The fields needs and set keep their
    // shared types, and an item inside a Set is still an All.
    for (int i = 0; i < flat->field_size(); ++i) {
      if (flat->field(i).type_name() == ".ct.All") {
        flat->mutable_field(i)->set_type_name(".ct.Flat");
      }
    }
    // Taken by value after the renaming above, so the loop below reads a finished Flat that no
    // longer depends on where the file keeps its message types.
    const DescriptorDrune flat_type = *flat;
    DescriptorDrune* shuffled = file.add_message_type();
    shuffled->set_name("Shuffled");
    // Only the declaration order changes, while names, numbers and types stay the same. With 39
    // fields, far (number 100000) gets index 0 and i32 (number 1) gets index 38, so index order
    // and number order disagree for the whole type.
    for (int i = flat_type.field_size() - 1; i >= 0; --i) {
      FieldDescriptorDrune* field = shuffled->add_field();
      *field = flat_type.field(i);
      if (field->type_name() == ".ct.Flat") {
        field->set_type_name(".ct.Shuffled");
      }
    }
    // Both extra types must be in the file by now, since building resolves type names such as
    // .ct.Shuffled. The extensions extend only All and Set, so Flat and Shuffled have none of
    // their own.
    ASSERT_NE(pool_.BuildFile(file), nullptr);
    all_ = pool_.FindMessageTypeByName("ct.All");
    flat_ = pool_.FindMessageTypeByName("ct.Flat");
    shuffled_ = pool_.FindMessageTypeByName("ct.Shuffled");
    ASSERT_NE(all_, nullptr);
    ASSERT_NE(flat_, nullptr);
    ASSERT_NE(shuffled_, nullptr);
  }

  // The factory keeps the prototype and the caller owns the new message, which must be destroyed
  // before the fixture's factory_ is.
  std::unique_ptr<Message> New(const Descriptor* type) {
    return std::unique_ptr<Message>(factory_.GetPrototype(type)->New());
  }

  // The bytes the reflection-driven serializer writes for `message`.
  static std::string ReferenceBytes(const Message& message) {
    // Sizing has to come before writing: sub-messages write their length prefixes from the sizes
    // cached here, and the top-level size is passed on by hand.
    const int size =
        WireFormat::ByteSize(message.GetDescriptor(), message.GetReflection());
    std::string bytes;
    {
      // Both streams live in an inner scope because the string may hold unused buffer space until
      // the coded stream is destroyed and gives it back. Only after that does the length checked
      // below equal the bytes written.
      io::StringOutputStream raw(&bytes);
      io::CodedOutputStream output(&raw);
      EXPECT_TRUE(WireFormat::SerializeWithCachedSizes(
          message.GetDescriptor(), message.GetReflection(), size, &output));
    }
    EXPECT_EQ(static_cast<int>(bytes.size()), size);
    return bytes;
  }

  // The bytes `message` writes on each of its writing paths, after one
  // ByteSize(): into memory of exactly its size, into a string, and through
  // a stream of 5-byte buffers.
  static std::vector<std::string> WrittenBytes(const Message& message) {
    // All three writes below rely on the sizes this call caches, so nothing may change the message
    // in between. The result lists the outputs in the order memory, string, blocks, and each must
    // equal the reference bytes.
    const int size = message.ByteSize();
    std::vector<uint8> memory(static_cast<size_t>(size));
    uint8* const end = message.SerializeWithCachedSizesToArray(memory.data());
    EXPECT_EQ(end, memory.data() + size);
    std::string in_string;
    {
      io::StringOutputStream raw(&in_string);
      io::CodedOutputStream output(&raw);
      EXPECT_TRUE(message.SerializeWithCachedSizes(&output));
    }
    // Sized up front because an array stream writes into the memory it is given and cannot grow
    // it.
    std::string in_blocks(static_cast<size_t>(size), '\0');
    {
      io::ArrayOutputStream raw(&in_blocks[0], size, 5);
      io::CodedOutputStream output(&raw);
      EXPECT_TRUE(message.SerializeWithCachedSizes(&output));
      // The string has its full length whatever was written, so the stream's own count is what
      // shows that all the bytes went out.
      EXPECT_EQ(output.ByteCount(), size);
    }
    return {std::string(memory.begin(), memory.end()), in_string, in_blocks};
  }

  // Parses `bytes`, handed out in buffers of `block_size` bytes (-1: one
  // buffer), into a fresh message through the reflection-driven parser;
  // `consumed` tells whether the whole input was read.
  std::unique_ptr<Message> ReferenceParse(const Descriptor* type,
                                          const std::string& bytes,
                                          bool* parsed, bool* consumed,
                                          int block_size = 3) {
    std::unique_ptr<Message> message = New(type);
    io::ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()),
                             block_size);
    // The two results are reported apart because parsing can succeed without reaching the end of
    // the input. For the bytes 08 01 0c, the tag 0c is an end-group for field 1: the parser stops
    // there with success, but the message was not consumed to its end.
    io::CodedInputStream input(&raw);
    *parsed = WireFormat::ParseAndMergePartial(type, &input,
                                               message->GetReflection());
    *consumed = input.ConsumedEntireMessage();
    return message;
  }

  // The same through the message's own (table-driven) parser.
  std::unique_ptr<Message> TableParse(const Descriptor* type,
                                      const std::string& bytes, bool* parsed,
                                      bool* consumed, int block_size = 3) {
    // Like the reference, this is a partial merge: a missing required field is no parse failure.
    // Random messages need that, since Fill() may leave Needs.id unset. The message is returned
    // even after a failure, so that callers can compare what was merged up to that point.
    std::unique_ptr<Message> message = New(type);
    io::ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()),
                             block_size);
    io::CodedInputStream input(&raw);
    *parsed = message->MergePartialFromCodedStream(&input);
    *consumed = input.ConsumedEntireMessage();
    return message;
  }

  // Fills `message` at random: each field unset, or holding up to three
  // values; sub-messages to a depth of 3; some extensions and unknown
  // fields.
  void Fill(Message* message, std::mt19937* random, int depth) {
    const Descriptor* type = message->GetDescriptor();
    Message::Reflection* reflection = message->GetReflection();
    std::vector<const FieldDescriptor*> fields;
    for (int i = 0; i < type->field_count(); ++i) {
      fields.push_back(type->field(i));
    }
    const FileDescriptor* file = type->file();
    // Extensions are not among a type's own fields, so they are picked out of the file by the type
    // they extend. For Set, which declares no fields, the extension item is the only known content
    // Fill() can add.
    for (int i = 0; i < file->extension_count(); ++i) {
      if (file->extension(i)->containing_type() == type) {
        fields.push_back(file->extension(i));
      }
    }
    for (const FieldDescriptor* field : fields) {
      // A third of the fields are skipped outright. A repeated field that passes gets 0 to 3
      // values, so it ends up empty in about half of the cases (1/3 + 2/3 * 1/4).
      if ((*random)() % 3 == 0) continue;
      const int count = field->is_repeated() ? (*random)() % 4 : 1;
      for (int j = 0; j < count; ++j)
        AddValue(reflection, field, random, depth);
    }
    if ((*random)() % 4 == 0) {
      UnknownFieldSet* unknown = reflection->MutableUnknownFields();
      // No type in the schema declares 50 or 60 as a field or an extension, so these stay unknown
      // when the bytes are parsed again. In a message set the length-delimited value takes number
      // 9 instead, which lies in the set's extension range but belongs to no declared extension.
      unknown->AddField(50)->add_varint((*random)());
      unknown->AddField(type->options().message_set_wire_format() ? 9 : 60)
          ->add_length_delimited("xy");
    }
  }

  void AddValue(Message::Reflection* reflection, const FieldDescriptor* field,
                std::mt19937* random, int depth) {
    const bool repeated = field->is_repeated();
    // Shifting 64 random bits by 0 to 63 varies the magnitude, where unshifted bits would nearly
    // all be huge. A shift of 60 leaves at most 15, a one-byte varint, while a shift of 0 can need
    // all ten bytes. The draws come before the switch on type, so each value takes the same number
    // of them whatever its kind.
    const uint64 bits = (static_cast<uint64>((*random)()) << 32) | (*random)();
    const int shift = static_cast<int>((*random)() % 64);
    const uint64 value = bits >> shift;
    internal::VisitCppType(field->cpp_type(), [&](auto traits) {
      typedef decltype(traits) Traits;
      if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
        // All contains itself, so the recursion needs this bound. The top-level message is filled
        // at depth 0 and the deepest sub-messages at depth 3, whose own message fields stay unset.
        // The return leaves only the lambda, before the field is touched.
        if (depth >= 3) return;
        Fill(repeated ? reflection->AddMessage(field)
                      : reflection->MutableMessage(field),
             random, depth + 1);
      } else if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_ENUM) {
        // Picks among declared values only, by position: Color has three, and one of them, DARK,
        // is negative. Undeclared numbers are left to the edge cases and the damaged inputs.
        const EnumDescriptor* type = field->enum_type();
        internal::SetOrAdd<Traits>(
            reflection, field,
            type->value(static_cast<int>(value % type->value_count())));
      } else if constexpr (Traits::kCppType ==
                           FieldDescriptor::CPPTYPE_STRING) {
        // Lengths run from 0 to 39, so set but empty strings occur too. The repeated character is
        // 'a' plus the shift, which passes 127 once the shift reaches 31 and so also gives bytes
        // outside ASCII.
        internal::SetOrAdd<Traits>(
            reflection, field,
            std::string(value % 40, static_cast<char>('a' + shift)));
      } else {
        // Narrow integers keep the low bits, and any value but 0 makes a bool true. Floating-point
        // fields get the number converted, not its bit pattern, so they never hold a NaN, which
        // would compare unequal to itself.
        internal::SetOrAdd<Traits>(reflection, field,
                                   static_cast<typename Traits::Type>(value));
      }
    });
  }

  // Declared before factory_, which takes its address, so that the pool is built first and
  // destroyed last. The three descriptors below belong to the pool.
  DescriptorPool pool_;
  DynamicMessageFactory factory_{&pool_};
  const Descriptor* all_ = nullptr;
  const Descriptor* flat_ = nullptr;
  const Descriptor* shuffled_ = nullptr;
};

TEST_F(DynamicCodecTest, RandomMessagesEncodeParseAndClearAsThroughReflection) {
  // The fixed seed makes the sequence of messages repeatable, so the round number printed by a
  // failed assertion identifies its message. The 900 rounds give each of the three types 300
  // messages.
  std::mt19937 random(2027);
  for (int round = 0; round < 900; ++round) {
    const Descriptor* type =
        std::vector<const Descriptor*>{all_, flat_, shuffled_}[round % 3];
    std::unique_ptr<Message> message = New(type);
    Fill(message.get(), &random, 0);
    const std::string expected = ReferenceBytes(*message);

    std::string bytes;
    ASSERT_TRUE(message->SerializeToString(&bytes));
    ASSERT_EQ(bytes, expected) << "round " << round;
    for (const std::string& written : WrittenBytes(*message)) {
      ASSERT_EQ(written, expected) << "round " << round;
    }
    EXPECT_EQ(message->ByteSize(), static_cast<int>(expected.size()));
    // The expected answer varies from round to round, because a Needs message is left without its
    // required id about a third of the time. The check is therefore agreement with the reflection,
    // not a fixed value.
    EXPECT_EQ(message->IsInitialized(),
              ReflectionOps::IsInitialized(type, *message->GetReflection()));

    bool table_parsed, table_consumed, reference_parsed, reference_consumed;
    std::unique_ptr<Message> table =
        TableParse(type, bytes, &table_parsed, &table_consumed);
    std::unique_ptr<Message> reference =
        ReferenceParse(type, bytes, &reference_parsed, &reference_consumed);
    ASSERT_TRUE(table_parsed && reference_parsed);
    // Both messages go through the same reference serializer, so a difference here comes from
    // parsing and not from writing.
    EXPECT_EQ(ReferenceBytes(*table), expected);
    EXPECT_EQ(table->DebugString(), reference->DebugString());
    EXPECT_EQ(table->IsInitialized(), reference->IsInitialized());

    // Clearing leaves the state the reflection's clearing leaves, strings
    // and the defaults of every value kind included.
    table->Clear();
    ReflectionOps::Clear(type, reference->GetReflection());
    EXPECT_EQ(ReferenceBytes(*table), "");
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* field = type->field(i);
      // Repeated fields have no default to compare, and the empty encoding checked above already
      // shows that they hold nothing.
      if (field->is_repeated()) continue;
      EXPECT_FALSE(table->GetReflection()->HasField(field));
      internal::VisitCppType(field->cpp_type(), [&](auto traits) {
        typedef decltype(traits) Traits;
        if constexpr (Traits::kCppType != FieldDescriptor::CPPTYPE_MESSAGE) {
          // An unset field reads as its default, such as -5 for i32 or 'dflt' for s. A cleared
          // has-bit alone would not show that the storage was restored as well, so the value is
          // read back and compared with the reference.
          EXPECT_EQ(Traits::Get(*table->GetReflection(), field),
                    Traits::Get(*reference->GetReflection(), field))
              << field->name();
        }
      });
    }
    EXPECT_EQ(table->DebugString(), reference->DebugString());
    // A cleared message takes the same input again.
    bool again_parsed = false;
    {
      // The input comes in one buffer this time, and parsing merges into what is there. A repeated
      // value that survived the clearing would appear twice and make the bytes below differ from
      // the expected ones.
      io::ArrayInputStream raw(bytes.data(), static_cast<int>(bytes.size()));
      io::CodedInputStream input(&raw);
      again_parsed = table->MergePartialFromCodedStream(&input);
    }
    EXPECT_TRUE(again_parsed);
    EXPECT_EQ(ReferenceBytes(*table), expected);
  }
}

TEST_F(DynamicCodecTest, DamagedInputGivesTheSameResultAsThroughReflection) {
  std::mt19937 random(11);
  for (int round = 0; round < 600; ++round) {
    const Descriptor* type =
        std::vector<const Descriptor*>{all_, flat_, shuffled_}[round % 3];
    std::unique_ptr<Message> message = New(type);
    Fill(message.get(), &random, 0);
    std::string bytes = ReferenceBytes(*message);
    // An empty encoding has nothing to cut or damage, and the remainders by its size below would
    // divide by zero.
    if (bytes.empty()) continue;
    std::vector<std::string> inputs;
    // The length kept is 0 to size - 1, so at least one byte is always lost. The cut may fall
    // between two fields, which leaves a shorter but valid message.
    inputs.push_back(bytes.substr(0, random() % bytes.size()));
    for (int k = 0; k < 3; ++k) {
      std::string damaged = bytes;
      // The new byte may happen to equal the old one, or may still give a valid message. That does
      // no harm, since the checks below ask for equal outcomes and not for failure.
      damaged[random() % damaged.size()] = static_cast<char>(random());
      inputs.push_back(damaged);
    }
    // In small buffers values and ends of sub-messages cross buffers; in
    // one buffer strings are copied straight from the input.
    for (const std::string& input : inputs) {
      for (int block_size : {3, -1}) {
        bool table_parsed, table_consumed, reference_parsed, reference_consumed;
        std::unique_ptr<Message> table =
            TableParse(type, input, &table_parsed, &table_consumed, block_size);
        std::unique_ptr<Message> reference = ReferenceParse(
            type, input, &reference_parsed, &reference_consumed, block_size);
        ASSERT_EQ(table_parsed, reference_parsed)
            << "round " << round << ", blocks of " << block_size;
        EXPECT_EQ(table_consumed, reference_consumed);
        // What was merged before a failure is the same too.
        EXPECT_EQ(ReferenceBytes(*table), ReferenceBytes(*reference));
        std::string table_bytes;
        // Writing a message left by a failed parse checks that its sizes and has-bits still fit
        // its contents, against the reference serializer on the same message.
        ASSERT_TRUE(table->SerializeToString(&table_bytes));
        EXPECT_EQ(table_bytes, ReferenceBytes(*table));
      }
    }
  }
}

TEST_F(DynamicCodecTest, EdgeCasesMatchTheReflection) {
  // One item is a group numbered 1: 0b opens it, 10 05 gives type id 5, 1a 02 announces two bytes
  // of message, 08 07 is i32 = 7 inside it, and 0c closes the group. The literals here are given
  // explicit lengths because some of them contain zero bytes, at which a plain C string would end.
  const std::string item =
      std::string("\x0b\x10\x05\x1a\x02\x08\x07\x0c", 8);  // item 5, i32 = 7
  struct Case {
    const char* what;
    const char* type;
    std::string bytes;
  };
  // A tag is number * 8 + wire type, in varint form: 80 01 is 128, field 16 (color) as a varint,
  // and 80 ea 30 is 800000, field 100000. The unknown enum numbers 5 and -2 both lie between
  // Color's smallest value, -3, and its largest, 7, so a range check alone would not reject them.
  const Case cases[] = {
      {"wrong wire type is kept unknown", "ct.All",
       std::string("\x0d\x01\x02\x03\x04", 5)},
      {"unknown enum number", "ct.All", std::string("\x80\x01\x05", 3)},
      {"negative unknown enum number", "ct.All",
       std::string("\x80\x01\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01", 12)},
      {"repeated values out of order", "ct.All",
       std::string("\xf8\x01\x01\x08\x02\xf8\x01\x03", 8)},
      {"packed data for a repeated number", "ct.All",
       std::string("\xfa\x01\x02\x01\x02", 5)},
      {"field far past the others", "ct.All",
       std::string("\x80\xea\x30\x07", 4)},
      {"extension between fields", "ct.All", std::string("\xa8\x01\x09", 3)},
      {"unknown extension number", "ct.All", std::string("\xb8\x01\x09", 3)},
      {"extension of the wrong wire type", "ct.All",
       std::string("\xb0\x01\x09", 3)},
      {"field number zero", "ct.All", std::string("\x00\x01", 2)},
      {"stray end group", "ct.All", std::string("\x08\x01\x0c", 3)},
      {"group closed by another number", "ct.All",
       std::string("\x93\x01\x08\x01\x9c\x01", 6)},
      {"message set item", "ct.Set", item},
      {"message set item, message first", "ct.Set",
       std::string("\x0b\x1a\x02\x08\x07\x10\x05\x0c", 8)},
      {"message set item of an unknown type", "ct.Set",
       std::string("\x0b\x10\x09\x1a\x01\x41\x0c", 7)},
      {"message set item with type id 0", "ct.Set",
       std::string("\x0b\x10\x00\x1a\x00\x0c", 6)},
      {"message set inside a message", "ct.All",
       std::string("\xa2\x01\x08", 3) + item},
  };
  for (const Case& test : cases) {
    const Descriptor* type = pool_.FindMessageTypeByName(test.type);
    bool table_parsed, table_consumed, reference_parsed, reference_consumed;
    std::unique_ptr<Message> table =
        TableParse(type, test.bytes, &table_parsed, &table_consumed);
    std::unique_ptr<Message> reference = ReferenceParse(
        type, test.bytes, &reference_parsed, &reference_consumed);
    // Only agreement is asked for, as some of these inputs are malformed. The input arrives in
    // 3-byte buffers, the helpers' default, so even these short cases cross buffer boundaries.
    EXPECT_EQ(table_parsed, reference_parsed) << test.what;
    EXPECT_EQ(table_consumed, reference_consumed) << test.what;
    EXPECT_EQ(table->DebugString(), reference->DebugString()) << test.what;
    const std::string expected = ReferenceBytes(*reference);
    std::string bytes;
    ASSERT_TRUE(table->SerializeToString(&bytes));
    EXPECT_EQ(bytes, expected) << test.what;
  }
}

TEST_F(DynamicCodecTest, NestingStopsAtTheRecursionLimit) {
  // child (field 17) nested `depth` times around i32 = 1.
  for (int depth : {63, 64, 65, 200}) {
    // Built from the inside out: each pass puts field 17's tag and a length before the bytes so
    // far, so two bytes become five, then eight. The top-level message does not count as a level,
    // which makes a depth of 64 the last one accepted.
    std::string bytes("\x08\x01", 2);
    for (int i = 0; i < depth; ++i) {
      std::string framed;
      {
        io::StringOutputStream raw(&framed);
        io::CodedOutputStream output(&raw);
        output.WriteTag(
            WireFormat::MakeTag(17, WireFormat::WIRE_LENGTH_DELIMITED));
        output.WriteVarint32(static_cast<uint32>(bytes.size()));
        output.WriteString(bytes);
      }
      // Must follow the inner scope, since framed has its final length only once the streams are
      // gone.
      bytes = framed;
    }
    bool table_parsed, table_consumed, reference_parsed, reference_consumed;
    TableParse(all_, bytes, &table_parsed, &table_consumed);
    ReferenceParse(all_, bytes, &reference_parsed, &reference_consumed);
    EXPECT_EQ(table_parsed, reference_parsed) << depth;
    // Pins the limit itself, which the comparison above cannot do: two parsers with the same wrong
    // limit would still agree.
    EXPECT_EQ(table_parsed, depth <= 64) << depth;
  }
  // Deep nesting through groups, which need no lengths.
  for (int depth : {63, 64, 65}) {
    // 93 01 is 147, the start of group 18, and 94 01 is 148, its end. All groups open before any
    // closes, so the innermost one is empty and sits `depth` levels down.
    std::string bytes;
    for (int i = 0; i < depth; ++i) bytes += "\x93\x01";
    for (int i = 0; i < depth; ++i) bytes += "\x94\x01";
    bool table_parsed, table_consumed, reference_parsed, reference_consumed;
    TableParse(all_, bytes, &table_parsed, &table_consumed);
    ReferenceParse(all_, bytes, &reference_parsed, &reference_consumed);
    EXPECT_EQ(table_parsed, reference_parsed) << "groups " << depth;
    EXPECT_EQ(table_parsed, depth <= 64) << "groups " << depth;
  }
}

TEST_F(DynamicCodecTest,
       RequiredFieldsAreCheckedThroughSubMessagesAndExtensions) {
  const FieldDescriptor* needs = all_->FindFieldByName("needs");
  const FieldDescriptor* r_child = all_->FindFieldByName("r_child");
  const FieldDescriptor* e_needs = pool_.FindExtensionByName("ct.e_needs");
  const FieldDescriptor* id =
      pool_.FindMessageTypeByName("ct.Needs")->FindFieldByName("id");

  std::unique_ptr<Message> message = New(all_);
  Message::Reflection* reflection = message->GetReflection();
  EXPECT_TRUE(message->IsInitialized());
  // Asking for the mutable sub-message already makes it present, with its required id unset. That
  // alone turns the whole message uninitialized; while needs was absent, nothing was required,
  // because All has no required field of its own.
  Message* missing = reflection->MutableMessage(needs);
  EXPECT_FALSE(message->IsInitialized());
  missing->GetReflection()->SetInt32(id, 1);
  EXPECT_TRUE(message->IsInitialized());
  // Puts the missing id two levels down, through a repeated field and then a singular one, so the
  // check has to descend through messages that lack nothing themselves.
  Message* deep =
      reflection->AddMessage(r_child)->GetReflection()->MutableMessage(needs);
  EXPECT_FALSE(message->IsInitialized());
  deep->GetReflection()->SetInt32(id, 2);
  EXPECT_TRUE(message->IsInitialized());
  // The extension's message is the only one still without an id at this point, so the error string
  // below names just that path, with the extension's full name in parentheses.
  reflection->MutableMessage(e_needs);
  EXPECT_FALSE(message->IsInitialized());
  EXPECT_EQ(message->IsInitialized(),
            ReflectionOps::IsInitialized(all_, *reflection));
  EXPECT_EQ(message->InitializationErrorString(), "(ct.e_needs).id");
}

TEST_F(DynamicCodecTest, ChangingAMessageAfterSizingIsFatalOnEveryWritingPath) {
  struct Change {
    const char* what;
    std::function<void(Message*)> apply;
  };
  // Returns a closure that outlives this call, so it copies the value and the name's pointer. The
  // name must therefore stay valid, as the string literals passed here do.
  const auto set_int = [](const char* name, int32 value) {
    return [name, value](Message* message) {
      message->GetReflection()->SetInt32(
          message->GetDescriptor()->FindFieldByName(name), value);
    };
  };
  const auto field = [](const Message& message, const char* name) {
    return message.GetDescriptor()->FindFieldByName(name);
  };
  // Each change must alter the encoded size, as one of equal width would not be noticed. The
  // message starts with i32 = 200, a two-byte varint: 100000 takes three bytes and 1 takes one,
  // while 300 would still take two. In the child, i32 goes from 1 to 300, from one byte to two.
  const Change changes[] = {
      {"a varint grows", set_int("i32", 100000)},
      {"a varint shrinks", set_int("i32", 1)},
      {"a string grows",
       [&](Message* message) {
         message->GetReflection()->SetString(field(*message, "s"),
                                             std::string(300, 'x'));
       }},
      {"a repeated field grows",
       [&](Message* message) {
         message->GetReflection()->AddInt32(field(*message, "r_i32"), 1);
       }},
      {"a sub-message grows",
       [&](Message* message) {
         set_int("i32", 300)(message->GetReflection()->MutableMessage(
             field(*message, "child")));
       }},
      {"an unknown field appears",
       [](Message* message) {
         message->GetReflection()
             ->MutableUnknownFields()
             ->AddField(50)
             ->add_varint(1);
       }},
  };
  // Matched as a pattern against what the dying process prints, so a crash for some other reason
  // does not pass.
  const char kReport[] =
      "Protocol message serialized to a size different from what was "
      "originally expected";
  for (const Descriptor* type : {all_, flat_, shuffled_}) {
    for (const Change& change : changes) {
      std::unique_ptr<Message> message = New(type);
      Message::Reflection* reflection = message->GetReflection();
      set_int("i32", 200)(message.get());
      reflection->SetString(field(*message, "s"), "abc");
      set_int("i32", 1)(reflection->MutableMessage(field(*message, "child")));
      // Caches the sizes that the change below makes stale. The message takes 13 bytes here: 3 for
      // i32, 5 for s and 5 for child.
      const int size = message->ByteSize();
      change.apply(message.get());
      // Memory of exactly the cached size: a write past it would be caught
      // by the address sanitizer.
      std::vector<uint8> memory(static_cast<size_t>(size));
      // A death test runs its statement in a child process, so this process's message stays as
      // changed and serves all three paths in turn.
      EXPECT_DEATH(message->SerializeWithCachedSizesToArray(memory.data()),
                   kReport)
          << type->name() << ": " << change.what;
      EXPECT_DEATH(
          {
            std::string bytes;
            io::StringOutputStream raw(&bytes);
            io::CodedOutputStream output(&raw);
            message->SerializeWithCachedSizes(&output);
          },
          kReport)
          << type->name() << ": " << change.what;
      // Buffers of 5 bytes cannot hold the 13-byte message, so it goes through the stream writer.
      // The 400 spare bytes cover the largest growth, 298 bytes when s goes from 3 to 300
      // characters, so the size check is what ends the process and not a lack of room.
      EXPECT_DEATH(
          {
            std::vector<uint8> blocks(static_cast<size_t>(size) + 400);
            io::ArrayOutputStream raw(blocks.data(),
                                      static_cast<int>(blocks.size()), 5);
            io::CodedOutputStream output(&raw);
            message->SerializeWithCachedSizes(&output);
          },
          kReport)
          << type->name() << ": " << change.what;
    }
  }
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
