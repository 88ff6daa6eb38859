// A null descriptor passed to an entry point that needs one is a caller's
// mistake: it must end the process with a check naming the operation, not
// with a crash somewhere inside the library.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "zentara/kelvane/compiler/parser.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/extension_set.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/message.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace {

// Holds just what the tests refer to: a singular and a repeated enum field, an enum value, and an
// extension range that contains the number 10 looked up below.
const char kSchema[] =
    "package nd;\n"
    "enum Color { RED = 1; }\n"
    "message M { optional Color color = 1; repeated Color r_color = 2;\n"
    "  extensions 10 to 20; }\n";

// Builds a dynamic message from a small schema. The tests then call operations with one descriptor
// argument null and the others usable, so that the report can only be about the null one.
class NullDescriptorDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The size leaves out the terminating NUL, which is not part of the schema text.
    io::ArrayInputStream stream(kSchema, sizeof(kSchema) - 1);
    io::Tokenizer tokenizer(&stream, nullptr);
    compiler::Parser parser;
    FileDescriptorDrune file;
    ASSERT_TRUE(parser.Parse(&tokenizer, &file));
    // The parser sees only the text and learns no file name from it, so one is given before the
    // file is built.
    file.set_name("nd.drune");
    ASSERT_NE(pool_.BuildFile(file), nullptr);
    type_ = pool_.FindMessageTypeByName("nd.M");
    // New() hands over a new object that the caller must delete, so the fixture takes ownership.
    message_.reset(factory_.GetPrototype(type_)->New());
    // Enum values are named as siblings of their enum, not as members of it, hence nd.RED and not
    // nd.Color.RED.
    red_ = pool_.FindEnumValueByName("nd.RED");
  }

  // Gives null for a name that the type lacks, so a misspelled name would quietly turn a test into
  // one about a null field.
  const FieldDescriptor* Field(const char* name) {
    return type_->FindFieldByName(name);
  }

  // The order of these members matters because they are destroyed in reverse: first the message,
  // then the factory that made its class, then the pool that owns the descriptors.
  DescriptorPool pool_;
  DynamicMessageFactory factory_{&pool_};
  const Descriptor* type_ = nullptr;
  std::unique_ptr<Message> message_;
  const EnumValueDescriptor* red_ = nullptr;
};

// One row of a table. The name serves as the trace and as part of the expected report, so it must
// be spelled just as the library prints it.
struct Call {
  const char* operation;
  std::function<void()> call;
};

// Calls the listed reflection operations with a null field. For "HasField" the expected report
// reads "CHECK failed: field != NULL: Reflection::HasField requires a field". An operation added
// to the reflection is covered only once it has a row of its own here.
TEST_F(NullDescriptorDeathTest, EveryReflectionOperationNeedsAField) {
  Message::Reflection* r = message_->GetReflection();
  // A typed variable and not a bare nullptr, shared by the rows so that the field is the one
  // argument that is wrong; the enum rows pass a real value beside it.
  const FieldDescriptor* none = nullptr;
  std::string scratch;
  // The lambdas capture by reference and are called only in this test, while the locals they use
  // are still alive.
  const Call kCalls[] = {
      {"HasField", [&] { r->HasField(none); }},
      {"FieldSize", [&] { r->FieldSize(none); }},
      {"ClearField", [&] { r->ClearField(none); }},
      {"GetInt32", [&] { r->GetInt32(none); }},
      {"GetInt64", [&] { r->GetInt64(none); }},
      {"GetUInt32", [&] { r->GetUInt32(none); }},
      {"GetUInt64", [&] { r->GetUInt64(none); }},
      {"GetFloat", [&] { r->GetFloat(none); }},
      {"GetDouble", [&] { r->GetDouble(none); }},
      {"GetBool", [&] { r->GetBool(none); }},
      {"GetString", [&] { r->GetString(none); }},
      {"GetStringReference", [&] { r->GetStringReference(none, &scratch); }},
      {"GetEnum", [&] { r->GetEnum(none); }},
      {"GetMessage", [&] { r->GetMessage(none); }},
      {"SetInt32", [&] { r->SetInt32(none, 1); }},
      {"SetInt64", [&] { r->SetInt64(none, 1); }},
      {"SetUInt32", [&] { r->SetUInt32(none, 1); }},
      {"SetUInt64", [&] { r->SetUInt64(none, 1); }},
      {"SetFloat", [&] { r->SetFloat(none, 1); }},
      {"SetDouble", [&] { r->SetDouble(none, 1); }},
      {"SetBool", [&] { r->SetBool(none, true); }},
      {"SetString", [&] { r->SetString(none, "x"); }},
      {"SetEnum", [&] { r->SetEnum(none, red_); }},
      {"MutableMessage", [&] { r->MutableMessage(none); }},
      {"GetRepeatedInt32", [&] { r->GetRepeatedInt32(none, 0); }},
      {"GetRepeatedInt64", [&] { r->GetRepeatedInt64(none, 0); }},
      {"GetRepeatedUInt32", [&] { r->GetRepeatedUInt32(none, 0); }},
      {"GetRepeatedUInt64", [&] { r->GetRepeatedUInt64(none, 0); }},
      {"GetRepeatedFloat", [&] { r->GetRepeatedFloat(none, 0); }},
      {"GetRepeatedDouble", [&] { r->GetRepeatedDouble(none, 0); }},
      {"GetRepeatedBool", [&] { r->GetRepeatedBool(none, 0); }},
      {"GetRepeatedString", [&] { r->GetRepeatedString(none, 0); }},
      {"GetRepeatedStringReference",
       [&] { r->GetRepeatedStringReference(none, 0, &scratch); }},
      {"GetRepeatedEnum", [&] { r->GetRepeatedEnum(none, 0); }},
      {"GetRepeatedMessage", [&] { r->GetRepeatedMessage(none, 0); }},
      {"SetRepeatedInt32", [&] { r->SetRepeatedInt32(none, 0, 1); }},
      {"SetRepeatedInt64", [&] { r->SetRepeatedInt64(none, 0, 1); }},
      {"SetRepeatedUInt32", [&] { r->SetRepeatedUInt32(none, 0, 1); }},
      {"SetRepeatedUInt64", [&] { r->SetRepeatedUInt64(none, 0, 1); }},
      {"SetRepeatedFloat", [&] { r->SetRepeatedFloat(none, 0, 1); }},
      {"SetRepeatedDouble", [&] { r->SetRepeatedDouble(none, 0, 1); }},
      {"SetRepeatedBool", [&] { r->SetRepeatedBool(none, 0, true); }},
      {"SetRepeatedString", [&] { r->SetRepeatedString(none, 0, "x"); }},
      {"SetRepeatedEnum", [&] { r->SetRepeatedEnum(none, 0, red_); }},
      {"MutableRepeatedMessage", [&] { r->MutableRepeatedMessage(none, 0); }},
      {"AddInt32", [&] { r->AddInt32(none, 1); }},
      {"AddInt64", [&] { r->AddInt64(none, 1); }},
      {"AddUInt32", [&] { r->AddUInt32(none, 1); }},
      {"AddUInt64", [&] { r->AddUInt64(none, 1); }},
      {"AddFloat", [&] { r->AddFloat(none, 1); }},
      {"AddDouble", [&] { r->AddDouble(none, 1); }},
      {"AddBool", [&] { r->AddBool(none, true); }},
      {"AddString", [&] { r->AddString(none, "x"); }},
      {"AddEnum", [&] { r->AddEnum(none, red_); }},
      {"AddMessage", [&] { r->AddMessage(none); }},
  };
  for (const Call& call : kCalls) {
    SCOPED_TRACE(call.operation);
    // Each call dies in a child process, so the loop goes on to the next row with the message
    // unchanged.
    EXPECT_DEATH(call.call(), std::string("CHECK failed: field != NULL: "
                                          "Reflection::") +
                                  call.operation + " requires a field");
  }
}

// Here the field is real and the enum value is null, the reverse of the test above. Singular and
// repeated operations each get a field of their own kind, so that the check of the field passes
// and the one for the value is reached.
TEST_F(NullDescriptorDeathTest, EnumSettersNeedAValue) {
  Message::Reflection* r = message_->GetReflection();
  const EnumValueDescriptor* none = nullptr;
  // The repeated field is empty, so index 0 does not exist in it. The expected report therefore
  // also requires that the value is checked before the index.
  const Call kCalls[] = {
      {"SetEnum", [&] { r->SetEnum(Field("color"), none); }},
      {"SetRepeatedEnum",
       [&] { r->SetRepeatedEnum(Field("r_color"), 0, none); }},
      {"AddEnum", [&] { r->AddEnum(Field("r_color"), none); }},
  };
  for (const Call& call : kCalls) {
    SCOPED_TRACE(call.operation);
    EXPECT_DEATH(call.call(), std::string("CHECK failed: value != NULL: "
                                          "Reflection::") +
                                  call.operation + " requires a value");
  }
}

// Covers the entry points outside the reflection. Their reports share no common form, so each row
// carries its full text in place of an operation name. The three constructor rows leave out one
// argument at a time, which ties each report to its own argument.
TEST_F(NullDescriptorDeathTest, ExtensionSetsPoolsFactoriesAndTextNeedTheirs) {
  const FieldDescriptor* no_field = nullptr;
  std::string text;
  const struct {
    std::function<void()> call;
    const char* report;
  } kCalls[] = {
      {[&] { internal::ExtensionSet set(nullptr, &pool_, &factory_); },
       "CHECK failed: extendee != NULL: ExtensionSet requires an extended "
       "type"},
      {[&] { internal::ExtensionSet set(type_, nullptr, &factory_); },
       "CHECK failed: pool != NULL: ExtensionSet requires a pool"},
      {[&] { internal::ExtensionSet set(type_, &pool_, nullptr); },
       "CHECK failed: factory != NULL: ExtensionSet requires a factory"},
      {[&] { pool_.FindExtensionByNumber(nullptr, 10); },
       "CHECK failed: extendee != NULL: DescriptorPool::FindExtensionByNumber "
       "requires an extended type"},
      {[&] { factory_.GetPrototype(nullptr); },
       "CHECK failed: type != NULL: DynamicMessageFactory::GetPrototype "
       "requires a type"},
      {[&] {
         // The message and the output string are valid, which leaves the field as the only thing
         // to object to.
         TextFormat::PrintFieldValueToString(*message_, no_field, 0, &text);
       },
       "CHECK failed: field != NULL: TextFormat::PrintFieldValueToString "
       "requires a field"},
      {[&] {
         TextFormat::ParseFieldValueFromString("1", no_field, message_.get());
       },
       "CHECK failed: field != NULL: TextFormat::ParseFieldValueFromString "
       "requires a field"},
  };
  for (const auto& call : kCalls) {
    SCOPED_TRACE(call.report);
    // The report is used as a regular expression. None of the texts contains parentheses, so they
    // need no escaping, but a new row with special characters would.
    EXPECT_DEATH(call.call(), call.report);
  }
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
