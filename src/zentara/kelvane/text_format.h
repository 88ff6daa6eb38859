// The text format: a human-readable rendering of any message, written through
// its reflection. Each field value takes one line, "name: value"; a
// sub-message is written "name {", its fields indented by two more spaces,
// then "}". Extensions appear as "[full.name]", groups by their type name,
// and fields the type does not know by their number. Strings are quoted and
// C-escaped, enums written by name, floating-point values in the shortest
// form that reads back.
//
// The parser reads that text back, setting fields through reflection as it
// goes. Fields need no separators; a sub-message may also be written
// "name < ... >" or "name: { ... }". Errors carry a zero-based line and
// column and go to an io::ErrorCollector, or to the log when none is given.

#ifndef ZENTARA_KELVANE_TEXT_FORMAT_H_
#define ZENTARA_KELVANE_TEXT_FORMAT_H_

#include <string>

#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

namespace io {
class ErrorCollector;
class ZeroCopyInputStream;
class IndentingWriter;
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

  // Parsing with a default Parser: errors are logged and missing required
  // fields are an error. Parse clears `output` first, Merge adds to what it
  // holds (a singular field read again is replaced, a sub-message merged).
  // On failure `output` keeps the fields read before the error. `input` is
  // borrowed; the string forms read the string as one block.
  static bool Parse(io::ZeroCopyInputStream* input, Message* output);
  static bool ParseFromString(const std::string& input, Message* output);
  static bool Merge(io::ZeroCopyInputStream* input, Message* output);
  static bool MergeFromString(const std::string& input, Message* output);

  // Reads the whole of `input` as one value of `field`, which must belong to
  // `output`'s type or be one of its extensions, and stores it (appends it
  // to a repeated field). A message value is written in braces, "{ a: 1 }"
  // or "< a: 1 >". Required fields are not checked.
  static bool ParseFieldValueFromString(const std::string& input,
                                        const FieldDescriptor* field,
                                        Message* output);

  // Parsing with options. A Parser holds no state between calls and may be
  // copied and reused. Sub-messages may nest 64 levels below the message
  // parsed, as in the binary format; deeper text is an error, so that hostile
  // input cannot exhaust the stack.
  class KELVANE_EXPORT Parser {
   public:
    // Errors go to the log and required fields are enforced.
    Parser();

    // The same operations as the static forms above.
    bool Parse(io::ZeroCopyInputStream* input, Message* output);
    bool ParseFromString(const std::string& input, Message* output);
    bool Merge(io::ZeroCopyInputStream* input, Message* output);
    bool MergeFromString(const std::string& input, Message* output);
    bool ParseFieldValueFromString(const std::string& input,
                                   const FieldDescriptor* field,
                                   Message* output);

    // Errors, lexical ones included, go to `error_collector` (borrowed; null
    // sends them to the log as ERROR records).
    void RecordErrorsTo(io::ErrorCollector* error_collector) {
      error_collector_ = error_collector;
    }

    // When set, unset required fields do not make a parse fail.
    void AllowPartialMessage(bool allow) { allow_partial_ = allow; }

   private:
    io::ErrorCollector* error_collector_;
    bool allow_partial_;
  };

 private:
  class ParserImpl;

  // The whole-message, field, value and unknown-field steps; each writes
  // through `writer` at its current indentation.
  static void Print(const Message::Reflection& reflection,
                    io::IndentingWriter* writer);
  static void PrintField(const FieldDescriptor* field,
                         const Message::Reflection& reflection,
                         io::IndentingWriter* writer);
  static void PrintFieldValue(const Message::Reflection& reflection,
                              const FieldDescriptor* field, int index,
                              io::IndentingWriter* writer);
  static void PrintUnknownFields(const UnknownFieldSet& unknown_fields,
                                 io::IndentingWriter* writer);
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TEXT_FORMAT_H_
