/*
 * Builds a test schema at run time and puts messages over a plain struct so that reflection can
 * read and write them. The TestTypes constructor fills a descriptor pool, looks up the two message
 * types and then creates one default instance of each, an order that matters because the instances
 * query the pool. Further messages come from those instances and borrow their default strings, so
 * TestTypes must outlive them. The field table, the offsets array and the struct have to agree in
 * order. Describe turns any message into text by walking its reflection.
 */
#include "zentara/kelvane/reflection_test_util.h"

#include <sstream>
#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/reflection_ops.h"
#include "zentara/kelvane/schema_test_util.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {

namespace internal {

// The cast holds because TestMessage::New() makes another TestMessage. The prototype must not be
// null, which is why TestFields passes one to r_child.
reflection_test::TestMessage* RepeatedPtrFieldHandler<
    reflection_test::TestMessage>::New(const Message* prototype) {
  return static_cast<reflection_test::TestMessage*>(prototype->New());
}

void RepeatedPtrFieldHandler<reflection_test::TestMessage>::Clear(
    reflection_test::TestMessage* element) {
  element->Clear();
}

void RepeatedPtrFieldHandler<reflection_test::TestMessage>::Merge(
    const reflection_test::TestMessage& from,
    reflection_test::TestMessage* to) {
  to->MergeFrom(from);
}

void RepeatedPtrFieldHandler<reflection_test::TestMessage>::Delete(
    reflection_test::TestMessage* element) {
  delete element;
}

}  // namespace internal

namespace reflection_test {

namespace {

typedef FieldDescriptorDrune FD;

// Offsets of the fields within TestFields, in declaration order.
const int* FieldOffsets() {
  // Used only to measure addresses, so its r_child can do without a prototype.
  static const TestFields layout;
  // Entry i belongs to the i-th field that AddFields adds, 23 in all: req, ten kinds plus plain,
  // ten repeated fields, another_req. A field added or moved in one place must be added or moved
  // in the other.
  static const int offsets[] = {
#define OFFSET(member)                                             \
  static_cast<int>(reinterpret_cast<const char*>(&layout.member) - \
                   reinterpret_cast<const char*>(&layout))
      OFFSET(req),   OFFSET(i32),     OFFSET(i64),         OFFSET(u32),
      OFFSET(u64),   OFFSET(f),       OFFSET(d),           OFFSET(b),
      OFFSET(color), OFFSET(s),       OFFSET(plain),       OFFSET(child),
      OFFSET(r_i32), OFFSET(r_i64),   OFFSET(r_u32),       OFFSET(r_u64),
      OFFSET(r_f),   OFFSET(r_d),     OFFSET(r_b),         OFFSET(r_color),
      OFFSET(r_s),   OFFSET(r_child), OFFSET(another_req),
#undef OFFSET
  };
  return offsets;
}

// One row yields four declarations: a singular field, a repeated field and two extensions.
// `number` applies to the singular field only; the other three numbers are derived from the row's
// position.
struct Kind {
  const char* name;
  int number;
  FD::Type type;
  bool is_enum;
  bool is_message;
  const char* default_value;
};

// The ten kinds, in declaration order; `plain` is the one without an
// extension counterpart.
const Kind kKinds[] = {
    {"i32", 1, FD::TYPE_INT32, false, false, "41"},
    {"i64", 2, FD::TYPE_INT64, false, false, "-5"},
    {"u32", 3, FD::TYPE_UINT32, false, false, "7"},
    {"u64", 4, FD::TYPE_UINT64, false, false, "8"},
    {"f", 5, FD::TYPE_FLOAT, false, false, "1.5"},
    {"d", 6, FD::TYPE_DOUBLE, false, false, "2.5"},
    {"b", 7, FD::TYPE_BOOL, false, false, "true"},
    {"color", 8, FD::TYPE_ENUM, true, false, "GREEN"},
    {"s", 9, FD::TYPE_STRING, false, false, "dflt"},
    {"child", 11, FD::TYPE_MESSAGE, false, true, nullptr},
};
// Drives the loops below. Inserting a row in the middle renumbers the repeated fields and
// extensions of every row after it.
const int kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

void SetTypeName(const Kind& kind, const std::string& self,
                 FieldDescriptorDrune* field) {
  // Only enum and message fields refer to a named type. The leading dot makes the name fully
  // qualified, so it is not resolved relative to a scope.
  if (kind.is_enum) field->set_type_name(".test.Color");
  if (kind.is_message) field->set_type_name(self);
}

// The fields of Kinds (self ".test.Kinds") or Twin, in TestFields order.
void AddFields(DescriptorDrune* message, const std::string& self) {
  // Added first, so it has index 0 although 40 is the highest number among the message's own
  // fields. Index order and number order therefore differ.
  AddField(message->add_field(), "req", 40, FD::LABEL_REQUIRED, FD::TYPE_INT32);
  for (int i = 0; i < kKindCount; ++i) {
    const Kind& kind = kKinds[i];
    FieldDescriptorDrune* field =
        AddField(message->add_field(), kind.name, kind.number,
                 FD::LABEL_OPTIONAL, kind.type);
    SetTypeName(kind, self, field);
    if (kind.default_value != nullptr) {
      field->set_default_value(kind.default_value);
    }
    // Puts `plain` directly after `s`, matching its slot in TestFields. It gets no declared
    // default.
    if (kind.type == FD::TYPE_STRING) {
      AddField(message->add_field(), "plain", 10, FD::LABEL_OPTIONAL,
               FD::TYPE_STRING);
    }
  }
  for (int i = 0; i < kKindCount; ++i) {
    const Kind& kind = kKinds[i];
    SetTypeName(kind, self,
                AddField(message->add_field(), std::string("r_") + kind.name,
                         20 + i, FD::LABEL_REPEATED, kind.type));
  }
  AddField(message->add_field(), "another_req", 16, FD::LABEL_REQUIRED,
           FD::TYPE_INT32);
}

void AddEnum(FileDescriptorDrune* file, const std::string& name,
             const char* const* values, int count) {
  EnumDescriptorDrune* type = file->add_enum_type();
  type->set_name(name);
  for (int i = 0; i < count; ++i) {
    EnumValueDescriptorDrune* value = type->add_value();
    value->set_name(values[i]);
    // Numbers start at 1, so RED is 1 and BLUE is 3. Zero is not a value of either enum, and a
    // color slot must be given a real default before it is read.
    value->set_number(i + 1);
  }
}

}  // namespace

// Members are initialized in declaration order, so fields_ and extensions_ exist before
// reflection_ takes their addresses. The storage is passed twice because a default instance is its
// own source of defaults. The Field() calls below need a pool that is already built.
TestMessage::TestMessage(const Descriptor* type, TestTypes* types)
    : type_(type),
      types_(types),
      prototype_(this),
      fields_(this),
      extensions_(type->extension_range_count() > 0
                      ? new internal::ExtensionSet(type, types->pool(), types)
                      : nullptr),
      reflection_(type, &fields_, &fields_, FieldOffsets(), fields_.has_bits,
                  extensions_.get()) {
  fields_.i32 = Field("i32")->default_value_int32();
  fields_.i64 = Field("i64")->default_value_int64();
  fields_.u32 = Field("u32")->default_value_uint32();
  fields_.u64 = Field("u64")->default_value_uint64();
  fields_.f = Field("f")->default_value_float();
  fields_.d = Field("d")->default_value_double();
  fields_.b = Field("b")->default_value_bool();
  // The slot holds the enum number, not the descriptor: GREEN is stored as 2.
  fields_.color = Field("color")->default_value_enum()->number();
  fields_.s = new std::string(Field("s")->default_value_string());
  fields_.plain = new std::string;
  // A self-reference, not an owned object; the destructor must not delete it.
  fields_.child = this;
}

// `prototype` must be a default instance, since its storage supplies the defaults. New() passes
// prototype_ rather than `this`, so a message made from an ordinary message still refers to the
// default instance. The child slot starts out null.
TestMessage::TestMessage(const TestMessage* prototype)
    : type_(prototype->type_),
      types_(prototype->types_),
      prototype_(prototype),
      fields_(prototype),
      extensions_(
          type_->extension_range_count() > 0
              ? new internal::ExtensionSet(type_, types_->pool(), types_)
              : nullptr),
      reflection_(type_, &fields_, &prototype->fields_, FieldOffsets(),
                  fields_.has_bits, extensions_.get()) {
  const TestFields& defaults = prototype->fields_;
  fields_.i32 = defaults.i32;
  fields_.i64 = defaults.i64;
  fields_.u32 = defaults.u32;
  fields_.u64 = defaults.u64;
  fields_.f = defaults.f;
  fields_.d = defaults.d;
  fields_.b = defaults.b;
  fields_.color = defaults.color;
  // Shares the prototype's string objects without copying them. The destructor takes a pointer
  // equal to the prototype's to mean that this message owns no string there.
  fields_.s = defaults.s;
  fields_.plain = defaults.plain;
}

TestMessage::~TestMessage() {
  // A default instance owns its strings outright. Going on from here would compare them with
  // themselves and then delete `child`, which is this very object.
  if (prototype_ == this) {
    delete fields_.s;
    delete fields_.plain;
    return;
  }
  if (fields_.s != prototype_->fields_.s) delete fields_.s;
  if (fields_.plain != prototype_->fields_.plain) delete fields_.plain;
  // Null if no sub-message was ever created, which delete accepts.
  delete fields_.child;
}

// This message's descriptor is used for both sides, so `from` is expected to be of the same type.
void TestMessage::CopyFrom(const Message& from) {
  internal::ReflectionOps::Copy(type_, *from.GetReflection(), &reflection_);
}

void TestMessage::MergeFrom(const Message& from) {
  internal::ReflectionOps::Merge(type_, *from.GetReflection(), &reflection_);
}

void TestMessage::Clear() {
  internal::ReflectionOps::Clear(type_, &reflection_);
}

bool TestMessage::IsInitialized() const {
  return internal::ReflectionOps::IsInitialized(type_, reflection_);
}

void TestMessage::DiscardUnknownFields() {
  internal::ReflectionOps::DiscardUnknownFields(type_, &reflection_);
}

const FieldDescriptor* TestMessage::Field(const std::string& name) const {
  const FieldDescriptor* field = type_->FindFieldByName(name);
  // Message fields are found by short name, such as "i32", extensions by full name, such as
  // "test.ext_i32". The pool lookup ignores type_, so a Twin also finds extensions of Kinds.
  if (field == nullptr) field = types_->pool()->FindExtensionByName(name);
  KELVANE_CHECK(field != nullptr) << name;
  return field;
}

TestTypes::TestTypes() {
  FileDescriptorDrune file;
  file.set_name("reflection_test.drune");
  file.set_package("test");
  const char* const kColors[] = {"RED", "GREEN", "BLUE"};
  AddEnum(&file, "Color", kColors, 3);
  const char* const kShades[] = {"DARK"};
  AddEnum(&file, "Shade", kShades, 1);

  DescriptorDrune* kinds = file.add_message_type();
  kinds->set_name("Kinds");
  AddFields(kinds, ".test.Kinds");
  DescriptorDrune_ExtensionRange* range = kinds->add_extension_range();
  range->set_start(100);
  // The end is exclusive, so 299 is the last extension number. Having a range is also what makes a
  // Kinds message allocate an extension set; Twin has none.
  range->set_end(300);

  DescriptorDrune* twin = file.add_message_type();
  twin->set_name("Twin");
  AddFields(twin, ".test.Twin");

  // Row i gives extensions 100 + i and 200 + i, so "child", row 9, gives 109 and 209. They are
  // added in pairs, at indexes 2i and 2i + 1 of the file.
  for (int i = 0; i < kKindCount; ++i) {
    const Kind& kind = kKinds[i];
    const std::string name = std::string("ext_") + kind.name;
    FieldDescriptorDrune* single = AddField(file.add_extension(), name, 100 + i,
                                            FD::LABEL_OPTIONAL, kind.type);
    FieldDescriptorDrune* repeated =
        AddField(file.add_extension(), std::string("ext_r_") + kind.name,
                 200 + i, FD::LABEL_REPEATED, kind.type);
    single->set_extendee(".test.Kinds");
    repeated->set_extendee(".test.Kinds");
    SetTypeName(kind, ".test.Kinds", single);
    SetTypeName(kind, ".test.Kinds", repeated);
  }
  // Index 0 is ext_i32, the first one added in the loop. Its default of 9 differs from the 41 of
  // field i32.
  file.mutable_extension(0)->set_default_value("9");

  KELVANE_CHECK(pool_.BuildFile(file) != nullptr);
  kinds_ = pool_.FindMessageTypeByName("test.Kinds");
  twin_ = pool_.FindMessageTypeByName("test.Twin");
  // Needs the filled pool and the descriptor found above. Until this instance is stored,
  // GetPrototype() returns null even for Kinds.
  kinds_prototype_.reset(new TestMessage(kinds_, this));
  twin_prototype_.reset(new TestMessage(twin_, this));
}

// Members go in reverse order, so the default instances are destroyed before the pool. Messages
// made from them must be gone by then, as their destructors read the prototype's storage.
TestTypes::~TestTypes() {}

const EnumDescriptor* TestTypes::color() const {
  return pool_.FindEnumTypeByName("test.Color");
}

const EnumDescriptor* TestTypes::shade() const {
  return pool_.FindEnumTypeByName("test.Shade");
}

const Message* TestTypes::GetPrototype(const Descriptor* type) {
  // Types are matched by descriptor address, so a type of the same name from another pool gets
  // null. The caller does not own the result.
  if (type == kinds_) return kinds_prototype_.get();
  if (type == twin_) return twin_prototype_.get();
  return nullptr;
}

namespace {

// `index` is used for repeated fields only, and must then be below the field's size.
void DescribeValue(const Message::Reflection& reflection,
                   const FieldDescriptor* field, int index,
                   std::ostringstream* out) {
  const bool repeated = field->is_repeated();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      *out << (repeated ? reflection.GetRepeatedInt32(field, index)
                        : reflection.GetInt32(field));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      *out << (repeated ? reflection.GetRepeatedInt64(field, index)
                        : reflection.GetInt64(field));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      *out << (repeated ? reflection.GetRepeatedUInt32(field, index)
                        : reflection.GetUInt32(field));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      *out << (repeated ? reflection.GetRepeatedUInt64(field, index)
                        : reflection.GetUInt64(field));
      break;
    // Written with the stream's default precision of six significant digits: 1.5 stays 1.5, but
    // 1.2345678 becomes 1.23457. Values that differ only beyond that look equal.
    case FieldDescriptor::CPPTYPE_FLOAT:
      *out << (repeated ? reflection.GetRepeatedFloat(field, index)
                        : reflection.GetFloat(field));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      *out << (repeated ? reflection.GetRepeatedDouble(field, index)
                        : reflection.GetDouble(field));
      break;
    // The outer parentheses are needed because << binds tighter than ?:, and the stream would
    // otherwise receive the bare bool.
    case FieldDescriptor::CPPTYPE_BOOL:
      *out << ((repeated ? reflection.GetRepeatedBool(field, index)
                         : reflection.GetBool(field))
                   ? "true"
                   : "false");
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      *out << (repeated ? reflection.GetRepeatedEnum(field, index)
                        : reflection.GetEnum(field))
                  ->name();
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      *out << '"'
           << (repeated ? reflection.GetRepeatedString(field, index)
                        : reflection.GetString(field))
           << '"';
      break;
    // Recurses through Describe, ending at a message that lists no sub-message.
    case FieldDescriptor::CPPTYPE_MESSAGE:
      *out << "{"
           << Describe(repeated ? reflection.GetRepeatedMessage(field, index)
                                : reflection.GetMessage(field))
           << "}";
      break;
  }
}

}  // namespace

// For example, a Kinds with i32 set to 5, r_i32 holding 1 and 2, and one unknown field gives
// "i32=5 r_i32=[1,2] unknown=1". With nothing listed and no unknown fields the result is empty.
std::string Describe(const Message& message) {
  const Message::Reflection& reflection = *message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection.ListFields(&fields);
  std::ostringstream out;
  for (size_t i = 0; i < fields.size(); ++i) {
    const FieldDescriptor* field = fields[i];
    if (i > 0) out << " ";
    if (field->is_extension()) {
      out << "(" << field->full_name() << ")=";
    } else {
      out << field->name() << "=";
    }
    if (field->is_repeated()) {
      out << "[";
      for (int j = 0; j < reflection.FieldSize(field); ++j) {
        if (j > 0) out << ",";
        DescribeValue(reflection, field, j, &out);
      }
      out << "]";
    } else {
      DescribeValue(reflection, field, -1, &out);
    }
  }
  // Only the count at this level is shown, so messages whose unknown fields differ in content but
  // not in number read the same. The space is left out when no field precedes it.
  const int unknown = reflection.GetUnknownFields().field_count();
  if (unknown > 0) out << (fields.empty() ? "" : " ") << "unknown=" << unknown;
  return out.str();
}

}  // namespace reflection_test
}  // namespace kelvane
}  // namespace zentara
