/*
 * Tests the descriptor pool from schema messages going in to schema text coming out. Small helpers
 * assemble FileDescriptorDrune messages in memory, a DescriptorPool builds them into linked
 * descriptors, and the tests then check names, lookups, error reports, copies and printed text.
 * Descriptors are compared by address, because a lookup is expected to return the very object that
 * the build made. RecordingErrorCollector flattens reports to strings, so a test can compare a
 * whole list and its order in one step. Later tests let the pool fetch files on demand from a
 * database that counts its queries, in some of them from several threads at once.
 */
#include "zentara/kelvane/descriptor.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "zentara/kelvane/compiler/parser.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/descriptor_database.h"
#include "zentara/kelvane/gated_database_test_util.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The schema message's enums, used to build input. The built descriptors have their own enums
// under FieldDescriptor, which the tests use when they check results.
typedef FieldDescriptorDrune FD;

// -------------------------------------------------------------------
// Schema-building helpers.

FieldDescriptorDrune* FillField(FieldDescriptorDrune* field,
                                const std::string& name, int number,
                                FD::Label label, FD::Type type) {
  field->set_name(name);
  field->set_number(number);
  field->set_label(label);
  field->set_type(type);
  return field;
}

// Returns the new field, which message owns, so that a caller can chain the rarer settings onto
// the call, as in AddField(...)->set_default_value("1").
FieldDescriptorDrune* AddField(DescriptorDrune* message,
                               const std::string& name, int number,
                               FD::Label label, FD::Type type) {
  return FillField(message->add_field(), name, number, label, type);
}

// A field whose type comes only from its type_name.
FieldDescriptorDrune* AddNamedTypeField(DescriptorDrune* message,
                                        const std::string& name, int number,
                                        FD::Label label,
                                        const std::string& type_name) {
  FieldDescriptorDrune* field = message->add_field();
  field->set_name(name);
  field->set_number(number);
  field->set_label(label);
  // The type field stays unset here, so the builder has to learn from the resolved name whether
  // the field is a message or an enum. In ObjectModelTest "Inner" ends up as TYPE_MESSAGE and
  // "Color" as TYPE_ENUM.
  field->set_type_name(type_name);
  return field;
}

// The caller creates the element, and where it does so sets the scope: file.add_extension() gives
// a file-level extension, message->add_extension() one scoped in that message. The extendee is a
// separate matter and names the message whose numbers are extended. It is resolved like a type
// name, so "Outer" is searched from the scope outwards while ".pkg.Outer" is a full name.
FieldDescriptorDrune* AddExtension(FieldDescriptorDrune* extension,
                                   const std::string& name, int number,
                                   const std::string& extendee,
                                   FD::Type type = FD::TYPE_INT32,
                                   FD::Label label = FD::LABEL_OPTIONAL) {
  FillField(extension, name, number, label, type);
  extension->set_extendee(extendee);
  return extension;
}

DescriptorDrune* AddMessage(FileDescriptorDrune* file,
                            const std::string& name) {
  DescriptorDrune* message = file->add_message_type();
  message->set_name(name);
  return message;
}

DescriptorDrune* AddNested(DescriptorDrune* parent, const std::string& name) {
  DescriptorDrune* message = parent->add_nested_type();
  message->set_name(name);
  return message;
}

// The end is exclusive: AddRange(m, 100, 200) covers 100 through 199. Error reports and printed
// text show the last number inside the range instead, so the same range reads "100 to 199" there.
void AddRange(DescriptorDrune* message, int start, int end) {
  DescriptorDrune_ExtensionRange* range = message->add_extension_range();
  range->set_start(start);
  range->set_end(end);
}

// Values keep the order given, and the tests depend on it: the first value is the default of an
// enum field that sets none, and the first of several values sharing a number is the one found by
// that number. An empty list makes an enum without values, which the fault tests use as a simple
// way to fail a build.
EnumDescriptorDrune* FillEnum(
    EnumDescriptorDrune* enum_type, const std::string& name,
    const std::vector<std::pair<std::string, int>>& values) {
  enum_type->set_name(name);
  for (const auto& value : values) {
    EnumValueDescriptorDrune* v = enum_type->add_value();
    v->set_name(value.first);
    v->set_number(value.second);
  }
  return enum_type;
}

MethodDescriptorDrune* AddMethod(ServiceDescriptorDrune* service,
                                 const std::string& name,
                                 const std::string& input,
                                 const std::string& output) {
  MethodDescriptorDrune* method = service->add_method();
  method->set_name(name);
  method->set_input_type(input);
  method->set_output_type(output);
  return method;
}

FileDescriptorDrune MakeFile(const std::string& name,
                             const std::string& package = "") {
  FileDescriptorDrune file;
  file.set_name(name);
  // An empty package is left unset instead of being set to "". The schema messages track presence,
  // and FileWithoutPackageLeavesPackageUnset compares serialized bytes, where a package that is
  // present but empty would make a difference.
  if (!package.empty()) file.set_package(package);
  return file;
}

// Indexed directly by ErrorLocation in RecordingErrorCollector::AddError, so the order must match
// that enum. A location added to the enum needs an entry here too, or the index would run past the
// array.
const char* const kLocationNames[] = {
    "NAME",          "NUMBER",     "TYPE",        "EXTENDEE",
    "DEFAULT_VALUE", "INPUT_TYPE", "OUTPUT_TYPE", "OTHER",
};

// Records every report as "file|element|LOCATION|message", and the schema
// message each one pointed at.
class RecordingErrorCollector : public DescriptorPool::ErrorCollector {
 public:
  // The descriptor argument is the schema message at fault, not a built descriptor. Its address is
  // stored without a copy, so comparing it makes sense while the FileDescriptorDrune handed to the
  // build is still alive and unchanged.
  void AddError(const std::string& filename, const std::string& element_name,
                const Message* descriptor, ErrorLocation location,
                const std::string& message) override {
    errors.push_back(filename + "|" + element_name + "|" +
                     kLocationNames[location] + "|" + message);
    descriptors.push_back(descriptor);
  }

  // Parallel lists: entry i of both belongs to the same report. Nothing clears them between
  // builds, so one collector passed to several builds gathers the reports of all of them in order.
  std::vector<std::string> errors;
  std::vector<const Message*> descriptors;
};

// Captures log records for the lifetime of the object.
class LogCapture {
 public:
  // The list is shared by every LogCapture and outlives them, so it is emptied here to drop what
  // an earlier capture left behind. The previous handler is kept so that the destructor can put it
  // back, even when a test ends early on a failed assertion.
  LogCapture() {
    old_handler_ = SetLogHandler(&Handle);
    records().clear();
  }
  ~LogCapture() { SetLogHandler(old_handler_); }
  // Handle is installed as a plain function without an object, so it needs a static place to write
  // to. Records therefore belong to the class and not to one capture, and a second capture created
  // while another is active would empty the first one's list.
  static std::vector<std::string>& records() {
    static std::vector<std::string> captured;
    return captured;
  }

 private:
  static void Handle(LogLevel level, const char* filename, int,
                     const std::string& message) {
    // The level goes in as a number, so an expected record starts like "2 descriptor.cc ". The
    // source line is dropped, which keeps expectations independent of where in that source the
    // logging call stands.
    records().push_back(std::to_string(level) + " " + filename + " " + message);
  }
  LogHandler* old_handler_;
};

// -------------------------------------------------------------------
// The object model, on one file that uses every kind of element.

class ObjectModelTest : public ::testing::Test {
 protected:
  // Builds the file that the tests of this fixture inspect. It mixes relative and fully qualified
  // references, types that are stated and types that must be inferred, and defaults that are set
  // and missing. The tests address elements by position, such as outer_->field(2) for "c", so a
  // new element belongs at the end of its list, and the counts checked below need updating with
  // it.
  void SetUp() override {
    FileDescriptorDrune file = MakeFile("model.drune", "pkg");
    DescriptorDrune* outer = AddMessage(&file, "Outer");
    AddField(outer, "a", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
    AddField(outer, "b", 2, FD::LABEL_REQUIRED, FD::TYPE_STRING);
    AddNamedTypeField(outer, "c", 3, FD::LABEL_REPEATED, "Inner");
    AddNamedTypeField(outer, "e", 4, FD::LABEL_OPTIONAL, "Color");
    // The text is four characters, a backslash and three digits. A bytes default is written in
    // escaped form, so the build turns it into the single byte 1, which TypesAndDefaults checks.
    AddField(outer, "bytes_default", 5, FD::LABEL_OPTIONAL, FD::TYPE_BYTES)
        ->set_default_value("\\001");
    FieldDescriptorDrune* colored =
        AddNamedTypeField(outer, "e2", 6, FD::LABEL_OPTIONAL, "Color");
    // Unlike field "e", this one states its type besides naming it, so the enum default is
    // exercised with an explicit type as well as with an inferred one.
    colored->set_type(FD::TYPE_ENUM);
    colored->set_default_value("BLUE");
    AddRange(outer, 100, 200);
    DescriptorDrune* inner = AddNested(outer, "Inner");
    AddField(inner, "x", 1, FD::LABEL_OPTIONAL, FD::TYPE_DOUBLE);
    // BLUE and AZURE share the number 2 on purpose. Values may do that, unlike fields, and
    // LookupsUnderADescriptor checks which of the two a lookup by number returns.
    FillEnum(outer->add_enum_type(), "Color",
             {{"RED", 1}, {"BLUE", 2}, {"AZURE", 2}});
    // Both scoped extensions extend the message they are declared in, one by full name and one by
    // a relative name. Their numbers must lie in 100 through 199 and differ from each other and
    // from file_ext's 150.
    AddExtension(outer->add_extension(), "scoped_ext", 100, ".pkg.Outer");
    AddExtension(outer->add_extension(), "scoped_ext2", 101, "Outer");
    AddMessage(&file, "Empty");
    FillEnum(file.add_enum_type(), "Top", {{"T0", 0}});
    AddExtension(file.add_extension(), "file_ext", 150, "Outer");
    ServiceDescriptorDrune* service = file.add_service();
    service->set_name("Svc");
    AddMethod(service, "Get", "Outer", ".pkg.Outer.Inner");
    FileOptions* options = file.mutable_options();
    options->set_java_package("com.example");

    RecordingErrorCollector errors;
    file_ = pool_.BuildFileCollectingErrors(file, &errors);
    // A fatal failure in SetUp keeps the test body from running, so the tests can use file_ and
    // outer_ without checking them first.
    ASSERT_THAT(errors.errors, IsEmpty());
    ASSERT_NE(file_, nullptr);
    outer_ = file_->message_type(0);
  }

  DescriptorPool pool_;
  const FileDescriptor* file_ = nullptr;
  const Descriptor* outer_ = nullptr;
};

// Checks the links between elements in both directions: a parent finds its child by position, and
// the child knows its parent, its file and its own index. Names like "Outer" and
// ".pkg.Outer.Inner" in the method must have become pointers to the same objects that the file
// lists.
TEST_F(ObjectModelTest, StructureNamesAndIndexes) {
  EXPECT_EQ(file_->name(), "model.drune");
  EXPECT_EQ(file_->package(), "pkg");
  EXPECT_EQ(file_->pool(), &pool_);
  EXPECT_EQ(file_->options().java_package(), "com.example");
  EXPECT_EQ(file_->dependency_count(), 0);

  EXPECT_EQ(outer_->full_name(), "pkg.Outer");
  EXPECT_EQ(outer_->file(), file_);
  EXPECT_EQ(outer_->containing_type(), nullptr);
  EXPECT_EQ(outer_->index(), 0);
  ASSERT_EQ(outer_->field_count(), 6);
  EXPECT_EQ(outer_->field(2)->name(), "c");
  EXPECT_EQ(outer_->field(2)->index(), 2);
  EXPECT_EQ(outer_->field(2)->full_name(), "pkg.Outer.c");
  EXPECT_EQ(outer_->field(2)->containing_type(), outer_);

  const Descriptor* inner = outer_->nested_type(0);
  EXPECT_EQ(inner->full_name(), "pkg.Outer.Inner");
  EXPECT_EQ(inner->containing_type(), outer_);
  EXPECT_EQ(inner->index(), 0);
  EXPECT_EQ(file_->message_type(1)->index(), 1);

  const Descriptor* empty = file_->message_type(1);
  EXPECT_EQ(empty->field_count(), 0);
  EXPECT_EQ(empty->nested_type_count(), 0);
  EXPECT_EQ(empty->extension_range_count(), 0);

  // Values are siblings of their enum.
  const EnumDescriptor* color = outer_->enum_type(0);
  EXPECT_EQ(color->full_name(), "pkg.Outer.Color");
  EXPECT_EQ(color->containing_type(), outer_);
  EXPECT_EQ(color->value(1)->full_name(), "pkg.Outer.BLUE");
  EXPECT_EQ(color->value(1)->index(), 1);
  EXPECT_EQ(color->value(1)->type(), color);
  EXPECT_EQ(file_->enum_type(0)->value(0)->full_name(), "pkg.T0");
  EXPECT_EQ(file_->enum_type(0)->index(), 0);

  const ServiceDescriptor* service = file_->service(0);
  EXPECT_EQ(service->full_name(), "pkg.Svc");
  EXPECT_EQ(service->index(), 0);
  const MethodDescriptor* method = service->method(0);
  EXPECT_EQ(method->full_name(), "pkg.Svc.Get");
  EXPECT_EQ(method->service(), service);
  EXPECT_EQ(method->index(), 0);
  EXPECT_EQ(method->input_type(), outer_);
  EXPECT_EQ(method->output_type(), inner);
}

// For an extension, containing_type() is the message being extended, while extension_scope() is
// the message it is declared in, or null at file level. For scoped_ext2 both happen to be Outer;
// file_ext shows the difference, with a null scope and Outer as its containing type.
TEST_F(ObjectModelTest, ExtensionsKnowTheirScopeAndExtendee) {
  const FieldDescriptor* scoped = outer_->extension(1);
  EXPECT_TRUE(scoped->is_extension());
  EXPECT_EQ(scoped->full_name(), "pkg.Outer.scoped_ext2");
  EXPECT_EQ(scoped->extension_scope(), outer_);
  EXPECT_EQ(scoped->containing_type(), outer_);
  // Counted among the scope's extensions, not the extendee's fields.
  EXPECT_EQ(scoped->index(), 1);

  const FieldDescriptor* file_level = file_->extension(0);
  EXPECT_EQ(file_level->full_name(), "pkg.file_ext");
  EXPECT_EQ(file_level->extension_scope(), nullptr);
  EXPECT_EQ(file_level->containing_type(), outer_);
  EXPECT_EQ(file_level->index(), 0);
  // Tests both edges of the range declared as 100 to 200 with an exclusive end: 100 and 199 belong
  // to it, 99 and 200 do not.
  EXPECT_TRUE(outer_->IsExtensionNumber(100));
  EXPECT_TRUE(outer_->IsExtensionNumber(199));
  EXPECT_FALSE(outer_->IsExtensionNumber(200));
  EXPECT_FALSE(outer_->IsExtensionNumber(99));
}

TEST_F(ObjectModelTest, TypesAndDefaults) {
  const FieldDescriptor* a = outer_->field(0);
  EXPECT_EQ(a->type(), FieldDescriptor::TYPE_INT32);
  EXPECT_EQ(a->cpp_type(), FieldDescriptor::CPPTYPE_INT32);
  EXPECT_TRUE(a->is_optional());
  EXPECT_FALSE(a->has_default_value());
  EXPECT_EQ(a->default_value_int32(), 0);
  // Compares addresses, not contents: a field whose schema message has no options is expected to
  // share the default instance instead of holding an empty copy of its own.
  EXPECT_EQ(&a->options(), &FieldOptions::default_instance());

  const FieldDescriptor* b = outer_->field(1);
  EXPECT_TRUE(b->is_required());
  // Also a comparison of addresses. A string field without a default must hand out the shared
  // empty string, so that the returned reference is valid although the field stores no text.
  EXPECT_EQ(&b->default_value_string(), &kSharedEmptyString);

  // Types given only by name are settled while linking.
  const FieldDescriptor* c = outer_->field(2);
  EXPECT_TRUE(c->is_repeated());
  EXPECT_EQ(c->type(), FieldDescriptor::TYPE_MESSAGE);
  EXPECT_EQ(c->message_type(), outer_->nested_type(0));
  EXPECT_EQ(c->enum_type(), nullptr);

  const EnumDescriptor* color = outer_->enum_type(0);
  const FieldDescriptor* e = outer_->field(3);
  EXPECT_EQ(e->type(), FieldDescriptor::TYPE_ENUM);
  EXPECT_EQ(e->enum_type(), color);
  // Field "e" gives no default, so it falls back to the first declared value, RED, even though
  // has_default_value() would tell that none was set. Field "e2" below names BLUE and gets
  // value(1).
  EXPECT_EQ(e->default_value_enum(), color->value(0));

  const FieldDescriptor* bytes = outer_->field(4);
  EXPECT_TRUE(bytes->has_default_value());
  EXPECT_EQ(bytes->default_value_string(), std::string("\001"));

  const FieldDescriptor* e2 = outer_->field(5);
  EXPECT_EQ(e2->default_value_enum(), color->value(1));
}

// The finders filter by kind as well as by name. The null cases use names that do exist in the
// scope but belong to something else, such as "Color" for a nested type, so a finder that ignored
// the kind would fail here.
TEST_F(ObjectModelTest, LookupsUnderADescriptor) {
  const EnumDescriptor* color = outer_->enum_type(0);
  EXPECT_EQ(outer_->FindFieldByName("b"), outer_->field(1));
  EXPECT_EQ(outer_->FindFieldByName("scoped_ext"), nullptr);
  EXPECT_EQ(outer_->FindFieldByName("Inner"), nullptr);
  // Names are looked up as one component directly under the descriptor. Although Inner has a field
  // x, a dotted path is not walked.
  EXPECT_EQ(outer_->FindFieldByName("Inner.x"), nullptr);
  EXPECT_EQ(outer_->FindExtensionByName("scoped_ext"), outer_->extension(0));
  EXPECT_EQ(outer_->FindExtensionByName("a"), nullptr);
  EXPECT_EQ(outer_->FindNestedTypeByName("Inner"), outer_->nested_type(0));
  EXPECT_EQ(outer_->FindNestedTypeByName("Color"), nullptr);
  EXPECT_EQ(outer_->FindEnumTypeByName("Color"), color);
  // Works on the message because enum values live in the scope that holds their enum. For the same
  // reason color->FindValueByName("a") further down must check the enum: "a" exists beside the
  // values but is a field.
  EXPECT_EQ(outer_->FindEnumValueByName("BLUE"), color->value(1));
  EXPECT_EQ(color->FindValueByName("AZURE"), color->value(2));
  EXPECT_EQ(color->FindValueByName("a"), nullptr);

  EXPECT_EQ(outer_->FindFieldByNumber(3), outer_->field(2));
  // Extensions share the number table but are not fields.
  EXPECT_EQ(outer_->FindFieldByNumber(100), nullptr);
  EXPECT_EQ(outer_->FindFieldByNumber(7), nullptr);
  // Two values with number 2: the first declared wins.
  EXPECT_EQ(color->FindValueByNumber(2), color->value(1));
  EXPECT_EQ(color->FindValueByNumber(3), nullptr);

  const ServiceDescriptor* service = file_->service(0);
  EXPECT_EQ(service->FindMethodByName("Get"), service->method(0));
  EXPECT_EQ(service->FindMethodByName("Svc"), nullptr);

  EXPECT_EQ(file_->FindMessageTypeByName("Outer"), outer_);
  EXPECT_EQ(file_->FindMessageTypeByName("Inner"), nullptr);
  EXPECT_EQ(file_->FindEnumTypeByName("Top"), file_->enum_type(0));
  EXPECT_EQ(file_->FindEnumValueByName("T0"), file_->enum_type(0)->value(0));
  EXPECT_EQ(file_->FindEnumValueByName("RED"), nullptr);
  EXPECT_EQ(file_->FindServiceByName("Svc"), service);
  EXPECT_EQ(file_->FindExtensionByName("file_ext"), file_->extension(0));
  EXPECT_EQ(file_->FindExtensionByName("Outer"), nullptr);
}

// The same kind filter applies to pool lookups by full name: a field finder refuses an extension,
// and an extension finder refuses a field.
TEST_F(ObjectModelTest, PoolLookupsByFullName) {
  EXPECT_EQ(pool_.FindFileByName("model.drune"), file_);
  EXPECT_EQ(pool_.FindFileByName("other.drune"), nullptr);
  EXPECT_EQ(pool_.FindMessageTypeByName("pkg.Outer.Inner"),
            outer_->nested_type(0));
  EXPECT_EQ(pool_.FindMessageTypeByName("pkg.Outer.Color"), nullptr);
  EXPECT_EQ(pool_.FindFieldByName("pkg.Outer.a"), outer_->field(0));
  EXPECT_EQ(pool_.FindFieldByName("pkg.file_ext"), nullptr);
  EXPECT_EQ(pool_.FindExtensionByName("pkg.file_ext"), file_->extension(0));
  EXPECT_EQ(pool_.FindExtensionByName("pkg.Outer.a"), nullptr);
  EXPECT_EQ(pool_.FindEnumTypeByName("pkg.Top"), file_->enum_type(0));
  EXPECT_EQ(pool_.FindEnumValueByName("pkg.Outer.RED"),
            outer_->enum_type(0)->value(0));
  EXPECT_EQ(pool_.FindServiceByName("pkg.Svc"), file_->service(0));
  EXPECT_EQ(pool_.FindMethodByName("pkg.Svc.Get"),
            file_->service(0)->method(0));
  EXPECT_EQ(pool_.FindMethodByName("pkg.Svc"), nullptr);
  EXPECT_EQ(pool_.FindExtensionByNumber(outer_, 150), file_->extension(0));
  // Number 1 is taken in Outer, but by the ordinary field "a", which must not be returned as an
  // extension.
  EXPECT_EQ(pool_.FindExtensionByNumber(outer_, 1), nullptr);
  EXPECT_EQ(pool_.FindFileContainingSymbol("pkg.Outer.RED"), file_);
  // A package is a symbol in its own right, and it leads to the file that declared it first, which
  // here is the sole file.
  EXPECT_EQ(pool_.FindFileContainingSymbol("pkg"), file_);
  EXPECT_EQ(pool_.FindFileContainingSymbol("pkg.Nothing"), nullptr);
}

TEST(TypeTablesTest, NamesAndCppTypes) {
  // EXPECT_EQ binds its arguments by reference, so the constants must be
  // defined, not only declared.
  EXPECT_EQ(FieldDescriptor::kMaxNumber, 536870911);
  EXPECT_EQ(FieldDescriptor::kFirstReservedNumber, 19000);
  EXPECT_EQ(FieldDescriptor::kLastReservedNumber, 19999);
  EXPECT_STREQ(FieldDescriptor::kTypeToName[FieldDescriptor::TYPE_GROUP],
               "group");
  EXPECT_STREQ(FieldDescriptor::kTypeToName[FieldDescriptor::TYPE_SINT64],
               "sint64");
  // Several schema types share one C++ type: bytes is held as a string and fixed32 as an unsigned
  // 32-bit integer, so the map from type to C++ type is many to one.
  EXPECT_EQ(FieldDescriptor::kTypeToCppTypeMap[FieldDescriptor::TYPE_BYTES],
            FieldDescriptor::CPPTYPE_STRING);
  EXPECT_EQ(FieldDescriptor::kTypeToCppTypeMap[FieldDescriptor::TYPE_FIXED32],
            FieldDescriptor::CPPTYPE_UINT32);
  EXPECT_STREQ(FieldDescriptor::kLabelToName[FieldDescriptor::LABEL_REPEATED],
               "repeated");
}

// -------------------------------------------------------------------
// Faulty schemas: each must produce exactly these reports, in this order.

struct FaultCase {
  // Goes into SCOPED_TRACE, so a failed expectation names the case it came from.
  const char* title;
  // Receives a file already named f.drune with package pkg, and adds the faulty elements to it.
  std::function<void(FileDescriptorDrune*)> make;
  // The file name is left out because it is the same for all cases; the test puts "f.drune|" in
  // front before comparing.
  std::vector<std::string> errors;  // "element|LOCATION|message"
};

// A message pkg.M with one field of the given number.
std::function<void(FileDescriptorDrune*)> FieldNumbered(int number) {
  // The number is captured by value, since the returned function runs long after this call has
  // ended. Ranges and Default below copy their arguments for the same reason.
  return [number](FileDescriptorDrune* file) {
    AddField(AddMessage(file, "M"), "f", number, FD::LABEL_OPTIONAL,
             FD::TYPE_INT32);
  };
}

// A message pkg.M with the given extension ranges.
std::function<void(FileDescriptorDrune*)> Ranges(
    std::vector<std::pair<int, int>> ranges) {
  return [ranges](FileDescriptorDrune* file) {
    DescriptorDrune* message = AddMessage(file, "M");
    for (const auto& range : ranges)
      AddRange(message, range.first, range.second);
  };
}

// A message pkg.M with one field of the given type and default text.
std::function<void(FileDescriptorDrune*)> Default(FD::Type type,
                                                  const std::string& text) {
  // The text is a std::string so that it can hold a NUL. The case std::string("1\0002", 3) is the
  // three characters '1', NUL and '2'. Without the explicit length it would end at the NUL and be
  // the valid number 1, so the case would test nothing.
  return [type, text](FileDescriptorDrune* file) {
    AddField(AddMessage(file, "M"), "f", 1, FD::LABEL_OPTIONAL, type)
        ->set_default_value(text);
  };
}

// Expected lists are compared whole, so a case must list follow-on reports too, in the order the
// builder makes them. Ranges go in with an exclusive end and are reported with an inclusive one:
// {1, 11} and {10, 21} read "1 to 10" and "10 to 20" and clash on number 10. With three ranges,
// each later one is checked against all before it, so {15, 30} is reported twice.
std::vector<FaultCase> FaultCases() {
  // The limits are probed one step outside. A range may end at 536870912, since the end is
  // exclusive, so the failing cases use 536870913. The range {0, 0} breaks two separate rules and
  // gets two reports. The smallest int is written -2147483647 - 1 because 2147483648 does not fit
  // an int before the minus applies; with that end, working out the last number as end - 1 would
  // overflow.
  return {
      {"number zero",
       FieldNumbered(0),
       {"pkg.M.f|NUMBER|Field numbers must be positive integers."}},
      {"negative number",
       FieldNumbered(-5),
       {"pkg.M.f|NUMBER|Field numbers must be positive integers."}},
      {"number too large",
       FieldNumbered(536870912),
       {"pkg.M.f|NUMBER|Field numbers cannot be greater than 536870911."}},
      {"first reserved number",
       FieldNumbered(19000),
       {"pkg.M.f|NUMBER|Field numbers 19000 through 19999 are reserved for "
        "the kelvane library implementation."}},
      {"last reserved number",
       FieldNumbered(19999),
       {"pkg.M.f|NUMBER|Field numbers 19000 through 19999 are reserved for "
        "the kelvane library implementation."}},
      {"empty range",
       Ranges({{5, 5}}),
       {"pkg.M|NUMBER|Extension range end number must be greater than start "
        "number."}},
      {"zero range",
       Ranges({{0, 0}}),
       {"pkg.M|NUMBER|Extension numbers must be positive integers.",
        "pkg.M|NUMBER|Extension range end number must be greater than start "
        "number."}},
      {"range end too large",
       Ranges({{1, 536870913}}),
       {"pkg.M|NUMBER|Extension numbers cannot be greater than 536870911."}},
      {"range with bad start and end",
       Ranges({{-1, 536870913}}),
       {"pkg.M|NUMBER|Extension numbers must be positive integers.",
        "pkg.M|NUMBER|Extension numbers cannot be greater than 536870911."}},
      {"reversed range with the smallest end",
       Ranges({{3, -2147483647 - 1}}),
       {"pkg.M|NUMBER|Extension range end number must be greater than start "
        "number."}},
      {"overlapping ranges",
       Ranges({{1, 11}, {10, 21}}),
       {"pkg.M|NUMBER|Extension range 10 to 20 overlaps with already-defined "
        "range 1 to 10."}},
      {"three ranges overlapping",
       Ranges({{1, 100}, {10, 20}, {15, 30}}),
       {"pkg.M|NUMBER|Extension range 10 to 19 overlaps with already-defined "
        "range 1 to 99.",
        "pkg.M|NUMBER|Extension range 15 to 29 overlaps with already-defined "
        "range 1 to 99.",
        "pkg.M|NUMBER|Extension range 15 to 29 overlaps with already-defined "
        "range 10 to 19."}},
      {"field inside a range",
       [](FileDescriptorDrune* file) {
         DescriptorDrune* m = AddMessage(file, "M");
         AddField(m, "f", 5, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
         AddRange(m, 1, 11);
       },
       {"pkg.M.f|NUMBER|Extension range 1 to 10 includes field \"f\" (5)."}},
      {"fields at a range's first and last numbers",
       [](FileDescriptorDrune* file) {
         // The range 1 to 11 holds 1 through 10, so both fields sit on its very edges.
         // BoundaryValuesAreAccepted has the counterpart, with fields just outside a range.
         DescriptorDrune* m = AddMessage(file, "M");
         AddField(m, "f", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
         AddField(m, "g", 10, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
         AddRange(m, 1, 11);
       },
       {"pkg.M.f|NUMBER|Extension range 1 to 10 includes field \"f\" (1).",
        "pkg.M.g|NUMBER|Extension range 1 to 10 includes field \"g\" (10)."}},
      {"field inside two overlapping ranges",
       [](FileDescriptorDrune* file) {
         // Shows the order of checks: for one range, the fields it includes are reported before
         // its overlaps with earlier ranges. The second range, 4 to 7, therefore reports field f
         // first and the clash with 1 to 10 after it.
         DescriptorDrune* m = AddMessage(file, "M");
         AddField(m, "f", 5, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
         AddRange(m, 1, 11);
         AddRange(m, 4, 8);
       },
       {"pkg.M.f|NUMBER|Extension range 1 to 10 includes field \"f\" (5).",
        "pkg.M.f|NUMBER|Extension range 4 to 7 includes field \"f\" (5).",
        "pkg.M|NUMBER|Extension range 4 to 7 overlaps with already-defined "
        "range 1 to 10."}},
      {"one bad character",
       [](FileDescriptorDrune* file) { AddMessage(file, "foo-bar"); },
       {"pkg.foo-bar|NAME|\"foo-bar\" is not a valid identifier."}},
      {"one report per bad character",
       [](FileDescriptorDrune* file) {
         // Three characters are not allowed in a name: the dot, the space and the byte 0xC3. Each
         // gives a report of its own with identical text, hence three equal entries.
         AddField(AddMessage(file, "M"), "a.b c\xC3", 1, FD::LABEL_OPTIONAL,
                  FD::TYPE_INT32);
       },
       {"pkg.M.a.b c\xC3|NAME|\"a.b c\xC3\" is not a valid identifier.",
        "pkg.M.a.b c\xC3|NAME|\"a.b c\xC3\" is not a valid identifier.",
        "pkg.M.a.b c\xC3|NAME|\"a.b c\xC3\" is not a valid identifier."}},
      {"empty message name",
       [](FileDescriptorDrune* file) { AddMessage(file, ""); },
       {"pkg.|NAME|Missing name."}},
      {"enum without values",
       [](FileDescriptorDrune* file) {
         FillEnum(file->add_enum_type(), "E", {});
       },
       {"pkg.E|NAME|Enums must contain at least one value."}},
      {"duplicate field number",
       [](FileDescriptorDrune* file) {
         // The first field to claim a number keeps it, and the later one is reported, with the
         // earlier one named in the message.
         DescriptorDrune* m = AddMessage(file, "M");
         AddField(m, "a", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
         AddField(m, "b", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
       },
       {"pkg.M.b|NUMBER|Field number 1 has already been used in \"pkg.M\" by "
        "field \"a\"."}},
      {"extension clashing with a field",
       [](FileDescriptorDrune* file) {
         // Field b breaks one rule by lying inside the range 100 to 199, and yet it still takes
         // number 150 in M. The extension x then finds that number occupied, since fields and
         // extensions of a message share one number table. Field a, with number 5, is outside the
         // range and stays silent.
         DescriptorDrune* m = AddMessage(file, "M");
         AddField(m, "a", 5, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
         AddRange(m, 100, 200);
         AddField(m, "b", 150, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
         AddExtension(file->add_extension(), "x", 150, "M");
       },
       {"pkg.M.b|NUMBER|Extension range 100 to 199 includes field \"b\" (150).",
        "pkg.x|NUMBER|Extension number 150 has already been used in \"pkg.M\" "
        "by extension \"pkg.M.b\"."}},
      {"two extensions with one number",
       [](FileDescriptorDrune* file) {
         // One extendee is relative and the other fully qualified, but both resolve to pkg.M. The
         // clash on 150 has to be found through the resolved message, not by comparing the written
         // names.
         AddRange(AddMessage(file, "M"), 100, 200);
         AddExtension(file->add_extension(), "x", 150, "M");
         AddExtension(file->add_extension(), "y", 150, ".pkg.M");
       },
       {"pkg.y|NUMBER|Extension number 150 has already been used in \"pkg.M\" "
        "by extension \"pkg.x\"."}},
      {"extension outside the ranges",
       [](FileDescriptorDrune* file) {
         AddRange(AddMessage(file, "M"), 100, 200);
         AddExtension(file->add_extension(), "x", 5, "M");
       },
       {"pkg.x|NUMBER|\"pkg.M\" does not declare 5 as an extension number."}},
      {"extension without extendee",
       [](FileDescriptorDrune* file) {
         // Uses FillField directly because AddExtension would set the extendee that has to be
         // missing here.
         FillField(file->add_extension(), "x", 5, FD::LABEL_OPTIONAL,
                   FD::TYPE_INT32);
       },
       {"pkg.x|EXTENDEE|FieldDescriptorDrune.extendee not set for extension "
        "field."}},
      {"field with extendee",
       [](FileDescriptorDrune* file) {
         // The misplaced extendee is reported, but it is still resolved and its number rules still
         // apply. M's range covers 1 through 9, so number 20 earns the second report.
         DescriptorDrune* m = AddMessage(file, "M");
         AddRange(m, 1, 10);
         AddField(m, "f", 20, FD::LABEL_OPTIONAL, FD::TYPE_INT32)
             ->set_extendee("M");
       },
       {"pkg.M.f|EXTENDEE|FieldDescriptorDrune.extendee set for non-extension "
        "field.",
        "pkg.M.f|NUMBER|\"pkg.M\" does not declare 20 as an extension "
        "number."}},
      {"extendee not defined",
       [](FileDescriptorDrune* file) {
         AddExtension(file->add_extension(), "x", 5, "Nowhere");
       },
       {"pkg.x|EXTENDEE|\"Nowhere\" is not defined."}},
      {"extendee not a message",
       [](FileDescriptorDrune* file) {
         // The name resolves, so the report differs from the undefined case above: E exists but is
         // an enum, and the message quotes it as written, without the package.
         FillEnum(file->add_enum_type(), "E", {{"V", 1}});
         AddExtension(file->add_extension(), "x", 5, "E");
       },
       {"pkg.x|EXTENDEE|\"E\" is not a message type."}},
      {"primitive field with type_name",
       [](FileDescriptorDrune* file) {
         DescriptorDrune* m = AddMessage(file, "M");
         AddField(m, "f", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32)
             ->set_type_name("M");
       },
       {"pkg.M.f|TYPE|Field with primitive type has type_name."}},
      {"message field without type_name",
       [](FileDescriptorDrune* file) {
         // Both types need a name to say which message or enum they mean. Neither field stops the
         // other from being reported.
         DescriptorDrune* m = AddMessage(file, "M");
         AddField(m, "f", 1, FD::LABEL_OPTIONAL, FD::TYPE_MESSAGE);
         AddField(m, "g", 2, FD::LABEL_OPTIONAL, FD::TYPE_ENUM);
       },
       {"pkg.M.f|TYPE|Field with message or enum type missing type_name.",
        "pkg.M.g|TYPE|Field with message or enum type missing type_name."}},
      {"type_name not defined stops the field",
       [](FileDescriptorDrune* file) {
         DescriptorDrune* m = AddMessage(file, "M");
         AddNamedTypeField(m, "a", 1, FD::LABEL_OPTIONAL, "Missing");
         // Would clash with a, but a never reaches the number table.
         AddField(m, "b", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
       },
       {"pkg.M.a|TYPE|\"Missing\" is not defined."}},
      {"type_name of the wrong kind",
       [](FileDescriptorDrune* file) {
         // Fields a and b state a type that contradicts what the name resolves to. Field c states
         // none, so any type would do, but "M.a" resolves to a field, which gives the third
         // wording.
         DescriptorDrune* m = AddMessage(file, "M");
         FillEnum(file->add_enum_type(), "E", {{"V", 1}});
         AddField(m, "a", 1, FD::LABEL_OPTIONAL, FD::TYPE_MESSAGE)
             ->set_type_name("E");
         AddField(m, "b", 2, FD::LABEL_OPTIONAL, FD::TYPE_ENUM)
             ->set_type_name("M");
         AddNamedTypeField(m, "c", 3, FD::LABEL_OPTIONAL, "M.a");
       },
       {"pkg.M.a|TYPE|\"E\" is not a message type.",
        "pkg.M.b|TYPE|\"M\" is not an enum type.",
        "pkg.M.c|TYPE|\"M.a\" is not a type."}},
      {"message default value",
       [](FileDescriptorDrune* file) {
         // Field a states its message type, while b's becomes known when its type name is
         // resolved. The default must be refused either way.
         DescriptorDrune* m = AddMessage(file, "M");
         FieldDescriptorDrune* a =
             AddField(m, "a", 1, FD::LABEL_OPTIONAL, FD::TYPE_MESSAGE);
         a->set_type_name("M");
         a->set_default_value("x");
         AddNamedTypeField(m, "b", 2, FD::LABEL_OPTIONAL, "M")
             ->set_default_value("y");
       },
       {"pkg.M.a|DEFAULT_VALUE|Messages can't have default values.",
        "pkg.M.b|DEFAULT_VALUE|Messages can't have default values."}},
      {"number default with garbage",
       Default(FD::TYPE_INT32, "10abc"),
       {"pkg.M.f|DEFAULT_VALUE|Couldn't parse default value."}},
      {"empty number default",
       Default(FD::TYPE_UINT64, ""),
       {"pkg.M.f|DEFAULT_VALUE|Couldn't parse default value."}},
      {"double default with garbage",
       Default(FD::TYPE_DOUBLE, "1.5x"),
       {"pkg.M.f|DEFAULT_VALUE|Couldn't parse default value."}},
      {"default with an embedded NUL",
       Default(FD::TYPE_INT64, std::string("1\0002", 3)),
       {"pkg.M.f|DEFAULT_VALUE|Couldn't parse default value."}},
      {"bool default",
       Default(FD::TYPE_BOOL, "True"),
       {"pkg.M.f|DEFAULT_VALUE|Boolean default must be true or false."}},
      {"enum default of another enum",
       [](FileDescriptorDrune* file) {
         // B1 is a sibling of both enums, with the full name pkg.M.B1, so it can be found from the
         // field's scope. It must still be refused because it belongs to B and the field has type
         // A.
         DescriptorDrune* m = AddMessage(file, "M");
         FillEnum(m->add_enum_type(), "A", {{"A1", 1}});
         FillEnum(m->add_enum_type(), "B", {{"B1", 1}});
         AddNamedTypeField(m, "f", 1, FD::LABEL_OPTIONAL, "A")
             ->set_default_value("B1");
       },
       {"pkg.M.f|DEFAULT_VALUE|Enum type \"pkg.M.A\" has no value named "
        "\"B1\"."}},
      {"message defined twice",
       [](FileDescriptorDrune* file) {
         AddMessage(file, "M");
         AddMessage(file, "M");
       },
       {"pkg.M|NAME|\"M\" is already defined in \"pkg\"."}},
      {"enum value clashing with a field",
       [](FileDescriptorDrune* file) {
         // The value V of enum E gets the full name pkg.M.V, beside its enum and not under it, and
         // so collides with the field of that name.
         DescriptorDrune* m = AddMessage(file, "M");
         AddField(m, "V", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
         FillEnum(m->add_enum_type(), "E", {{"V", 1}});
       },
       {"pkg.M.V|NAME|\"V\" is already defined in \"pkg.M\"."}},
      {"duplicate and missing imports",
       [](FileDescriptorDrune* file) {
         // The first entry is reported as not loaded. The second is reported as listed twice and
         // then, independently, as not loaded, which makes three reports from two lines.
         file->add_dependency("absent.drune");
         file->add_dependency("absent.drune");
       },
       {"f.drune|OTHER|Import \"absent.drune\" has not been loaded.",
        "f.drune|OTHER|Import \"absent.drune\" was listed twice.",
        "f.drune|OTHER|Import \"absent.drune\" has not been loaded."}},
      {"file importing itself",
       [](FileDescriptorDrune* file) { file->add_dependency("f.drune"); },
       {"f.drune|OTHER|Import \"f.drune\" has not been loaded."}},
      {"method types",
       [](FileDescriptorDrune* file) {
         // Input and output are checked separately, each with its own location. "Nothing" does not
         // exist, while "E" exists but is not a message.
         FillEnum(file->add_enum_type(), "E", {{"V", 1}});
         ServiceDescriptorDrune* service = file->add_service();
         service->set_name("S");
         AddMethod(service, "Do", "Nothing", "E");
       },
       {"pkg.S.Do|INPUT_TYPE|\"Nothing\" is not defined.",
        "pkg.S.Do|OUTPUT_TYPE|\"E\" is not a message type."}},
      {"MessageSet with a field and bad extensions",
       [](FileDescriptorDrune* file) {
         // The field f breaks the rule that a MessageSet has extensions and no fields. Of the four
         // extensions, "ok" passes and gives no report. The others each miss one condition: "many"
         // is repeated, "group" is TYPE_GROUP instead of TYPE_MESSAGE, and "number" is an int32 by
         // AddExtension's default.
         DescriptorDrune* set = AddMessage(file, "Set");
         set->mutable_options()->set_message_set_wire_format(true);
         AddRange(set, 4, 100);
         AddField(set, "f", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
         AddMessage(file, "Item");
         AddExtension(file->add_extension(), "ok", 4, "Set", FD::TYPE_MESSAGE)
             ->set_type_name("Item");
         AddExtension(file->add_extension(), "many", 5, "Set", FD::TYPE_MESSAGE,
                      FD::LABEL_REPEATED)
             ->set_type_name("Item");
         AddExtension(file->add_extension(), "group", 6, "Set", FD::TYPE_GROUP)
             ->set_type_name("Item");
         AddExtension(file->add_extension(), "number", 7, "Set");
       },
       {"pkg.Set.f|NAME|MessageSets cannot have fields, only extensions.",
        "pkg.many|TYPE|Extensions of MessageSets must be optional messages.",
        "pkg.group|TYPE|Extensions of MessageSets must be optional messages.",
        "pkg.number|TYPE|Extensions of MessageSets must be optional "
        "messages."}},
      {"map keys",
       [](FileDescriptorDrune* file) {
         // Item offers one usable key, the optional string "key", and three unusable names: a
         // repeated field, a field of message type and an enum that is not a field. The fields of
         // M below then each try one of them.
         DescriptorDrune* item = AddMessage(file, "Item");
         AddField(item, "key", 1, FD::LABEL_OPTIONAL, FD::TYPE_STRING);
         AddField(item, "keys", 2, FD::LABEL_REPEATED, FD::TYPE_STRING);
         AddNamedTypeField(item, "sub", 3, FD::LABEL_OPTIONAL, "Item");
         FillEnum(item->add_enum_type(), "Kind", {{"K", 1}});
         DescriptorDrune* m = AddMessage(file, "M");
         auto map_field = [m](const std::string& name, int number,
                              FD::Label label, const std::string& key) {
           FieldDescriptorDrune* field =
               AddNamedTypeField(m, name, number, label, "Item");
           field->mutable_options()->set_experimental_map_key(key);
           return field;
         };
         map_field("good", 1, FD::LABEL_REPEATED, "key");
         map_field("single", 2, FD::LABEL_OPTIONAL, "key");
         map_field("enum_key", 3, FD::LABEL_REPEATED, "Kind");
         map_field("repeated_key", 4, FD::LABEL_REPEATED, "keys");
         map_field("message_key", 5, FD::LABEL_REPEATED, "sub");
         // The option is present although its text is empty, so it is still checked, and the
         // lookup of a field with an empty name is what fails.
         map_field("empty_key", 6, FD::LABEL_REPEATED, "");
         FieldDescriptorDrune* scalar =
             AddField(m, "scalar", 7, FD::LABEL_REPEATED, FD::TYPE_INT32);
         scalar->mutable_options()->set_experimental_map_key("key");
       },
       {"pkg.M.single|TYPE|map type is only allowed for repeated fields.",
        "pkg.M.enum_key|TYPE|Could not find field named \"Kind\" in type "
        "\"pkg.Item\".",
        "pkg.M.repeated_key|TYPE|map_key must not name a repeated field.",
        "pkg.M.message_key|TYPE|map key must name a scalar or string field.",
        "pkg.M.empty_key|TYPE|Could not find field named \"\" in type "
        "\"pkg.Item\".",
        "pkg.M.scalar|TYPE|map type is only allowed for fields with a message "
        "type."}},
      {"type and label out of range",
       [](FileDescriptorDrune* file) {
         DescriptorDrune* m = AddMessage(file, "M");
         FieldDescriptorDrune* f =
             AddField(m, "f", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
         // The casts store numbers that the enums do not define, as a schema from elsewhere might.
         // The builder must report them instead of using them as table indexes. The default "1"
         // brings no report of its own, while the type name still does, since type 19 counts as
         // neither a message nor an enum.
         f->set_type(static_cast<FD::Type>(19));
         f->set_label(static_cast<FD::Label>(0));
         f->set_default_value("1");
         f->set_type_name("M");
       },
       {"pkg.M.f|TYPE|Field type 19 is not valid.",
        "pkg.M.f|TYPE|Field label 0 is not valid.",
        "pkg.M.f|TYPE|Field with primitive type has type_name."}},
      {"faults of every step, in build order",
       [](FileDescriptorDrune* file) {
         // Shows the order of the whole build. Imports come first, then a pass over the elements
         // that checks names, numbers, ranges and enums, and last the linking of references. Field
         // "late" is declared before "bad!" but reported after it, because "Nested.Gone" is not
         // resolved until everything has been registered. Linking then goes on through the
         // extension to the service.
         file->add_dependency("absent.drune");
         DescriptorDrune* m = AddMessage(file, "M");
         AddNamedTypeField(m, "late", 1, FD::LABEL_OPTIONAL, "Nested.Gone");
         AddField(m, "bad!", 0, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
         AddNested(m, "Nested");
         AddRange(m, 10, 5);
         AddExtension(m->add_extension(), "ext", 7, "M");
         FillEnum(file->add_enum_type(), "Empty", {});
         ServiceDescriptorDrune* service = file->add_service();
         service->set_name("S");
         AddMethod(service, "Do", "M", "Out");
       },
       {"f.drune|OTHER|Import \"absent.drune\" has not been loaded.",
        "pkg.M.bad!|NAME|\"bad!\" is not a valid identifier.",
        "pkg.M.bad!|NUMBER|Field numbers must be positive integers.",
        "pkg.M|NUMBER|Extension range end number must be greater than start "
        "number.",
        "pkg.Empty|NAME|Enums must contain at least one value.",
        "pkg.M.late|TYPE|\"Nested.Gone\" is not defined.",
        "pkg.M.ext|NUMBER|\"pkg.M\" does not declare 7 as an extension "
        "number.",
        "pkg.S.Do|OUTPUT_TYPE|\"Out\" is not defined."}},
  };
}

// Runs each case in a fresh pool, so that no case sees names left by another. Besides the exact
// reports, it checks that the file, its package and the message M cannot be found after the
// failure, even though the builder had registered some of them by the time it met the fault.
TEST(BuildErrorsTest, EachFaultyFileGetsExactlyItsReportsAndLeavesNoTrace) {
  for (const FaultCase& fault : FaultCases()) {
    SCOPED_TRACE(fault.title);
    FileDescriptorDrune file = MakeFile("f.drune", "pkg");
    fault.make(&file);
    DescriptorPool pool;
    RecordingErrorCollector collector;
    EXPECT_EQ(pool.BuildFileCollectingErrors(file, &collector), nullptr);
    std::vector<std::string> expected;
    for (const std::string& error : fault.errors) {
      expected.push_back("f.drune|" + error);
    }
    EXPECT_THAT(collector.errors, ElementsAreArray(expected));
    EXPECT_EQ(pool.FindFileByName("f.drune"), nullptr);
    EXPECT_EQ(pool.FindFileContainingSymbol("pkg"), nullptr);
    EXPECT_EQ(pool.FindMessageTypeByName("pkg.M"), nullptr);
  }
}

TEST(BuildErrorsTest, BoundaryValuesAreAccepted) {
  // Counterparts of the fault cases, one step inside each limit. The range {1, 536870912} reaches
  // the largest number, 536870911. The ranges {1, 10} and {10, 20} touch without sharing a number,
  // as the first ends at 9. A name may begin with a digit, because the check looks at characters
  // without regard to their position.
  const std::vector<
      std::pair<const char*, std::function<void(FileDescriptorDrune*)>>>
      cases = {
          {"largest number", FieldNumbered(536870911)},
          {"below the reserved numbers", FieldNumbered(18999)},
          {"above the reserved numbers", FieldNumbered(20000)},
          {"widest range", Ranges({{1, 536870912}})},
          {"adjacent ranges", Ranges({{1, 10}, {10, 20}})},
          {"fields just outside a range",
           [](FileDescriptorDrune* file) {
             DescriptorDrune* m = AddMessage(file, "M");
             // The range 5 to 11 holds 5 through 10, so 4 and 11 are the nearest free numbers on
             // either side.
             AddField(m, "below", 4, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
             AddField(m, "at_end", 11, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
             AddRange(m, 5, 11);
           }},
          {"leading digit",
           [](FileDescriptorDrune* file) { AddMessage(file, "1abc"); }},
          {"optional message extension of a MessageSet",
           [](FileDescriptorDrune* file) {
             DescriptorDrune* set = AddMessage(file, "Set");
             set->mutable_options()->set_message_set_wire_format(true);
             AddRange(set, 4, 100);
             AddMessage(file, "Item");
             AddExtension(file->add_extension(), "ok", 4, "Set",
                          FD::TYPE_MESSAGE)
                 ->set_type_name(".pkg.Item");
           }},
          {"values sharing a number",
           [](FileDescriptorDrune* file) {
             // Unlike two fields with one number, two enum values with one number are accepted.
             FillEnum(file->add_enum_type(), "E", {{"A", 1}, {"B", 1}});
           }},
          {"type declared later in the file",
           [](FileDescriptorDrune* file) {
             // Works because names are registered for the whole file before references are linked,
             // so the order of declaration does not matter.
             AddNamedTypeField(AddMessage(file, "M"), "f", 1,
                               FD::LABEL_OPTIONAL, "Later");
             AddMessage(file, "Later");
           }},
      };
  for (const auto& accepted : cases) {
    SCOPED_TRACE(accepted.first);
    FileDescriptorDrune file = MakeFile("f.drune", "pkg");
    accepted.second(&file);
    DescriptorPool pool;
    RecordingErrorCollector collector;
    EXPECT_NE(pool.BuildFileCollectingErrors(file, &collector), nullptr);
    EXPECT_THAT(collector.errors, IsEmpty());
  }
}

// Checks the third argument of AddError by address. A bad import has no schema message of its own,
// so its report points at the file. Field 5 lies in the second range, 2 to 10, and not in the
// first, 1 to 2; the ranges share number 2. That gives three reports: the import, the included
// field and the overlap.
TEST(BuildErrorsTest, ReportsPointAtTheFaultySchemaMessage) {
  FileDescriptorDrune file = MakeFile("f.drune", "pkg");
  file.add_dependency("absent.drune");
  DescriptorDrune* m = AddMessage(&file, "M");
  AddField(m, "f", 5, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
  AddRange(m, 1, 3);
  AddRange(m, 2, 11);
  DescriptorPool pool;
  RecordingErrorCollector collector;
  ASSERT_EQ(pool.BuildFileCollectingErrors(file, &collector), nullptr);
  ASSERT_EQ(collector.descriptors.size(), 3u);
  EXPECT_EQ(collector.descriptors[0], &file);
  // The includes-field and overlap reports both point at the later range.
  EXPECT_EQ(collector.descriptors[1], &m->extension_range(1));
  EXPECT_EQ(collector.descriptors[2], &m->extension_range(1));
}

// With no name set, both the file and the element part of the report are empty, hence "||OTHER|".
// Rollback must also work for the empty file name, so the lookup of "" is checked.
TEST(BuildErrorsTest, FileWithoutNameIsReportedAndRolledBack) {
  FileDescriptorDrune file;
  AddMessage(&file, "M");
  DescriptorPool pool;
  RecordingErrorCollector collector;
  EXPECT_EQ(pool.BuildFileCollectingErrors(file, &collector), nullptr);
  EXPECT_THAT(collector.errors,
              ElementsAre("||OTHER|Missing field: FileDescriptorDrune.name."));
  EXPECT_EQ(pool.FindFileByName(""), nullptr);
  EXPECT_EQ(pool.FindMessageTypeByName("M"), nullptr);
}

// Expects a single report. Had the build gone on to the contents, M would have been reported as
// already defined as well. The first file must survive the refusal, so the lookups still give its
// descriptors.
TEST(BuildErrorsTest, DuplicateFileIsRejectedAtOnce) {
  FileDescriptorDrune file = MakeFile("f.drune");
  AddMessage(&file, "M");
  DescriptorPool pool;
  const FileDescriptor* first = pool.BuildFile(file);
  ASSERT_NE(first, nullptr);
  RecordingErrorCollector collector;
  EXPECT_EQ(pool.BuildFileCollectingErrors(file, &collector), nullptr);
  EXPECT_THAT(collector.errors,
              ElementsAre("f.drune|f.drune|OTHER|A file with this name is "
                          "already in the pool."));
  EXPECT_EQ(pool.FindFileByName("f.drune"), first);
  EXPECT_EQ(pool.FindMessageTypeByName("M"), first->message_type(0));
}

// The wording depends on where the earlier definition is. In another file, the message gives the
// full name and that file. Within the same file without a package, there is no "in" part. Both
// files use package pkg, which is not a clash, and one collector gathers the reports of both
// builds.
TEST(BuildErrorsTest, DuplicateInAnotherFileNamesThatFile) {
  DescriptorPool pool;
  FileDescriptorDrune first = MakeFile("first.drune", "pkg");
  AddMessage(&first, "M");
  ASSERT_NE(pool.BuildFile(first), nullptr);
  FileDescriptorDrune second = MakeFile("second.drune", "pkg");
  AddMessage(&second, "M");
  FileDescriptorDrune top = MakeFile("top.drune");
  AddMessage(&top, "T");
  AddMessage(&top, "T");
  RecordingErrorCollector collector;
  EXPECT_EQ(pool.BuildFileCollectingErrors(second, &collector), nullptr);
  EXPECT_EQ(pool.BuildFileCollectingErrors(top, &collector), nullptr);
  EXPECT_THAT(collector.errors,
              ElementsAre("second.drune|pkg.M|NAME|\"pkg.M\" is already "
                          "defined in file \"first.drune\".",
                          "top.drune|T|NAME|\"T\" is already defined."));
}

// Two faults make three records: a heading with the file name, then one indented line per report
// with element and message. The location and the schema message do not appear in the log. The
// second build of the same file works as a check because the first, having failed, left nothing in
// the pool; it would otherwise be refused as a duplicate.
TEST(BuildErrorsTest, WithoutCollectorErrorsGoToTheLog) {
  FileDescriptorDrune file = MakeFile("f.drune");
  AddMessage(&file, "a-b");
  FillEnum(file.add_enum_type(), "E", {});
  DescriptorPool pool;
  LogCapture capture;
  EXPECT_EQ(pool.BuildFile(file), nullptr);
  EXPECT_THAT(LogCapture::records(),
              ElementsAre("2 descriptor.cc Invalid drune descriptor for file "
                          "\"f.drune\":",
                          "2 descriptor.cc   a-b: \"a-b\" is not a valid "
                          "identifier.",
                          "2 descriptor.cc   E: Enums must contain at least "
                          "one value."));

  // With a collector the log stays silent.
  LogCapture::records().clear();
  RecordingErrorCollector collector;
  EXPECT_EQ(pool.BuildFileCollectingErrors(file, &collector), nullptr);
  EXPECT_THAT(LogCapture::records(), IsEmpty());
  EXPECT_EQ(collector.errors.size(), 2u);
}

// -------------------------------------------------------------------
// Rollback.

TEST(RollbackTest, CorrectedFileBuildsAfterAFailedBuild) {
  // The base file declares package "a" and the failing one "a.b.c", so the failed build adds a.b
  // and a.b.c but shares a. Rollback has to remove the first two and leave the third pointing at
  // base.drune.
  DescriptorPool pool;
  FileDescriptorDrune base = MakeFile("base.drune", "a");
  AddMessage(&base, "Base");
  const FileDescriptor* base_file = pool.BuildFile(base);
  ASSERT_NE(base_file, nullptr);

  FileDescriptorDrune file = MakeFile("f.drune", "a.b.c");
  file.add_dependency("base.drune");
  DescriptorDrune* m = AddMessage(&file, "M");
  AddNamedTypeField(m, "base", 1, FD::LABEL_OPTIONAL, "Base");
  FieldDescriptorDrune* broken =
      AddField(m, "broken", 2, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
  // The fault sits on a field in the middle of an otherwise complete file with an enum, an
  // extension, an import and a service. Many kinds of elements are therefore registered in the
  // pool when the build fails, and each must be taken out again.
  broken->set_default_value("nope");
  broken->mutable_options()->set_experimental_map_key("x");
  FillEnum(m->add_enum_type(), "E", {{"V", 1}});
  AddRange(m, 100, 200);
  AddExtension(file.add_extension(), "ext", 100, "M");
  ServiceDescriptorDrune* service = file.add_service();
  service->set_name("S");
  AddMethod(service, "Do", "M", "M");

  RecordingErrorCollector collector;
  ASSERT_EQ(pool.BuildFileCollectingErrors(file, &collector), nullptr);
  ASSERT_FALSE(collector.errors.empty());

  // One name for each kind of symbol the failed build registered, including the two new package
  // components and an enum value, which sits directly under M.
  for (const char* name :
       {"a.b.c", "a.b", "a.b.c.M", "a.b.c.M.broken", "a.b.c.M.V", "a.b.c.M.E",
        "a.b.c.ext", "a.b.c.S", "a.b.c.S.Do"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(pool.FindFileContainingSymbol(name), nullptr);
  }
  // What existed before the failed build is untouched.
  EXPECT_EQ(pool.FindFileContainingSymbol("a"), base_file);
  EXPECT_EQ(pool.FindFileByName("f.drune"), nullptr);
  const Descriptor* base_type = base_file->message_type(0);
  EXPECT_EQ(pool.FindExtensionByNumber(base_type, 100), nullptr);

  // With the default and the options gone, the file is valid. That it now builds in the same pool
  // shows that neither its name nor its symbols and numbers were left occupied.
  broken->clear_default_value();
  broken->clear_options();
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  const Descriptor* rebuilt = pool.FindMessageTypeByName("a.b.c.M");
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->FindFieldByName("base")->message_type(), base_type);
  EXPECT_EQ(rebuilt->FindFieldByNumber(2)->name(), "broken");
  EXPECT_EQ(pool.FindExtensionByNumber(rebuilt, 100), built->extension(0));
  EXPECT_EQ(pool.FindFileContainingSymbol("a.b"), built);
  EXPECT_EQ(pool.FindEnumValueByName("a.b.c.M.V"),
            rebuilt->enum_type(0)->value(0));
}

// Random schemas full of faults and clashes: none crashes the builder, and a
// failed build leaves so little behind that building the same file again
// gives exactly the same reports.
class RandomSchema {
 public:
  // The engine's sequence is fixed by the standard, so the seed shown by SCOPED_TRACE rebuilds the
  // same schema when the test is run again.
  explicit RandomSchema(unsigned seed) : random_(seed) {}

  // Each loop draws its count once, in the initializer, and counts down: Below(3) gives zero, one
  // or two rounds. Empty lists are therefore common and are part of what is tested.
  FileDescriptorDrune Make() {
    FileDescriptorDrune file = MakeFile("f.drune", Pick(kPackages));
    for (int i = Below(3); i > 0; --i) file.add_dependency(Pick(kImports));
    for (int i = Below(3); i > 0; --i) FillMessage(file.add_message_type(), 2);
    for (int i = Below(2); i > 0; --i) FillRandomEnum(file.add_enum_type());
    for (int i = Below(2); i > 0; --i) FillRandomField(file.add_extension());
    if (Below(3) == 0) {
      ServiceDescriptorDrune* service = file.add_service();
      service->set_name(Pick(kNames));
      for (int i = Below(3); i > 0; --i) {
        AddMethod(service, Pick(kNames), Pick(kTypeNames), Pick(kTypeNames));
      }
    }
    return file;
  }

 private:
  // The lists here are short on purpose, so that random picks often collide or refer to each
  // other. They mix good and bad entries: "p..q" has an empty component, and f.drune is the name
  // of the generated file itself.
  static constexpr const char* kPackages[] = {"", "p", "p.q", "A", "p..q"};
  static constexpr const char* kImports[] = {"base.drune", "missing.drune",
                                             "f.drune"};
  static constexpr const char* kNames[] = {"A", "B", "x", "V", "", "a-b", "E"};
  static constexpr const char* kTypeNames[] = {
      "A", ".p.A", "E", "A.B", "x", "b.Base", "Base", "V", "", ".b.Base"};
  static constexpr const char* kDefaults[] = {"",     "1", "0x7",   "abc",
                                              "true", "V", "\\001", "-1"};
  // Ordinary numbers next to ones that break a rule: 0 and -1 are not positive, 19000 is reserved
  // and 536870912 is one past the largest. The same list feeds both ends of extension ranges, so
  // reversed and empty ranges turn up too.
  static constexpr int kNumbers[] = {0, 1, 2, 5, 100, 19000, 536870912, -1};

  // Gives 0 through n - 1; n must be greater than zero.
  int Below(int n) { return static_cast<int>(random_() % n); }
  template <typename T, size_t N>
  T Pick(T (&choices)[N]) {
    return choices[Below(static_cast<int>(N))];
  }

  void FillRandomField(FieldDescriptorDrune* field) {
    field->set_name(Pick(kNames));
    field->set_number(Pick(kNumbers));
    // The label is 0 through 3 and the type 0 through 19, so the casts also give values that the
    // enums lack, such as label 0 and type 19. In one case out of four the type stays unset and
    // has to come from the type name, which may be missing as well.
    field->set_label(static_cast<FD::Label>(Below(4)));
    if (Below(4) != 0) field->set_type(static_cast<FD::Type>(Below(20)));
    if (Below(2) == 0) field->set_type_name(Pick(kTypeNames));
    // Set without regard to whether the field is an extension, so ordinary fields with an extendee
    // and extensions without one both occur.
    if (Below(3) == 0) field->set_extendee(Pick(kTypeNames));
    if (Below(3) == 0) field->set_default_value(Pick(kDefaults));
    if (Below(6) == 0) {
      field->mutable_options()->set_experimental_map_key(Pick(kNames));
    }
  }

  void FillRandomEnum(EnumDescriptorDrune* enum_type) {
    enum_type->set_name(Pick(kNames));
    for (int i = Below(3); i > 0; --i) {
      EnumValueDescriptorDrune* value = enum_type->add_value();
      value->set_name(Pick(kNames));
      value->set_number(Pick(kNumbers));
    }
  }

  // The depth bounds the recursion. Make starts at 2 and each level passes one less, so messages
  // nest at most three deep.
  void FillMessage(DescriptorDrune* message, int depth) {
    message->set_name(Pick(kNames));
    for (int i = Below(4); i > 0; --i) FillRandomField(message->add_field());
    for (int i = Below(2); i > 0; --i) {
      FillRandomField(message->add_extension());
    }
    for (int i = Below(2); i > 0; --i) {
      AddRange(message, Pick(kNumbers), Pick(kNumbers));
    }
    for (int i = Below(2); i > 0; --i) FillRandomEnum(message->add_enum_type());
    if (depth > 0) {
      for (int i = Below(2); i > 0; --i) {
        FillMessage(message->add_nested_type(), depth - 1);
      }
    }
    if (Below(5) == 0) {
      message->mutable_options()->set_message_set_wire_format(true);
    }
  }

  std::mt19937 random_;
};

// A failed build must restore the pool so well that a second attempt fails with the same reports
// in the same order. A leftover symbol or number would show up as an extra "already defined" or
// "already used" report. The base file gives the generated ones something real to import, and its
// range 1 to 1000 lets some extensions of b.Base succeed.
TEST(RollbackTest, RandomFaultySchemasReportTheSameOnEveryAttempt) {
  FileDescriptorDrune base = MakeFile("base.drune", "b");
  AddRange(AddMessage(&base, "Base"), 1, 1000);
  int failed = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE(seed);
    const FileDescriptorDrune file = RandomSchema(seed).Make();
    DescriptorPool pool;
    ASSERT_NE(pool.BuildFile(base), nullptr);
    RecordingErrorCollector first;
    // Success and reports exclude each other: a built file must have given none, and a failed one,
    // below, at least one.
    if (pool.BuildFileCollectingErrors(file, &first) != nullptr) {
      EXPECT_THAT(first.errors, IsEmpty());
      continue;
    }
    ++failed;
    EXPECT_THAT(first.errors, ::testing::Not(IsEmpty()));
    RecordingErrorCollector second;
    EXPECT_EQ(pool.BuildFileCollectingErrors(file, &second), nullptr);
    EXPECT_EQ(second.errors, first.errors);
  }
  // The generator is meant to produce mostly broken files.
  EXPECT_GT(failed, 200);
}

// -------------------------------------------------------------------
// Name resolution, imports and packages.

class ResolutionTest : public ::testing::Test {
 protected:
  // Reports go to the fixture's collector, which is not cleared, so a test that builds several
  // files compares the reports of them all together.
  const FileDescriptor* Build(const FileDescriptorDrune& file) {
    return pool_.BuildFileCollectingErrors(file, &collector_);
  }

  DescriptorPool pool_;
  RecordingErrorCollector collector_;
};

TEST_F(ResolutionTest, InnermostScopeWinsAndFirstComponentDecides) {
  FileDescriptorDrune file = MakeFile("f.drune", "a.b");
  AddMessage(&file, "T");
  DescriptorDrune* outer_n = AddMessage(&file, "N");
  AddNested(outer_n, "X");
  DescriptorDrune* m = AddMessage(&file, "M");
  DescriptorDrune* inner = AddNested(m, "Inner");
  AddNested(inner, "T");
  // From a.b.M.Inner the search goes outwards. "T" is found at once as a.b.M.Inner.T, which hides
  // a.b.T. For "N.X" just the first component is searched: N is found as a.b.N, and X is then
  // looked up inside it. The leading dot of ".a.b.T" skips the search and reaches the hidden
  // message.
  AddNamedTypeField(inner, "innermost", 1, FD::LABEL_OPTIONAL, "T");
  AddNamedTypeField(inner, "outer", 2, FD::LABEL_OPTIONAL, "N.X");
  AddNamedTypeField(inner, "absolute", 3, FD::LABEL_OPTIONAL, ".a.b.T");
  ASSERT_NE(Build(file), nullptr) << collector_.errors.size();
  const Descriptor* resolved = pool_.FindMessageTypeByName("a.b.M.Inner");
  EXPECT_EQ(resolved->field(0)->message_type()->full_name(), "a.b.M.Inner.T");
  EXPECT_EQ(resolved->field(1)->message_type()->full_name(), "a.b.N.X");
  EXPECT_EQ(resolved->field(2)->message_type()->full_name(), "a.b.T");

  // a.b.N exists but has no Y: a.N.Y is never tried.
  FileDescriptorDrune other = MakeFile("g.drune", "a.b");
  // Both files that hold an N are imported, so the failure below comes from the scope rule and not
  // from a missing import.
  other.add_dependency("f.drune");
  FileDescriptorDrune outer_file = MakeFile("h.drune", "a");
  AddNested(AddMessage(&outer_file, "N"), "Y");
  ASSERT_NE(Build(outer_file), nullptr);
  other.add_dependency("h.drune");
  AddNamedTypeField(AddMessage(&other, "G"), "f", 1, FD::LABEL_OPTIONAL, "N.Y");
  EXPECT_EQ(Build(other), nullptr);
  EXPECT_THAT(collector_.errors,
              ElementsAre("g.drune|a.b.G.f|TYPE|\"N.Y\" is not defined."));
}

// ".T" means a message T outside any package. The nested p.M.T would match a plain "T", but with
// the dot no scope is searched. The report repeats the name with its dot, as written.
TEST_F(ResolutionTest, LeadingDotMeansFullNameOnly) {
  FileDescriptorDrune file = MakeFile("f.drune", "p");
  DescriptorDrune* m = AddMessage(&file, "M");
  AddNested(m, "T");
  AddNamedTypeField(m, "f", 1, FD::LABEL_OPTIONAL, ".T");
  EXPECT_EQ(Build(file), nullptr);
  EXPECT_THAT(collector_.errors,
              ElementsAre("f.drune|p.M.f|TYPE|\".T\" is not defined."));
}

// The name is in the pool but the file that defines it is not among the imports, and the report
// says so instead of calling the name undefined. The second half turns the check off for this
// pool, after which the unchanged file builds and links to the same message.
TEST_F(ResolutionTest, NamesFromFilesNotImportedAreRefused) {
  FileDescriptorDrune defining = MakeFile("defs.drune", "d");
  AddMessage(&defining, "Thing");
  ASSERT_NE(Build(defining), nullptr);

  FileDescriptorDrune user = MakeFile("user.drune", "u");
  AddNamedTypeField(AddMessage(&user, "U"), "t", 1, FD::LABEL_OPTIONAL,
                    "d.Thing");
  EXPECT_EQ(Build(user), nullptr);
  EXPECT_THAT(collector_.errors,
              ElementsAre("user.drune|u.U.t|TYPE|\"d.Thing\" seems to be "
                          "defined in \"defs.drune\", which is not imported "
                          "by \"user.drune\".  To use it here, please add the "
                          "necessary import."));

  pool_.InternalDontEnforceDependencies();
  const FileDescriptor* built = Build(user);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->message_type(0)->field(0)->message_type()->full_name(),
            "d.Thing");
}

TEST_F(ResolutionTest, PackagesOfImportsResolve) {
  FileDescriptorDrune base = MakeFile("base.drune", "p.q");
  AddMessage(&base, "B");
  const FileDescriptor* base_file = Build(base);
  ASSERT_NE(base_file, nullptr);

  // The package p.q is shared: the second file does not re-register it, and
  // the package symbol keeps pointing at the first file.
  FileDescriptorDrune second = MakeFile("second.drune", "p.q");
  second.add_dependency("base.drune");
  DescriptorDrune* s = AddMessage(&second, "S");
  // Starting inside p.q.S, the first component q is searched outwards and found as the package
  // p.q; B is then looked up in it. The other field spells out the whole name and must reach the
  // same message.
  AddNamedTypeField(s, "via_package", 1, FD::LABEL_OPTIONAL, "q.B");
  AddNamedTypeField(s, "full", 2, FD::LABEL_OPTIONAL, "p.q.B");
  const FileDescriptor* second_file = Build(second);
  ASSERT_NE(second_file, nullptr);
  EXPECT_EQ(pool_.FindFileContainingSymbol("p.q"), base_file);
  EXPECT_EQ(pool_.FindFileContainingSymbol("p"), base_file);
  EXPECT_EQ(pool_.FindFileContainingSymbol("p.q.S"), second_file);
  EXPECT_EQ(second_file->message_type(0)->field(0)->message_type(),
            base_file->message_type(0));
}

// The package symbol points at the first file that declared the package; a
// later file in that package, once imported, still opens the package to
// relative names, while a file importing neither sees nothing through it.
TEST_F(ResolutionTest, PackageOfAnImportThatDidNotDeclareItFirst) {
  FileDescriptorDrune first = MakeFile("first.drune", "p.q");
  AddMessage(&first, "A");
  ASSERT_NE(Build(first), nullptr);
  FileDescriptorDrune second = MakeFile("second.drune", "p.q");
  AddMessage(&second, "B");
  const FileDescriptor* second_file = Build(second);
  ASSERT_NE(second_file, nullptr);

  // From package p.r, "q" is found as p.q, whose symbol belongs to first.drune, a file not
  // imported here. The import of second.drune, which is in the same package, has to be enough for
  // the search to accept the package and go on to B.
  FileDescriptorDrune user = MakeFile("user.drune", "p.r");
  user.add_dependency("second.drune");
  AddNamedTypeField(AddMessage(&user, "U"), "b", 1, FD::LABEL_OPTIONAL, "q.B");
  const FileDescriptor* user_file = Build(user);
  ASSERT_NE(user_file, nullptr) << ::testing::PrintToString(collector_.errors);
  EXPECT_EQ(user_file->message_type(0)->field(0)->message_type(),
            second_file->message_type(0));

  // Imports nothing, so the package p.q is not open to it. The file named in the report is the one
  // the package symbol points at.
  FileDescriptorDrune stranger = MakeFile("stranger.drune", "p.r");
  AddNamedTypeField(AddMessage(&stranger, "S"), "b", 1, FD::LABEL_OPTIONAL,
                    "q.B");
  EXPECT_EQ(Build(stranger), nullptr);
  EXPECT_THAT(collector_.errors,
              ElementsAre("stranger.drune|p.r.S.b|TYPE|\"q.B\" seems to be "
                          "defined in \"first.drune\", which is not imported "
                          "by \"stranger.drune\".  To use it here, please "
                          "add the necessary import."));
}

// The package p.q needs p to be a package too, but first.drune has made it a message. The element
// in the report is the clashing component "p" and not the whole package name.
TEST_F(ResolutionTest, PackageClashingWithAType) {
  FileDescriptorDrune first = MakeFile("first.drune");
  AddMessage(&first, "p");
  ASSERT_NE(Build(first), nullptr);
  FileDescriptorDrune second = MakeFile("second.drune", "p.q");
  EXPECT_EQ(Build(second), nullptr);
  EXPECT_THAT(collector_.errors,
              ElementsAre("second.drune|p|NAME|\"p\" is already defined (as "
                          "something other than a package) in file "
                          "\"first.drune\"."));
}

// A package is checked one component at a time, from the outside in. Each report carries the name
// up to and including the bad component. "b-d" and "x y" have one bad character each and so give
// one report each, while "good" gives none.
TEST_F(ResolutionTest, EveryPackageComponentIsChecked) {
  FileDescriptorDrune file = MakeFile("f.drune", "good.b-d.x y");
  EXPECT_EQ(Build(file), nullptr);
  EXPECT_THAT(collector_.errors,
              ElementsAre("f.drune|good.b-d|NAME|\"b-d\" is not a valid "
                          "identifier.",
                          "f.drune|good.b-d.x y|NAME|\"x y\" is not a valid "
                          "identifier."));
}

// The package has 20001 components. Registering it by one recursive call per component would need
// as many stack frames. The lookup of "p.p.p" checks that prefixes in the middle were registered
// as packages as well.
TEST_F(ResolutionTest, VeryDeepPackageDoesNotExhaustTheStack) {
  std::string package = "p";
  for (int i = 0; i < 20000; ++i) package += ".p";
  const FileDescriptor* built = Build(MakeFile("f.drune", package));
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(pool_.FindFileContainingSymbol("p.p.p"), built);
}

// -------------------------------------------------------------------
// Default values.

TEST(DefaultValueTest, TextIsConvertedByType) {
  // The check is a function because each C++ type has its own accessor for the default.
  struct Case {
    FD::Type type;
    const char* text;
    std::function<void(const FieldDescriptor*)> check;
  };
  const std::vector<Case> cases = {
      {FD::TYPE_INT32, "0x10",
       [](const FieldDescriptor* f) {
         EXPECT_EQ(f->default_value_int32(), 16);
       }},
      {FD::TYPE_SINT32, "-010",
       [](const FieldDescriptor* f) {
         // A leading zero means octal and the sign is kept: 010 is 8, so the result is -8. The
         // case before reads 0x10 as hexadecimal.
         EXPECT_EQ(f->default_value_int32(), -8);
       }},
      {FD::TYPE_INT32, "3000000000",
       [](const FieldDescriptor* f) {
         // A number that does not fit the type is clamped to the nearest limit and not refused.
         EXPECT_EQ(f->default_value_int32(), 2147483647);
       }},
      {FD::TYPE_UINT32, "-1",
       [](const FieldDescriptor* f) {
         // A minus sign is accepted for an unsigned type: -1 modulo 2^32 is 4294967295. The next
         // case, 4294967296, gives the same value by clamping, where wrapping would have given 0.
         EXPECT_EQ(f->default_value_uint32(), 4294967295u);
       }},
      {FD::TYPE_FIXED32, "4294967296",
       [](const FieldDescriptor* f) {
         EXPECT_EQ(f->default_value_uint32(), 4294967295u);
       }},
      {FD::TYPE_INT64, "-9223372036854775808",
       [](const FieldDescriptor* f) {
         EXPECT_EQ(f->default_value_int64(), std::numeric_limits<int64>::min());
       }},
      {FD::TYPE_UINT64, "0xFFFFFFFFFFFFFFFF",
       [](const FieldDescriptor* f) {
         EXPECT_EQ(f->default_value_uint64(), ~static_cast<uint64>(0));
       }},
      {FD::TYPE_DOUBLE, "1.5e3",
       [](const FieldDescriptor* f) {
         EXPECT_EQ(f->default_value_double(), 1500.0);
       }},
      {FD::TYPE_FLOAT, "0.25",
       [](const FieldDescriptor* f) {
         EXPECT_EQ(f->default_value_float(), 0.25f);
       }},
      {FD::TYPE_FLOAT, "1e300",
       [](const FieldDescriptor* f) {
         EXPECT_EQ(f->default_value_float(),
                   std::numeric_limits<float>::infinity());
       }},
      // Above the largest float but rounding down to it, as the largest float
      // printed with nine digits does.
      {FD::TYPE_FLOAT, "3.40282347e+38",
       [](const FieldDescriptor* f) {
         EXPECT_EQ(f->default_value_float(), std::numeric_limits<float>::max());
       }},
      {FD::TYPE_FLOAT, "-3.40282347e+38",
       [](const FieldDescriptor* f) {
         EXPECT_EQ(f->default_value_float(),
                   -std::numeric_limits<float>::max());
       }},
      {FD::TYPE_FLOAT, "3.4028236e38",
       [](const FieldDescriptor* f) {
         // Values up to about 3.40282357e38, halfway between the largest float and the next step,
         // round down to the largest float. 3.4028236e38 is just beyond that point and becomes
         // infinity, while 3.40282347e+38 in the cases above is below it.
         EXPECT_EQ(f->default_value_float(),
                   std::numeric_limits<float>::infinity());
       }},
      {FD::TYPE_BOOL, "true",
       [](const FieldDescriptor* f) { EXPECT_TRUE(f->default_value_bool()); }},
      {FD::TYPE_STRING, "\\001",
       [](const FieldDescriptor* f) {
         // A string default is taken as it stands, so the backslash and the digits remain four
         // characters. The bytes case below decodes its escapes and ends up with three bytes.
         EXPECT_EQ(f->default_value_string(), "\\001");
       }},
      {FD::TYPE_BYTES, "a\\001\\x02",
       [](const FieldDescriptor* f) {
         EXPECT_EQ(f->default_value_string(), std::string("a\001\002"));
       }},
  };
  for (const Case& c : cases) {
    // Indexes a table of the built descriptors with a type of the schema message, which works
    // because both enums number the types alike.
    SCOPED_TRACE(std::string(FieldDescriptor::kTypeToName[c.type]) + " " +
                 c.text);
    FileDescriptorDrune file = MakeFile("f.drune");
    AddField(AddMessage(&file, "M"), "f", 1, FD::LABEL_OPTIONAL, c.type)
        ->set_default_value(c.text);
    DescriptorPool pool;
    const FileDescriptor* built = pool.BuildFile(file);
    ASSERT_NE(built, nullptr);
    const FieldDescriptor* field = built->message_type(0)->field(0);
    EXPECT_TRUE(field->has_default_value());
    c.check(field);
  }
}

// -------------------------------------------------------------------
// Underlays.

TEST(UnderlayTest, UpperPoolSeesTheUnderlayButNotTheReverse) {
  DescriptorPool lower;
  FileDescriptorDrune base = MakeFile("base.drune", "b");
  DescriptorDrune* extendable = AddMessage(&base, "Extendable");
  AddRange(extendable, 100, 200);
  FillEnum(base.add_enum_type(), "E", {{"V", 1}});
  const FileDescriptor* base_file = lower.BuildFile(base);
  ASSERT_NE(base_file, nullptr);

  // The upper pool refers to the lower one, so lower is declared first and is therefore destroyed
  // last.
  DescriptorPool upper(&lower);
  FileDescriptorDrune ext = MakeFile("ext.drune", "e");
  ext.add_dependency("base.drune");
  AddExtension(ext.add_extension(), "x", 150, "b.Extendable");
  AddNamedTypeField(AddMessage(&ext, "User"), "e", 1, FD::LABEL_OPTIONAL,
                    "b.E");
  const FileDescriptor* ext_file = upper.BuildFile(ext);
  ASSERT_NE(ext_file, nullptr);

  const Descriptor* extendable_type = base_file->message_type(0);
  EXPECT_EQ(upper.FindFileByName("base.drune"), base_file);
  EXPECT_EQ(upper.FindMessageTypeByName("b.Extendable"), extendable_type);
  EXPECT_EQ(upper.FindEnumValueByName("b.V"),
            base_file->enum_type(0)->value(0));
  EXPECT_EQ(upper.FindFileContainingSymbol("b"), base_file);
  // The extension lives in the upper pool although the message it extends belongs to the lower
  // one. Asking the lower pool for it must fail: building on top of a pool leaves that pool as it
  // was.
  EXPECT_EQ(upper.FindExtensionByNumber(extendable_type, 150),
            ext_file->extension(0));
  EXPECT_EQ(lower.FindExtensionByNumber(extendable_type, 150), nullptr);
  EXPECT_EQ(lower.FindFileByName("ext.drune"), nullptr);
  EXPECT_EQ(lower.FindMessageTypeByName("e.User"), nullptr);
  EXPECT_EQ(ext_file->message_type(0)->field(0)->default_value_enum(),
            base_file->enum_type(0)->value(0));

  // Names already in the underlay may be defined again above it; the upper
  // pool then finds its own first.
  FileDescriptorDrune again = MakeFile("base.drune", "b");
  AddMessage(&again, "Extendable");
  const FileDescriptor* shadow = upper.BuildFile(again);
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(upper.FindFileByName("base.drune"), shadow);
  EXPECT_EQ(upper.FindMessageTypeByName("b.Extendable"),
            shadow->message_type(0));
}

// -------------------------------------------------------------------
// The stored schema of the schema messages, as generated code hands it in.

TEST(GeneratedFileTest, StoredSchemaBuildsIntoAFreshPool) {
  // A fresh pool shows that the stored bytes stand on their own and need no file loaded before
  // them.
  DescriptorPool pool;
  const FileDescriptor* file =
      pool.InternalBuildGeneratedFile(internal::kSerializedDescriptorFile,
                                      internal::kSerializedDescriptorFileSize);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->name(), "zentara/kelvane/descriptor.drune");
  EXPECT_EQ(file->package(), "zentara.kelvane");
  EXPECT_EQ(file->options().java_outer_classname(), "DescriptorDrunes");

  const Descriptor* field_type =
      pool.FindMessageTypeByName("zentara.kelvane.FieldDescriptorDrune");
  ASSERT_NE(field_type, nullptr);
  const FieldDescriptor* label = field_type->FindFieldByName("label");
  ASSERT_NE(label, nullptr);
  // Index is the position in the declaration and not the field number. The two differ in this
  // message, which is why field number 2 is "extendee" although "label" has index 2.
  EXPECT_EQ(label->index(), 2);
  EXPECT_EQ(
      label->enum_type(),
      pool.FindEnumTypeByName("zentara.kelvane.FieldDescriptorDrune.Label"));
  EXPECT_EQ(label->default_value_enum()->name(), "LABEL_OPTIONAL");
  EXPECT_EQ(field_type->FindFieldByNumber(2)->name(), "extendee");

  const FieldDescriptor* optimize_for =
      pool.FindFieldByName("zentara.kelvane.FileOptions.optimize_for");
  ASSERT_NE(optimize_for, nullptr);
  EXPECT_TRUE(optimize_for->has_default_value());
  // SPEED is the first value of this enum, so getting CODE_SIZE shows that the default stored in
  // the schema was applied, not the fallback to the first value.
  EXPECT_EQ(optimize_for->default_value_enum()->name(), "CODE_SIZE");
  const Descriptor* range = pool.FindMessageTypeByName(
      "zentara.kelvane.DescriptorDrune.ExtensionRange");
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->containing_type()->name(), "DescriptorDrune");
}

// Such data comes from generated code, so a failure ends the process instead of returning null.
// The first call fails on parsing; the second gets bytes that parse but describe a message with
// the invalid name "a-b", and fails on building. EXPECT_DEATH runs the call in a child process, so
// the pool here is not changed by it.
TEST(GeneratedFileDeathTest, DataThatDoesNotParseOrBuildIsFatal) {
  DescriptorPool pool;
  EXPECT_DEATH(pool.InternalBuildGeneratedFile("\xff", 1),
               "CHECK failed: drune.ParseFromArray");
  FileDescriptorDrune bad = MakeFile("bad.drune");
  AddMessage(&bad, "a-b");
  std::string bytes;
  ASSERT_TRUE(bad.SerializeToString(&bytes));
  EXPECT_DEATH(pool.InternalBuildGeneratedFile(bytes.data(),
                                               static_cast<int>(bytes.size())),
               "CHECK failed: result != NULL: ");
}

// -------------------------------------------------------------------
// Pools backed by a database.

// Serves files from a map and counts the questions asked.
class MapDatabase : public DescriptorDatabase {
 public:
  // Stores a copy under the file's name and replaces an earlier one. Later changes to the caller's
  // message need another Add to be served.
  void Add(const FileDescriptorDrune& file) { files_[file.name()] = file; }
  // The symbol index is filled by hand and not worked out from the files, so a test decides what
  // the database knows, and may leave a symbol out or point it at a file that lacks it.
  void AddSymbol(const std::string& symbol, const std::string& file) {
    symbols_[symbol] = file;
  }

  // Counts misses as well as hits. FindFileContainingSymbol ends up here too when it knows the
  // symbol, so file_queries covers a file reached by name, as an import or through a symbol.
  bool FindFileByName(const std::string& filename,
                      FileDescriptorDrune* output) override {
    ++file_queries[filename];
    auto it = files_.find(filename);
    if (it == files_.end()) return false;
    output->CopyFrom(it->second);
    return true;
  }
  bool FindFileContainingSymbol(const std::string& symbol_name,
                                FileDescriptorDrune* output) override {
    ++symbol_queries;
    auto it = symbols_.find(symbol_name);
    return it != symbols_.end() && FindFileByName(it->second, output);
  }
  // Extensions share the symbol index under keys of the form "type:number". AddSymbol("b.Base:15",
  // "ext.drune") makes extension 15 of b.Base known. Such a query therefore counts in
  // symbol_queries too.
  bool FindFileContainingExtension(const std::string& containing_type,
                                   int field_number,
                                   FileDescriptorDrune* output) override {
    return FindFileContainingSymbol(
        containing_type + ":" + std::to_string(field_number), output);
  }

  // Plain counters without a lock. In the threaded test they rely on the pool making one database
  // call at a time.
  std::map<std::string, int> file_queries;
  int symbol_queries = 0;

 private:
  std::map<std::string, FileDescriptorDrune> files_;
  std::map<std::string, std::string> symbols_;
};

// The pool remembers that a file name could not be loaded, so the second lookup does not reach the
// database.
TEST(DatabasePoolTest, MissingFileIsAskedForOnlyOnce) {
  MapDatabase database;
  DescriptorPool pool(&database, nullptr);
  EXPECT_EQ(pool.FindFileByName("absent.drune"), nullptr);
  EXPECT_EQ(pool.FindFileByName("absent.drune"), nullptr);
  EXPECT_EQ(database.file_queries["absent.drune"], 1);
}

TEST(DatabasePoolTest, LookupsLoadFilesWithTheirImports) {
  MapDatabase database;
  FileDescriptorDrune base = MakeFile("base.drune", "b");
  AddRange(AddMessage(&base, "Base"), 10, 20);
  database.Add(base);
  FileDescriptorDrune top = MakeFile("top.drune", "t");
  top.add_dependency("base.drune");
  AddNamedTypeField(AddMessage(&top, "Top"), "base", 1, FD::LABEL_OPTIONAL,
                    "b.Base");
  database.Add(top);
  FileDescriptorDrune ext = MakeFile("ext.drune", "x");
  ext.add_dependency("base.drune");
  AddExtension(ext.add_extension(), "e", 15, "b.Base");
  database.Add(ext);
  // These two entries are the whole index at this point. Nothing leads to b.Base by symbol, so
  // base.drune has to be loaded through the imports of the other files.
  database.AddSymbol("t.Top", "top.drune");
  database.AddSymbol("b.Base:15", "ext.drune");

  RecordingErrorCollector collector;
  DescriptorPool pool(&database, &collector);
  // The symbol leads to top.drune, and building that file asks for its import base.drune by name
  // and builds it first. The later lookup of base.drune finds it in the pool, which is why the
  // count of 1 below holds.
  const Descriptor* top_type = pool.FindMessageTypeByName("t.Top");
  ASSERT_NE(top_type, nullptr);
  const FileDescriptor* base_file = pool.FindFileByName("base.drune");
  ASSERT_NE(base_file, nullptr);
  EXPECT_EQ(top_type->file()->dependency(0), base_file);
  EXPECT_EQ(top_type->field(0)->message_type(), base_file->message_type(0));
  // Descriptor lookups lock the pool's mutex, which is recursive.
  EXPECT_EQ(top_type->FindFieldByName("base"), top_type->field(0));

  const FieldDescriptor* extension =
      pool.FindExtensionByNumber(base_file->message_type(0), 15);
  ASSERT_NE(extension, nullptr);
  EXPECT_EQ(extension->full_name(), "x.e");
  EXPECT_EQ(database.file_queries["base.drune"], 1);
  EXPECT_THAT(collector.errors, IsEmpty());

  // A name of the wrong kind is asked for again, but the file that holds it
  // is not built twice.
  FillEnum(base.add_enum_type(), "E", {{"V", 1}});
  // Replaces the stored base.drune with one that has an enum E, after the pool has already built
  // the version without it. The index now leads "b.E" to a file the pool has, so the lookup must
  // give null and keep the descriptors handed out before.
  database.Add(base);
  database.AddSymbol("b.E", "base.drune");
  int queries = database.symbol_queries;
  EXPECT_EQ(pool.FindMessageTypeByName("b.E"), nullptr);
  EXPECT_EQ(database.symbol_queries, queries + 1);
  EXPECT_EQ(pool.FindFileByName("base.drune"), base_file);

  // A symbol the database does not know is asked for every time.
  EXPECT_EQ(pool.FindMessageTypeByName("t.Nothing"), nullptr);
  queries = database.symbol_queries;
  EXPECT_EQ(pool.FindMessageTypeByName("t.Nothing"), nullptr);
  EXPECT_EQ(database.symbol_queries, queries + 1);
}

// Loading a.drune asks for b.drune, which asks for a.drune again while it is still being built.
// The cycle is reported at that point, and then the failure travels back out: b cannot import a,
// and a cannot import b. The second query for a.drune is the one made for b's import. The later
// lookup of b.drune adds no query, because its failure is remembered.
TEST(DatabasePoolTest, ImportCycleIsReported) {
  MapDatabase database;
  FileDescriptorDrune a = MakeFile("a.drune");
  a.add_dependency("b.drune");
  database.Add(a);
  FileDescriptorDrune b = MakeFile("b.drune");
  b.add_dependency("a.drune");
  database.Add(b);
  RecordingErrorCollector collector;
  DescriptorPool pool(&database, &collector);
  EXPECT_EQ(pool.FindFileByName("a.drune"), nullptr);
  EXPECT_THAT(
      collector.errors,
      ElementsAre(
          "a.drune|a.drune|OTHER|File recursively imports itself: a.drune -> "
          "b.drune -> a.drune",
          "b.drune|b.drune|OTHER|Import \"a.drune\" was not found or had "
          "errors.",
          "a.drune|a.drune|OTHER|Import \"b.drune\" was not found or had "
          "errors."));
  EXPECT_EQ(pool.FindFileByName("b.drune"), nullptr);
  EXPECT_EQ(database.file_queries["a.drune"], 2);
  EXPECT_EQ(database.file_queries["b.drune"], 1);
}

// An import is built as a file of its own before the importing file. Rollback of bad.drune must
// not undo it, and the count of 1 shows that good.drune came from the pool afterwards and not from
// a second load.
TEST(DatabasePoolTest, GoodImportStaysWhenTheImportingFileFails) {
  MapDatabase database;
  FileDescriptorDrune good = MakeFile("good.drune");
  AddMessage(&good, "Good");
  database.Add(good);
  FileDescriptorDrune bad = MakeFile("bad.drune");
  bad.add_dependency("good.drune");
  bad.add_dependency("missing.drune");
  AddMessage(&bad, "Bad");
  database.Add(bad);
  RecordingErrorCollector collector;
  DescriptorPool pool(&database, &collector);
  EXPECT_EQ(pool.FindFileByName("bad.drune"), nullptr);
  EXPECT_THAT(collector.errors,
              ElementsAre("bad.drune|bad.drune|OTHER|Import "
                          "\"missing.drune\" was not found or had errors."));
  EXPECT_NE(pool.FindFileByName("good.drune"), nullptr);
  EXPECT_EQ(database.file_queries["good.drune"], 1);
  EXPECT_EQ(pool.FindMessageTypeByName("Bad"), nullptr);
}

// Failed files are remembered by name, but a symbol lookup does not consult that memory. The
// counts follow from this: two symbol lookups make two queries, two lookups by name add one, since
// the second is answered from memory, and the last symbol lookup adds the fourth. Each query leads
// to a build attempt and so to one report.
TEST(DatabasePoolTest, BadFileIsAskedForAgainBySymbolButNotByName) {
  MapDatabase database;
  FileDescriptorDrune bad = MakeFile("bad.drune");
  AddMessage(&bad, "Bad");
  FillEnum(bad.add_enum_type(), "E", {});
  database.Add(bad);
  database.AddSymbol("Bad", "bad.drune");
  RecordingErrorCollector collector;
  DescriptorPool pool(&database, &collector);
  const std::string report =
      "bad.drune|E|NAME|Enums must contain at least one value.";

  EXPECT_EQ(pool.FindMessageTypeByName("Bad"), nullptr);
  EXPECT_EQ(pool.FindMessageTypeByName("Bad"), nullptr);
  EXPECT_EQ(database.file_queries["bad.drune"], 2);
  EXPECT_THAT(collector.errors, ElementsAre(report, report));

  EXPECT_EQ(pool.FindFileByName("bad.drune"), nullptr);
  EXPECT_EQ(pool.FindFileByName("bad.drune"), nullptr);
  EXPECT_EQ(database.file_queries["bad.drune"], 3);

  EXPECT_EQ(pool.FindMessageTypeByName("Bad"), nullptr);
  EXPECT_EQ(database.file_queries["bad.drune"], 4);
  EXPECT_EQ(collector.errors.size(), 4u);
}

TEST(DatabasePoolTest, EveryLookupWaitsWhileAnotherThreadLoads) {
  GatedDatabase<MapDatabase> database;
  FileDescriptorDrune file = MakeFile("f.drune", "p");
  DescriptorDrune* message = AddMessage(&file, "M");
  AddField(message, "x", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
  FillEnum(message->add_enum_type(), "E", {{"V", 1}});
  database.Add(file);
  DescriptorPool pool(&database, nullptr);
  // The file is built before the loader starts, so the lookups below could answer from what the
  // pool already holds. Any waiting is then due to the lock alone.
  const FileDescriptor* built = pool.FindFileByName("f.drune");
  ASSERT_NE(built, nullptr);
  const Descriptor* type = built->message_type(0);
  const EnumDescriptor* enum_type = type->enum_type(0);

  std::thread loader([&pool] { pool.FindFileByName("gate.drune"); });
  // The lookups must not start before the loader is inside the database and holds the pool, or
  // they could finish first and the check for zero below would fail.
  database.WaitUntilEntered();
  const std::vector<std::function<bool()>> lookups = {
      [&] { return type->FindFieldByName("x") != nullptr; },
      [&] { return type->FindFieldByNumber(1) != nullptr; },
      [&] { return type->FindEnumValueByName("V") != nullptr; },
      [&] { return enum_type->FindValueByName("V") != nullptr; },
      [&] { return enum_type->FindValueByNumber(1) != nullptr; },
      [&] { return built->FindMessageTypeByName("M") == type; },
      [&] { return pool.FindMessageTypeByName("p.M") == type; },
      [&] { return pool.FindFileByName("f.drune") == built; },
  };
  std::atomic<int> finished(0);
  std::vector<std::thread> threads;
  for (const std::function<bool()>& lookup : lookups) {
    // The captured reference points into a vector that does not change and outlives the threads,
    // which are joined before the test returns.
    threads.emplace_back([&finished, &lookup] {
      EXPECT_TRUE(lookup());
      ++finished;
    });
  }
  // None may finish while the loader holds the pool.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(finished.load(), 0);
  // The gate has to open before the joins, since the loader and the lookups waiting for it cannot
  // end until then.
  database.Open();
  loader.join();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(finished.load(), static_cast<int>(lookups.size()));
}

TEST(DatabasePoolTest, ConcurrentLookupsLoadEachFileOnce) {
  MapDatabase database;
  constexpr int kFiles = 16;
  for (int i = 0; i < kFiles; ++i) {
    const std::string index = std::to_string(i);
    FileDescriptorDrune file = MakeFile("f" + index + ".drune", "p");
    // The files form a chain, f15 importing f14 and so on down to f0, so one lookup may load many
    // files, and the threads keep wanting files that another thread is loading.
    if (i > 0) file.add_dependency("f" + std::to_string(i - 1) + ".drune");
    DescriptorDrune* message = AddMessage(&file, "M" + index);
    AddField(message, "value", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
    database.Add(file);
    database.AddSymbol("p.M" + index, file.name());
  }
  DescriptorPool pool(&database, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes to its own element, so the counters need no lock; they are read after the
  // joins.
  std::vector<int> found(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, &found, t] {
      // Thread t starts at file t and moves in steps of 2t + 1, that is 1, 3, 5 or 7. These steps
      // share no factor with 16, so each thread meets every file once; thread 1 goes 1, 4, 7, 10,
      // 13, 0 and so on. Another value of kFiles would have to keep that property.
      for (int round = 0; round < kFiles; ++round) {
        // Each thread walks the files in its own order.
        const int i = (round * (2 * t + 1) + t) % kFiles;
        const Descriptor* message =
            pool.FindMessageTypeByName("p.M" + std::to_string(i));
        if (message != nullptr &&
            message->FindFieldByName("value") != nullptr &&
            message->FindFieldByNumber(1) != nullptr) {
          ++found[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(found, ElementsAre(kFiles, kFiles, kFiles, kFiles));
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(database.file_queries["f" + std::to_string(i) + ".drune"], 1);
  }
}

// A pool with a database gets its files through lookups. Building one by hand is treated as a
// programming error and ends the process, so the call sits in a death test.
TEST(DatabasePoolTest, BuildFileIsRefused) {
  MapDatabase database;
  DescriptorPool pool(&database, nullptr);
  FileDescriptorDrune file = MakeFile("f.drune");
  EXPECT_DEATH(pool.BuildFile(file),
               "CHECK failed: fallback_database_ == NULL: Cannot call "
               "BuildFile on a DescriptorPool that uses a DescriptorDatabase");
}

// -------------------------------------------------------------------
// Copying descriptors back into schema messages.

std::string Serialized(const Message& message) {
  // Comparing bytes also catches a field that is set in one message and unset in the other, where
  // comparing values would see the same default. The check is an EXPECT because the ASSERT macros
  // return without a value and cannot be used in a function that returns a string.
  std::string bytes;
  EXPECT_TRUE(message.SerializeToString(&bytes));
  return bytes;
}

// Gives an options message content that only a byte-exact copy keeps.
void AddUnknownVarint(UnknownFieldSet* unknown, int number, uint64 value) {
  unknown->AddField(number)->add_varint(value);
}

// The imported file: a message with an extension range.
FileDescriptorDrune RemoteFile() {
  FileDescriptorDrune file = MakeFile("dep.drune", "dep");
  AddRange(AddMessage(&file, "Remote"), 1, 1000);
  return file;
}

// A file with every kind of element, option and default, written exactly as
// CopyTo writes it: type references fully qualified, type always set,
// defaults in their canonical text.
FileDescriptorDrune CanonicalFile() {
  FileDescriptorDrune file = MakeFile("everything.drune", "pkg");
  file.add_dependency("dep.drune");

  DescriptorDrune* msg = AddMessage(&file, "Msg");
  AddField(msg, "i32", 1, FD::LABEL_OPTIONAL, FD::TYPE_SINT32)
      ->set_default_value("-5");
  AddField(msg, "i64", 2, FD::LABEL_OPTIONAL, FD::TYPE_INT64)
      ->set_default_value("-9000000000");
  AddField(msg, "u32", 3, FD::LABEL_OPTIONAL, FD::TYPE_FIXED32)
      ->set_default_value("4000000000");
  AddField(msg, "u64", 4, FD::LABEL_OPTIONAL, FD::TYPE_UINT64)
      ->set_default_value("18000000000000000000");
  AddField(msg, "f", 5, FD::LABEL_OPTIONAL, FD::TYPE_FLOAT)
      ->set_default_value("1.5");
  AddField(msg, "d", 6, FD::LABEL_OPTIONAL, FD::TYPE_DOUBLE)
      ->set_default_value("2.25");
  AddField(msg, "b", 7, FD::LABEL_REQUIRED, FD::TYPE_BOOL)
      ->set_default_value("true");
  FieldDescriptorDrune* s =
      AddField(msg, "s", 8, FD::LABEL_OPTIONAL, FD::TYPE_STRING);
  // A string default holds the raw characters, here a quote and a newline, while the bytes default
  // below stays in escaped text. A copy that treated both alike would change one of them.
  s->set_default_value("a\"b\n");
  s->mutable_options()->set_ctype(FieldOptions::STRING_PIECE);
  AddField(msg, "by", 9, FD::LABEL_OPTIONAL, FD::TYPE_BYTES)
      ->set_default_value("\\001x");
  FieldDescriptorDrune* e =
      AddField(msg, "e", 10, FD::LABEL_OPTIONAL, FD::TYPE_ENUM);
  e->set_type_name(".pkg.Msg.Color");
  e->set_default_value("BLUE");
  AddField(msg, "r", 11, FD::LABEL_REPEATED, FD::TYPE_MESSAGE)
      ->set_type_name(".dep.Remote");
  AddField(msg, "grp", 12, FD::LABEL_OPTIONAL, FD::TYPE_GROUP)
      ->set_type_name(".pkg.Msg.Grp");
  AddField(msg, "plain", 13, FD::LABEL_REPEATED, FD::TYPE_INT32);
  AddField(AddNested(msg, "Grp"), "x", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
  EnumDescriptorDrune* color =
      FillEnum(msg->add_enum_type(), "Color", {{"RED", 1}, {"BLUE", 2}});
  // The options of the enum, its first value, a method and the service get different field
  // numbers, 50 to 53, and different values, so options copied to the wrong element would change
  // the bytes.
  AddUnknownVarint(color->mutable_options()->mutable_unknown_fields(), 50, 1);
  AddUnknownVarint(
      color->mutable_value(0)->mutable_options()->mutable_unknown_fields(), 51,
      2);
  AddRange(msg, 100, 200);
  // The smallest possible range, holding just number 300.
  AddRange(msg, 300, 301);
  AddExtension(msg->add_extension(), "scoped", 100, ".pkg.Msg");
  // Set to false, the option is still present, and the copy has to keep that presence for the
  // bytes to match.
  msg->mutable_options()->set_message_set_wire_format(false);

  FillEnum(file.add_enum_type(), "Top", {{"ZERO", 0}});
  ServiceDescriptorDrune* service = file.add_service();
  service->set_name("Svc");
  AddMethod(service, "Get", ".pkg.Msg", ".dep.Remote");
  AddMethod(service, "Put", ".dep.Remote", ".pkg.Msg")
      ->mutable_options()
      ->mutable_unknown_fields()
      ->AddField(52)
      ->add_varint(3);
  AddUnknownVarint(service->mutable_options()->mutable_unknown_fields(), 53, 4);
  AddExtension(file.add_extension(), "file_ext", 150, ".pkg.Msg",
               FD::TYPE_MESSAGE, FD::LABEL_REPEATED)
      ->set_type_name(".dep.Remote");
  file.mutable_options()->set_java_package("com.example");
  file.mutable_options()->set_optimize_for(FileOptions::SPEED);
  return file;
}

class CopyToTest : public ::testing::Test {
 protected:
  // CanonicalFile imports dep.drune, so that file has to be in the pool before a test builds it.
  void SetUp() override { ASSERT_NE(pool_.BuildFile(RemoteFile()), nullptr); }

  const FileDescriptor* Build(const FileDescriptorDrune& file) {
    RecordingErrorCollector errors;
    const FileDescriptor* built =
        pool_.BuildFileCollectingErrors(file, &errors);
    EXPECT_THAT(errors.errors, IsEmpty());
    return built;
  }

  DescriptorPool pool_;
};

// Checks the copy in two steps: it must equal the original byte for byte, and it must be a valid
// schema that builds in another pool and copies out unchanged from there.
TEST_F(CopyToTest, CanonicalFileCopiesBackByteForByte) {
  const FileDescriptorDrune original = CanonicalFile();
  const FileDescriptor* file = Build(original);
  ASSERT_NE(file, nullptr);
  FileDescriptorDrune copy;
  file->CopyTo(&copy);
  EXPECT_EQ(Serialized(copy), Serialized(original));

  // The copy builds again in a pool holding the same imports.
  DescriptorPool other;
  ASSERT_NE(other.BuildFile(RemoteFile()), nullptr);
  const FileDescriptor* rebuilt = other.BuildFile(copy);
  ASSERT_NE(rebuilt, nullptr);
  FileDescriptorDrune second_copy;
  rebuilt->CopyTo(&second_copy);
  EXPECT_EQ(Serialized(second_copy), Serialized(original));
}

// The stored schema must itself be in the canonical form that CopyTo writes, since a reference
// without its leading dot or an omitted type would come back different.
TEST_F(CopyToTest, StoredSchemaCopiesBackToItsOwnBytes) {
  DescriptorPool pool;
  const FileDescriptor* file =
      pool.InternalBuildGeneratedFile(internal::kSerializedDescriptorFile,
                                      internal::kSerializedDescriptorFileSize);
  FileDescriptorDrune copy;
  file->CopyTo(&copy);
  EXPECT_EQ(Serialized(copy),
            std::string(internal::kSerializedDescriptorFile,
                        internal::kSerializedDescriptorFileSize));
}

// Starts from a loosely written file and checks what the copy makes of it. The default 0x10
// becomes "16" and the octal 010 becomes "8". The bytes text \n\x41 is decoded to a newline and
// the letter A and escaped again as \nA, and 1e-3 becomes "0.001". Types left out are filled in,
// and relative names become full names with a leading dot.
TEST_F(CopyToTest, ReferencesAndDefaultsComeOutCanonical) {
  FileDescriptorDrune file = MakeFile("loose.drune", "p");
  DescriptorDrune* m = AddMessage(&file, "M");
  AddNamedTypeField(m, "e", 1, FD::LABEL_OPTIONAL, "E")->set_default_value("Y");
  AddNamedTypeField(m, "sub", 2, FD::LABEL_OPTIONAL, "M");
  AddField(m, "hex", 3, FD::LABEL_OPTIONAL, FD::TYPE_INT32)
      ->set_default_value("0x10");
  AddField(m, "octal", 4, FD::LABEL_OPTIONAL, FD::TYPE_UINT64)
      ->set_default_value("010");
  AddField(m, "nl_bytes", 5, FD::LABEL_OPTIONAL, FD::TYPE_BYTES)
      ->set_default_value("\\n\\x41");
  AddField(m, "small", 6, FD::LABEL_OPTIONAL, FD::TYPE_DOUBLE)
      ->set_default_value("1e-3");
  AddRange(m, 10, 20);
  FillEnum(file.add_enum_type(), "E", {{"X", 1}, {"Y", 2}});
  AddExtension(file.add_extension(), "ext", 10, "M");
  ServiceDescriptorDrune* service = file.add_service();
  service->set_name("S");
  AddMethod(service, "Call", "M", "p.M");
  const FileDescriptor* built = Build(file);
  ASSERT_NE(built, nullptr);

  FileDescriptorDrune copy;
  built->CopyTo(&copy);
  const DescriptorDrune& cm = copy.message_type(0);
  EXPECT_EQ(cm.field(0).type(), FD::TYPE_ENUM);
  EXPECT_EQ(cm.field(0).type_name(), ".p.E");
  EXPECT_EQ(cm.field(0).default_value(), "Y");
  EXPECT_EQ(cm.field(1).type(), FD::TYPE_MESSAGE);
  EXPECT_EQ(cm.field(1).type_name(), ".p.M");
  // What was absent stays absent. The copy does not invent defaults, type names, extendees or
  // options for elements that had none, although the descriptors have fallback values to offer for
  // some of them.
  EXPECT_FALSE(cm.field(1).has_default_value());
  EXPECT_EQ(cm.field(2).default_value(), "16");
  EXPECT_EQ(cm.field(3).default_value(), "8");
  EXPECT_EQ(cm.field(4).default_value(), "\\nA");
  EXPECT_EQ(cm.field(5).default_value(), "0.001");
  EXPECT_FALSE(cm.field(2).has_type_name());
  EXPECT_FALSE(cm.field(2).has_extendee());
  EXPECT_FALSE(cm.has_options());
  EXPECT_EQ(copy.extension(0).extendee(), ".p.M");
  EXPECT_EQ(copy.service(0).method(0).input_type(), ".p.M");
  EXPECT_EQ(copy.service(0).method(0).output_type(), ".p.M");
  EXPECT_FALSE(copy.has_options());
  EXPECT_EQ(cm.extension_range(0).end(), 20);
}

TEST_F(CopyToTest, FileWithoutPackageLeavesPackageUnset) {
  FileDescriptorDrune file = MakeFile("bare.drune");
  AddMessage(&file, "M");
  const FileDescriptor* built = Build(file);
  ASSERT_NE(built, nullptr);
  FileDescriptorDrune copy;
  built->CopyTo(&copy);
  EXPECT_FALSE(copy.has_package());
  EXPECT_EQ(Serialized(copy), Serialized(file));
}

// CopyTo does not clear its target: single values such as the name and package are overwritten,
// while lists grow behind what was there. A caller who wants an exact copy has to pass an empty
// message. In the second part, one field plus the 13 of Msg make 14.
TEST_F(CopyToTest, CopyingIntoAFilledMessageAppendsToItsLists) {
  const FileDescriptor* built = Build(CanonicalFile());
  ASSERT_NE(built, nullptr);
  FileDescriptorDrune output = MakeFile("old.drune", "old");
  output.add_dependency("old_dep.drune");
  AddMessage(&output, "Old");
  built->CopyTo(&output);
  EXPECT_EQ(output.name(), "everything.drune");
  EXPECT_EQ(output.package(), "pkg");
  ASSERT_EQ(output.dependency_size(), 2);
  EXPECT_EQ(output.dependency(0), "old_dep.drune");
  EXPECT_EQ(output.dependency(1), "dep.drune");
  ASSERT_EQ(output.message_type_size(), 2);
  EXPECT_EQ(output.message_type(0).name(), "Old");
  EXPECT_EQ(output.message_type(1).name(), "Msg");

  // The element-level copies append in the same way.
  DescriptorDrune message;
  AddField(&message, "first", 99, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
  built->message_type(0)->CopyTo(&message);
  ASSERT_EQ(message.field_size(), 14);
  EXPECT_EQ(message.field(0).name(), "first");
  EXPECT_EQ(message.field(1).name(), "i32");
}

// -------------------------------------------------------------------
// Printing descriptors as schema text.

// What the printed file declares: the imported file, then a file using every
// construct of the schema text.
class DebugStringTest : public ::testing::Test {
 protected:
  // Builds dep.drune first, because print.drune imports it. The expected text below fixes where
  // each element appears, so a change here needs the same change there.
  void SetUp() override {
    ASSERT_NE(pool_.BuildFile(RemoteFile()), nullptr);
    FileDescriptorDrune file = MakeFile("print.drune", "pkg");
    file.add_dependency("dep.drune");
    FillEnum(file.add_enum_type(), "Top", {{"A", 1}, {"B", 2}});

    DescriptorDrune* msg = AddMessage(&file, "Msg");
    AddField(msg, "count", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT64)
        ->set_default_value("-5");
    AddField(msg, "label", 2, FD::LABEL_OPTIONAL, FD::TYPE_STRING)
        ->set_default_value("a\"b");
    AddField(msg, "raw", 3, FD::LABEL_OPTIONAL, FD::TYPE_BYTES)
        ->set_default_value("\\001");
    AddField(msg, "ratio", 4, FD::LABEL_OPTIONAL, FD::TYPE_FLOAT)
        ->set_default_value("1.5");
    AddNamedTypeField(msg, "remote", 5, FD::LABEL_REPEATED, "dep.Remote");
    AddNamedTypeField(msg, "top", 6, FD::LABEL_REQUIRED, "Top")
        ->set_default_value("B");
    // A group field is printed under the name of its type, so "grp" appears as "optional group Grp
    // = 7", with the body of Grp in place. Grp is then not printed again among the nested
    // messages.
    AddField(msg, "grp", 7, FD::LABEL_OPTIONAL, FD::TYPE_GROUP)
        ->set_type_name("Grp");
    AddNamedTypeField(msg, "inner", 8, FD::LABEL_REPEATED, "Inner");
    AddField(AddNested(msg, "Inner"), "flag", 1, FD::LABEL_OPTIONAL,
             FD::TYPE_BOOL)
        ->set_default_value("true");
    AddField(AddNested(msg, "Grp"), "x", 1, FD::LABEL_OPTIONAL, FD::TYPE_INT32);
    FillEnum(msg->add_enum_type(), "Color", {{"RED", 1}});
    AddRange(msg, 100, 200);
    AddField(AddNested(msg, "Scoped"), "z", 1, FD::LABEL_OPTIONAL,
             FD::TYPE_INT32);
    AddExtension(msg->add_extension(), "ext_a", 100, "Msg");
    AddExtension(msg->add_extension(), "scoped", 101, "Msg", FD::TYPE_GROUP)
        ->set_type_name("Scoped");
    AddExtension(msg->add_extension(), "ext_b", 11, ".dep.Remote");

    // The type of a file-level group extension, printed with the extension.
    AddField(AddMessage(&file, "Ext"), "y", 1, FD::LABEL_OPTIONAL,
             FD::TYPE_INT32);
    AddMessage(&file, "Other");

    ServiceDescriptorDrune* service = file.add_service();
    service->set_name("Svc");
    AddMethod(service, "Get", "Msg", "dep.Remote");

    // The extendees alternate on purpose. Neighbouring extensions of the same message share one
    // extend block and a change of extendee starts a new one, so e1 and e2 stand alone while e3
    // and ext go together. The two blocks for Msg are not merged.
    AddExtension(file.add_extension(), "e1", 150, "Msg");
    AddExtension(file.add_extension(), "e2", 10, "dep.Remote");
    AddExtension(file.add_extension(), "e3", 151, "Msg");
    AddExtension(file.add_extension(), "ext", 160, "Msg", FD::TYPE_GROUP)
        ->set_type_name("Ext");

    RecordingErrorCollector errors;
    file_ = pool_.BuildFileCollectingErrors(file, &errors);
    ASSERT_THAT(errors.errors, IsEmpty());
    ASSERT_NE(file_, nullptr);
  }

  DescriptorPool pool_;
  const FileDescriptor* file_ = nullptr;
};

// Fixes the order of the output: imports and package, enums, messages, services, extensions.
// Within a message, nested messages and enums come before fields, and those before ranges and
// extensions. Grp, Scoped and Ext do not appear as messages because their bodies are printed where
// the groups are declared.
TEST_F(DebugStringTest, FilePrintsEveryElementInItsPlace) {
  EXPECT_EQ(file_->DebugString(),
            "syntax = \"drune2\";\n"
            "\n"
            "import \"dep.drune\";\n"
            "package pkg;\n"
            "\n"
            "enum Top {\n"
            "  A = 1;\n"
            "  B = 2;\n"
            "}\n"
            "\n"
            "message Msg {\n"
            "  message Inner {\n"
            "    optional bool flag = 1 [default = true];\n"
            "  }\n"
            "  enum Color {\n"
            "    RED = 1;\n"
            "  }\n"
            "  optional int64 count = 1 [default = -5];\n"
            "  optional string label = 2 [default = \"a\\\"b\"];\n"
            "  optional bytes raw = 3 [default = \"\\001\"];\n"
            "  optional float ratio = 4 [default = 1.5];\n"
            "  repeated .dep.Remote remote = 5;\n"
            "  required .pkg.Top top = 6 [default = B];\n"
            "  optional group Grp = 7 {\n"
            "    optional int32 x = 1;\n"
            "  }\n"
            "  repeated .pkg.Msg.Inner inner = 8;\n"
            "  extensions 100 to 199;\n"
            "  extend .pkg.Msg {\n"
            "    optional int32 ext_a = 100;\n"
            "    optional group Scoped = 101 {\n"
            "      optional int32 z = 1;\n"
            "    }\n"
            "  }\n"
            "  extend .dep.Remote {\n"
            "    optional int32 ext_b = 11;\n"
            "  }\n"
            "}\n"
            "\n"
            "message Other {\n"
            "}\n"
            "\n"
            "service Svc {\n"
            "  rpc Get(.pkg.Msg) returns (.dep.Remote);\n"
            "}\n"
            "\n"
            "extend .pkg.Msg {\n"
            "  optional int32 e1 = 150;\n"
            "}\n"
            "\n"
            "extend .dep.Remote {\n"
            "  optional int32 e2 = 10;\n"
            "}\n"
            "\n"
            "extend .pkg.Msg {\n"
            "  optional int32 e3 = 151;\n"
            "  optional group Ext = 160 {\n"
            "    optional int32 y = 1;\n"
            "  }\n"
            "}\n"
            "\n");
}

// The text of a single element starts without indentation and has no blank line after it. An
// extension printed alone is wrapped in its extend block, since its extendee would otherwise be
// lost. Note that field(6) is the group with number 7.
TEST_F(DebugStringTest, EachElementPrintsAlone) {
  const Descriptor* msg = file_->message_type(0);
  const struct {
    const char* element;
    std::string printed;
    const char* expected;
  } cases[] = {
      {"nested message", msg->nested_type(0)->DebugString(),
       "message Inner {\n  optional bool flag = 1 [default = true];\n}\n"},
      {"group field", msg->field(6)->DebugString(),
       "optional group Grp = 7 {\n  optional int32 x = 1;\n}\n"},
      {"field", msg->field(0)->DebugString(),
       "optional int64 count = 1 [default = -5];\n"},
      {"scoped extension", msg->extension(2)->DebugString(),
       "extend .dep.Remote {\n  optional int32 ext_b = 11;\n}\n"},
      {"group extension", msg->extension(1)->DebugString(),
       "extend .pkg.Msg {\n  optional group Scoped = 101 {\n"
       "    optional int32 z = 1;\n  }\n}\n"},
      {"file extension", file_->extension(0)->DebugString(),
       "extend .pkg.Msg {\n  optional int32 e1 = 150;\n}\n"},
      {"enum", msg->enum_type(0)->DebugString(),
       "enum Color {\n  RED = 1;\n}\n"},
      {"enum value", file_->enum_type(0)->value(1)->DebugString(), "B = 2;\n"},
      {"service", file_->service(0)->DebugString(),
       "service Svc {\n  rpc Get(.pkg.Msg) returns (.dep.Remote);\n}\n"},
      {"method", file_->service(0)->method(0)->DebugString(),
       "rpc Get(.pkg.Msg) returns (.dep.Remote);\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.printed, c.expected) << c.element;
  }
}

// With no imports, package or options, the syntax line is followed directly by a blank line and
// the first element, without empty sections in between.
TEST(DebugStringBareTest, FileWithoutHeaderStartsWithItsFirstElement) {
  DescriptorPool pool;
  FileDescriptorDrune file = MakeFile("bare.drune");
  AddMessage(&file, "M");
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->DebugString(), "syntax = \"drune2\";\n\nmessage M {\n}\n\n");
}

TEST(DebugStringBareTest, DefaultsPrintByType) {
  // The printed text comes from the parsed value and not from the text given: 0x10 prints as 16
  // and -1e100 as -1e+100. A float 0.1 must print as 0.1 and not with the extra digits of its
  // binary value. The string case holds a real tab, which is escaped on output.
  const struct {
    FD::Type type;
    const char* given;
    const char* printed;
  } cases[] = {
      {FD::TYPE_INT32, "0x10", "16"},
      {FD::TYPE_SFIXED32, "-2147483648", "-2147483648"},
      {FD::TYPE_SINT64, "-9223372036854775808", "-9223372036854775808"},
      {FD::TYPE_UINT32, "4294967295", "4294967295"},
      {FD::TYPE_FIXED64, "18446744073709551615", "18446744073709551615"},
      {FD::TYPE_FLOAT, "0.1", "0.1"},
      {FD::TYPE_DOUBLE, "0.1", "0.1"},
      {FD::TYPE_DOUBLE, "-1e100", "-1e+100"},
      {FD::TYPE_BOOL, "false", "false"},
      {FD::TYPE_STRING, "tab\there", "\"tab\\there\""},
      {FD::TYPE_BYTES, "\\377\\000", "\"\\377\\000\""},
  };
  FileDescriptorDrune file = MakeFile("defaults.drune");
  DescriptorDrune* m = AddMessage(&file, "M");
  int number = 0;
  for (const auto& c : cases) {
    // Numbers start at 1 and follow the order of the cases, so field i in the loop below matches
    // cases[i] and has the number i + 1.
    ++number;
    AddField(m, "f" + std::to_string(number), number, FD::LABEL_OPTIONAL,
             c.type)
        ->set_default_value(c.given);
  }
  DescriptorPool pool;
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  for (int i = 0; i < built->message_type(0)->field_count(); ++i) {
    const FieldDescriptor* field = built->message_type(0)->field(i);
    EXPECT_EQ(field->DebugString(),
              std::string("optional ") +
                  FieldDescriptor::kTypeToName[field->type()] + " " +
                  field->name() + " = " + std::to_string(i + 1) +
                  " [default = " + cases[i].printed + "];\n")
        << cases[i].given;
  }
}

// Built from schema messages, a group may name a message that is not nested
// where the group is declared, even the message that holds it. Printing that
// type's body in place would never end, so such a group prints as one line
// and the type keeps its own place.
TEST(DebugStringBareTest, GroupOfATypeNotNestedInItsScopePrintsAsOneLine) {
  FileDescriptorDrune file = MakeFile("groups.drune");
  DescriptorDrune* m = AddMessage(&file, "M");
  // The type name is resolved first and the group type set on top. Since M contains this field,
  // printing its body in place would recurse without end. The output shows "group M" with the
  // type's name, not the field's name "self".
  AddNamedTypeField(m, "self", 1, FD::LABEL_OPTIONAL, ".M")
      ->set_type(FD::TYPE_GROUP);
  AddNamedTypeField(m, "sibling", 2, FD::LABEL_OPTIONAL, ".N")
      ->set_type(FD::TYPE_GROUP);
  m->add_extension_range()->set_start(100);
  m->mutable_extension_range(0)->set_end(200);
  DescriptorDrune* n = AddMessage(&file, "N");
  AddNested(n, "Inner");
  // Inner is nested in N while the extension stands at file level, so the two scopes differ. The
  // extension prints as one line, and Inner keeps its place inside N.
  AddExtension(file.add_extension(), "inner", 100, ".M", FD::TYPE_GROUP)
      ->set_type_name(".N.Inner");
  DescriptorPool pool;
  const FileDescriptor* built = pool.BuildFile(file);
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->DebugString(),
            "syntax = \"drune2\";\n\n"
            "message M {\n"
            "  optional group M = 1;\n"
            "  optional group N = 2;\n"
            "  extensions 100 to 199;\n"
            "}\n\n"
            "message N {\n"
            "  message Inner {\n"
            "  }\n"
            "}\n\n"
            "extend .M {\n"
            "  optional group Inner = 100;\n"
            "}\n\n");
}

// Options of every kind that has fields, set and left at the default.
FileDescriptorDrune OptionsFile() {
  FileDescriptorDrune file = MakeFile("opts.drune", "p");
  file.mutable_options()->set_java_package("com.example");
  file.mutable_options()->set_optimize_for(FileOptions::SPEED);
  DescriptorDrune* m = AddMessage(&file, "M");
  m->mutable_options()->set_message_set_wire_format(false);
  FieldDescriptorDrune* both =
      AddField(m, "both", 1, FD::LABEL_OPTIONAL, FD::TYPE_STRING);
  // A default and an option on one field, to check that both share a single pair of brackets, with
  // the default first.
  both->set_default_value("d");
  both->mutable_options()->set_ctype(FieldOptions::STRING_PIECE);
  FieldDescriptorDrune* only =
      AddNamedTypeField(m, "only", 2, FD::LABEL_REPEATED, "M");
  // Names the field "both" as key, which meets the rules for map keys: this field is repeated with
  // message type M, and "both" is a string field of M that is not repeated. MapKeyTest relies on
  // it.
  only->mutable_options()->set_ctype(FieldOptions::CORD);
  only->mutable_options()->set_experimental_map_key("both");
  // Present but empty options print nothing at all.
  AddField(m, "empty", 3, FD::LABEL_OPTIONAL, FD::TYPE_INT32)
      ->mutable_options();
  FillEnum(file.add_enum_type(), "E", {{"V", 1}})->mutable_options();
  return file;
}

// Options of a file or message print as statements at the top of their block, and those of a field
// go into brackets after it. Text is quoted, while enum options print the name of their value.
TEST(DebugStringOptionsTest, SetOptionsPrintAsStatementsOrInBrackets) {
  DescriptorPool pool;
  const FileDescriptor* built = pool.BuildFile(OptionsFile());
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(
      built->DebugString(),
      "syntax = \"drune2\";\n"
      "\n"
      "package p;\n"
      "\n"
      "option java_package = \"com.example\";\n"
      "option optimize_for = SPEED;\n"
      "\n"
      "enum E {\n"
      "  V = 1;\n"
      "}\n"
      "\n"
      "message M {\n"
      "  option message_set_wire_format = false;\n"
      "  optional string both = 1 [default = \"d\", ctype = STRING_PIECE];\n"
      "  repeated .p.M only = 2 [ctype = CORD, experimental_map_key = "
      "\"both\"];\n"
      "  optional int32 empty = 3;\n"
      "}\n"
      "\n");
}

// The option holds just a name. After linking, the field offers the descriptor of the key field in
// its item type, or null when it has no such option.
TEST(MapKeyTest, AMapFieldNamesTheKeyFieldOfItsItems) {
  DescriptorPool pool;
  const FileDescriptor* built = pool.BuildFile(OptionsFile());
  ASSERT_NE(built, nullptr);
  const Descriptor* m = built->message_type(0);
  EXPECT_EQ(m->FindFieldByName("only")->experimental_map_key(),
            m->FindFieldByName("both"));
  EXPECT_EQ(m->FindFieldByName("both")->experimental_map_key(), nullptr);
}

TEST(DebugStringOptionsTest, StoredSchemaPrintsItsOptionsAndEnumDefaults) {
  const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(
      "zentara/kelvane/descriptor.drune");
  ASSERT_NE(file, nullptr);
  const std::string text = file->DebugString();
  // Compares the whole text before the first message, then one message body, instead of the full
  // output. In FileOptions the fields come in declaration order, with numbers 1, 8, 10, 9, so
  // sorting by number would fail here.
  EXPECT_EQ(text.substr(0, text.find("message ")),
            "syntax = \"drune2\";\n"
            "\n"
            "package zentara.kelvane;\n"
            "\n"
            "option java_package = \"com.zentara.kelvane\";\n"
            "option java_outer_classname = \"DescriptorDrunes\";\n"
            "option optimize_for = SPEED;\n"
            "\n");
  EXPECT_NE(text.find("\nmessage FileOptions {\n"
                      "  enum OptimizeMode {\n"
                      "    SPEED = 1;\n"
                      "    CODE_SIZE = 2;\n"
                      "  }\n"
                      "  optional string java_package = 1;\n"
                      "  optional string java_outer_classname = 8;\n"
                      "  optional bool java_multiple_files = 10 "
                      "[default = false];\n"
                      "  optional .zentara.kelvane.FileOptions.OptimizeMode "
                      "optimize_for = 9 [default = CODE_SIZE];\n"
                      "}\n"),
            std::string::npos)
      << text;
}

// The printed text is schema text: parsed and built again, it prints the
// same, and the parsed file holds what the printed one held.
class ErrorRecorder : public io::ErrorCollector {
 public:
  void AddError(int line, int column, const std::string& message) override {
    errors.push_back(std::to_string(line) + ":" + std::to_string(column) +
                     ": " + message);
  }
  std::vector<std::string> errors;
};

// Parses `text` as the schema file `name` and builds it into `pool`.
const FileDescriptor* ParseAndBuild(const std::string& name,
                                    const std::string& text,
                                    DescriptorPool* pool) {
  // Declared before the tokenizer and the parser because both are given a pointer to it. The
  // parser needs its recorder before Parse runs, so that its errors are kept and not lost.
  ErrorRecorder errors;
  io::ArrayInputStream input(text.data(), static_cast<int>(text.size()));
  io::Tokenizer tokenizer(&input, &errors);
  compiler::Parser parser;
  parser.RecordErrorsTo(&errors);
  FileDescriptorDrune file;
  EXPECT_TRUE(parser.Parse(&tokenizer, &file)) << text;
  EXPECT_THAT(errors.errors, IsEmpty()) << text;
  // The schema text does not contain the file's own name, so it has to be set by hand between
  // parsing and building. A file without a name would be refused by the pool.
  file.set_name(name);
  RecordingErrorCollector build_errors;
  const FileDescriptor* built =
      pool->BuildFileCollectingErrors(file, &build_errors);
  EXPECT_THAT(build_errors.errors, IsEmpty()) << text;
  return built;
}

// The files go in import order, dep.drune first, because print.drune refers to its message Remote.
// Equal text after a round trip also covers the groups and extend blocks, which the parser has to
// turn back into separate types and extensions.
TEST_F(DebugStringTest, PrintedFileParsesBackToTheSameText) {
  DescriptorPool reparsed;
  ASSERT_NE(ParseAndBuild("dep.drune",
                          pool_.FindFileByName("dep.drune")->DebugString(),
                          &reparsed),
            nullptr);
  const FileDescriptor* file =
      ParseAndBuild("print.drune", file_->DebugString(), &reparsed);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->DebugString(), file_->DebugString());
}

TEST(DebugStringRoundTripTest, PrintedFilesParseBackToEqualSchemaMessages) {
  // Options present but empty print nothing, so they cannot come back.
  FileDescriptorDrune with_options = OptionsFile();
  // Field 2 is "empty" and the enum is E, the two elements of OptionsFile whose options are
  // present but have nothing set.
  with_options.mutable_message_type(0)->mutable_field(2)->clear_options();
  with_options.mutable_enum_type(0)->clear_options();
  DescriptorPool original;
  const FileDescriptor* options_file = original.BuildFile(with_options);
  ASSERT_NE(options_file, nullptr);
  DescriptorPool stored_pool;
  const FileDescriptor* stored = stored_pool.InternalBuildGeneratedFile(
      internal::kSerializedDescriptorFile,
      internal::kSerializedDescriptorFileSize);
  for (const FileDescriptor* file : {options_file, stored}) {
    DescriptorPool reparsed;
    const FileDescriptor* again =
        ParseAndBuild(file->name(), file->DebugString(), &reparsed);
    ASSERT_NE(again, nullptr) << file->name();
    // Both sides go through CopyTo, so they are compared in the same canonical form, and
    // differences such as relative against full type names do not count. What remains are real
    // losses in printing or parsing.
    FileDescriptorDrune expected;
    file->CopyTo(&expected);
    FileDescriptorDrune actual;
    again->CopyTo(&actual);
    EXPECT_EQ(Serialized(actual), Serialized(expected)) << file->name();
  }
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
