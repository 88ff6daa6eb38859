// Parses arbitrary bytes as a FileDescriptorDrune and builds it into a pool
// that sees a small base file (which the input may import), collecting the
// pool's errors. A file that builds must survive DebugString and CopyTo; the
// copy must build again in a fresh pool and copy out to the same bytes and
// print the same text; and the printed schema text must parse back into a
// file that builds and prints that text again, unless a name starts with a
// digit, a group's type is not nested where the group is declared, or an
// enum value is -2147483648 (all of which the pool accepts and schema text
// cannot spell: the schema language limits an enum number's magnitude to
// 2147483647). Any crash, sanitizer report or abort is a bug.
//
// Input: the serialized FileDescriptorDrune.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"

namespace {

namespace kv = zentara::kelvane;
using zentara::kelvane::fuzz::BuildSchemaOrDie;
using zentara::kelvane::fuzz::ParseSchema;
using zentara::kelvane::fuzz::PoolErrors;
using zentara::kelvane::fuzz::Require;

const char kBase[] =
    "package base;\n"
    "enum Kind { NONE = 0; SOME = 1; }\n"
    "message Item { optional int32 id = 1; extensions 100 to 199;\n"
    "  message Inner { optional string s = 1; } }\n"
    "message Set { option message_set_wire_format = true;\n"
    "  extensions 4 to max; }\n";

// Builds `file` into a fresh pool over the base; on success returns the
// CopyTo bytes and the DebugString of the result.
bool Rebuild(const kv::DescriptorPool& base,
             const kv::FileDescriptorDrune& file, std::string* copied,
             std::string* printed) {
  kv::DescriptorPool pool(&base);
  PoolErrors errors;
  const kv::FileDescriptor* built =
      pool.BuildFileCollectingErrors(file, &errors);
  Require((built == nullptr) == errors.seen());
  if (built == nullptr) return false;
  kv::FileDescriptorDrune copy;
  built->CopyTo(&copy);
  Require(copy.SerializePartialToString(copied));
  *printed = built->DebugString();
  return true;
}

// Whether a name or package component anywhere in the schema message starts
// with a digit: the pool accepts such names, but schema text cannot spell
// them.
bool HasNameWithLeadingDigit(const kv::Message& message) {
  const kv::Message::Reflection& reflection = *message.GetReflection();
  std::vector<const kv::FieldDescriptor*> fields;
  reflection.ListFields(&fields);
  for (const kv::FieldDescriptor* field : fields) {
    if (field->cpp_type() == kv::FieldDescriptor::CPPTYPE_MESSAGE) {
      const int count = field->is_repeated() ? reflection.FieldSize(field) : 1;
      for (int i = 0; i < count; ++i) {
        if (HasNameWithLeadingDigit(
                field->is_repeated() ? reflection.GetRepeatedMessage(field, i)
                                     : reflection.GetMessage(field))) {
          return true;
        }
      }
    } else if (!field->is_repeated() &&
               (field->name() == "name" || field->name() == "package") &&
               field->cpp_type() == kv::FieldDescriptor::CPPTYPE_STRING) {
      const std::string name = reflection.GetString(field);
      for (size_t i = 0; i < name.size(); ++i) {
        if ((i == 0 || name[i - 1] == '.') && name[i] >= '0' &&
            name[i] <= '9') {
          return true;
        }
      }
    }
  }
  return false;
}

// Whether a group field or extension in `scope` (null for the file's own)
// has a type that is not nested there, as schema text would declare it.
bool IsForeignGroup(const kv::FieldDescriptor& field,
                    const kv::Descriptor* scope) {
  return field.type() == kv::FieldDescriptor::TYPE_GROUP &&
         (field.message_type()->containing_type() != scope ||
          field.message_type()->file() != field.file());
}

bool HasLowestEnumNumber(const kv::EnumDescriptor& type) {
  for (int i = 0; i < type.value_count(); ++i) {
    if (type.value(i)->number() == INT32_MIN) return true;
  }
  return false;
}

// Whether the message, or a type nested in it, holds a foreign group or an
// enum value that schema text cannot spell.
bool HasUnspellableElement(const kv::Descriptor& message) {
  for (int i = 0; i < message.field_count(); ++i) {
    if (IsForeignGroup(*message.field(i), &message)) return true;
  }
  for (int i = 0; i < message.extension_count(); ++i) {
    if (IsForeignGroup(*message.extension(i), &message)) return true;
  }
  for (int i = 0; i < message.enum_type_count(); ++i) {
    if (HasLowestEnumNumber(*message.enum_type(i))) return true;
  }
  for (int i = 0; i < message.nested_type_count(); ++i) {
    if (HasUnspellableElement(*message.nested_type(i))) return true;
  }
  return false;
}

bool HasUnspellableElement(const kv::FileDescriptor& file) {
  for (int i = 0; i < file.extension_count(); ++i) {
    if (IsForeignGroup(*file.extension(i), nullptr)) return true;
  }
  for (int i = 0; i < file.enum_type_count(); ++i) {
    if (HasLowestEnumNumber(*file.enum_type(i))) return true;
  }
  for (int i = 0; i < file.message_type_count(); ++i) {
    if (HasUnspellableElement(*file.message_type(i))) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static kv::DescriptorPool* const base = [] {
    kv::DescriptorPool* pool = new kv::DescriptorPool;
    BuildSchemaOrDie(pool, kBase, "base.drune");
    return pool;
  }();

  kv::FileDescriptorDrune input;
  if (!input.ParsePartialFromArray(data, static_cast<int>(size))) return 0;

  kv::DescriptorPool pool(base);
  PoolErrors errors;
  const kv::FileDescriptor* file =
      pool.BuildFileCollectingErrors(input, &errors);
  Require((file == nullptr) == errors.seen());
  if (file == nullptr) return 0;
  Require(pool.FindFileByName(file->name()) == file);

  const std::string printed = file->DebugString();
  kv::FileDescriptorDrune copy;
  file->CopyTo(&copy);
  std::string copied;
  Require(copy.SerializePartialToString(&copied));

  // The copy builds again and copies out and prints unchanged.
  std::string recopied;
  std::string reprinted;
  Require(Rebuild(*base, copy, &recopied, &reprinted));
  Require(recopied == copied);
  Require(reprinted == printed);

  // The printed text reads back into a file that prints the same. (Its
  // schema message may order nested types differently: the text puts a
  // group's type where the group field is.)
  if (HasNameWithLeadingDigit(copy) || HasUnspellableElement(*file)) return 0;
  kv::FileDescriptorDrune reparsed;
  Require(ParseSchema(printed, file->name(), &reparsed));
  Require(Rebuild(*base, reparsed, &recopied, &reprinted));
  Require(reprinted == printed);
  return 0;
}
