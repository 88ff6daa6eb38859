// The text format: a human-readable rendering of any message, written through
// its reflection. Each field value takes one line, "name: value"; a
// sub-message is written "name {", its fields indented by two more spaces,
// then "}". Extensions appear as "[full.name]", groups by their type name,
// and fields the type does not know by their number. Strings are quoted and
// C-escaped, enums written by name, floating-point values in the shortest
// form that reads back.

#ifndef ZENTARA_KELVANE_TEXT_FORMAT_H__
#define ZENTARA_KELVANE_TEXT_FORMAT_H__

#include <string>

#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

namespace io {
class ZeroCopyOutputStream;
}  // namespace io

class KELVANE_EXPORT TextFormat {
 public:
  // Writes `message` to `output`, which is borrowed; the stream's content
  // ends at the last byte printed. False when the stream refused space: it
  // then holds a prefix of the text.
  static bool Print(const Message& message, io::ZeroCopyOutputStream* output);

  // Replaces the content of `output` with the text of `message`.
  static bool PrintToString(const Message& message, std::string* output);

  // Replaces the content of `output` with one value of `field`, which must
  // belong to `message`'s type or be one of its extensions: element `index`
  // of a repeated field (the caller keeps it below the field's size), the
  // single value of a singular field (`index` is then ignored). A message
  // value is written as its fields, without braces.
  static void PrintFieldValueToString(const Message& message,
                                      const FieldDescriptor* field, int index,
                                      std::string* output);

 private:
  class TextGenerator;

  // The whole-message, field, value and unknown-field steps; each writes
  // through `generator` at its current indentation.
  static void Print(const Message::Reflection& reflection,
                    TextGenerator* generator);
  static void PrintField(const FieldDescriptor* field,
                         const Message::Reflection& reflection,
                         TextGenerator* generator);
  static void PrintFieldValue(const Message::Reflection& reflection,
                              const FieldDescriptor* field, int index,
                              TextGenerator* generator);
  static void PrintUnknownFields(const UnknownFieldSet& unknown_fields,
                                 TextGenerator* generator);
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TEXT_FORMAT_H__
