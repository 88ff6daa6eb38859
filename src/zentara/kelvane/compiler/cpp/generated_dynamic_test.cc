// Generated classes against dynamic messages of the same types: for random
// contents (from a fixed seed) both give the same bytes and the same text,
// and each parses the other's bytes back to the same content.

#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/compiler/cpp/testdata/code_size.pb.h"
#include "zentara/kelvane/compiler/cpp/testdata/extensions.pb.h"
#include "zentara/kelvane/compiler/cpp/testdata/imported.pb.h"
#include "zentara/kelvane/compiler/cpp/testdata/names.pb.h"
#include "zentara/kelvane/compiler/cpp/testdata/service.pb.h"
#include "zentara/kelvane/compiler/cpp/testdata/unittest.pb.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace {

// Fills messages with random values through reflection. Two fillers made
// with the same seed fill two messages of one type identically.
// Every extension of `type` that the test schemas declare, in the order
// declared.
std::vector<const FieldDescriptor*> ExtensionsOf(const Descriptor* type) {
  std::vector<const FieldDescriptor*> extensions;
  // Each file is reached through one message it declares, so the two descriptors here stand for
  // all the declarations in their files. An extension declared in another schema file is not
  // filled until a message of that file is listed here.
  const FileDescriptor* files[] = {
      ::kelvane_test::ext::Scope::descriptor()->file(),
      ::kelvane_test::compact::CompactExtendable::descriptor()->file()};
  for (const FileDescriptor* file : files) {
    std::vector<const FieldDescriptor*> declared;
    for (int i = 0; i < file->extension_count(); ++i) {
      declared.push_back(file->extension(i));
    }
    // Only extensions at file scope and directly inside top-level messages are gathered. One
    // declared in a message nested deeper would not be found by this loop.
    for (int i = 0; i < file->message_type_count(); ++i) {
      const Descriptor* scope = file->message_type(i);
      for (int j = 0; j < scope->extension_count(); ++j) {
        declared.push_back(scope->extension(j));
      }
    }
    // The match is on the descriptor pointer, so a dynamic message gets the same extensions only
    // because NewDynamic builds it from the generated type's own descriptor.
    for (const FieldDescriptor* extension : declared) {
      if (extension->containing_type() == type) extensions.push_back(extension);
    }
  }
  return extensions;
}

// The generator is the only state, and every drawn value advances it. Two fillers therefore stay
// in step only while they make the same draws in the same order, so no choice here may depend on
// whether the message is generated or dynamic. Contents for a seed may differ between standard
// libraries, since the distributions are not specified exactly, but the test only compares
// messages filled in the same run.
class RandomFiller {
 public:
  explicit RandomFiller(uint32 seed) : random_(seed) {}

  // Visits declared fields first and extensions after them, and recurses through Set and Add for
  // sub-messages. A singular field may be left out even if it is required, so the result can be
  // incomplete and callers must use the partial forms of serializing and parsing.
  void Fill(Message* message, int depth) {
    const Descriptor* type = message->GetDescriptor();
    std::vector<const FieldDescriptor*> fields;
    for (int i = 0; i < type->field_count(); ++i)
      fields.push_back(type->field(i));
    for (const FieldDescriptor* extension : ExtensionsOf(type)) {
      fields.push_back(extension);
    }
    for (const FieldDescriptor* field : fields) {
      // Sub-messages thin out with depth, so that recursive types end.
      const bool is_message =
          field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
      // The top message has depth 0, so messages at depths 0 to 2 may get children and those at
      // depth 3 get none. The skip comes before any draw and depends only on type and depth, which
      // keeps paired fillers in step.
      if (is_message && depth >= 3) continue;
      if (field->is_repeated()) {
        const int count = Uniform(0, 3);
        for (int i = 0; i < count; ++i) Add(message, field, depth);
      } else if (Uniform(0, 2) > 0) {
        // The draw is 0, 1 or 2 and only 0 skips the field, so a singular field is set about two
        // times in three.
        Set(message, field, depth);
      }
    }
    // About one message in five gets an unknown field, nested messages included, because each goes
    // through this method.
    if (Uniform(0, 4) == 0) {
      // A field no schema here declares.
      message->GetReflection()
          ->MutableUnknownFields()
          ->AddField(Uniform(20000, 30000))
          ->add_varint(Uniform(0, 1000));
    }
  }

 private:
  // Both ends are inclusive, so callers indexing an array pass the last index, not the size.
  int Uniform(int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random_);
  }
  // One draw yields 32 bits. The cast comes before the shift because shifting a 32-bit type by 32
  // would be undefined.
  uint64 Bits() { return (static_cast<uint64>(random_()) << 32) | random_(); }

  // Integers of every length and sign, including the extremes.
  int64 Integer() {
    switch (Uniform(0, 3)) {
      case 0:
        return Uniform(-3, 3);
      case 1:
        // A shift of 63 leaves 0 or 1, while a shift of 0 keeps all 64 bits and can come out
        // negative.
        return static_cast<int64>(Bits() >> Uniform(0, 63));
      case 2:
        // Shifting by at least 1 clears the top bit, so the value fits in int64 and negating it
        // cannot overflow: the largest, 9223372036854775807, becomes -9223372036854775807.
        return -static_cast<int64>(Bits() >> Uniform(1, 63));
      default:
        return Uniform(0, 1) ? std::numeric_limits<int64>::min()
                             : std::numeric_limits<int64>::max();
    }
  }
  double Double() {
    // Negative zero equals zero under ==, but its sign bit survives in the serialized bytes, so
    // comparing bytes notices if it is lost. The index range below must follow the size of this
    // table.
    const double kSpecial[] = {0.0,
                               -0.0,
                               1.5,
                               -1e300,
                               1e-300,
                               std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::denorm_min()};
    if (Uniform(0, 1)) return kSpecial[Uniform(0, 6)];
    return std::uniform_real_distribution<double>(-1e6, 1e6)(random_);
  }
  // Any byte value may occur, zero included, so code that stops at a terminator or expects valid
  // UTF-8 would show up. Length 0 gives a field that is set but empty.
  std::string Bytes() {
    std::string bytes(Uniform(0, 6), '\0');
    for (char& c : bytes) c = static_cast<char>(Uniform(0, 255));
    return bytes;
  }
  const EnumValueDescriptor* EnumValue(const FieldDescriptor* field) {
    const EnumDescriptor* type = field->enum_type();
    return type->value(Uniform(0, type->value_count() - 1));
  }

  // Draws a value that suits the field's C++ type and stores it. There is no default case, so a
  // type added later would be left unset without notice unless it is added here and in Add.
  void Set(Message* message, const FieldDescriptor* field, int depth) {
    Message::Reflection* reflection = message->GetReflection();
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        // The cast keeps the low 32 bits, so -3 stays -3, but the int64 minimum becomes 0 and the
        // maximum becomes -1.
        reflection->SetInt32(field, static_cast<int32>(Integer()));
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        reflection->SetInt64(field, Integer());
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        reflection->SetUInt32(field, static_cast<uint32>(Integer()));
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        reflection->SetUInt64(field, static_cast<uint64>(Integer()));
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        reflection->SetFloat(field, static_cast<float>(Double()));
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        reflection->SetDouble(field, Double());
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        reflection->SetBool(field, Uniform(0, 1) == 1);
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        reflection->SetEnum(field, EnumValue(field));
        break;
      case FieldDescriptor::CPPTYPE_STRING:
        reflection->SetString(field, Bytes());
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        Fill(reflection->MutableMessage(field), depth + 1);
        break;
    }
  }

  // Appends one element per call. It must draw exactly one value of the same kind as Set does, and
  // Fill decides how many elements there are.
  void Add(Message* message, const FieldDescriptor* field, int depth) {
    Message::Reflection* reflection = message->GetReflection();
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_INT32:
        reflection->AddInt32(field, static_cast<int32>(Integer()));
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        reflection->AddInt64(field, Integer());
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        reflection->AddUInt32(field, static_cast<uint32>(Integer()));
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        reflection->AddUInt64(field, static_cast<uint64>(Integer()));
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        reflection->AddFloat(field, static_cast<float>(Double()));
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        reflection->AddDouble(field, Double());
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        reflection->AddBool(field, Uniform(0, 1) == 1);
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        reflection->AddEnum(field, EnumValue(field));
        break;
      case FieldDescriptor::CPPTYPE_STRING:
        reflection->AddString(field, Bytes());
        break;
      case FieldDescriptor::CPPTYPE_MESSAGE:
        Fill(reflection->AddMessage(field), depth + 1);
        break;
    }
  }

  std::mt19937 random_;
};

// The partial form is needed because random filling may omit required fields. A failure is
// recorded, but the caller still goes on with whatever bytes were written.
std::string Serialized(const Message& message) {
  std::string bytes;
  EXPECT_TRUE(message.SerializePartialToString(&bytes));
  return bytes;
}

// The parameter is a default instance used only as a source of the type and of new messages. The
// fixture does not own it, while the messages made from it belong to the caller.
class GeneratedAgainstDynamicTest
    : public ::testing::TestWithParam<const Message*> {
 protected:
  // A new, empty generated message and dynamic message of the tested type.
  std::unique_ptr<Message> NewGenerated() const {
    return std::unique_ptr<Message>(GetParam()->New());
  }
  std::unique_ptr<Message> NewDynamic() {
    return std::unique_ptr<Message>(
        factory_.GetPrototype(GetParam()->GetDescriptor())->New());
  }

  // As a fixture member, the factory outlives the dynamic messages that are local to a test body
  // and whose prototypes it supplied.
  DynamicMessageFactory factory_;
};

TEST_P(GeneratedAgainstDynamicTest, SameContentSameBytesAndText) {
  // The trace names the seed in each failure, so a single failing case can be replayed.
  for (uint32 seed = 20261221; seed < 20261221 + 300; ++seed) {
    SCOPED_TRACE(seed);
    std::unique_ptr<Message> generated = NewGenerated();
    std::unique_ptr<Message> dynamic = NewDynamic();
    // Each message needs its own filler. A shared one would continue its sequence and give the
    // second message different contents.
    RandomFiller(seed).Fill(generated.get(), 0);
    RandomFiller(seed).Fill(dynamic.get(), 0);

    const std::string bytes = Serialized(*dynamic);
    // The dynamic message's bytes are the reference for the later checks, so a mismatch here ends
    // the test instead of repeating itself in all of them.
    ASSERT_EQ(Serialized(*generated), bytes);
    EXPECT_EQ(generated->ByteSize(), static_cast<int>(bytes.size()));
    EXPECT_EQ(generated->DebugString(), dynamic->DebugString());
    EXPECT_EQ(generated->IsInitialized(), dynamic->IsInitialized());

    std::unique_ptr<Message> generated_parsed = NewGenerated();
    ASSERT_TRUE(generated_parsed->ParsePartialFromString(bytes));
    EXPECT_EQ(Serialized(*generated_parsed), bytes);
    std::unique_ptr<Message> dynamic_parsed = NewDynamic();
    ASSERT_TRUE(dynamic_parsed->ParsePartialFromString(Serialized(*generated)));
    EXPECT_EQ(Serialized(*dynamic_parsed), bytes);

    // Text printed by one and parsed by the other (the text format has no
    // syntax for unknown fields, so without them).
    std::unique_ptr<Message> known = NewDynamic();
    known->CopyFrom(*dynamic);
    known->DiscardUnknownFields();
    std::unique_ptr<Message> from_text = NewGenerated();
    TextFormat::Parser parser;
    // Without this, the parser would reject text from messages whose required fields were left
    // unset.
    parser.AllowPartialMessage(true);
    ASSERT_TRUE(parser.ParseFromString(known->DebugString(), from_text.get()))
        << known->DebugString();
    // The comparison is with the stripped copy, since the original bytes may also hold unknown
    // fields.
    EXPECT_EQ(Serialized(*from_text), Serialized(*known));

    // Copying between the two kinds goes through reflection.
    std::unique_ptr<Message> copy = NewGenerated();
    copy->CopyFrom(*dynamic);
    EXPECT_EQ(Serialized(*copy), bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    TestSchemas, GeneratedAgainstDynamicTest,
    ::testing::Values(
        &::kelvane_test::TestAllTypes::default_instance(),
        &::kelvane_test::TestDefaults::default_instance(),
        &::kelvane_test::TestRequiredHolder::default_instance(),
        &::kelvane_test::TestRecursive::default_instance(),
        &::kelvane_test::compact::CompactAllTypes::default_instance(),
        &::kelvane_test::compact::CompactExtendable::default_instance(),
        &::kelvane_test::imported::Extendable::default_instance(),
        &::kelvane_test::names::class_::struct_::default_instance(),
        &::kelvane_test::rpc::SearchRequest::default_instance()),
    [](const ::testing::TestParamInfo<const Message*>& info) {
      // The short name lacks the package, so two types could share it. The index keeps the names
      // unique, as in TestAllTypes_0.
      std::string name = info.param->GetDescriptor()->name();
      return name + "_" + std::to_string(info.index);
    });

}  // namespace
}  // namespace kelvane
}  // namespace zentara
