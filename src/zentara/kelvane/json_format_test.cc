/*
 * Checks JsonFormat from both sides: messages are printed and compared with exact text, and JSON
 * text is parsed and compared with the text format, the serialized bytes or the exact error. Most
 * message types come from a schema built at run time by Schema() and held by the shared Types
 * instance, which types() creates on first use. RandomFiller puts random values into any message
 * through its reflection, and feeds the binary to JSON to binary round trips and the exported
 * samples. The conformance tests walk directories of third-party files and skip themselves when
 * those are absent. The samples test also writes its output to disk when an environment variable
 * names a directory.
 */
#include "zentara/kelvane/json_format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "zentara/kelvane/compiler/parser.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/dynamic_message.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/reflection_test_util.h"
#include "zentara/kelvane/stubs/strutil.h"
#include "zentara/kelvane/text_format.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {
namespace {

using FD = FieldDescriptor;

// One optional and one repeated ("r_") field of every kind, a group, a
// recursive sub-message, extensions, a message set, required fields and
// declared defaults.
std::string Schema() {
  // The row order fixes the field numbers and so the order of the expected JSON. Each row takes
  // two numbers, the optional field first: i32 is 1, r_i32 is 2, i64 is 3, and child and r_child
  // end at 33 and 34. Inserting a row moves the fields after it, and more than 39 numbers would
  // run into the groups at 40 and 41.
  const char* const kinds[][2] = {
      {"int32", "i32"},      {"int64", "i64"},    {"uint32", "u32"},
      {"uint64", "u64"},     {"sint32", "si32"},  {"sint64", "si64"},
      {"fixed32", "fx32"},   {"fixed64", "fx64"}, {"sfixed32", "sfx32"},
      {"sfixed64", "sfx64"}, {"float", "f"},      {"double", "d"},
      {"bool", "b"},         {"string", "s"},     {"bytes", "by"},
      {"Color", "color"},    {"Node", "child"},
  };
  std::string node = "message Node {\n";
  int number = 1;
  for (const auto& kind : kinds) {
    node += std::string("  optional ") + kind[0] + " " + kind[1] + " = " +
            std::to_string(number++) + ";\n";
    node += std::string("  repeated ") + kind[0] + " r_" + kind[1] + " = " +
            std::to_string(number++) + ";\n";
  }
  // A group declares a type and a field at once. The type keeps its spelling, jt.Node.Grp, while
  // the field is called "grp" in lower case, which is the only key the JSON parser takes; "Grp" is
  // tested below as an unknown field.
  node +=
      "  optional group Grp = 40 { optional int32 a = 1; optional Node n = 2; "
      "}\n"
      "  repeated group RGrp = 41 { optional string t = 1; }\n"
      "  optional Set set = 42;\n"
      "  extensions 100 to 199;\n"
      "}\n";
  // BLUE is negative so that enum numbers with a sign are covered. Item declares its extension of
  // Set inside itself, so the extension's full name is jt.Item.item while the text format writes
  // [jt.Item]; the JSON parser accepts both spellings.
  return "package jt;\n"
         "enum Color { RED = 0; GREEN = 1; BLUE = -2; }\n" +
         node +
         "extend Node {\n"
         "  optional int32 ext_i32 = 100;\n"
         "  repeated string ext_rs = 101;\n"
         "  optional Node ext_node = 102;\n"
         "  repeated Color ext_color = 103;\n"
         "  optional sint64 ext_si64 = 104;\n"
         "}\n"
         "message Set { option message_set_wire_format = true;\n"
         "  extensions 4 to max; }\n"
         "message Item { extend Set { optional Item item = 10; }\n"
         "  optional int32 v = 1; }\n"
         "message Req { required int32 id = 1; optional Req next = 2;\n"
         "  repeated Req items = 3; }\n"
         "message Defaults {\n"
         "  optional int32 a = 1 [default = 7];\n"
         "  optional string s = 2 [default = \"x\"];\n"
         "  repeated int32 r = 3;\n"
         "  optional Defaults m = 4;\n"
         "  optional Color c = 5 [default = BLUE];\n"
         "  optional int64 w = 6 [default = -3];\n"
         "  optional bytes by = 7 [default = \"hi\"];\n"
         "}\n"
         "message Empty {}\n";
}

// The schema above, built into a pool, with a factory for its messages.
class Types {
 public:
  // Parses the schema text into a file description, then builds that into the pool. The text has
  // no file name of its own, so one is set between the two steps. `text` is a named local because
  // the stream reads from its buffer through a bare pointer. A mistake in the schema trips one of
  // the checks here, before a test can use half-built types.
  Types() {
    const std::string text = Schema();
    io::ArrayInputStream stream(text.data(), static_cast<int>(text.size()));
    io::Tokenizer tokenizer(&stream, nullptr);
    compiler::Parser parser;
    FileDescriptorDrune file;
    KELVANE_CHECK(parser.Parse(&tokenizer, &file));
    file.set_name("json_format_test.drune");
    file_ = pool_.BuildFile(file);
    KELVANE_CHECK(file_ != nullptr);
  }

  // A new, empty message of jt.<name>.
  std::unique_ptr<Message> New(const std::string& name) {
    // The name is relative to the package and may be nested, as in "Node.Grp". An unknown name
    // fails the check instead of returning null, so callers use the result without testing it. The
    // caller owns the new message.
    const Descriptor* type = pool_.FindMessageTypeByName("jt." + name);
    KELVANE_CHECK(type != nullptr);
    return std::unique_ptr<Message>(factory_.GetPrototype(type)->New());
  }

  // A message of jt.<name> with the content of `text` in the text format.
  std::unique_ptr<Message> FromText(const std::string& name,
                                    const std::string& text) {
    // Starts from an empty message and fills it from the text. A typing mistake in a test's text
    // fails the check, so it can't pass for a fault of the JSON code.
    std::unique_ptr<Message> message = New(name);
    KELVANE_CHECK(TextFormat::ParseFromString(text, message.get()));
    return message;
  }

 private:
  // The pool must stay declared before the factory: the factory's initializer takes the pool's
  // address, and members are destroyed in reverse order, so the factory goes first.
  DescriptorPool pool_;
  DynamicMessageFactory factory_{&pool_};
  const FileDescriptor* file_ = nullptr;
};

// Gives access to the one schema all tests share.
Types& types() {
  // Created on the first call and not deleted, so descriptors and prototypes taken from it stay
  // valid until the process ends, whatever the order in which other statics are destroyed.
  static Types* const instance = new Types;
  return *instance;
}

// Prints a message that is expected to be printable. A failure is recorded with EXPECT, since
// ASSERT can't be used in a function that returns a value; the caller then goes on with the empty
// string and fails its own comparison as well.
std::string Print(const Message& message,
                  const JsonFormat::PrintOptions& options = {}) {
  std::string output, error;
  EXPECT_TRUE(JsonFormat::PrintToString(message, options, &output, &error))
      << error;
  return output;
}

// The partial form is used so that messages with missing required fields can be compared too.
// Bytes are a stricter measure than values: they tell -0 from 0, and two equal NaN patterns match
// although NaN is not equal to itself.
std::string Serialized(const Message& message) {
  std::string bytes;
  message.SerializePartialToString(&bytes);
  return bytes;
}

// The extensions of `type` declared at the top of its file or in one of the
// file's messages.
std::vector<const FieldDescriptor*> ExtensionsOf(const Descriptor* type) {
  // Looks through the extensions declared at file level and those declared directly inside the
  // file's top-level messages, such as jt.Item.item. Extensions from other files, or from messages
  // nested deeper, are not found.
  std::vector<const FieldDescriptor*> result;
  const FileDescriptor* file = type->file();
  auto take = [&](const FieldDescriptor* extension) {
    if (extension->containing_type() == type) result.push_back(extension);
  };
  for (int i = 0; i < file->extension_count(); ++i) take(file->extension(i));
  for (int i = 0; i < file->message_type_count(); ++i) {
    for (int j = 0; j < file->message_type(i)->extension_count(); ++j) {
      take(file->message_type(i)->extension(j));
    }
  }
  return result;
}

// Appends one code point in its shortest UTF-8 form. For 0xE9 the second branch gives 0xC0 | 3 =
// 0xC3 and 0x80 | 0x29 = 0xA9. The value is not checked, so the caller must keep surrogates and
// anything above 0x10FFFF out.
void AppendUtf8(uint32 c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Fills messages of any type through their reflection with random values
// that favour the edges: extreme integers, signed zeros, infinities, NaN,
// subnormals, control and non-ASCII characters, empty strings.
class RandomFiller {
 public:
  // The same seed gives the same messages on each run, so a failing round can be repeated.
  explicit RandomFiller(uint64 seed) : random_(seed) {}

  // Fills the extensions first, then the declared fields, and calls AddValue for each value, which
  // calls back here for sub-messages. An optional or repeated field is skipped half the time.
  // Required ones are always set, so the result passes the parser's check for required fields.
  void Fill(Message* message, int depth) {
    const Descriptor* type = message->GetDescriptor();
    std::vector<const FieldDescriptor*> fields = ExtensionsOf(type);
    for (int i = 0; i < type->field_count(); ++i) {
      fields.push_back(type->field(i));
    }
    Message::Reflection* reflection = message->GetReflection();
    for (const FieldDescriptor* field : fields) {
      const bool is_message = field->cpp_type() == FD::CPPTYPE_MESSAGE;
      // The depth test ends the recursion: with the outer message at depth 0, optional and
      // repeated sub-messages go no further than depth 3. A required sub-message would be filled
      // at any depth, so a type that requires itself would never finish. The schema above requires
      // only the int32 in Req.
      if (!field->is_required() &&
          (Below(2) == 0 || (is_message && depth >= 3))) {
        continue;
      }
      // A chosen repeated field gets zero to three elements, so it may still end up empty.
      const int count = field->is_repeated() ? static_cast<int>(Below(4)) : 1;
      for (int i = 0; i < count; ++i) AddValue(reflection, field, depth);
    }
  }

 private:
  // Returns 0 to bound - 1; bound must not be zero. A plain remainder is used, whose result is the
  // same with each standard library, which the standard's distribution classes do not promise. The
  // slight unevenness doesn't matter here.
  uint64 Below(uint64 bound) { return random_() % bound; }

  // Half of the draws are the type's limits and a quarter lie next to zero. For signed types that
  // quarter is -1, 0 or 1; for unsigned ones 0 - 1 wraps around, so uint32 gives 4294967295, 0 or
  // 1.
  template <typename T>
  T Integer() {
    switch (Below(4)) {
      case 0:
        return std::numeric_limits<T>::min();
      case 1:
        return std::numeric_limits<T>::max();
      case 2:
        return static_cast<T>(Below(3)) - static_cast<T>(1);
      default:
        return static_cast<T>(random_());
    }
  }

  // Bits must be an unsigned type of the same size as T, since its bytes are copied over a T.
  template <typename T, typename Bits>
  T Floating() {
    const T specials[] = {T{0},
                          -T{0},
                          std::numeric_limits<T>::quiet_NaN(),
                          std::numeric_limits<T>::infinity(),
                          -std::numeric_limits<T>::infinity(),
                          std::numeric_limits<T>::denorm_min(),
                          std::numeric_limits<T>::max(),
                          std::numeric_limits<T>::lowest(),
                          std::numeric_limits<T>::min(),
                          T{0.1f}};
    // One draw in three takes a listed value. For double, 0.1f widens to 0.10000000149011612,
    // which needs far more digits than 0.1 to read back exactly.
    if (Below(3) == 0) return specials[Below(sizeof(specials) / sizeof(T))];
    for (;;) {
      const Bits bits = static_cast<Bits>(random_());
      // Using random bits as the value spreads the draws over all exponents, where a random number
      // from a range would rarely be very small. A NaN is drawn again: "NaN" carries no payload,
      // so its bytes would change on the way. For float that happens about once in 256 draws, so
      // the loop ends quickly.
      T value;
      std::memcpy(&value, &bits, sizeof(value));
      // Only the one NaN survives the text form.
      if (!std::isnan(value)) return value;
    }
  }

  // Builds up to seven code points, each from one of the four UTF-8 lengths with equal chance, so
  // that long forms are as frequent as ASCII.
  std::string Text() {
    std::string text;
    const uint64 length = Below(8);
    for (uint64 i = 0; i < length; ++i) {
      uint32 c;
      switch (Below(4)) {
        case 0:
          c = static_cast<uint32>(Below(0x80));
          break;
        case 1:
          c = static_cast<uint32>(0x80 + Below(0x800 - 0x80));
          break;
        case 2:
          c = static_cast<uint32>(0x800 + Below(0x10000 - 0x800));
          // Surrogates have no valid UTF-8 form, and a string holding one could not be printed. A
          // quotation mark takes their place, which adds a character that needs escaping.
          if (c >= 0xD800 && c <= 0xDFFF) c = '"';
          break;
        default:
          c = static_cast<uint32>(0x10000 + Below(0x110000 - 0x10000));
      }
      AppendUtf8(c, &text);
    }
    return text;
  }

  // Lengths of zero to eight give each remainder of a division by three, so base64 is seen without
  // padding and with one or two padding characters. Any byte value may occur, as bytes fields need
  // not be UTF-8.
  std::string Bytes() {
    std::string bytes;
    const uint64 length = Below(9);
    for (uint64 i = 0; i < length; ++i) bytes += static_cast<char>(Below(256));
    return bytes;
  }

  // Sets a singular field or appends one element to a repeated one. The reflection call must match
  // both the C++ type of the field and whether it is repeated, hence the choice between Add and
  // Set in each case.
  void AddValue(Message::Reflection* r, const FieldDescriptor* f, int depth) {
    const bool rep = f->is_repeated();
    switch (f->cpp_type()) {
      case FD::CPPTYPE_INT32: {
        const int32 v = Integer<int32>();
        rep ? r->AddInt32(f, v) : r->SetInt32(f, v);
        break;
      }
      case FD::CPPTYPE_INT64: {
        const int64 v = Integer<int64>();
        rep ? r->AddInt64(f, v) : r->SetInt64(f, v);
        break;
      }
      case FD::CPPTYPE_UINT32: {
        const uint32 v = Integer<uint32>();
        rep ? r->AddUInt32(f, v) : r->SetUInt32(f, v);
        break;
      }
      case FD::CPPTYPE_UINT64: {
        const uint64 v = Integer<uint64>();
        rep ? r->AddUInt64(f, v) : r->SetUInt64(f, v);
        break;
      }
      case FD::CPPTYPE_FLOAT: {
        const float v = Floating<float, uint32>();
        rep ? r->AddFloat(f, v) : r->SetFloat(f, v);
        break;
      }
      case FD::CPPTYPE_DOUBLE: {
        const double v = Floating<double, uint64>();
        rep ? r->AddDouble(f, v) : r->SetDouble(f, v);
        break;
      }
      case FD::CPPTYPE_BOOL: {
        const bool v = Below(2) == 1;
        rep ? r->AddBool(f, v) : r->SetBool(f, v);
        break;
      }
      case FD::CPPTYPE_ENUM: {
        // Picks among the declared values by index, not by number: numbers may be negative or have
        // gaps, as in RED = 0, GREEN = 1, BLUE = -2, and the parser refuses numbers the enum does
        // not declare.
        const EnumDescriptor* e = f->enum_type();
        const EnumValueDescriptor* v = e->value(
            static_cast<int>(Below(static_cast<uint64>(e->value_count()))));
        rep ? r->AddEnum(f, v) : r->SetEnum(f, v);
        break;
      }
      case FD::CPPTYPE_STRING: {
        // string and bytes fields share one C++ type, so only type() tells them apart. Random
        // bytes in a string field would make printing fail, because string fields must hold UTF-8.
        const std::string v = f->type() == FD::TYPE_BYTES ? Bytes() : Text();
        rep ? r->AddString(f, v) : r->SetString(f, v);
        break;
      }
      case FD::CPPTYPE_MESSAGE:
        // The depth passed on is what lets Fill stop adding sub-messages.
        Fill(rep ? r->AddMessage(f) : r->MutableMessage(f), depth + 1);
        break;
    }
  }

  std::mt19937_64 random_;
};

// ---------------------------------------------------------------------------
// Round trips

// Binary to JSON to binary must give the same bytes, for every kind of
// message implementation: dynamic, hand-laid like generated code, and the
// generated schema messages.
TEST(JsonRoundTripTest, RandomMessagesKeepEveryValue) {
  reflection_test::TestTypes hand_laid;
  FileDescriptorDrune schema_message;
  // The first three prototypes are released from their owners and belong to this test, which
  // deletes them by index at the end; the last two belong to the locals above. New entries must
  // keep the owned ones in front and the count in that loop in step.
  std::vector<const Message*> prototypes = {
      types().New("Node").release(), types().New("Req").release(),
      types().New("Set").release(), &hand_laid.kinds_prototype(),
      &schema_message};
  RandomFiller filler(20261221);
  for (const Message* prototype : prototypes) {
    SCOPED_TRACE(prototype->GetDescriptor()->full_name());
    for (int round = 0; round < 150; ++round) {
      std::unique_ptr<Message> original(prototype->New());
      filler.Fill(original.get(), 0);
      const std::string bytes = Serialized(*original);
      // The JSON is made from a message decoded from the bytes, not from the filled one, so the
      // printer sees what a reader of the binary form would hold.
      std::unique_ptr<Message> decoded(prototype->New());
      ASSERT_TRUE(decoded->ParsePartialFromString(bytes));

      JsonFormat::PrintOptions options;
      // The two remainders combine so that any six rounds in a row contain all four pairs of
      // options; round 1 has both on, round 3 only the indentation, and round 4 only the enum
      // numbers.
      options.indent = round % 2 == 1;
      options.enums_as_numbers = round % 3 == 1;
      const std::string json = Print(*decoded, options);
      std::unique_ptr<Message> parsed(prototype->New());
      std::string error;
      ASSERT_TRUE(JsonFormat::ParseFromString(json, {}, parsed.get(), &error))
          << error << "\n"
          << json;
      // Equal bytes show that no value was lost. Printing again must also give the same text,
      // which would catch a difference that shows in the JSON but not in the bytes.
      ASSERT_EQ(bytes, Serialized(*parsed)) << json;
      ASSERT_EQ(json, Print(*parsed, options));
    }
  }
  for (int i = 0; i < 3; ++i) delete prototypes[i];
}

TEST(JsonRoundTripTest, ExtremeNumbersAndSpecialValuesReadBack) {
  std::unique_ptr<Message> message = types().FromText(
      "Node",
      "i32: -2147483648 u32: 4294967295 i64: -9223372036854775808 "
      "u64: 18446744073709551615 si64: 9223372036854775807 "
      "r_f: 3.40282347e+38 r_f: 1.4e-45 r_f: -0.0 r_f: 0.1 r_f: inf "
      "r_d: 5e-324 r_d: 1.7976931348623157e308 r_d: -inf r_d: nan r_d: 1e21 "
      "r_d: 123456789012345680 r_d: 0.30000000000000004");
  // Floating-point numbers come out in the shortest form that reads back to the same value of
  // their own type, so 1.4e-45 in a float is 1e-45. The sign of -0 is kept. Fields follow their
  // numbers, not the order of the text above: i64 is printed before u32.
  EXPECT_EQ(
      "{\"i32\":-2147483648,\"i64\":\"-9223372036854775808\","
      "\"u32\":4294967295,\"u64\":\"18446744073709551615\","
      "\"si64\":\"9223372036854775807\","
      "\"r_f\":[3.4028235e+38,1e-45,-0,0.1,\"Infinity\"],"
      "\"r_d\":[5e-324,1.7976931348623157e+308,\"-Infinity\",\"NaN\",1e+21,"
      "123456789012345680,0.30000000000000004]}",
      Print(*message));
  std::unique_ptr<Message> parsed = types().New("Node");
  std::string error;
  ASSERT_TRUE(
      JsonFormat::ParseFromString(Print(*message), {}, parsed.get(), &error))
      << error;
  EXPECT_EQ(Serialized(*message), Serialized(*parsed));
}

// ---------------------------------------------------------------------------
// Printing

TEST(JsonPrintTest, CompactAndIndentedForms) {
  std::unique_ptr<Message> message = types().FromText(
      "Node",
      "i32: 1 s: \"a\\\"b\\\\c\\n\\001\\177\" by: \"\\000\\377ab\" "
      "color: BLUE child { } r_i32: 3 r_i32: 4 "
      "Grp { a: 2 } RGrp { t: \"x\" } [jt.ext_i32]: 9 "
      "[jt.ext_color]: GREEN set { [jt.Item] { v: 5 } }");
  // The bytes 00 FF 61 62 split into 00 FF 61, which gives "AP9h", and 62, which gives "Yg==".
  // Byte 0x01 is escaped, but 0x7F is not. Extensions come last as their numbers start at 100, and
  // the message set entry is keyed by the extension's full name, not by its type.
  EXPECT_EQ(
      "{\"i32\":1,\"r_i32\":[3,4],"
      "\"s\":\"a\\\"b\\\\c\\n\\u0001\x7f\",\"by\":\"AP9hYg==\","
      "\"color\":\"BLUE\",\"child\":{},\"grp\":{\"a\":2},"
      "\"rgrp\":[{\"t\":\"x\"}],\"set\":{\"[jt.Item.item]\":{\"v\":5}},"
      "\"[jt.ext_i32]\":9,\"[jt.ext_color]\":[\"GREEN\"]}",
      Print(*message));

  JsonFormat::PrintOptions options;
  options.indent = true;
  options.enums_as_numbers = true;
  // Empty objects stay on one line as {}, also with indentation, and the enum option reaches the
  // elements of a repeated extension.
  EXPECT_EQ(
      "{\n"
      "  \"i32\": 1,\n"
      "  \"r_i32\": [\n"
      "    3,\n"
      "    4\n"
      "  ],\n"
      "  \"s\": \"a\\\"b\\\\c\\n\\u0001\x7f\",\n"
      "  \"by\": \"AP9hYg==\",\n"
      "  \"color\": -2,\n"
      "  \"child\": {},\n"
      "  \"grp\": {\n"
      "    \"a\": 2\n"
      "  },\n"
      "  \"rgrp\": [\n"
      "    {\n"
      "      \"t\": \"x\"\n"
      "    }\n"
      "  ],\n"
      "  \"set\": {\n"
      "    \"[jt.Item.item]\": {\n"
      "      \"v\": 5\n"
      "    }\n"
      "  },\n"
      "  \"[jt.ext_i32]\": 9,\n"
      "  \"[jt.ext_color]\": [\n"
      "    1\n"
      "  ]\n"
      "}",
      Print(*message, options));
}

TEST(JsonPrintTest, DefaultsArePrintedOnlyWhenAsked) {
  std::unique_ptr<Message> message = types().FromText("Defaults", "s: \"y\"");
  EXPECT_EQ("{\"s\":\"y\"}", Print(*message));
  JsonFormat::PrintOptions options;
  options.print_defaults = true;
  // Defaults follow the same rules as set values: the int64 is a string, the enum a name, and the
  // two bytes of "hi" become "aGk=". The set field s keeps its own value "y" instead of its
  // default.
  EXPECT_EQ(
      "{\"a\":7,\"s\":\"y\",\"r\":[],\"m\":null,\"c\":\"BLUE\",\"w\":\"-3\","
      "\"by\":\"aGk=\"}",
      Print(*message, options));
  // Read back, the defaults are set values, and the unset sub-message stays
  // unset.
  std::unique_ptr<Message> parsed = types().New("Defaults");
  ASSERT_TRUE(JsonFormat::ParseFromString(Print(*message, options), {},
                                          parsed.get(), nullptr));
  // r and m are absent because [] adds no elements and null leaves a field unset. So text printed
  // with defaults does not give back the same message: a, c, w and by were unset before and are
  // set now.
  EXPECT_EQ("a: 7\ns: \"y\"\nc: BLUE\nw: -3\nby: \"hi\"\n",
            parsed->DebugString());
}

TEST(JsonPrintTest, UnknownFieldsAreNotPrinted) {
  std::unique_ptr<Message> message = types().New("Empty");
  // Byte 0x08 is the tag of field 1 as a varint, and 0x96 0x01 is its value, 0x16 + (1 << 7) =
  // 150. Empty declares no field 1, so the value lands among the unknown fields. The next check
  // makes sure it really arrived there, without which "{}" would prove nothing.
  ASSERT_TRUE(message->ParseFromString(std::string("\x08\x96\x01", 3)));
  ASSERT_EQ(1, message->GetReflection()->GetUnknownFields().field_count());
  EXPECT_EQ("{}", Print(*message));
}

TEST(JsonPrintTest, PrintingReplacesWhatTheOutputHeld) {
  std::unique_ptr<Message> message = types().FromText("Node", "s: \"new\"");
  std::string output = "old text", error;
  ASSERT_TRUE(JsonFormat::PrintToString(*message, {}, &output, &error));
  EXPECT_EQ("{\"s\":\"new\"}", output);
}

TEST(JsonPrintTest, StringThatIsNotUtf8IsAnErrorNamingTheField) {
  // The cases are a byte that UTF-8 never uses, an overlong form of NUL, the surrogate U+D800, a
  // code point just past U+10FFFF, and a sequence cut short. In the path, elements are counted
  // from zero and an extension stands in parentheses, unlike the brackets of its JSON key.
  const struct {
    const char* text;
    const char* path;
  } kCases[] = {
      {"s: \"\\377\"", "s"},
      {"child { r_s: \"ok\" r_s: \"\\300\\200\" }", "child.r_s[1]"},
      {"r_child { } r_child { s: \"\\355\\240\\200\" }", "r_child[1].s"},
      {"[jt.ext_rs]: \"\\364\\220\\200\\200\"", "(jt.ext_rs)[0]"},
      {"Grp { n { s: \"a\\342\\202\" } }", "grp.n.s"},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<Message> message = types().FromText("Node", c.text);
    // The output starts with content so that a printer which wrote into it before finding the bad
    // string would be noticed.
    std::string output = "kept", error;
    EXPECT_FALSE(JsonFormat::PrintToString(*message, {}, &output, &error))
        << c.text;
    EXPECT_EQ("kept", output);
    EXPECT_EQ(std::string("field \"") + c.path +
                  "\" holds a string that is not valid UTF-8; binary data "
                  "belongs in a bytes field",
              error);
  }
}

// ---------------------------------------------------------------------------
// Parsing

// Accepted inputs, with what they set in the text format.
TEST(JsonParseTest, AcceptedForms) {
  // Integers are judged by value, not by spelling: 1.0, 250e-1 and 1E3 are accepted for 1, 25 and
  // 1000. 9007199254740993 is 2^53 + 1, which a double can't hold, so it must not pass through
  // one. The number in r_f lies just below the midpoint between the largest float and 2^128: read
  // directly it rounds down to that float, but rounded to double first it becomes the midpoint
  // itself and would overflow.
  const struct {
    const char* json;
    const char* text;
  } kCases[] = {
      {" \t\r\n{ } \n", ""},
      {"{\"i32\": -2147483648, \"u32\": 4294967295}",
       "i32: -2147483648\nu32: 4294967295\n"},
      {"{\"i32\": 1.0, \"si32\": 250e-1, \"fx32\": 1E3, \"sfx32\": -0}",
       "i32: 1\nsi32: 25\nfx32: 1000\nsfx32: 0\n"},
      {"{\"i64\": \"-9223372036854775808\", \"u64\": 18446744073709551615, "
       "\"fx64\": \"1e2\", \"sfx64\": 9007199254740993}",
       "i64: -9223372036854775808\nu64: 18446744073709551615\nfx64: 100\n"
       "sfx64: 9007199254740993\n"},
      {"{\"f\": 1e-50, \"d\": -1e-400, \"r_d\": [\"Infinity\", \"-Infinity\", "
       "3.4e38], \"r_f\": [3.4028235677973366e38]}",
       "f: 0\nr_f: 3.4028235e+38\nd: -0\nr_d: inf\nr_d: -inf\nr_d: 3.4e+38\n"},
      {"{\"b\": false, \"r_b\": [true, false]}",
       "b: false\nr_b: true\nr_b: false\n"},
      {"{\"color\": -2, \"r_color\": [\"GREEN\", 0]}",
       "color: BLUE\nr_color: GREEN\nr_color: RED\n"},
      {"{\"s\": \"\\u00e9\\ud83d\\ude00\\\"\\\\\\/\\b\\f\\n\\r\\t\\u0000\"}",
       "s: "
       "\"\\303\\251\\360\\237\\230\\200\\\"\\\\/\\010\\014\\n\\r\\t\\000\"\n"},
      {"{\"by\": \"AP9hYg==\", \"r_by\": [\"AP9hYg\", \"-_8\", \"+/8=\", "
       "\"\"]}",
       "by: \"\\000\\377ab\"\nr_by: \"\\000\\377ab\"\nr_by: \"\\373\\377\"\n"
       "r_by: \"\\373\\377\"\nr_by: \"\"\n"},
      {"{\"child\": null, \"i32\": null, \"r_i32\": null, \"grp\": {\"a\": 1}}",
       "Grp {\n  a: 1\n}\n"},
      {"{\"rgrp\": [{}, {\"t\": \"u\"}], \"child\": {\"child\": {}}}",
       "child {\n  child {\n  }\n}\nRGrp {\n}\nRGrp {\n  t: \"u\"\n}\n"},
      {"{\"[jt.ext_i32]\": 3, \"[jt.ext_node]\": {\"[jt.ext_si64]\": \"-1\"}}",
       "[jt.ext_i32]: 3\n[jt.ext_node] {\n  [jt.ext_si64]: -1\n}\n"},
      {"{\"set\": {\"[jt.Item]\": {\"v\": 1}}}",
       "set {\n  [jt.Item] {\n    v: 1\n  }\n}\n"},
      {"{\"set\": {\"[jt.Item.item]\": {\"v\": 2}}}",
       "set {\n  [jt.Item] {\n    v: 2\n  }\n}\n"},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<Message> message = types().New("Node");
    std::string error;
    EXPECT_TRUE(JsonFormat::ParseFromString(c.json, {}, message.get(), &error))
        << c.json << "\n"
        << error;
    // DebugString lists the fields by number whatever the order of the keys, and shows only fields
    // that are set, so a key with null must leave no trace in it.
    EXPECT_EQ(c.text, message->DebugString()) << c.json;
  }
}

// Rejected inputs, with their error; the message parsed into keeps what it
// held, whether it was empty or not.
TEST(JsonParseTest, ErrorsSayWhereAndWhatWasExpected) {
  const struct {
    const char* json;
    const char* error;
  } kCases[] = {
      {"", "1:1: expected a value, found the end of the input"},
      {"  [1]",
       "1:3: expected an object for message type \"jt.Node\", "
       "found an array"},
      {"{\"i32\": 1,}", "1:11: expected a string key, found '}'"},
      {"{,}", "1:2: expected a string key or '}', found ','"},
      {"{\"i32\" 1}", "1:8: expected ':' after the key, found '1'"},
      {"{\"i32\": 1 \"b\": true}",
       "1:11: expected ',' or '}' after an object member, found '\"'"},
      {"{\"r_i32\": [1 2]}",
       "1:14: expected ',' or ']' after an array element, found '2'"},
      {"{\"r_i32\": [1,]}", "1:14: expected a value, found ']'"},
      {"{\"i32\": 1",
       "1:10: expected ',' or '}' after an object member, "
       "found the end of the input"},
      {"{\n  \"i32\": 1,\n  \"nope\": 2\n}",
       "3:3: message type \"jt.Node\" has no field named \"nope\""},
      {"{\"Grp\": {}}",
       "1:2: message type \"jt.Node\" has no field named "
       "\"Grp\""},
      {"{\"[jt.nope]\": 1}",
       "1:2: message type \"jt.Node\" has no field "
       "named \"[jt.nope]\""},
      {"{\"child\": {\"a\\nb\": 1}}",
       "1:12: message type \"jt.Node\" has no field named \"a\\nb\""},
      {"{\"i32\": 1, \"i32\": 2}",
       "1:12: field \"i32\" appears twice in one object"},
      {"{\"set\": {\"[jt.Item]\": {}, \"[jt.Item.item]\": {}}}",
       "1:27: field \"[jt.Item.item]\" appears twice in one object"},
      {"{\"i32\": \"1\"}",
       "1:9: expected an integer for int32 field \"i32\", "
       "found a string"},
      {"{\"i32\": 2147483648}",
       "1:9: integer 2147483648 is out of range for int32 field \"i32\""},
      {"{\"sfx32\": -2147483649}",
       "1:11: integer -2147483649 is out of range for sfixed32 field "
       "\"sfx32\""},
      {"{\"u32\": -1}",
       "1:9: integer -1 is out of range for uint32 field "
       "\"u32\""},
      {"{\"u64\": \"18446744073709551616\"}",
       "1:9: integer 18446744073709551616 is out of range for uint64 field "
       "\"u64\""},
      {"{\"i64\": 1e19}",
       "1:9: integer 1e19 is out of range for int64 field \"i64\""},
      {"{\"fx64\": 1e999999999999}",
       "1:10: integer 1e999999999999 is out of range for fixed64 field "
       "\"fx64\""},
      {"{\"i32\": 1.5}",
       "1:9: expected an integer for field \"i32\", found "
       "1.5"},
      {"{\"i64\": \" 1\"}",
       "1:9: expected an integer in the string for "
       "field \"i64\""},
      {"{\"d\": 1e400}",
       "1:7: number 1e400 is out of range for double field "
       "\"d\""},
      {"{\"f\": -3.5e38}",
       "1:7: number -3.5e38 is out of range for float "
       "field \"f\""},
      {"{\"d\": \"nan\"}",
       "1:7: expected a number or one of the strings \"NaN\", \"Infinity\", "
       "\"-Infinity\" for field \"d\""},
      {"{\"f\": true}",
       "1:7: expected a number or one of the strings \"NaN\", \"Infinity\", "
       "\"-Infinity\" for float field \"f\", found true"},
      {"{\"b\": 1}",
       "1:7: expected true or false for bool field \"b\", "
       "found a number"},
      {"{\"b\": tru}", "1:7: expected a value, found \"tru\""},
      {"{\"color\": \"PURPLE\"}",
       "1:11: enum type \"jt.Color\" has no value \"PURPLE\" (field "
       "\"color\")"},
      {"{\"r_color\": [1, 5]}",
       "1:17: enum type \"jt.Color\" has no value 5 (field \"r_color\")"},
      {"{\"color\": 1.5}",
       "1:11: enum type \"jt.Color\" has no value 1.5 (field \"color\")"},
      {"{\"color\": {}}",
       "1:11: expected an enum value's name or number for "
       "enum field \"color\", found an object"},
      {"{\"s\": 1}",
       "1:7: expected a string for string field \"s\", found a "
       "number"},
      {"{\"by\": 5}",
       "1:8: expected a base64 string for bytes field \"by\", found a "
       "number"},
      {"{\"by\": \"QR==\"}",
       "1:8: expected base64 (standard or URL-safe "
       "alphabet) for bytes field \"by\""},
      {"{\"by\": \"a+_a\"}",
       "1:8: expected base64 (standard or URL-safe "
       "alphabet) for bytes field \"by\""},
      {"{\"by\": \"abcde\"}",
       "1:8: expected base64 (standard or URL-safe "
       "alphabet) for bytes field \"by\""},
      {"{\"by\": \"YQ=\"}",
       "1:8: expected base64 (standard or URL-safe "
       "alphabet) for bytes field \"by\""},
      {"{\"s\": \"\\x41\"}",
       "1:8: invalid escape; expected one of \\\" \\\\ \\/ \\b \\f \\n \\r \\t "
       "\\uXXXX"},
      {"{\"s\": \"\\u12g4\"}",
       "1:12: expected four hex digits after \\u, found 'g'"},
      {"{\"s\": \"\\ud800\"}",
       "1:8: unpaired surrogate \\ud800: expected a low surrogate \\uDC00 to "
       "\\uDFFF after it"},
      {"{\"s\": \"\\ud800\\u0041\"}",
       "1:14: unpaired surrogate \\ud800: expected a low surrogate \\uDC00 to "
       "\\uDFFF after it"},
      {"{\"s\": \"\\uDC00\"}",
       "1:8: unpaired surrogate \\uDC00: a low surrogate must follow a high "
       "one"},
      {"{\"s\": \"a\tb\"}",
       "1:9: control characters must be escaped in "
       "strings, found byte 0x09"},
      {"{\"s\": \"\xc3\x28\"}",
       "1:8: expected UTF-8 text in the string, found byte 0xc3"},
      {"{\"s\": \"\xed\xa0\x80\"}",
       "1:8: expected UTF-8 text in the string, found byte 0xed"},
      // An overlong three-byte form, and a last byte that continues nothing.
      {"{\"s\": \"\xe0\x80\x80\"}",
       "1:8: expected UTF-8 text in the string, found byte 0xe0"},
      {"{\"s\": \"\xe2\x82\xc0\"}",
       "1:8: expected UTF-8 text in the string, found byte 0xe2"},
      {"{\"s\": \"abc",
       "1:11: expected '\"' to close the string, found the end "
       "of the input"},
      {"{\"s\": 'x'}", "1:7: expected a value, found '''"},
      {"{\"i32\": 01}",
       "1:10: leading zeros are not allowed in numbers, "
       "found '1'"},
      {"{\"i32\": -}", "1:10: expected a digit, found '}'"},
      {"{\"i32\": 1.}",
       "1:11: expected a digit after the decimal point, "
       "found '}'"},
      {"{\"i32\": 1e+}", "1:12: expected a digit in the exponent, found '}'"},
      {"{\"i32\": +1}", "1:9: expected a value, found '+'"},
      {"{\"i32\": 1} x",
       "1:12: expected the end of the input after the "
       "top-level value, found 'x'"},
      {"{}{}",
       "1:3: expected the end of the input after the top-level "
       "value, found '{'"},
      {"{\"r_i32\": 1}",
       "1:11: expected an array for repeated field "
       "\"r_i32\", found a number"},
      {"{\"r_child\": [{}, null]}",
       "1:18: expected an element of repeated field \"r_child\", found null"},
      {"{\"child\": []}",
       "1:11: expected an object for message field "
       "\"child\", found an array"},
      {"{\"grp\": 1}",
       "1:9: expected an object for group field \"grp\", "
       "found a number"},
      {"{\"[jt.ext_i32]\": \"x\"}",
       "1:18: expected an integer for int32 field \"[jt.ext_i32]\", found a "
       "string"},
      {"\xef\xbb\xbf{}", "1:1: expected a value, found byte 0xef"},
  };
  for (const auto& c : kCases) {
    const std::string json = c.json;
    // Each input runs against an empty and a filled message. Only the filled one shows whether a
    // failed parse cleared the old content, and only the empty one whether it left new content
    // behind.
    for (bool start_empty : {true, false}) {
      std::unique_ptr<Message> message =
          start_empty ? types().New("Node")
                      : types().FromText(
                            "Node", "i32: 5 r_s: \"keep\" child { b: true }");
      const std::string before = Serialized(*message);
      std::string error;
      EXPECT_FALSE(JsonFormat::ParseFromString(json, {}, message.get(), &error))
          << json;
      EXPECT_EQ(c.error, error) << json;
      EXPECT_EQ(before, Serialized(*message)) << json;
    }
  }
}

// A string or bytes field holding `value`, printed and read back.
struct ScalarTextCase {
  // The raw content of the field, before any escaping or base64.
  std::string value;
  // The exact characters expected between the JSON quotes, already escaped or encoded.
  std::string printed;
};

// Checks both directions for each case. field_name must be a singular string or bytes field of
// jt.Node, since SetString and GetString are used on it. The parser gets the text built here, not
// the printer's output, so a mistake made alike by both can't cancel out.
void ExpectPrintedAndReadBack(const char* field_name,
                              const std::vector<ScalarTextCase>& cases) {
  for (const ScalarTextCase& c : cases) {
    SCOPED_TRACE(CEscape(c.value));
    std::unique_ptr<Message> message = types().New("Node");
    const FieldDescriptor* field =
        message->GetDescriptor()->FindFieldByName(field_name);
    message->GetReflection()->SetString(field, c.value);
    const std::string json =
        std::string("{\"") + field_name + "\":\"" + c.printed + "\"}";
    EXPECT_EQ(json, Print(*message));
    std::unique_ptr<Message> parsed = types().New("Node");
    std::string error;
    ASSERT_TRUE(JsonFormat::ParseFromString(json, {}, parsed.get(), &error))
        << error;
    EXPECT_EQ(c.value, parsed->GetReflection()->GetString(field));
  }
}

// Only control characters, '"' and '\\' are escaped: the characters at the
// edges of the plain run, and a code point at each end of each UTF-8 length.
TEST(JsonPrintTest, StringCharactersAtTheEdgesOfEscaping) {
  // 0x1f is the last control character and the space follows it. The characters !, #, [ and ] are
  // the direct neighbours of the quotation mark (0x22) and the backslash (0x5C), which would show
  // a range that is off by one. The last three cases hold U+0080 and U+07FF, U+0800 and U+FFFF,
  // and U+10000 and U+10FFFF.
  ExpectPrintedAndReadBack(
      "s", {
               {"", ""},
               {"\x1f", "\\u001f"},
               {" ", " "},
               {"a b ", "a b "},
               {"!#[]", "!#[]"},
               {"\x7f", "\x7f"},
               {"\xc2\x80\xdf\xbf", "\xc2\x80\xdf\xbf"},
               {"\xe0\xa0\x80\xef\xbf\xbf", "\xe0\xa0\x80\xef\xbf\xbf"},
               {"\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
                "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
           });
}

// Base64 of every length of a group of three bytes, before and past it,
// printed padded and read back with or without the padding.
TEST(JsonBytesTest, Base64AtEachLength) {
  // A remainder of one byte needs two digits and "==", a remainder of two bytes three digits and
  // "=". For "A" the eight bits 01000001 split into 010000 and 01, filled up to 010000, which
  // gives "QQ==".
  const std::vector<ScalarTextCase> cases = {
      {"", ""},
      {"A", "QQ=="},
      {"AB", "QUI="},
      {"ABC", "QUJD"},
      {"ABCD", "QUJDRA=="},
      {"ABCDE", "QUJDREU="},
      {"ABCDEF", "QUJDREVG"},
  };
  ExpectPrintedAndReadBack("by", cases);
  for (const ScalarTextCase& c : cases) {
    std::string unpadded = c.printed;
    // For an empty text the search returns npos, and npos + 1 wraps to 0, so the erase starts at
    // the beginning of an empty string and does nothing.
    unpadded.erase(unpadded.find_last_not_of('=') + 1);
    std::unique_ptr<Message> parsed = types().New("Node");
    ASSERT_TRUE(JsonFormat::ParseFromString("{\"by\":\"" + unpadded + "\"}", {},
                                            parsed.get(), nullptr))
        << unpadded;
    EXPECT_EQ(c.value, parsed->GetReflection()->GetString(
                           parsed->GetDescriptor()->FindFieldByName("by")));
  }
}

// Lengths no encoding has: one digit past a group of four, and padding on a
// text whose length is no multiple of four, or more padding than digits
// leave room for.
TEST(JsonBytesTest, Base64OfImpossibleLengthsIsRefused) {
  // A single digit left over carries six bits, too few for a byte; that rules out "Q", "QUJDA" and
  // "QUJDREVGQ". "Q===" and "====" have a length of four but keep only one digit or none.
  for (const char* text : {"Q", "QUJDA", "QUJDREVGQ", "=",
                           "QQ=", "QUJD=", "QUI==", "QQ===", "Q===", "===="}) {
    std::unique_ptr<Message> message = types().New("Node");
    std::string error;
    EXPECT_FALSE(JsonFormat::ParseFromString(
        std::string("{\"by\":\"") + text + "\"}", {}, message.get(), &error))
        << text;
    EXPECT_EQ(
        "1:7: expected base64 (standard or URL-safe alphabet) for bytes field "
        "\"by\"",
        error)
        << text;
  }
}

TEST(JsonParseTest, NulInsideTheInputIsAnError) {
  // The length is given because the constructor would otherwise stop at the NUL. The 11 bytes
  // include the closing brace, and the NUL is the tenth, which is the column the error names.
  const std::string json("{\"i32\": 1\0}", 11);
  std::unique_ptr<Message> message = types().New("Node");
  std::string error;
  EXPECT_FALSE(JsonFormat::ParseFromString(json, {}, message.get(), &error));
  EXPECT_EQ(
      "1:10: expected ',' or '}' after an object member, found byte "
      "0x00",
      error);
}

TEST(JsonParseTest, ASuccessfulParseReplacesTheContent) {
  std::unique_ptr<Message> message =
      types().FromText("Node", "i32: 5 r_s: \"old\" child { b: true }");
  ASSERT_TRUE(JsonFormat::ParseFromString(
      "{\"r_s\": [\"new\"], \"child\": {\"i32\": 2}}", {}, message.get(),
      nullptr));
  // The parse replaces and does not merge: i32 is gone, r_s has only the new element, and child
  // has lost its b although the new text also sets child.
  EXPECT_EQ("r_s: \"new\"\nchild {\n  i32: 2\n}\n", message->DebugString());
}

TEST(JsonParseTest, IgnoringUnknownSkipsKeysAndUndeclaredEnumValues) {
  JsonFormat::ParseOptions options;
  options.ignore_unknown = true;
  std::unique_ptr<Message> message = types().New("Node");
  std::string error;
  // The unknown key "nope" may appear twice, since only known fields are checked for repeats. An
  // undeclared enum value leaves a singular field unset, while in an array only that element is
  // dropped, so four elements become RED and GREEN. The option also holds inside child.
  ASSERT_TRUE(JsonFormat::ParseFromString(
      "{\"nope\": [1, {\"x\": [null, {}]}], \"nope\": 2, \"[jt.no]\": {}, "
      "\"color\": \"PURPLE\", \"r_color\": [\"RED\", \"PURPLE\", 7, 1], "
      "\"child\": {\"deeper\": \"x\", \"i32\": 4}}",
      options, message.get(), &error))
      << error;
  EXPECT_EQ("r_color: RED\nr_color: GREEN\nchild {\n  i32: 4\n}\n",
            message->DebugString());

  // What is skipped must still be well-formed JSON, and known fields keep
  // their rules.
  const struct {
    const char* json;
    const char* error;
  } kCases[] = {
      {"{\"nope\": [1,]}", "1:13: expected a value, found ']'"},
      {"{\"nope\": 1, \"i32\": \"2\"}",
       "1:20: expected an integer for int32 field \"i32\", found a string"},
      {"{\"color\": true}",
       "1:11: expected an enum value's name or number "
       "for enum field \"color\", found true"},
  };
  // The message is used again for the failing cases without being reset, as a failed parse leaves
  // it alone.
  for (const auto& c : kCases) {
    EXPECT_FALSE(
        JsonFormat::ParseFromString(c.json, options, message.get(), &error));
    EXPECT_EQ(c.error, error);
  }
}

TEST(JsonParseTest, RequiredFieldsAreCheckedUnlessPartial) {
  // `missing` is the path to the required field. Elements are counted from zero, so the second of
  // the items is items[1].
  const struct {
    const char* json;
    const char* missing;
  } kCases[] = {
      {"{}", "id"},
      {"{\"id\": 1, \"next\": {}}", "next.id"},
      {" {\"id\": 1, \"items\": [{\"id\": 2}, {}], \"next\": {\"id\": 3}}",
       "items[1].id"},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<Message> message = types().FromText("Req", "id: 9");
    std::string error;
    EXPECT_FALSE(
        JsonFormat::ParseFromString(c.json, {}, message.get(), &error));
    // The error points at the opening brace of the outermost object, even when the missing field
    // is deeper. The third case starts with a space, which moves that brace to column 2.
    const std::string position = c.json[0] == ' ' ? "1:2: " : "1:1: ";
    EXPECT_EQ(position +
                  "message of type \"jt.Req\" is missing required "
                  "fields: " +
                  c.missing,
              error);
    // This must be checked before the partial parse, which succeeds and replaces the content. That
    // the message is not initialized afterwards shows that the partial parse accepted the gap and
    // did not fill it.
    EXPECT_EQ("id: 9\n", message->DebugString());
    EXPECT_TRUE(
        JsonFormat::ParsePartialFromString(c.json, {}, message.get(), &error))
        << error;
    EXPECT_FALSE(message->IsInitialized());
  }
}

// Messages nest as deep as in the binary format, and no deeper.
TEST(JsonParseTest, NestingIsLimitedAsInTheBinaryFormat) {
  // `levels` counts the messages below the outer object. For two levels of child the result is
  // {"child": {"child": {"i32": 1}}}.
  auto nested = [](int levels, const char* open, const char* close) {
    std::string json = "{";
    for (int i = 0; i < levels; ++i) json += open;
    json += "\"i32\": 1";
    for (int i = 0; i < levels; ++i) json += close;
    return json + "}";
  };
  // One level too many breaks the message limit, or, when every level is an
  // element of an array, first the container limit.
  const struct {
    // With child, 65 levels make only 66 containers, so the message limit of 64 is hit first. With
    // r_child each level costs an array and an object: 64 levels need 1 + 2 * 64 = 129 containers,
    // and 65 need 131, which passes the limit of 130 before the innermost message starts.
    const char* open;
    const char* close;
    const char* error;
  } kForms[] = {
      {"\"child\": {", "}", ": messages nest deeper than 64 levels"},
      {"\"r_child\": [{", "}]",
       ": objects and arrays nest deeper than 130 levels"},
  };
  for (const auto& form : kForms) {
    std::unique_ptr<Message> message = types().New("Node");
    std::string error;
    EXPECT_TRUE(JsonFormat::ParseFromString(
        nested(JsonFormat::kMaxMessageDepth, form.open, form.close), {},
        message.get(), &error))
        << error;
    // Printed and read again, the deepest message still fits.
    EXPECT_TRUE(
        JsonFormat::ParseFromString(Print(*message), {}, message.get(), &error))
        << error;
    EXPECT_FALSE(JsonFormat::ParseFromString(
        nested(JsonFormat::kMaxMessageDepth + 1, form.open, form.close), {},
        message.get(), &error));
    EXPECT_NE(std::string::npos, error.find(form.error)) << error;
  }

  // Skipped values and bare documents are held to the container limit.
  JsonFormat::ParseOptions options;
  options.ignore_unknown = true;
  // These are 129 nested arrays; the object around them in the next call makes exactly 130
  // containers. The call after that adds one more array.
  const std::string arrays =
      std::string(JsonFormat::kMaxContainerDepth - 1, '[') +
      std::string(JsonFormat::kMaxContainerDepth - 1, ']');
  std::unique_ptr<Message> message = types().New("Node");
  std::string error;
  EXPECT_TRUE(JsonFormat::ParseFromString("{\"x\": " + arrays + "}", options,
                                          message.get(), &error))
      << error;
  EXPECT_FALSE(JsonFormat::ParseFromString("{\"x\": [" + arrays + "]}", options,
                                           message.get(), &error));
  // The object opens in column 1 and the first array in column 7, so from the second container on,
  // number n stands in column n + 5; number 131, the first one refused, is in column 136.
  EXPECT_EQ("1:136: objects and arrays nest deeper than 130 levels", error);
  // The brackets are never closed, but the depth error comes first, at bracket 131. The reader
  // gives up there and does not follow the other brackets down.
  EXPECT_FALSE(JsonFormat::ValidateJson(std::string(100000, '['), &error));
  EXPECT_EQ("1:131: objects and arrays nest deeper than 130 levels", error);
}

// Numbers are written and read with '.' whatever the C locale says.
TEST(JsonParseTest, NumbersIgnoreTheLocale) {
  // setlocale returns null for a locale that is not installed, and then changes nothing. The names
  // cover the spellings of several systems, and the first one found is used.
  bool switched = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252",
                           "fr_FR.UTF-8", "ps_AF.UTF-8", "ps_AF.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      switched = true;
      break;
    }
  }
  // Without another radix character the test would pass whatever the code does, so it is skipped.
  // The locale needs no reset here, because no call succeeded.
  if (!switched) GTEST_SKIP() << "no locale with another radix is installed";
  std::unique_ptr<Message> message = types().New("Node");
  std::string error;
  const bool parsed = JsonFormat::ParseFromString(
      "{\"d\": 2.5, \"f\": -0.125, \"r_d\": [1e-3]}", {}, message.get(),
      &error);
  // The text is taken while the other locale is still active, so printing is covered as well as
  // parsing. The locale is put back before the results are checked; it belongs to the whole
  // process, and later tests would inherit it.
  const std::string printed = Print(*message);
  std::setlocale(LC_NUMERIC, "C");
  EXPECT_TRUE(parsed) << error;
  EXPECT_EQ("{\"f\":-0.125,\"d\":2.5,\"r_d\":[0.001]}", printed);
}

// ---------------------------------------------------------------------------
// The third-party conformance files

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps line ends and control bytes as they are in the file. A file that can't be
  // opened gives an empty string and no error, so callers that need the file must check for that.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

const std::filesystem::path& TestData() {
  // The path comes from a macro which the build has to define. It is made once, on the first call.
  static const std::filesystem::path path(KELVANE_JSON_TESTDATA_DIR);
  return path;
}

// Why a conformance case does not run: the files are kept beside the source
// tree only where the tests run in CI, not in a plain clone.
std::string NoTestData(const std::filesystem::path& directory) {
  return "the third-party JSON test files are not there: " +
         directory.string() +
         " (set KELVANE_JSON_TESTDATA_DIR when configuring to run these)";
}

// Every y_ file is accepted and every n_ file rejected. The i_ files, which
// JSON leaves to the implementation, get the decisions below. An object file
// read into a message type without fields, skipping unknown keys, must meet
// the same verdict: the message parser reads through the same reader.
TEST(JsonConformanceTest, ParsingFiles) {
  const std::filesystem::path directory = TestData() / "test_parsing";
  // Skipping, not failing, keeps the test run usable where the files are not present.
  if (!std::filesystem::is_directory(directory))
    GTEST_SKIP() << NoTestData(directory);
  // Numbers of any size and precision are well-formed (only a field's type
  // limits them); text must be UTF-8 without unpaired surrogates; a byte
  // order mark is not JSON; 500 levels exceed the nesting limit.
  const std::map<std::string, bool> kImplementationDefined = {
      {"i_number_double_huge_neg_exp.json", true},
      {"i_number_huge_exp.json", true},
      {"i_number_neg_int_huge_exp.json", true},
      {"i_number_pos_double_huge_exp.json", true},
      {"i_number_real_neg_overflow.json", true},
      {"i_number_real_pos_overflow.json", true},
      {"i_number_real_underflow.json", true},
      {"i_number_too_big_neg_int.json", true},
      {"i_number_too_big_pos_int.json", true},
      {"i_number_very_big_negative_int.json", true},
      {"i_object_key_lone_2nd_surrogate.json", false},
      {"i_string_1st_surrogate_but_2nd_missing.json", false},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", false},
      {"i_string_UTF-16LE_with_BOM.json", false},
      {"i_string_UTF-8_invalid_sequence.json", false},
      {"i_string_UTF8_surrogate_U+D800.json", false},
      {"i_string_incomplete_surrogate_and_escape_valid.json", false},
      {"i_string_incomplete_surrogate_pair.json", false},
      {"i_string_incomplete_surrogates_escape_valid.json", false},
      {"i_string_invalid_lonely_surrogate.json", false},
      {"i_string_invalid_surrogate.json", false},
      {"i_string_invalid_utf-8.json", false},
      {"i_string_inverted_surrogates_U+1D11E.json", false},
      {"i_string_iso_latin_1.json", false},
      {"i_string_lone_second_surrogate.json", false},
      {"i_string_lone_utf8_continuation_byte.json", false},
      {"i_string_not_in_unicode_range.json", false},
      {"i_string_overlong_sequence_2_bytes.json", false},
      {"i_string_overlong_sequence_6_bytes.json", false},
      {"i_string_overlong_sequence_6_bytes_null.json", false},
      {"i_string_truncated-utf-8.json", false},
      {"i_string_utf16BE_no_BOM.json", false},
      {"i_string_utf16LE_no_BOM.json", false},
      {"i_structure_500_nested_arrays.json", false},
      {"i_structure_UTF-8_BOM_empty_object.json", false},
  };
  JsonFormat::ParseOptions skip_all;
  skip_all.ignore_unknown = true;
  // Files seen with the prefixes y_, n_ and i_, in that order.
  int counts[3] = {0, 0, 0};
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    const std::string json = ReadFile(entry.path());
    bool expected;
    if (name.compare(0, 2, "y_") == 0) {
      expected = true;
      ++counts[0];
    } else if (name.compare(0, 2, "n_") == 0) {
      expected = false;
      ++counts[1];
    } else {
      // An i_ file missing from the table stops the test with its name, before at() would throw. A
      // new file thus needs a decision and can't slip through.
      ASSERT_EQ(1u, kImplementationDefined.count(name))
          << name << " has no decision";
      expected = kImplementationDefined.at(name);
      ++counts[2];
    }
    std::string error;
    EXPECT_EQ(expected, JsonFormat::ValidateJson(json, &error))
        << name << ": " << error;
    std::string::size_type first = json.find_first_not_of(" \t\r\n");
    // Only texts that begin with an object go to the message parser, since it refuses any other
    // value at the top, which would contradict the verdict for a well-formed array or number.
    // jt.Empty has no fields, so every key is skipped as unknown.
    if (first != std::string::npos && json[first] == '{') {
      std::unique_ptr<Message> message = types().New("Empty");
      EXPECT_EQ(expected, JsonFormat::ParseFromString(json, skip_all,
                                                      message.get(), &error))
          << name << ": " << error;
    }
  }
  // The totals make an incomplete copy of the files fail, where the loop alone would pass with
  // fewer cases. The 35 equals the number of entries in the table above, so together with the
  // lookup each entry has been used.
  EXPECT_EQ(95, counts[0]);
  EXPECT_EQ(188, counts[1]);
  EXPECT_EQ(35, counts[2]);
}

// Inputs on which parsers differ, read into fields, with what this parser
// makes of them: an error, or the field's content in the text format.
TEST(JsonConformanceTest, TransformFiles) {
  const std::filesystem::path directory = TestData() / "test_transform";
  if (!std::filesystem::is_directory(directory))
    GTEST_SKIP() << NoTestData(directory);
  // One file may have several rows, since the type of the field decides the outcome.
  // 1.000000000000000005 reads as 1 into a double but is no integer, and 10000000000000000999 fits
  // uint64 but not int64. The fields are the repeated ones because the files hold their value
  // inside an array.
  const struct {
    const char* file;
    const char* field;   // the file is its value; null: the file is the object
    const char* result;  // text format, or "error" and the error's end
  } kCases[] = {
      {"number_-9223372036854775808.json", "r_i64",
       "r_i64: -9223372036854775808\n"},
      {"number_-9223372036854775809.json", "r_i64",
       "error: is out of range for int64 field \"r_i64\""},
      {"number_-9223372036854775809.json", "r_d",
       "r_d: -9.2233720368547758e+18\n"},
      {"number_1.0.json", "r_i64", "r_i64: 1\n"},
      {"number_1.000000000000000005.json", "r_i64",
       "error: expected an integer for field \"r_i64\", found "
       "1.000000000000000005"},
      {"number_1.000000000000000005.json", "r_d", "r_d: 1\n"},
      {"number_1000000000000000.json", "r_i64", "r_i64: 1000000000000000\n"},
      {"number_10000000000000000999.json", "r_u64",
       "r_u64: 10000000000000000999\n"},
      {"number_10000000000000000999.json", "r_i64",
       "error: is out of range for int64 field \"r_i64\""},
      {"number_10000000000000000999.json", "r_d", "r_d: 1e+19\n"},
      {"number_1e-999.json", "r_d", "r_d: 0\n"},
      {"number_1e-999.json", "r_i64",
       "error: expected an integer for field \"r_i64\", found 1E-999"},
      {"number_1e6.json", "r_i32", "r_i32: 1000000\n"},
      {"number_9223372036854775807.json", "r_i64",
       "r_i64: 9223372036854775807\n"},
      {"number_9223372036854775808.json", "r_i64",
       "error: is out of range for int64 field \"r_i64\""},
      {"number_9223372036854775808.json", "r_u64",
       "r_u64: 9223372036854775808\n"},
      {"object_key_nfc_nfd.json", nullptr,
       "error: message type \"jt.Node\" has no field named \"\xc3\xa9\""},
      {"object_key_nfd_nfc.json", nullptr,
       "error: message type \"jt.Node\" has no field named \"e\xcc\x81\""},
      {"object_same_key_different_values.json", nullptr,
       "error: field \"a\" appears twice in one object"},
      {"object_same_key_same_value.json", nullptr,
       "error: field \"a\" appears twice in one object"},
      {"object_same_key_unclear_values.json", nullptr,
       "error: field \"a\" appears twice in one object"},
      {"string_1_escaped_invalid_codepoint.json", "r_s",
       "error: expected a low surrogate \\uDC00 to \\uDFFF after it"},
      {"string_1_invalid_codepoint.json", "r_s",
       "error: expected UTF-8 text in the string, found byte 0xed"},
      {"string_2_escaped_invalid_codepoints.json", "r_s",
       "error: expected a low surrogate \\uDC00 to \\uDFFF after it"},
      {"string_2_invalid_codepoints.json", "r_s",
       "error: expected UTF-8 text in the string, found byte 0xed"},
      {"string_3_escaped_invalid_codepoints.json", "r_s",
       "error: expected a low surrogate \\uDC00 to \\uDFFF after it"},
      {"string_3_invalid_codepoints.json", "r_s",
       "error: expected UTF-8 text in the string, found byte 0xed"},
      {"string_with_escaped_NULL.json", "r_s", "r_s: \"A\\000B\"\n"},
  };
  // Counts the directory's files, so that a file added to it or missing from it is noticed and the
  // table can be brought up to date.
  int files_seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    (void)entry;
    ++files_seen;
  }
  EXPECT_EQ(22, files_seen);
  for (const auto& c : kCases) {
    const std::string content = ReadFile(directory / c.file);
    // Catches a missing file by name. Otherwise the empty content would only show as a confusing
    // syntax error.
    ASSERT_FALSE(content.empty()) << c.file;
    // Objects are read as the group type, whose one field is "a"; other
    // files as the value of the named field of a node.
    const bool whole = c.field == nullptr;
    const std::string json =
        whole ? content : "{\"" + std::string(c.field) + "\": " + content + "}";
    std::unique_ptr<Message> message;
    // In jt.Node.Grp the key "a" is a field, so the parser gets as far as its second appearance.
    // The other object files go to jt.Node, where their first key already names no field.
    if (whole && std::string(c.file).find("same_key") != std::string::npos) {
      message = types().New("Node.Grp");
    } else {
      message = types().New("Node");
    }
    std::string error;
    const bool parsed =
        JsonFormat::ParseFromString(json, {}, message.get(), &error);
    const std::string result = c.result;
    // The prefix "error: " has seven characters. Only the end of the message is compared, so the
    // rows need not give the column or repeat long numbers. The size is tested first because the
    // subtraction would wrap around for an error shorter than the tail.
    if (result.compare(0, 7, "error: ") == 0) {
      EXPECT_FALSE(parsed) << c.file;
      const std::string tail = result.substr(7);
      EXPECT_TRUE(
          error.size() >= tail.size() &&
          error.compare(error.size() - tail.size(), tail.size(), tail) == 0)
          << c.file << ": " << error;
    } else {
      EXPECT_TRUE(parsed) << c.file << ": " << error;
      EXPECT_EQ(result, message->DebugString()) << c.file;
    }
    // The bare files are all well-formed JSON, apart from the strings that
    // are not UTF-8 or hold an unpaired surrogate.
    EXPECT_EQ(std::string(c.file).compare(0, 7, "string_") != 0 ||
                  std::string(c.file) == "string_with_escaped_NULL.json",
              JsonFormat::ValidateJson(content, &error))
        << c.file;
  }
}

// ---------------------------------------------------------------------------
// Samples for other JSON readers

// Prints rich messages in every form and checks that each reads back. When
// KELVANE_JSON_SAMPLES_DIR names a directory, the samples are also written
// there, one file each, for another JSON implementation to check.
TEST(JsonPrintSamples, ReadBackAndExport) {
  std::vector<std::unique_ptr<Message>> messages;
  // A fixed seed keeps the exported samples the same from run to run.
  RandomFiller filler(7);
  for (int i = 0; i < 6; ++i) {
    messages.push_back(types().New("Node"));
    filler.Fill(messages.back().get(), 0);
  }
  // Holds every code point with a one-byte or two-byte form, 0 to 0x7FF, which includes all
  // control characters, followed by the last ones of three and four bytes.
  std::string every_character;
  for (uint32 c = 0; c < 0x800; ++c) AppendUtf8(c, &every_character);
  AppendUtf8(0xFFFF, &every_character);
  AppendUtf8(0x10FFFF, &every_character);
  messages.push_back(types().New("Node"));
  messages.back()->GetReflection()->SetString(
      messages.back()->GetDescriptor()->FindFieldByName("s"), every_character);
  std::unique_ptr<FileDescriptorDrune> schema(new FileDescriptorDrune);
  // Adds a message of a generated type with real content: the descriptor schema's own description,
  // in its serialized form.
  ASSERT_TRUE(schema->ParseFromArray(internal::kSerializedDescriptorFile,
                                     internal::kSerializedDescriptorFileSize));
  messages.push_back(std::move(schema));

  // Without the variable the loop only checks the texts and writes nothing.
  const char* directory = std::getenv("KELVANE_JSON_SAMPLES_DIR");
  if (directory != nullptr) std::filesystem::create_directories(directory);
  int written = 0;
  for (const auto& message : messages) {
    // The three low bits of `form` switch the three options, so 0 to 7 cover each combination; 5,
    // binary 101, means indentation with defaults.
    for (int form = 0; form < 8; ++form) {
      JsonFormat::PrintOptions options;
      options.indent = (form & 1) != 0;
      options.enums_as_numbers = (form & 2) != 0;
      options.print_defaults = (form & 4) != 0;
      const std::string json = Print(*message, options);
      std::unique_ptr<Message> parsed(message->New());
      std::string error;
      // The parsed message is not compared with the original: with defaults printed, fields that
      // were unset come back as set. The round trip tests above compare the values.
      EXPECT_TRUE(
          JsonFormat::ParsePartialFromString(json, {}, parsed.get(), &error))
          << error;
      EXPECT_TRUE(JsonFormat::ValidateJson(json, &error)) << error;
      if (directory == nullptr) continue;
      // The counter runs on across messages, so no sample overwrites another: eight messages in
      // eight forms give sample_0.json to sample_63.json. Binary mode keeps the line feeds of the
      // indented form unchanged.
      std::ofstream out(std::filesystem::path(directory) /
                            ("sample_" + std::to_string(written++) + ".json"),
                        std::ios::binary);
      out << json;
      ASSERT_TRUE(out.good());
    }
  }
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
