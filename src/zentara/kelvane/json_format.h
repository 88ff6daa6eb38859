// JSON for any message, written and read through its reflection, so that
// generated, dynamic and schema messages all have it. A message is an object
// keyed by field name (an extension by "[full.name]"), a repeated field an
// array; 64-bit integers are decimal strings, bytes base64, enums names (or
// numbers), NaN and the infinities the strings "NaN", "Infinity" and
// "-Infinity". Fields the type does not know (the unknown fields of the
// binary form) are not written. docs/json.md gives the whole mapping.
//
// The reader accepts strict RFC 8259 JSON in UTF-8 and nothing else. Errors
// are reported as "line:column: message", both 1-based, the column counted in
// bytes. A failed parse leaves the message as it was.
//
// Numbers are written and read the same way whatever the C locale is.

#ifndef ZENTARA_KELVANE_JSON_FORMAT_H_
#define ZENTARA_KELVANE_JSON_FORMAT_H_

#include <string>

#include "zentara/kelvane/message.h"
#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

class KELVANE_EXPORT JsonFormat {
 public:
  struct PrintOptions {
    // Two-space indentation and one member or element per line, instead of
    // the compact form without any white space.
    bool indent = false;
    // Enum values as their numbers instead of their names.
    bool enums_as_numbers = false;
    // Every field of the type, not only the set ones: an unset singular
    // field as its default value (an unset sub-message as null), an empty
    // repeated field as []. Extensions are written only when set.
    bool print_defaults = false;
  };

  struct ParseOptions {
    // Skip object keys that name no field, and enum names or numbers that
    // the enum does not declare, instead of failing on them.
    bool ignore_unknown = false;
  };

  // Sub-messages may nest this many levels below the message parsed, as in
  // the binary format. Objects and arrays of any JSON document may nest
  // kMaxContainerDepth levels, which is what such a message needs when every
  // level is an element of a repeated field and the deepest holds an array.
  static constexpr int kMaxMessageDepth = 64;
  static constexpr int kMaxContainerDepth = 2 * kMaxMessageDepth + 2;

  // Replaces `*output` with the JSON text of `message`, without a final line
  // feed. False when a string field holds bytes that are not UTF-8; then
  // `*output` is unchanged and `*error` (if not null) names the field.
  static bool PrintToString(const Message& message, const PrintOptions& options,
                            std::string* output, std::string* error);

  // Replaces the content of `*message` with what `input` holds, which must
  // be exactly one JSON object (white space around it allowed). False on any
  // error, and, for ParseFromString, when required fields are missing
  // afterwards; then `*message` holds what it held before the call and
  // `*error` (if not null) says where and what was expected, as
  // "line:column: message". ParsePartialFromString does not check required
  // fields.
  static bool ParseFromString(const std::string& input,
                              const ParseOptions& options, Message* message,
                              std::string* error);
  static bool ParsePartialFromString(const std::string& input,
                                     const ParseOptions& options,
                                     Message* message, std::string* error);

  // True when `input` is one well-formed JSON document of any shape, under
  // the same rules as the message parser (UTF-8, no unpaired surrogates,
  // nesting of at most kMaxContainerDepth). Otherwise false with the first
  // error in `*error` (if not null), as "line:column: message". Duplicate
  // keys and numbers of any size are well-formed here.
  static bool ValidateJson(const std::string& input, std::string* error);
};

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_JSON_FORMAT_H_
