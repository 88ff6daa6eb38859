/*
 * Checks the fifteen message classes that describe a schema against three yardsticks: the schema's
 * own stored bytes, the same schema rebuilt from tables, and short byte strings written by hand.
 * The tables run through FillMessage and FillEnum into a FileDescriptorDrune, whose serialized
 * form must equal the stored bytes exactly. Most comparisons go through Serialize, which also
 * checks the size bookkeeping, so a test can compare whole messages as strings. The later tests
 * reach the same objects through descriptors and reflection and expect the same storage and the
 * same bytes. The descriptor tests also lean on two globals, one filled before main runs and one
 * lent to a log handler for the length of a single test.
 */
#include "zentara/kelvane/descriptor.pb.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {
namespace {

// Takes ints so that values such as 0xff and characters such as 'n' can share one list; a list of
// char would reject 0xff where char is signed. Zero bytes are kept, so Bytes({0x0a, 0x00}) has
// size 2.
std::string Bytes(std::initializer_list<int> values) {
  std::string result;
  for (int value : values) result.push_back(static_cast<char>(value));
  return result;
}

// Serializes `message`, checking on the way that ByteSize() predicted the
// number of bytes written and was cached.
std::string Serialize(const Message& message) {
  // The size is asked for before anything is written, so it is a real prediction to hold the
  // output against.
  const int size = message.ByteSize();
  std::string output;
  // These are EXPECT and not ASSERT because gtest's fatal assertions can only be used in functions
  // that return void.
  EXPECT_TRUE(message.SerializeToString(&output));
  EXPECT_EQ(static_cast<int>(output.size()), size);
  EXPECT_EQ(message.GetCachedSize(), size);
  return output;
}

// The fifteen classes, by their default instances.
std::vector<const Message*> AllPrototypes() {
  // The order is part of the contract: EachClassHasItsTypeInTheGeneratedPool pairs this list by
  // index with its own list of names, so a new class has to go into the same place in both. The
  // pointers are to shared default instances, which callers must not delete or change.
  return {&FileDescriptorDrune::default_instance(),
          &DescriptorDrune_ExtensionRange::default_instance(),
          &DescriptorDrune::default_instance(),
          &FieldDescriptorDrune::default_instance(),
          &EnumDescriptorDrune::default_instance(),
          &EnumValueDescriptorDrune::default_instance(),
          &ServiceDescriptorDrune::default_instance(),
          &MethodDescriptorDrune::default_instance(),
          &FileOptions::default_instance(),
          &MessageOptions::default_instance(),
          &FieldOptions::default_instance(),
          &EnumOptions::default_instance(),
          &EnumValueOptions::default_instance(),
          &ServiceOptions::default_instance(),
          &MethodOptions::default_instance()};
}

// The length is passed along because serialized data may contain zero bytes, and building a string
// from the bare pointer would stop at the first one.
std::string StoredSchema() {
  return std::string(internal::kSerializedDescriptorFile,
                     internal::kSerializedDescriptorFileSize);
}

// ---------------------------------------------------------------------------
// The stored schema, rebuilt from the field tables of the schema messages.

typedef FieldDescriptorDrune F;

// One field declaration. The pointers are borrowed, so the strings behind them must live until
// FillMessage has copied them into a message.
struct FieldRow {
  const char* name;
  int number;
  F::Label label;
  F::Type type;
  const char* type_name;      // null for scalar fields
  const char* default_value;  // null when none is declared
};

// One enum with its names and numbers in declaration order, which is also the order FillEnum
// writes them in.
struct EnumRow {
  const char* name;
  std::vector<std::pair<const char*, int>> values;
};

// One message type. It contains rows of its own kind, so nested types can go to any depth, and
// FillMessage recurses along with them.
struct MessageRow {
  const char* name;
  std::vector<FieldRow> fields;
  std::vector<MessageRow> nested;
  std::vector<EnumRow> enums;
};

const F::Label kOpt = F::LABEL_OPTIONAL;
const F::Label kRep = F::LABEL_REPEATED;

// The label is a parameter because of "dependency", the one repeated string field in the tables.
FieldRow Str(const char* name, int number, F::Label label = kOpt) {
  return {name, number, label, F::TYPE_STRING, nullptr, nullptr};
}
FieldRow Int(const char* name, int number) {
  return {name, number, kOpt, F::TYPE_INT32, nullptr, nullptr};
}
// The type name has to be fully qualified with a leading dot, which is the form T in SchemaTables
// produces.
FieldRow Msg(const char* name, int number, F::Label label,
             const char* type_name) {
  return {name, number, label, F::TYPE_MESSAGE, type_name, nullptr};
}
// A default is given as the name of a value, such as "CODE_SIZE". With null none is declared, and
// an unset field then reads as the first value listed, as "label" does with LABEL_OPTIONAL.
FieldRow Enum(const char* name, int number, const char* type_name,
              const char* default_value = nullptr) {
  return {name, number, kOpt, F::TYPE_ENUM, type_name, default_value};
}
// The default is required here because both bool fields declare "false" explicitly. That text is
// part of the stored bytes, so leaving it out would change the result even though a bool reads as
// false anyway.
FieldRow Bool(const char* name, int number, const char* default_value) {
  return {name, number, kOpt, F::TYPE_BOOL, nullptr, default_value};
}

// Rows and fields stand in declaration order, not number order, because repeated elements are
// serialized in the order they were added and the result is compared byte for byte. In
// FieldDescriptorDrune, for instance, "extendee" has number 2 but sits at index 5, and several
// tests look it up there.
std::vector<MessageRow> SchemaTables() {
  const char* p = ".zentara.kelvane.";
  // Qualifies a name, so T("FileOptions") gives ".zentara.kelvane.FileOptions", and returns a
  // pointer that stays valid after the call.
  auto T = [p](const char* name) {
    // The rows hold bare pointers, so the strings are kept in a static list. Each one sits behind
    // a unique_ptr: when the vector grows only the pointers move, whereas a short string stored
    // directly could carry its characters inside itself and leave earlier c_str() results
    // dangling. The list grows with each call.
    static std::vector<std::unique_ptr<std::string>> names;
    names.emplace_back(new std::string(std::string(p) + name));
    return names.back()->c_str();
  };
  return {
      {"FileDescriptorDrune",
       {Str("name", 1), Str("package", 2), Str("dependency", 3, kRep),
        Msg("message_type", 4, kRep, T("DescriptorDrune")),
        Msg("enum_type", 5, kRep, T("EnumDescriptorDrune")),
        Msg("service", 6, kRep, T("ServiceDescriptorDrune")),
        Msg("extension", 7, kRep, T("FieldDescriptorDrune")),
        Msg("options", 8, kOpt, T("FileOptions"))},
       {},
       {}},
      {"DescriptorDrune",
       {Str("name", 1), Msg("field", 2, kRep, T("FieldDescriptorDrune")),
        Msg("extension", 6, kRep, T("FieldDescriptorDrune")),
        Msg("nested_type", 3, kRep, T("DescriptorDrune")),
        Msg("enum_type", 4, kRep, T("EnumDescriptorDrune")),
        Msg("extension_range", 5, kRep, T("DescriptorDrune.ExtensionRange")),
        Msg("options", 7, kOpt, T("MessageOptions"))},
       {{"ExtensionRange", {Int("start", 1), Int("end", 2)}, {}, {}}},
       {}},
      {"FieldDescriptorDrune",
       {Str("name", 1), Int("number", 3),
        Enum("label", 4, T("FieldDescriptorDrune.Label")),
        Enum("type", 5, T("FieldDescriptorDrune.Type")), Str("type_name", 6),
        Str("extendee", 2), Str("default_value", 7),
        Msg("options", 8, kOpt, T("FieldOptions"))},
       {},
       {{"Type",
         {{"TYPE_DOUBLE", 1},
          {"TYPE_FLOAT", 2},
          {"TYPE_INT64", 3},
          {"TYPE_UINT64", 4},
          {"TYPE_INT32", 5},
          {"TYPE_FIXED64", 6},
          {"TYPE_FIXED32", 7},
          {"TYPE_BOOL", 8},
          {"TYPE_STRING", 9},
          {"TYPE_GROUP", 10},
          {"TYPE_MESSAGE", 11},
          {"TYPE_BYTES", 12},
          {"TYPE_UINT32", 13},
          {"TYPE_ENUM", 14},
          {"TYPE_SFIXED32", 15},
          {"TYPE_SFIXED64", 16},
          {"TYPE_SINT32", 17},
          {"TYPE_SINT64", 18}}},
        {"Label",
         {{"LABEL_OPTIONAL", 1},
          {"LABEL_REQUIRED", 2},
          {"LABEL_REPEATED", 3}}}}},
      {"EnumDescriptorDrune",
       {Str("name", 1), Msg("value", 2, kRep, T("EnumValueDescriptorDrune")),
        Msg("options", 3, kOpt, T("EnumOptions"))},
       {},
       {}},
      {"EnumValueDescriptorDrune",
       {Str("name", 1), Int("number", 2),
        Msg("options", 3, kOpt, T("EnumValueOptions"))},
       {},
       {}},
      {"ServiceDescriptorDrune",
       {Str("name", 1), Msg("method", 2, kRep, T("MethodDescriptorDrune")),
        Msg("options", 3, kOpt, T("ServiceOptions"))},
       {},
       {}},
      {"MethodDescriptorDrune",
       {Str("name", 1), Str("input_type", 2), Str("output_type", 3),
        Msg("options", 4, kOpt, T("MethodOptions"))},
       {},
       {}},
      {"FileOptions",
       {Str("java_package", 1), Str("java_outer_classname", 8),
        Bool("java_multiple_files", 10, "false"),
        Enum("optimize_for", 9, T("FileOptions.OptimizeMode"), "CODE_SIZE")},
       {},
       {{"OptimizeMode", {{"SPEED", 1}, {"CODE_SIZE", 2}}}}},
      {"MessageOptions", {Bool("message_set_wire_format", 1, "false")}, {}, {}},
      {"FieldOptions",
       {Enum("ctype", 1, T("FieldOptions.CType")),
        Str("experimental_map_key", 9)},
       {},
       {{"CType", {{"CORD", 1}, {"STRING_PIECE", 2}}}}},
      {"EnumOptions", {}, {}, {}},
      {"EnumValueOptions", {}, {}, {}},
      {"ServiceOptions", {}, {}, {}},
      {"MethodOptions", {}, {}, {}},
  };
}

// Values are added in row order, and that order shows in the serialized bytes.
void FillEnum(const EnumRow& row, EnumDescriptorDrune* out) {
  out->set_name(row.name);
  for (const auto& value : row.values) {
    EnumValueDescriptorDrune* added = out->add_value();
    added->set_name(value.first);
    added->set_number(value.second);
  }
}

// Expects an empty message in `out`, since it appends to the repeated fields and does not clear
// them first. The order of the three loops does not affect the bytes: the serializer writes by
// field number, so fields (2) come before nested types (3) and enums (4) in any case.
void FillMessage(const MessageRow& row, DescriptorDrune* out) {
  out->set_name(row.name);
  for (const FieldRow& field : row.fields) {
    FieldDescriptorDrune* added = out->add_field();
    added->set_name(field.name);
    added->set_number(field.number);
    added->set_label(field.label);
    added->set_type(field.type);
    // A null must leave the field unset. Setting it to an empty string would count as present and
    // add two bytes, 0x32 0x00 for type_name, so the result would no longer match the stored
    // schema.
    if (field.type_name != nullptr) added->set_type_name(field.type_name);
    if (field.default_value != nullptr) {
      added->set_default_value(field.default_value);
    }
  }
  // Each nested type is added to its parent first and then filled in place, so nothing has to be
  // copied upwards.
  for (const MessageRow& nested : row.nested) {
    FillMessage(nested, out->add_nested_type());
  }
  for (const EnumRow& enum_row : row.enums) {
    FillEnum(enum_row, out->add_enum_type());
  }
}

// Builds the whole file message that the stored bytes encode. Any change to the schema has to be
// made both in the tables and in the stored bytes, or EqualsTheSerializedTables fails.
FileDescriptorDrune SchemaFromTables() {
  FileDescriptorDrune file;
  file.set_name("zentara/kelvane/descriptor.drune");
  file.set_package("zentara.kelvane");
  for (const MessageRow& row : SchemaTables()) {
    FillMessage(row, file.add_message_type());
  }
  FileOptions* options = file.mutable_options();
  options->set_java_package("com.zentara.kelvane");
  options->set_java_outer_classname("DescriptorDrunes");
  // SPEED differs from the declared default CODE_SIZE, so it has to be set here.
  // java_multiple_files is left unset, since even an explicit false would be written out.
  options->set_optimize_for(FileOptions::SPEED);
  return file;
}

TEST(StoredSchemaTest, EqualsTheSerializedTables) {
  const std::string stored = StoredSchema();
  // The length is pinned as a number, so it needs updating whenever the schema grows or shrinks. A
  // mismatch stops the test here, before two long binary strings are compared.
  ASSERT_EQ(stored.size(), 2551u);
  EXPECT_EQ(Serialize(SchemaFromTables()), stored);
}

TEST(StoredSchemaTest, ParsesAndSerializesBackUnchanged) {
  FileDescriptorDrune file;
  ASSERT_TRUE(file.ParseFromString(StoredSchema()));
  // This looks at the outermost message alone; unknown fields inside a nested message would not
  // show up here.
  EXPECT_TRUE(file.unknown_fields().empty());
  EXPECT_EQ(file.message_type_size(), 14);
  // Index 5 is the position in declaration order. The element found there carries number 2, which
  // shows that parsing keeps the order of the elements and does not sort them by number.
  EXPECT_EQ(file.message_type(2).field(5).name(), "extendee");
  EXPECT_EQ(file.message_type(2).field(5).number(), 2);
  EXPECT_EQ(file.options().optimize_for(), FileOptions::SPEED);
  EXPECT_EQ(Serialize(file), StoredSchema());

  // A second parse into the same, now populated, object reuses its elements
  // and still gives the same content.
  ASSERT_TRUE(file.ParseFromString(StoredSchema()));
  EXPECT_EQ(Serialize(file), StoredSchema());
}

TEST(StoredSchemaTest, BuildsIntoAPool) {
  FileDescriptorDrune parsed;
  ASSERT_TRUE(parsed.ParseFromString(StoredSchema()));
  // A pool of its own keeps this build apart from the generated pool, which already holds a file
  // of the same name. The descriptors belong to the pool, so it has to outlive every use of them
  // below.
  DescriptorPool pool;
  const FileDescriptor* file = pool.BuildFile(parsed);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->message_type_count(), 14);
  const Descriptor* field_type =
      pool.FindMessageTypeByName("zentara.kelvane.FieldDescriptorDrune");
  ASSERT_NE(field_type, nullptr);
  // Comparing pointers shows that looking up by name and by index lead to one and the same
  // descriptor object.
  EXPECT_EQ(field_type, file->message_type(2));
  ASSERT_EQ(field_type->field_count(), 8);
  EXPECT_EQ(field_type->field(5)->name(), "extendee");
  EXPECT_EQ(field_type->field(5)->number(), 2);
  EXPECT_NE(pool.FindMessageTypeByName(
                "zentara.kelvane.DescriptorDrune.ExtensionRange"),
            nullptr);
}

TEST(StoredSchemaTest, MergeAndCopyPreserveEverything) {
  FileDescriptorDrune parsed;
  ASSERT_TRUE(parsed.ParseFromString(StoredSchema()));

  // The three blocks cover the copy constructor, the assignment operator and CopyFrom on the base
  // class, which are separate entry points.
  FileDescriptorDrune copied(parsed);
  EXPECT_EQ(Serialize(copied), StoredSchema());

  FileDescriptorDrune assigned;
  assigned.set_name("to be replaced");
  // This entry is what reveals a missing clear. The name would be overwritten by a mere merge too,
  // but "gone" would survive as an extra dependency and change the bytes.
  assigned.add_dependency("gone");
  assigned = parsed;
  EXPECT_EQ(Serialize(assigned), StoredSchema());

  FileDescriptorDrune through_message;
  // The cast selects the overload taking a Message; without it the call would go to the typed
  // CopyFrom.
  static_cast<Message&>(through_message).CopyFrom(parsed);
  EXPECT_EQ(Serialize(through_message), StoredSchema());
}

// ---------------------------------------------------------------------------
// Storage, defaults and accessors.

TEST(SchemaMessageTest, NewObjectsReadTheirDefaults) {
  FieldDescriptorDrune field;
  EXPECT_FALSE(field.has_name());
  EXPECT_FALSE(field.has_number());
  EXPECT_FALSE(field.has_label());
  EXPECT_FALSE(field.has_type());
  EXPECT_FALSE(field.has_options());
  EXPECT_EQ(field.name(), "");
  EXPECT_EQ(field.number(), 0);
  // Neither enum has a value numbered 0, so an unset field reads as the first declared value and
  // not as zero.
  EXPECT_EQ(field.label(), F::LABEL_OPTIONAL);
  EXPECT_EQ(field.type(), F::TYPE_DOUBLE);
  // The addresses are compared because reading an unset sub-message must hand out the shared
  // default instance and not allocate one.
  EXPECT_EQ(&field.options(), &FieldOptions::default_instance());
  EXPECT_EQ(field.options().ctype(), FieldOptions::CORD);

  FileOptions file_options;
  EXPECT_EQ(file_options.optimize_for(), FileOptions::CODE_SIZE);
  EXPECT_FALSE(file_options.java_multiple_files());
  // The message here is a temporary, but the address remains usable for the comparison because it
  // belongs to the shared default instance and not to the temporary.
  EXPECT_EQ(&FileDescriptorDrune().options(), &FileOptions::default_instance());
  EXPECT_EQ(&DescriptorDrune().options(), &MessageOptions::default_instance());

  // A fresh object of each class serializes to nothing and is already complete, since the tables
  // declare no required field.
  for (const Message* prototype : AllPrototypes()) {
    std::unique_ptr<Message> message(prototype->New());
    EXPECT_EQ(Serialize(*message), "");
    EXPECT_TRUE(message->IsInitialized());
  }
}

TEST(SchemaMessageTest, StringFieldsTrackPresenceAndReuseStorage) {
  FieldDescriptorDrune field;
  // Setting an empty string still counts as setting it. The field is written as its tag, 1 << 3 |
  // 2 = 0x0a, and a length of 0.
  field.set_name("");
  EXPECT_TRUE(field.has_name());
  EXPECT_EQ(Serialize(field), Bytes({0x0a, 0x00}));

  field.set_name("abc");
  // The address is remembered to show that clear_name() empties the string but keeps the object
  // for the next write.
  const std::string* storage = &field.name();
  field.clear_name();
  EXPECT_FALSE(field.has_name());
  EXPECT_EQ(field.name(), "");
  EXPECT_EQ(Serialize(field), "");
  // Appending also proves the old text is gone: the result is "x" and not "abcx".
  field.mutable_name()->append("x");
  EXPECT_EQ(&field.name(), storage);
  EXPECT_EQ(field.name(), "x");

  // The default string is shared and never written through.
  FieldDescriptorDrune other;
  EXPECT_EQ(other.name(), "");
  EXPECT_EQ(FieldDescriptorDrune::default_instance().name(), "");
}

TEST(SchemaMessageTest, ScalarAndEnumSettersAndClearers) {
  FieldDescriptorDrune field;
  // The value is sign-extended to 64 bits before encoding, and at seven bits a byte that gives
  // nine bytes of 0xff and a last 0x01. It follows tag 0x18, then come 0x20 0x03 for the label and
  // 0x28 0x12 for type 18.
  field.set_number(-1);
  field.set_label(F::LABEL_REPEATED);
  field.set_type(F::TYPE_SINT64);
  EXPECT_TRUE(field.has_number());
  EXPECT_TRUE(field.has_label());
  EXPECT_TRUE(field.has_type());
  // A negative int32 takes ten bytes.
  EXPECT_EQ(Serialize(field),
            Bytes({0x18, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                   0x01, 0x20, 0x03, 0x28, 0x12}));
  field.clear_number();
  field.clear_label();
  field.clear_type();
  EXPECT_FALSE(field.has_number() || field.has_label() || field.has_type());
  EXPECT_EQ(field.number(), 0);
  EXPECT_EQ(field.label(), F::LABEL_OPTIONAL);
  EXPECT_EQ(field.type(), F::TYPE_DOUBLE);

  FileOptions options;
  // The value equals the default, yet the field is present from now on and gets written: tag 10 <<
  // 3 = 0x50, then 0x00.
  options.set_java_multiple_files(false);
  EXPECT_TRUE(options.has_java_multiple_files());
  EXPECT_EQ(Serialize(options), Bytes({0x50, 0x00}));
  // SPEED is set first so that the clear has something to undo; it must return to the declared
  // default CODE_SIZE and not to the first value.
  options.set_optimize_for(FileOptions::SPEED);
  options.clear_optimize_for();
  EXPECT_EQ(options.optimize_for(), FileOptions::CODE_SIZE);
}

TEST(SchemaMessageTest, SubMessageAccessors) {
  FieldDescriptorDrune field;
  // Merely asking for the mutable sub-message marks it as present, even if nothing is ever written
  // to it.
  FieldOptions* options = field.mutable_options();
  EXPECT_TRUE(field.has_options());
  EXPECT_NE(options, &FieldOptions::default_instance());
  EXPECT_EQ(field.mutable_options(), options);
  // An empty sub-message that is set is still written.
  EXPECT_EQ(Serialize(field), Bytes({0x42, 0x00}));

  // After clearing, the sub-message is reported absent but stays allocated, so options() returns
  // this emptied object and not the default instance. Presence must therefore be tested with
  // has_options(), never by comparing addresses.
  options->set_experimental_map_key("k");
  field.clear_options();
  EXPECT_FALSE(field.has_options());
  EXPECT_EQ(&field.options(), options);
  EXPECT_FALSE(field.options().has_experimental_map_key());
  EXPECT_EQ(field.mutable_options(), options);
}

TEST(SchemaMessageTest, RepeatedAccessors) {
  FileDescriptorDrune file;
  // The dependencies go in through the three forms of add: from a C string, by writing to the
  // returned pointer, and from a std::string.
  file.add_dependency("a.drune");
  *file.add_dependency() = "b.drune";
  file.add_dependency(std::string("c.drune"));
  file.set_dependency(1, "B.drune");
  ASSERT_EQ(file.dependency_size(), 3);
  EXPECT_EQ(file.dependency(1), "B.drune");
  EXPECT_EQ(file.dependency().size(), 3);
  file.mutable_dependency(2)->append("!");
  EXPECT_EQ(file.dependency(2), "c.drune!");

  DescriptorDrune* message = file.add_message_type();
  message->set_name("M");
  EXPECT_EQ(file.mutable_message_type(0), message);
  EXPECT_EQ(&file.message_type(0), message);
  EXPECT_EQ(file.mutable_message_type()->size(), 1);

  // The first eleven bytes are one whole entry and the start of the next: tag 3 << 3 | 2 = 0x1a,
  // length 7, the seven characters of "a.drune", then tag and length again for "B.drune".
  const std::string bytes = Serialize(file);
  EXPECT_EQ(bytes.substr(0, 11),
            Bytes({0x1a, 0x07, 'a', '.', 'd', 'r', 'u', 'n', 'e', 0x1a, 0x07}));

  file.clear_dependency();
  file.clear_message_type();
  EXPECT_EQ(file.dependency_size(), 0);
  EXPECT_EQ(file.message_type_size(), 0);
  EXPECT_EQ(Serialize(file), "");
  // Cleared elements are reused.
  EXPECT_EQ(file.add_message_type(), message);
  // The reused element must come back empty, without the "M" it had before the clear.
  EXPECT_EQ(message->name(), "");
}

TEST(SchemaMessageTest, EnumFunctions) {
  struct Case {
    // The generated validity functions are plain functions, so a table of pointers is enough to
    // run the same check on each. Describing an enum by min and max works because the values of
    // these four have no gaps.
    bool (*is_valid)(int);
    int min, max;
  };
  const Case cases[] = {
      {FieldDescriptorDrune_Type_IsValid, 1, 18},
      {FieldDescriptorDrune_Label_IsValid, 1, 3},
      {FileOptions_OptimizeMode_IsValid, 1, 2},
      {FieldOptions_CType_IsValid, 1, 2},
  };
  for (const Case& c : cases) {
    // The range runs past both ends of the widest enum, 1 to 18, and includes zero and a negative
    // number.
    for (int value = -1; value <= 20; ++value) {
      EXPECT_EQ(c.is_valid(value), value >= c.min && value <= c.max) << value;
    }
  }
  EXPECT_EQ(F::Type_MIN, F::TYPE_DOUBLE);
  EXPECT_EQ(F::Type_MAX, F::TYPE_SINT64);
  EXPECT_EQ(F::Label_MIN, F::LABEL_OPTIONAL);
  EXPECT_EQ(F::Label_MAX, F::LABEL_REPEATED);
  EXPECT_EQ(FileOptions::OptimizeMode_MAX, FileOptions::CODE_SIZE);
  EXPECT_EQ(FieldOptions::CType_MIN, FieldOptions::CORD);
  EXPECT_TRUE(F::Type_IsValid(F::TYPE_GROUP));
  EXPECT_FALSE(F::Label_IsValid(0));
}

// ---------------------------------------------------------------------------
// Clear, merge and copy.

TEST(SchemaMessageTest, ClearUnsetsEverythingAndKeepsAllocations) {
  FieldDescriptorDrune field;
  field.set_name("n");
  field.set_number(5);
  field.set_label(F::LABEL_REPEATED);
  field.set_type(F::TYPE_STRING);
  FieldOptions* options = field.mutable_options();
  options->set_ctype(FieldOptions::STRING_PIECE);
  // An unknown field is added as well, because it is stored apart from the declared fields and
  // Clear() has to drop it too.
  field.mutable_unknown_fields()->AddField(99)->add_varint(1);
  const std::string* name = &field.name();

  field.Clear();
  EXPECT_EQ(Serialize(field), "");
  EXPECT_FALSE(field.has_name() || field.has_number() || field.has_label() ||
               field.has_type() || field.has_options());
  EXPECT_EQ(field.number(), 0);
  EXPECT_EQ(field.label(), F::LABEL_OPTIONAL);
  EXPECT_EQ(field.type(), F::TYPE_DOUBLE);
  EXPECT_TRUE(field.unknown_fields().empty());
  EXPECT_EQ(&field.name(), name);
  // Clear() resets the sub-message in place without freeing it, which is why the `options` pointer
  // taken earlier can still be read on the next line.
  EXPECT_EQ(&field.options(), options);
  EXPECT_EQ(options->ctype(), FieldOptions::CORD);

  // Here the default is not the first enum value, so a Clear() that set everything to zero or to
  // the first value would be caught.
  FileOptions file_options;
  file_options.set_optimize_for(FileOptions::SPEED);
  file_options.Clear();
  EXPECT_EQ(file_options.optimize_for(), FileOptions::CODE_SIZE);
}

TEST(SchemaMessageTest, MergeFromOverwritesSetFieldsAndAppendsRepeated) {
  DescriptorDrune target;
  target.set_name("target");
  target.add_field()->set_name("a");
  target.mutable_options()->set_message_set_wire_format(true);

  DescriptorDrune source;
  source.add_field()->set_name("b");
  source.add_extension_range()->set_start(10);
  // The options are marked present but left empty. Merging them must go into the target's options
  // field by field; replacing the sub-message would lose the message_set_wire_format flag set
  // above.
  source.mutable_options();
  source.mutable_unknown_fields()->AddField(20)->add_varint(3);

  target.MergeFrom(source);
  // The source has no name yet, so the target keeps its own. Once the source is given one, the
  // second merge overwrites it.
  EXPECT_EQ(target.name(), "target");
  ASSERT_EQ(target.field_size(), 2);
  EXPECT_EQ(target.field(0).name(), "a");
  EXPECT_EQ(target.field(1).name(), "b");
  // The appended element must be a copy, so that the target does not depend on the lifetime of the
  // source.
  EXPECT_NE(&target.field(1), &source.field(0));
  ASSERT_EQ(target.extension_range_size(), 1);
  EXPECT_EQ(target.extension_range(0).start(), 10);
  EXPECT_FALSE(target.extension_range(0).has_end());
  EXPECT_TRUE(target.options().message_set_wire_format());
  ASSERT_NE(target.unknown_fields().FindFieldByNumber(20), nullptr);

  source.set_name("source");
  target.MergeFrom(source);
  EXPECT_EQ(target.name(), "source");

  const std::string before = Serialize(target);
  // Nothing is set in the argument, so there is nothing to overwrite and nothing to append.
  target.MergeFrom(DescriptorDrune());
  EXPECT_EQ(Serialize(target), before);
}

TEST(SchemaMessageTest, FieldlessOptionsMergeTheirUnknownFields) {
  EnumOptions source;
  // EnumOptions declares no fields, which leaves unknown fields as its only content; a merge or
  // copy that skipped them would do nothing at all.
  source.mutable_unknown_fields()->AddField(1000)->add_varint(7);
  EnumOptions target;
  target.MergeFrom(source);
  EXPECT_EQ(Serialize(target), Serialize(source));
  target.CopyFrom(EnumOptions());
  EXPECT_EQ(Serialize(target), "");
}

TEST(SchemaMessageDeathTest, MergingIntoItselfIsFatal) {
  FieldDescriptorDrune field;
  // The statement runs in a child process, so the test goes on after it, and the text is matched
  // as a pattern against the child's error output. Both overloads are tried because each has to
  // make the check itself or reach it.
  EXPECT_DEATH(field.MergeFrom(field), "CHECK failed: &from != this: ");
  EXPECT_DEATH(static_cast<Message&>(field).MergeFrom(field),
               "CHECK failed: &from != this: ");
}

TEST(SchemaMessageTest, CopyFromItselfChangesNothing) {
  FieldDescriptorDrune field;
  field.set_name("kept");
  // A copy that clears its target first would wipe the source along with it here and lose the
  // name, so copying onto itself has to leave the object alone.
  field.CopyFrom(field);
  static_cast<Message&>(field).CopyFrom(field);
  EXPECT_EQ(field.name(), "kept");
}

// ---------------------------------------------------------------------------
// Parsing.

TEST(SchemaParseTest, WireOrderFollowsFieldNumbers) {
  FieldDescriptorDrune field;
  // The setters are called in the opposite of number order, to show that the order of calls has no
  // influence: extendee, tag 0x12, is written before number, tag 0x18.
  field.set_number(1);
  field.set_extendee("a");
  EXPECT_EQ(Serialize(field), Bytes({0x12, 0x01, 0x61, 0x18, 0x01}));

  FileOptions options;
  // The four fields are set in the order 10, 9, 8, 1 and must come out as 1, 8, 9, 10, with tags
  // 0x0a, 0x42, 0x48 and 0x50.
  options.set_java_multiple_files(true);
  options.set_optimize_for(FileOptions::SPEED);
  options.set_java_outer_classname("C");
  options.set_java_package("p");
  EXPECT_EQ(Serialize(options),
            Bytes({0x0a, 0x01, 'p', 0x42, 0x01, 'C', 0x48, 0x01, 0x50, 0x01}));

  // extension (6) is declared before extension_range (5).
  DescriptorDrune message;
  // The extension range is written first, tag 0x2a for field 5, and then the extension, tag 0x32
  // for field 6, even though it was added earlier.
  message.add_extension()->set_number(1);
  message.add_extension_range()->set_start(2);
  EXPECT_EQ(Serialize(message),
            Bytes({0x2a, 0x02, 0x08, 0x02, 0x32, 0x02, 0x18, 0x01}));

  FieldOptions field_options;
  field_options.set_experimental_map_key("k");
  field_options.set_ctype(FieldOptions::STRING_PIECE);
  EXPECT_EQ(Serialize(field_options), Bytes({0x08, 0x02, 0x4a, 0x01, 'k'}));
}

TEST(SchemaParseTest, FieldsInAnyOrderParseToTheSameMessage) {
  // In number order (the fast path), reversed, and interleaved with an
  // unknown field.
  const std::string in_order =
      Bytes({0x0a, 0x01, 'n',  0x12, 0x01, 'e',  0x18, 0x07, 0x20, 0x02, 0x28,
             0x0b, 0x32, 0x01, 't',  0x3a, 0x01, 'd',  0x42, 0x02, 0x08, 0x02});
  const std::string reversed =
      Bytes({0x42, 0x02, 0x08, 0x02, 0x3a, 0x01, 'd',  0x32, 0x01, 't',  0x28,
             0x0b, 0x20, 0x02, 0x18, 0x07, 0x12, 0x01, 'e',  0x0a, 0x01, 'n'});
  // Both messages are expected to serialize to the number-ordered bytes, so whatever order the
  // input had is lost in the object. In those bytes 0x20 0x02 is LABEL_REQUIRED and 0x28 0x0b is
  // type 11, TYPE_MESSAGE.
  FieldDescriptorDrune first, second;
  ASSERT_TRUE(first.ParseFromString(in_order));
  ASSERT_TRUE(second.ParseFromString(reversed));
  EXPECT_EQ(first.name(), "n");
  EXPECT_EQ(first.extendee(), "e");
  EXPECT_EQ(first.number(), 7);
  EXPECT_EQ(first.label(), F::LABEL_REQUIRED);
  EXPECT_EQ(first.type(), F::TYPE_MESSAGE);
  EXPECT_EQ(first.type_name(), "t");
  EXPECT_EQ(first.default_value(), "d");
  EXPECT_EQ(first.options().ctype(), FieldOptions::STRING_PIECE);
  EXPECT_EQ(Serialize(first), in_order);
  EXPECT_EQ(Serialize(second), in_order);

  // The repeated field is interrupted by the name, 0x0a 0x01 'E'. The element after it must be
  // appended to the two already read and keep its place as the third.
  EnumDescriptorDrune values;
  ASSERT_TRUE(values.ParseFromString(
      Bytes({0x12, 0x02, 0x10, 0x01, 0x12, 0x02, 0x10, 0x02, 0x0a, 0x01, 'E',
             0x12, 0x02, 0x10, 0x03})));
  ASSERT_EQ(values.value_size(), 3);
  EXPECT_EQ(values.value(2).number(), 3);
  EXPECT_EQ(values.name(), "E");
}

TEST(SchemaParseTest, RepeatedOccurrencesOfAField) {
  // The kinds of field treat a second occurrence differently. A string is replaced, so "b" wins
  // over "a"; a sub-message is merged, so ctype from the first and the key from the second both
  // survive; a repeated field gains an element.
  FieldDescriptorDrune field;
  ASSERT_TRUE(
      field.ParseFromString(Bytes({0x0a, 0x01, 'a', 0x0a, 0x01, 'b', 0x42, 0x02,
                                   0x08, 0x02, 0x42, 0x03, 0x4a, 0x01, 'k'})));
  EXPECT_EQ(field.name(), "b");
  EXPECT_EQ(field.options().ctype(), FieldOptions::STRING_PIECE);
  EXPECT_EQ(field.options().experimental_map_key(), "k");

  FileDescriptorDrune file;
  ASSERT_TRUE(file.ParseFromString(Bytes({0x1a, 0x01, 'x', 0x1a, 0x01, 'y'})));
  EXPECT_EQ(file.dependency_size(), 2);
}

TEST(SchemaParseTest, UnknownEnumNumbersBecomeUnknownFields) {
  // Each case gives the encoded label and the number expected back. It is compared at 64 bits
  // because the ten-byte encoding of -1 must be kept whole and not cut down to 32 bits.
  struct Case {
    std::string label_bytes;
    uint64_t unknown_value;
  };
  const Case cases[] = {
      {Bytes({0x07}), 7},
      {Bytes({0x00}), 0},
      {Bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}),
       0xffffffffffffffffull},
  };
  for (const Case& c : cases) {
    FieldDescriptorDrune field;
    // Tag 0x20 is field 4, label, as a varint. The name follows to show that parsing carries on
    // after an unknown value, and that the value moves behind the known field when written.
    ASSERT_TRUE(field.ParseFromString(Bytes({0x20}) + c.label_bytes +
                                      Bytes({0x0a, 0x01, 'n'})));
    EXPECT_FALSE(field.has_label());
    EXPECT_EQ(field.label(), F::LABEL_OPTIONAL);
    const UnknownField* unknown = field.unknown_fields().FindFieldByNumber(4);
    ASSERT_NE(unknown, nullptr);
    ASSERT_EQ(unknown->varint_size(), 1);
    EXPECT_EQ(unknown->varint(0), c.unknown_value);
    // Known fields first, then the unknown value with its own number.
    EXPECT_EQ(Serialize(field), Bytes({0x0a, 0x01, 'n', 0x20}) + c.label_bytes);
  }

  // The highest ctype is 2, so 3 is the nearest number that must be kept as unknown.
  FieldOptions options;
  ASSERT_TRUE(options.ParseFromString(Bytes({0x08, 0x03})));
  EXPECT_FALSE(options.has_ctype());
  EXPECT_EQ(Serialize(options), Bytes({0x08, 0x03}));
}

TEST(SchemaParseTest, WrongWireTypesAndUnknownNumbersAreKept) {
  // name as a varint, number as a string, an unknown fixed32 and a group.
  const std::string input = Bytes({0x08, 0x05, 0x1a, 0x01, 'x', 0x7d, 1, 2, 3,
                                   4, 0x83, 0x01, 0x08, 0x01, 0x84, 0x01});
  // In the input, 0x7d is 15 << 3 | 5, a fixed32 in field 15 with four bytes. The pair 0x83 0x01
  // opens a group in field 16, and 0x84 0x01 closes it. The group counts as one unknown field
  // including its contents, hence four in total.
  FieldDescriptorDrune field;
  ASSERT_TRUE(field.ParseFromString(input));
  EXPECT_FALSE(field.has_name());
  EXPECT_FALSE(field.has_number());
  EXPECT_EQ(field.unknown_fields().field_count(), 4);
  EXPECT_EQ(Serialize(field), input);

  // This class declares no fields, so all of the input takes the unknown path, and it still has to
  // come back byte for byte.
  MethodOptions options;
  ASSERT_TRUE(options.ParseFromString(input));
  EXPECT_EQ(Serialize(options), input);
}

TEST(SchemaParseTest, EndGroupTagEndsTheMessage) {
  // 0x0c is 1 << 3 | 4, an end-group tag. The bytes after it would set extendee if parsing went
  // on.
  const std::string input = Bytes({0x0a, 0x01, 'a', 0x0c, 0x12, 0x01, 'b'});
  FieldDescriptorDrune field;
  io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()), -1);
  io::CodedInputStream coded(&stream);
  // Stopping at an end-group tag counts as success at this level. The caller has to look at
  // LastTagWas() to learn whether the message ended where it should have.
  EXPECT_TRUE(field.MergePartialFromCodedStream(&coded));
  EXPECT_TRUE(coded.LastTagWas(0x0c));
  EXPECT_EQ(field.name(), "a");
  EXPECT_FALSE(field.has_extendee());

  // As a whole message the input was not consumed, so the parse fails.
  EXPECT_FALSE(field.ParseFromString(input));
  EXPECT_EQ(field.name(), "a");
}

// ---------------------------------------------------------------------------
// Bad input.

// `depth` DescriptorDrune messages nested in each other through nested_type,
// below the outer one.
std::string NestedTypes(int depth) {
  // Builds from the inside out: each round puts the tag 0x1a, for field 3, and the length in front
  // of what is there. Depth 0 gives an empty string, depth 1 gives 1a 00 and depth 2 gives 1a 02
  // 1a 00.
  std::string inner;
  for (int i = 0; i < depth; ++i) {
    std::string wrapped = Bytes({0x1a});
    io::StringOutputStream stream(&wrapped);
    {
      // The inner block destroys the coded stream before `wrapped` is used, since the stream may
      // hold spare buffer space at the end of the string that it gives back when it is destroyed.
      io::CodedOutputStream coded(&stream);
      coded.WriteVarint32(static_cast<uint32>(inner.size()));
      coded.WriteString(inner);
    }
    inner.swap(wrapped);
  }
  return inner;
}

TEST(SchemaBadInputTest, NestingDeeperThanTheRecursionLimitFails) {
  DescriptorDrune message;
  // The outer message does not count towards the limit, so 64 levels below it are accepted and the
  // 65th is refused.
  EXPECT_TRUE(message.ParseFromString(NestedTypes(64)));
  EXPECT_EQ(Serialize(message), NestedTypes(64));
  EXPECT_FALSE(message.ParseFromString(NestedTypes(65)));
  EXPECT_FALSE(message.ParseFromString(NestedTypes(1000)));

  // A lower limit set on the stream is honoured as well: two levels fail once one is allowed.
  const std::string two = NestedTypes(2);
  io::ArrayInputStream stream(two.data(), static_cast<int>(two.size()), -1);
  io::CodedInputStream coded(&stream);
  coded.SetRecursionLimit(1);
  EXPECT_FALSE(message.MergePartialFromCodedStream(&coded));
}

TEST(SchemaBadInputTest, MalformedEmbeddedMessagesFail) {
  // `what` is printed with a failure, since the bytes alone would not tell which case it was.
  struct Case {
    const char* what;
    std::string input;
  };
  // Tag 0x22 is message_type in the file and 0x1a is nested_type inside it. A length written 80 80
  // 80 80 08 is 8 << 28 = 2^31, one more than a signed 32-bit int can hold. In the "one past" case
  // the inner message claims three bytes where its parent has two left; the input itself
  // continues, so it is the parent's limit that has to stop the read. The overlong varint takes
  // eleven bytes where ten are the maximum.
  const Case cases[] = {
      {"length past the end of the input",
       Bytes({0x22, 0x05, 0x0a, 0x01, 'a'})},
      {"length past the enclosing message",
       Bytes({0x22, 0x04, 0x1a, 0x05, 0x0a, 0x00, 0x0a, 0x01, 'c'})},
      {"end-group tag inside the embedded message", Bytes({0x22, 0x01, 0x0c})},
      {"length of 2^31", Bytes({0x22, 0x80, 0x80, 0x80, 0x80, 0x08})},
      {"nested length of 2^31",
       Bytes({0x22, 0x06, 0x1a, 0x80, 0x80, 0x80, 0x80, 0x08})},
      {"nested length one past the enclosing message",
       Bytes({0x22, 0x04, 0x1a, 0x03, 0x0a, 0x00, 0x0a, 0x00})},
      {"nested length at an enclosing limit already reached",
       Bytes({0x22, 0x02, 0x1a, 0x01, 0x0a, 0x00})},
      {"truncated string", Bytes({0x0a, 0x05, 'a', 'b'})},
      {"truncated varint", Bytes({0x3a, 0x02, 0x10, 0x80})},
      {"overlong varint", Bytes({0x18, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                 0xff, 0xff, 0xff, 0x01})},
      {"wire type 6", Bytes({0x0e})},
      {"unterminated group", Bytes({0x4b, 0x08, 0x01})},
  };
  for (const Case& c : cases) {
    FileDescriptorDrune file;
    // The partial form is tried too, which shows that the failure comes from the malformed bytes
    // and not from a check for missing required fields.
    EXPECT_FALSE(file.ParseFromString(c.input)) << c.what;
    EXPECT_FALSE(file.ParsePartialFromString(c.input)) << c.what;
  }
}

TEST(SchemaBadInputTest, AnEmbeddedMessageMayEndExactlyWithItsEnclosingOne) {
  // The accepted side of the length limits: the outer message has 6 bytes and the inner one takes
  // 2 for tag and length plus 4 of content, so both end on the last byte. An off-by-one in the
  // limit check would reject this.
  FileDescriptorDrune file;
  ASSERT_TRUE(file.ParseFromString(
      Bytes({0x22, 0x06, 0x1a, 0x04, 0x0a, 0x02, 'n', 't'})));
  ASSERT_EQ(file.message_type_size(), 1);
  ASSERT_EQ(file.message_type(0).nested_type_size(), 1);
  EXPECT_EQ(file.message_type(0).nested_type(0).name(), "nt");
}

TEST(SchemaBadInputTest, AFailedParseKeepsWhatWasMerged) {
  // The final field, 0x12 0x05, announces five bytes where one is left. The fields read before it
  // stay in the object, so a caller has to go by the return value and cannot take a filled message
  // as a sign of success.
  FileDescriptorDrune file;
  EXPECT_FALSE(file.ParseFromString(
      Bytes({0x0a, 0x01, 'f', 0x22, 0x03, 0x0a, 0x01, 'm', 0x12, 0x05, 'p'})));
  EXPECT_EQ(file.name(), "f");
  ASSERT_EQ(file.message_type_size(), 1);
  EXPECT_EQ(file.message_type(0).name(), "m");
}

// Feeds every prefix of the stored schema, and many corrupted copies of it,
// to every class. Whatever parses must serialize to bytes that parse back to
// the same bytes, with ByteSize() exact; nothing may crash.
TEST(SchemaBadInputTest, ArbitraryBytesParseOrFailCleanly) {
  const std::string stored = StoredSchema();
  std::vector<std::string> inputs;
  // Takes a prefix at every seventh length, from 0 up to 2548 of the 2551 bytes, which gives 365
  // truncated inputs, the empty one among them.
  for (size_t length = 0; length < stored.size(); length += 7) {
    inputs.push_back(stored.substr(0, length));
  }
  // The seed is fixed so that repeated runs of a build see the same inputs and a failure can be
  // reproduced.
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    // The upper half is used because the low bits of this kind of generator repeat after short
    // cycles. Results lie between 0 and 65535.
    return state >> 16;
  };
  for (int round = 0; round < 300; ++round) {
    // The start is 0 to 63 and the length 300 to 899, so the piece ends by byte 962, well inside
    // the stored schema. It is never empty, which the modulo by its size below relies on.
    std::string corrupted = stored.substr(next() % 64, 300 + next() % 600);
    const int changes = 1 + static_cast<int>(next() % 4);
    for (int i = 0; i < changes; ++i) {
      corrupted[next() % corrupted.size()] = static_cast<char>(next());
    }
    inputs.push_back(corrupted);
  }

  int parsed = 0;
  for (const Message* prototype : AllPrototypes()) {
    // Both objects serve all inputs of their class, so parsing also runs over objects still filled
    // by earlier inputs, including those whose parse failed halfway.
    std::unique_ptr<Message> message(prototype->New());
    std::unique_ptr<Message> again(prototype->New());
    for (const std::string& input : inputs) {
      // Rejecting an input is a valid outcome; the checks below apply to what was accepted.
      if (!message->ParseFromString(input)) continue;
      ++parsed;
      // The output is compared with a second round and not with the input, because accepted input
      // may hold fields out of order or more than once and need not come back as it was.
      const std::string first = Serialize(*message);
      ASSERT_TRUE(again->ParseFromString(first));
      ASSERT_EQ(Serialize(*again), first);
    }
  }
  // Makes sure the loop reached its checks at all and did not skip every input.
  EXPECT_GT(parsed, 0);
}

// ---------------------------------------------------------------------------
// Descriptors, reflection and start-up.

// Taken by a static initialiser of this program, which runs after the
// library's own; it must see the finished build.
const Descriptor* const kFieldTypeAtStaticInit =
    FieldDescriptorDrune::descriptor();

// A log handler is a plain function without a context argument, so it finds its destination
// through this global. It is null except while a test is capturing.
std::vector<std::string>* captured_records = nullptr;

// Must be installed only while captured_records points to a live vector, as it writes through the
// pointer unchecked.
void CaptureRecord(LogLevel, const char*, int, const std::string& message) {
  captured_records->push_back(message);
}

TEST(SchemaDescriptorTest, EachClassHasItsTypeInTheGeneratedPool) {
  // Kept in the order of AllPrototypes(), since the loop pairs the two by index. The nested type
  // appears under its dotted name, not the underscore form of its C++ class.
  const char* const names[] = {"FileDescriptorDrune",
                               "DescriptorDrune.ExtensionRange",
                               "DescriptorDrune",
                               "FieldDescriptorDrune",
                               "EnumDescriptorDrune",
                               "EnumValueDescriptorDrune",
                               "ServiceDescriptorDrune",
                               "MethodDescriptorDrune",
                               "FileOptions",
                               "MessageOptions",
                               "FieldOptions",
                               "EnumOptions",
                               "EnumValueOptions",
                               "ServiceOptions",
                               "MethodOptions"};
  const std::vector<const Message*> prototypes = AllPrototypes();
  // Guards the loop below, which indexes `names` by the size of the other list.
  ASSERT_EQ(prototypes.size(), sizeof(names) / sizeof(names[0]));
  for (size_t i = 0; i < prototypes.size(); ++i) {
    const std::string full_name = std::string("zentara.kelvane.") + names[i];
    const Descriptor* type = prototypes[i]->GetDescriptor();
    ASSERT_NE(type, nullptr) << full_name;
    EXPECT_EQ(type->full_name(), full_name);
    EXPECT_EQ(
        DescriptorPool::generated_pool()->FindMessageTypeByName(full_name),
        type);
    // The factory must return the same default instance that the class itself hands out, not
    // merely an equal message.
    EXPECT_EQ(MessageFactory::generated_factory()->GetPrototype(type),
              prototypes[i])
        << full_name;
    std::unique_ptr<Message> made(prototypes[i]->New());
    EXPECT_EQ(made->GetDescriptor(), type);
    // The prototypes' reflection serves their type: a field of it is
    // accepted, not reported as foreign.
    if (type->field_count() > 0) {
      EXPECT_FALSE(prototypes[i]->GetReflection()->HasField(type->field(0)));
    }
  }

  EXPECT_EQ(FieldDescriptorDrune::descriptor(),
            FieldDescriptorDrune::default_instance().GetDescriptor());
  // The pointer taken before main started must still be the current one, so the types were not
  // built again afterwards.
  EXPECT_EQ(kFieldTypeAtStaticInit, FieldDescriptorDrune::descriptor());
  const FieldDescriptor* extendee =
      FieldDescriptorDrune::descriptor()->field(5);
  EXPECT_EQ(extendee->name(), "extendee");
  EXPECT_EQ(extendee->number(), 2);
  EXPECT_EQ(FieldDescriptorDrune::descriptor()->file()->name(),
            "zentara/kelvane/descriptor.drune");
}

TEST(SchemaDescriptorTest, EnumDescriptorsBothWays) {
  // Each enum descriptor can be reached by a free function and by a static member of its class;
  // both must give the one object that the pool finds by name.
  struct Case {
    const EnumDescriptor* (*outer)();
    const EnumDescriptor* (*in_class)();
    const char* full_name;
    int value_count;
  };
  const Case cases[] = {
      {FieldDescriptorDrune_Type_descriptor, F::Type_descriptor,
       "zentara.kelvane.FieldDescriptorDrune.Type", 18},
      {FieldDescriptorDrune_Label_descriptor, F::Label_descriptor,
       "zentara.kelvane.FieldDescriptorDrune.Label", 3},
      {FileOptions_OptimizeMode_descriptor,
       FileOptions::OptimizeMode_descriptor,
       "zentara.kelvane.FileOptions.OptimizeMode", 2},
      {FieldOptions_CType_descriptor, FieldOptions::CType_descriptor,
       "zentara.kelvane.FieldOptions.CType", 2},
  };
  for (const Case& c : cases) {
    const EnumDescriptor* type = c.outer();
    ASSERT_NE(type, nullptr) << c.full_name;
    EXPECT_EQ(type->full_name(), c.full_name);
    EXPECT_EQ(type->value_count(), c.value_count);
    EXPECT_EQ(c.in_class(), type);
    EXPECT_EQ(DescriptorPool::generated_pool()->FindEnumTypeByName(c.full_name),
              type);
  }
  // The field's own link to its enum has to arrive at the same descriptor as well.
  EXPECT_EQ(F::descriptor()->FindFieldByName("label")->enum_type(),
            F::Label_descriptor());
}

TEST(SchemaDescriptorTest, BuildingAgainDoesNothing) {
  const FileDescriptor* file = FieldDescriptorDrune::descriptor()->file();
  std::vector<std::string> records;
  // The destination is set before the handler goes in and reset after the handler is taken out, so
  // no record can arrive without one. There is no ASSERT in between: its early return would leave
  // the handler installed and the global pointing at a destroyed vector.
  captured_records = &records;
  LogHandler* old_handler = SetLogHandler(CaptureRecord);
  BuildSchemaDescriptors();
  const Descriptor* again = FieldDescriptorDrune::descriptor();
  SetLogHandler(old_handler);
  captured_records = nullptr;
  // records[0] is evaluated only when the expectation fails, and then the list has at least one
  // entry.
  EXPECT_TRUE(records.empty()) << records[0];
  EXPECT_EQ(again->file(), file);
  EXPECT_EQ(DescriptorPool::generated_pool()->FindFileByName(
                "zentara/kelvane/descriptor.drune"),
            file);
}

TEST(SchemaDescriptorTest, TheFileOptionsReflectTheirType) {
  // Built while the schema itself was being built.
  const FileOptions& options =
      FieldDescriptorDrune::descriptor()->file()->options();
  // The schema file sets options of its own, so they live in a separate object; the checks below
  // would mean little on the default instance.
  ASSERT_NE(&options, &FileOptions::default_instance());
  EXPECT_EQ(options.java_package(), "com.zentara.kelvane");
  EXPECT_EQ(options.GetDescriptor(), FileOptions::descriptor());

  const Message::Reflection* reflection = options.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(&fields);
  // java_multiple_files is not set in the schema and so is not listed. The other three come in
  // number order: 1, 8, 9.
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[0]->name(), "java_package");
  EXPECT_EQ(fields[1]->name(), "java_outer_classname");
  EXPECT_EQ(fields[2]->name(), "optimize_for");
  EXPECT_EQ(reflection->GetString(fields[1]), "DescriptorDrunes");
  EXPECT_EQ(reflection->GetEnum(fields[2])->name(), "SPEED");
}

TEST(SchemaReflectionTest, ReflectionIsEmbeddedAndListsByNumber) {
  FieldDescriptorDrune field;
  // Calling through a const reference picks the const overload of GetReflection(), which must lead
  // to the same reflection object.
  const Message& constant = field;
  EXPECT_EQ(field.GetReflection(), constant.GetReflection());
  field.mutable_unknown_fields()->AddField(99)->add_varint(1);
  EXPECT_EQ(&field.GetReflection()->GetUnknownFields(),
            &field.unknown_fields());

  const Descriptor* type = FieldDescriptorDrune::descriptor();
  std::vector<const FieldDescriptor*> fields;
  field.GetReflection()->ListFields(&fields);
  // The unknown field added above does not count as a listed field.
  EXPECT_TRUE(fields.empty());

  field.set_number(3);
  field.set_name("a");
  // An entry is left in the vector on purpose. ListFields() has to empty it first; if it only
  // appended, the size below would be 3.
  fields.push_back(type->field(0));
  field.GetReflection()->ListFields(&fields);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0]->name(), "name");
  EXPECT_EQ(fields[1]->name(), "number");

  // extendee is declared after number but has the lower number.
  field.set_extendee("b");
  field.GetReflection()->ListFields(&fields);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1]->name(), "extendee");

  // The vector still holds three entries from the call before, so an empty result again depends on
  // it being cleared.
  FieldDescriptorDrune::default_instance().GetReflection()->ListFields(&fields);
  EXPECT_TRUE(fields.empty());
}

TEST(SchemaReflectionTest, ReflectionAndTypedAccessorsShareStorage) {
  const Descriptor* type = FieldDescriptorDrune::descriptor();
  const FieldDescriptor* name = type->FindFieldByName("name");
  const FieldDescriptor* number = type->FindFieldByName("number");
  const FieldDescriptor* label = type->FindFieldByName("label");
  const FieldDescriptor* options = type->FindFieldByName("options");
  const FieldDescriptor* type_name = type->FindFieldByName("type_name");

  FieldDescriptorDrune field;
  // The reflection object belongs to this one message and its calls take no message argument, so
  // it has to be fetched again for each object.
  Message::Reflection* reflection = field.GetReflection();
  // Unset fields read the defaults through both paths.
  EXPECT_EQ(reflection->GetInt32(number), 0);
  EXPECT_EQ(reflection->GetEnum(label)->number(), F::LABEL_OPTIONAL);
  EXPECT_EQ(reflection->GetEnum(type->FindFieldByName("type"))->number(),
            F::TYPE_DOUBLE);
  EXPECT_EQ(&reflection->GetMessage(options),
            &FieldOptions::default_instance());

  // Written by reflection, read by the typed accessors.
  reflection->SetString(name, "by_reflection");
  reflection->SetInt32(number, -4);
  reflection->SetEnum(
      label, F::Label_descriptor()->FindValueByNumber(F::LABEL_REPEATED));
  // Asking for the mutable sub-message through reflection creates it and marks it present, as the
  // typed accessor does.
  reflection->MutableMessage(options)->GetReflection()->SetString(
      FieldOptions::descriptor()->FindFieldByName("experimental_map_key"),
      "key");
  EXPECT_TRUE(field.has_name());
  EXPECT_EQ(field.name(), "by_reflection");
  EXPECT_EQ(field.number(), -4);
  EXPECT_EQ(field.label(), F::LABEL_REPEATED);
  EXPECT_TRUE(field.has_options());
  EXPECT_EQ(field.options().experimental_map_key(), "key");
  // The name was at its shared default when reflection wrote to it. The write must have gone to a
  // string of its own, or all other messages would now read "by_reflection".
  EXPECT_EQ(FieldDescriptorDrune::default_instance().name(), "");

  // Written by the typed accessors, read by reflection.
  field.set_type_name(".x.Y");
  field.set_label(F::LABEL_OPTIONAL);
  EXPECT_TRUE(reflection->HasField(type_name));
  EXPECT_EQ(reflection->GetString(type_name), ".x.Y");
  EXPECT_EQ(reflection->GetEnum(label)->number(), F::LABEL_OPTIONAL);
  // Both paths must return the same object, not two equal ones.
  EXPECT_EQ(&reflection->GetMessage(options), &field.options());

  reflection->ClearField(name);
  reflection->ClearField(number);
  EXPECT_FALSE(field.has_name());
  EXPECT_EQ(field.name(), "");
  EXPECT_FALSE(field.has_number());
  EXPECT_EQ(field.number(), 0);

  // Repeated strings and messages, and a bool.
  const Descriptor* file_type = FileDescriptorDrune::descriptor();
  const FieldDescriptor* dependency = file_type->FindFieldByName("dependency");
  const FieldDescriptor* message_type =
      file_type->FindFieldByName("message_type");
  FileDescriptorDrune file;
  Message::Reflection* file_reflection = file.GetReflection();
  file_reflection->AddString(dependency, "a.drune");
  file.add_dependency("b.drune");
  // Index 1 is the entry added by the typed accessor, so reflection here overwrites an element it
  // did not create.
  file_reflection->SetRepeatedString(dependency, 1, "c.drune");
  ASSERT_EQ(file.dependency_size(), 2);
  EXPECT_EQ(file.dependency(0), "a.drune");
  EXPECT_EQ(file_reflection->GetRepeatedString(dependency, 1), "c.drune");
  // AddMessage() returns a plain Message, so the new element is filled through its own reflection;
  // field 0 of DescriptorDrune is its name.
  file_reflection->AddMessage(message_type)
      ->GetReflection()
      ->SetString(DescriptorDrune::descriptor()->field(0), "M");
  file.add_message_type()->set_name("N");
  ASSERT_EQ(file_reflection->FieldSize(message_type), 2);
  EXPECT_EQ(file.message_type(0).name(), "M");
  EXPECT_EQ(&file_reflection->GetRepeatedMessage(message_type, 1),
            &file.message_type(1));
  file_reflection->ClearField(dependency);
  EXPECT_EQ(file.dependency_size(), 0);

  FileOptions file_options;
  const FieldDescriptor* multiple_files =
      FileOptions::descriptor()->FindFieldByName("java_multiple_files");
  file_options.GetReflection()->SetBool(multiple_files, true);
  EXPECT_TRUE(file_options.java_multiple_files());
  EXPECT_TRUE(file_options.has_java_multiple_files());
  file_options.set_java_multiple_files(false);
  EXPECT_FALSE(file_options.GetReflection()->GetBool(multiple_files));
}

// Every repeated field of every schema class, reached through reflection:
// the element lands in that field's own storage, so the class's own
// serializer writes it under that field's number and nothing else, and the
// parsed copy holds it there too.
TEST(SchemaReflectionTest, EachRepeatedFieldReachesItsOwnStorage) {
  // These are the four classes that have repeated fields. A class that gains one has to be added
  // here, and the count at the end adjusted.
  const Message* const kPrototypes[] = {
      &FileDescriptorDrune::default_instance(),
      &DescriptorDrune::default_instance(),
      &EnumDescriptorDrune::default_instance(),
      &ServiceDescriptorDrune::default_instance(),
  };
  int repeated_fields = 0;
  for (const Message* prototype : kPrototypes) {
    const Descriptor* type = prototype->GetDescriptor();
    for (int i = 0; i < type->field_count(); ++i) {
      const FieldDescriptor* field = type->field(i);
      if (!field->is_repeated()) continue;
      ++repeated_fields;
      SCOPED_TRACE(field->full_name());
      const bool is_message =
          field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
      // The branches below know strings and messages only, so a repeated field of another kind
      // stops the test instead of passing unchecked.
      ASSERT_TRUE(is_message ||
                  field->cpp_type() == FieldDescriptor::CPPTYPE_STRING);
      std::unique_ptr<Message> message(prototype->New());
      Message::Reflection* reflection = message->GetReflection();
      // The tag is number << 3 with wire type 2, as both kinds are length-delimited. One byte is
      // enough for numbers up to 15, and the highest here is 7, which gives 0x3a.
      std::string expected(1, static_cast<char>(field->number() << 3 | 2));
      if (is_message) {
        Message* element = reflection->AddMessage(field);
        EXPECT_EQ(element->GetDescriptor(), field->message_type());
        EXPECT_EQ(reflection->MutableRepeatedMessage(field, 0), element);
        EXPECT_EQ(&reflection->GetRepeatedMessage(field, 0), element);
        // An empty element is its tag and a zero length. The zero is appended as a character
        // because a string literal of "\0" would end at once and add nothing.
        expected += '\0';
      } else {
        reflection->AddString(field, "x");
        reflection->SetRepeatedString(field, 0, "y");
        EXPECT_EQ(reflection->GetRepeatedString(field, 0), "y");
        // One byte of length and the text. The hex escape ends before the 'y' because that is not
        // a hex digit.
        expected += "\x01y";
      }
      EXPECT_EQ(reflection->FieldSize(field), 1);
      EXPECT_EQ(Serialize(*message), expected);

      std::unique_ptr<Message> parsed(prototype->New());
      // Parsing tests the opposite direction: the class's own parser has to put the element where
      // reflection looks for it.
      ASSERT_TRUE(parsed->ParseFromString(expected));
      std::vector<const FieldDescriptor*> listed;
      parsed->GetReflection()->ListFields(&listed);
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_EQ(listed[0], field);
      EXPECT_EQ(parsed->GetReflection()->FieldSize(field), 1);

      reflection->ClearField(field);
      EXPECT_EQ(reflection->FieldSize(field), 0);
      EXPECT_EQ(Serialize(*message), "");
    }
  }
  // Five fields each in FileDescriptorDrune and DescriptorDrune and one each in the enum and
  // service types. The count keeps the loop from passing by finding nothing.
  EXPECT_EQ(repeated_fields, 12);
}

TEST(SchemaReflectionTest, PrintsAsTextThroughReflection) {
  FieldDescriptorDrune field;
  field.set_name("f");
  field.set_number(3);
  field.set_label(F::LABEL_REPEATED);
  field.set_extendee(".a.B");
  field.mutable_options()->set_ctype(FieldOptions::STRING_PIECE);
  // Fields print in number order, so extendee (2) comes before number (3), and enum values print
  // by name. The type was never set and is left out although it would read as TYPE_DOUBLE.
  EXPECT_EQ(field.ShortDebugString(),
            "name: \"f\" extendee: \".a.B\" number: 3 label: LABEL_REPEATED "
            "options { ctype: STRING_PIECE } ");
  EXPECT_EQ(
      FieldDescriptorDrune::descriptor()->file()->options().ShortDebugString(),
      "java_package: \"com.zentara.kelvane\" java_outer_classname: "
      "\"DescriptorDrunes\" optimize_for: SPEED ");
  EXPECT_EQ(FieldDescriptorDrune::default_instance().DebugString(), "");
}

// A message of type FieldDescriptorDrune that is not of that class: it
// forwards its type and reflection to a FieldDescriptorDrune it holds.
class ForwardingMessage : public Message {
 public:
  // Gives tests access to the message that really holds the data, both to fill it and to compare
  // against it.
  FieldDescriptorDrune* held() { return &held_; }

  Message* New() const override { return new ForwardingMessage; }
  int GetCachedSize() const override { return held_.GetCachedSize(); }
  const Descriptor* GetDescriptor() const override {
    return held_.GetDescriptor();
  }
  // Forwarding is enough to expose the held data, because a reflection object is bound to its own
  // message and reads that one, whichever object handed it out.
  Reflection* GetReflection() override { return held_.GetReflection(); }
  const Reflection* GetReflection() const override {
    return held_.GetReflection();
  }

 private:
  // Nothing is stored here, since the size is always read from the held message.
  void SetCachedSize(int) const override {}
  FieldDescriptorDrune held_;
};

TEST(SchemaMergeTest, MergeFromAnotherClassOfTheTypeGoesByReflection) {
  ForwardingMessage source;
  source.held()->set_name("merged");
  source.held()->set_number(7);
  source.held()->set_type(F::TYPE_MESSAGE);
  source.held()->mutable_options()->set_ctype(FieldOptions::STRING_PIECE);
  source.held()->mutable_unknown_fields()->AddField(100)->add_varint(5);

  // Two equal targets receive the same content by different routes, one through the Message
  // overload and one through the typed merge, which serves as the yardstick.
  FieldDescriptorDrune by_reflection;
  by_reflection.set_name("old");
  by_reflection.set_default_value("kept");
  FieldDescriptorDrune typed(by_reflection);

  by_reflection.MergeFrom(static_cast<const Message&>(source));
  typed.MergeFrom(*source.held());
  EXPECT_EQ(by_reflection.name(), "merged");
  EXPECT_EQ(by_reflection.default_value(), "kept");
  EXPECT_EQ(by_reflection.options().ctype(), FieldOptions::STRING_PIECE);
  // Comparing the bytes also covers unknown field 100, which has no expectation of its own.
  EXPECT_EQ(Serialize(by_reflection), Serialize(typed));

  FieldDescriptorDrune copied;
  // Set beforehand to tell a copy from a merge: the source has no extendee, so the value would
  // survive a merge but must be gone after a copy.
  copied.set_extendee("dropped");
  copied.CopyFrom(static_cast<const Message&>(source));
  EXPECT_FALSE(copied.has_extendee());
  EXPECT_EQ(Serialize(copied), Serialize(*source.held()));
}

TEST(SchemaMergeTest, FieldlessOptionsMergeUnknownFieldsThroughMessage) {
  ServiceOptions source;
  source.mutable_unknown_fields()->AddField(1000)->add_varint(7);
  ServiceOptions target;
  // The typed overload is covered by the similar test on EnumOptions; this one enters through the
  // base class, which must not lose the unknown fields either.
  static_cast<Message&>(target).MergeFrom(source);
  EXPECT_EQ(Serialize(target), Serialize(source));
  static_cast<Message&>(target).CopyFrom(ServiceOptions());
  EXPECT_EQ(Serialize(target), "");
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
