#include "zentara/kelvane/json_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/stubs/strutil.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {

namespace {

using Reflection = Message::Reflection;
using internal::GetAt;
using internal::SetOrAdd;

// ---------------------------------------------------------------------------
// UTF-8 and base64

// Length of the well-formed UTF-8 sequence at `p` (before `end`), or 0: no
// overlong forms, no surrogates, nothing above U+10FFFF.
int Utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return 1;
  int length;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (end - p < length) return 0;
  if (p[1] < low || p[1] > high) return 0;
  for (int i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  }
  return length;
}

void AppendUtf8(uint32 code_point, std::string* output) {
  if (code_point < 0x80) {
    *output += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    *output += static_cast<char>(0xC0 | (code_point >> 6));
    *output += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *output += static_cast<char>(0xE0 | (code_point >> 12));
    *output += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *output += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    *output += static_cast<char>(0xF0 | (code_point >> 18));
    *output += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    *output += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    *output += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

const char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void AppendBase64(const std::string& bytes, std::string* output) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string::size_type left = bytes.size();
  for (; left >= 3; left -= 3, p += 3) {
    const uint32 group = (uint32{p[0]} << 16) | (uint32{p[1]} << 8) | p[2];
    *output += kBase64Alphabet[group >> 18];
    *output += kBase64Alphabet[(group >> 12) & 0x3F];
    *output += kBase64Alphabet[(group >> 6) & 0x3F];
    *output += kBase64Alphabet[group & 0x3F];
  }
  if (left > 0) {
    const uint32 group =
        (uint32{p[0]} << 16) | (left == 2 ? uint32{p[1]} << 8 : 0);
    *output += kBase64Alphabet[group >> 18];
    *output += kBase64Alphabet[(group >> 12) & 0x3F];
    *output += left == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=';
    *output += '=';
  }
}

// The value of a base64 digit of the standard (`alphabet` 1) or URL-safe
// (`alphabet` 2) alphabet, or -1; `alphabet` 0 is either, and is set to the
// alphabet used by the first digit that exists in only one.
int Base64Digit(char c, int* alphabet) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  const int used = c == '+' || c == '/' ? 1 : c == '-' || c == '_' ? 2 : 0;
  if (used == 0 || (*alphabet != 0 && *alphabet != used)) return -1;
  *alphabet = used;
  return c == '+' || c == '-' ? 62 : 63;
}

// Decodes base64 of one alphabet, with or without its padding. Rejects any
// other character, a length no encoding has, and unused bits that are not
// zero, so that every byte string has exactly one accepted form per
// alphabet and padding choice.
bool DecodeBase64(const std::string& text, std::string* bytes) {
  std::string::size_type size = text.size();
  if (size % 4 == 0 && size > 0 && text[size - 1] == '=') {
    --size;
    if (text[size - 1] == '=') --size;
  }
  if (size % 4 == 1) return false;
  bytes->clear();
  int alphabet = 0;
  uint32 group = 0;
  int bits = 0;
  for (std::string::size_type i = 0; i < size; ++i) {
    const int digit = Base64Digit(text[i], &alphabet);
    if (digit < 0) return false;
    group = (group << 6) | static_cast<uint32>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *bytes += static_cast<char>((group >> bits) & 0xFF);
    }
  }
  return (group & ((1u << bits) - 1)) == 0;
}

// ---------------------------------------------------------------------------
// Numbers

// The decimal structure of the text of a JSON number (already checked
// against the grammar): its sign, its significant digits and the powers of
// ten of the first and last of them, which tell whether it is an integer and
// how large it is.
struct DecimalNumber {
  // Digit k (0 to 9) of the integer part followed by the fraction part, 0
  // past their end.
  int Digit(int64 k) const {
    if (k >= int_count + frac_count) return 0;
    return (k < int_count ? int_digits[k] : frac_digits[k - int_count]) - '0';
  }

  bool negative = false;
  bool zero = true;
  const char* int_digits = nullptr;
  int64 int_count = 0;
  const char* frac_digits = nullptr;
  int64 frac_count = 0;
  // Set unless zero: the index of the first significant digit, and the
  // powers of ten of the first and last significant digits.
  int64 first_digit = 0;
  int64 first_power = 0;
  int64 last_power = 0;
};

DecimalNumber AnalyzeNumber(const std::string& text) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  DecimalNumber number;
  const char* p = text.data();
  const char* const end = p + text.size();
  if (p < end && *p == '-') {
    number.negative = true;
    ++p;
  }
  number.int_digits = p;
  while (p < end && is_digit(*p)) ++p;
  number.int_count = p - number.int_digits;
  number.frac_digits = p;
  if (p < end && *p == '.') {
    number.frac_digits = ++p;
    while (p < end && is_digit(*p)) ++p;
    number.frac_count = p - number.frac_digits;
  }
  // Far beyond every range of interest, and far from overflowing.
  const int64 kExponentCap = 1000000000;
  int64 exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool negative_exponent = false;
    if (*p == '+' || *p == '-') negative_exponent = *p++ == '-';
    for (; p < end; ++p) {
      exponent = std::min<int64>(exponent * 10 + (*p - '0'), kExponentCap);
    }
    if (negative_exponent) exponent = -exponent;
  }

  const int64 count = number.int_count + number.frac_count;
  int64 first = 0;
  while (first < count && number.Digit(first) == 0) ++first;
  if (first == count) return number;
  int64 last = count - 1;
  while (number.Digit(last) == 0) --last;
  // The last digit written has the power exponent - (fraction length).
  const int64 power_of_last_digit = exponent - number.frac_count;
  number.zero = false;
  number.first_digit = first;
  number.first_power = power_of_last_digit + (count - 1 - first);
  number.last_power = power_of_last_digit + (count - 1 - last);
  return number;
}

enum class IntegerStatus { kOk, kNotInteger, kTooLarge };

// The magnitude of a number that is an exact integer below 2^64.
IntegerStatus ToInteger(const DecimalNumber& number, uint64* magnitude) {
  *magnitude = 0;
  if (number.zero) return IntegerStatus::kOk;
  if (number.last_power < 0) return IntegerStatus::kNotInteger;
  if (number.first_power >= 20) return IntegerStatus::kTooLarge;
  const uint64 max = std::numeric_limits<uint64>::max();
  // From the first significant digit down to the power 0, past the written
  // digits for a positive exponent.
  for (int64 power = number.first_power, k = number.first_digit; power >= 0;
       --power, ++k) {
    const uint64 digit = static_cast<uint64>(number.Digit(k));
    if (*magnitude > (max - digit) / 10) return IntegerStatus::kTooLarge;
    *magnitude = *magnitude * 10 + digit;
  }
  return IntegerStatus::kOk;
}

// Scans the JSON number at `p`. Returns its end, or null with `*bad` at the
// offending byte and `*problem` saying what was expected there.
const char* ScanNumber(const char* p, const char* end, const char** bad,
                       const char** problem) {
  auto is_digit = [&](const char* q) {
    return q < end && *q >= '0' && *q <= '9';
  };
  if (p < end && *p == '-') ++p;
  if (!is_digit(p)) {
    *bad = p;
    *problem = "expected a digit";
    return nullptr;
  }
  if (*p == '0') {
    ++p;
    if (is_digit(p)) {
      *bad = p;
      *problem = "leading zeros are not allowed in numbers";
      return nullptr;
    }
  } else {
    while (is_digit(p)) ++p;
  }
  if (p < end && *p == '.') {
    ++p;
    if (!is_digit(p)) {
      *bad = p;
      *problem = "expected a digit after the decimal point";
      return nullptr;
    }
    while (is_digit(p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!is_digit(p)) {
      *bad = p;
      *problem = "expected a digit in the exponent";
      return nullptr;
    }
    while (is_digit(p)) ++p;
  }
  return p;
}

// Appends `text` as a JSON string: quoted, with '"', '\\' and the control
// characters escaped and everything else as it is. False if `text` is not
// UTF-8 (what was appended is then incomplete).
bool AppendJsonString(const std::string& text, std::string* output) {
  static const char kHex[] = "0123456789abcdef";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  *output += '"';
  while (p < end) {
    const unsigned char* run = p;
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    output->append(reinterpret_cast<const char*>(run), p - run);
    if (p == end) break;
    const unsigned char c = *p;
    if (c >= 0x80) {
      const int length = Utf8SequenceLength(p, end);
      if (length == 0) return false;
      output->append(reinterpret_cast<const char*>(p), length);
      p += length;
      continue;
    }
    ++p;
    *output += '\\';
    switch (c) {
      case '"':
        *output += '"';
        break;
      case '\\':
        *output += '\\';
        break;
      case '\b':
        *output += 'b';
        break;
      case '\f':
        *output += 'f';
        break;
      case '\n':
        *output += 'n';
        break;
      case '\r':
        *output += 'r';
        break;
      case '\t':
        *output += 't';
        break;
      default:
        *output += "u00";
        *output += kHex[c >> 4];
        *output += kHex[c & 0xF];
    }
  }
  *output += '"';
  return true;
}

// ---------------------------------------------------------------------------
// The JSON reader

// Reads one JSON document held in a string, one value, key or bracket at a
// time, and checks the grammar as it goes. The caller asks for a value, then
// for the members of an object or the elements of an array it opened, and at
// last for the end. Strings are decoded (escapes resolved, UTF-8 checked),
// numbers checked against the grammar; either is then in string(). Only the
// bracket stack is kept, in a vector, so hostile nesting uses no call stack.
// The first error stops the reader: it and every later call return false,
// and error() says where and why.
class JsonReader {
 public:
  enum ValueKind { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull };

  // `input` must outlive the reader.
  explicit JsonReader(const std::string& input)
      : begin_(input.data()),
        p_(input.data()),
        end_(input.data() + input.size()),
        token_(input.data()) {}

  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // Reads a scalar value whole, or the opening bracket of an object or array,
  // whose content NextMember or NextElement then read.
  bool ReadValue(ValueKind* kind) {
    if (failed_) return false;
    SkipWhiteSpace();
    token_ = p_;
    if (p_ == end_) return Fail(p_, "expected a value, found " + Found());
    just_opened_ = false;
    switch (*p_) {
      case '{':
      case '[':
        if (containers_.size() >= JsonFormat::kMaxContainerDepth) {
          return Fail(p_, "objects and arrays nest deeper than " +
                              SimpleItoa(JsonFormat::kMaxContainerDepth) +
                              " levels");
        }
        *kind = *p_ == '{' ? kObject : kArray;
        containers_.push_back(*p_++);
        just_opened_ = true;
        return true;
      case '"':
        *kind = kString;
        return ReadString();
      case 't':
        *kind = kTrue;
        return ReadLiteral("true");
      case 'f':
        *kind = kFalse;
        return ReadLiteral("false");
      case 'n':
        *kind = kNull;
        return ReadLiteral("null");
      default:
        if (*p_ == '-' || (*p_ >= '0' && *p_ <= '9')) {
          *kind = kNumber;
          return ReadNumber();
        }
        return Fail(p_, "expected a value, found " + Found());
    }
  }

  // In an object just opened, or after a member's value: reads the next
  // key (into string()) and its ':', with *more true; or the closing '}',
  // with *more false.
  bool NextMember(bool* more) {
    if (failed_) return false;
    SkipWhiteSpace();
    const bool first = just_opened_;
    just_opened_ = false;
    if (p_ < end_ && *p_ == '}') return Close(more);
    if (!first) {
      if (p_ == end_ || *p_ != ',') {
        return Fail(
            p_, "expected ',' or '}' after an object member, found " + Found());
      }
      ++p_;
      SkipWhiteSpace();
    }
    token_ = p_;
    if (p_ == end_ || *p_ != '"') {
      return Fail(p_, std::string(first ? "expected a string key or '}'"
                                        : "expected a string key") +
                          ", found " + Found());
    }
    if (!ReadString()) return false;
    SkipWhiteSpace();
    if (p_ == end_ || *p_ != ':') {
      return Fail(p_, "expected ':' after the key, found " + Found());
    }
    ++p_;
    *more = true;
    return true;
  }

  // In an array just opened, or after an element: with *more true the next
  // element follows (read it with ReadValue); with *more false the closing
  // ']' was read.
  bool NextElement(bool* more) {
    if (failed_) return false;
    SkipWhiteSpace();
    const bool first = just_opened_;
    just_opened_ = false;
    if (p_ < end_ && *p_ == ']') return Close(more);
    if (!first) {
      if (p_ == end_ || *p_ != ',') {
        return Fail(
            p_, "expected ',' or ']' after an array element, found " + Found());
      }
      ++p_;
    }
    *more = true;
    return true;
  }

  // Reads one whole value, whatever its shape.
  bool SkipValue() {
    const std::vector<char>::size_type base = containers_.size();
    ValueKind kind;
    if (!ReadValue(&kind)) return false;
    while (containers_.size() > base) {
      bool more;
      const bool in_object = containers_.back() == '{';
      if (!(in_object ? NextMember(&more) : NextElement(&more))) return false;
      if (more && !ReadValue(&kind)) return false;
    }
    return true;
  }

  // Only white space may follow.
  bool ExpectEnd() {
    if (failed_) return false;
    SkipWhiteSpace();
    if (p_ == end_) return true;
    return Fail(p_,
                "expected the end of the input after the top-level "
                "value, found " +
                    Found());
  }

  // The decoded string, key or number text last read.
  const std::string& string() const { return string_; }

  // Where the value or key last read begins.
  const char* token() const { return token_; }

  // Records the error at `at` (a position in the input), unless an error
  // was recorded before; returns false.
  bool Fail(const char* at, const std::string& message) {
    if (failed_) return false;
    failed_ = true;
    int line = 1;
    const char* line_start = begin_;
    for (const char* q = begin_; q < at; ++q) {
      if (*q == '\n') {
        ++line;
        line_start = q + 1;
      }
    }
    error_ = SimpleItoa(line) + ":" + SimpleItoa(at - line_start + 1) + ": " +
             message;
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  void SkipWhiteSpace() {
    while (p_ < end_ &&
           (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
      ++p_;
    }
  }

  bool Close(bool* more) {
    ++p_;
    containers_.pop_back();
    *more = false;
    return true;
  }

  // What stands at the current position, for error messages.
  std::string Found() const {
    if (p_ == end_) return "the end of the input";
    const unsigned char c = static_cast<unsigned char>(*p_);
    if (c >= 0x20 && c < 0x7F) return std::string("'") + *p_ + "'";
    char buffer[kFastToBufferSize];
    return std::string("byte 0x") + (FastHex32ToBuffer(c, buffer) + 6);
  }

  bool ReadLiteral(const char* literal) {
    const std::string::size_type size = std::char_traits<char>::length(literal);
    if (static_cast<std::string::size_type>(end_ - p_) >= size &&
        std::char_traits<char>::compare(p_, literal, size) == 0) {
      p_ += size;
      return true;
    }
    const char* word_end = p_;
    while (word_end < end_ && word_end - p_ < 16 &&
           ((*word_end >= 'a' && *word_end <= 'z') ||
            (*word_end >= 'A' && *word_end <= 'Z'))) {
      ++word_end;
    }
    return Fail(
        p_, "expected a value, found \"" + std::string(p_, word_end) + "\"");
  }

  bool ReadNumber() {
    const char* bad = nullptr;
    const char* problem = nullptr;
    const char* number_end = ScanNumber(p_, end_, &bad, &problem);
    if (number_end == nullptr) {
      p_ = bad;
      return Fail(bad, std::string(problem) + ", found " + Found());
    }
    string_.assign(p_, number_end);
    p_ = number_end;
    return true;
  }

  // At the opening quote: reads and decodes the string.
  bool ReadString() {
    ++p_;
    string_.clear();
    for (;;) {
      const char* run = p_;
      while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x20 &&
             static_cast<unsigned char>(*p_) < 0x80 && *p_ != '"' &&
             *p_ != '\\') {
        ++p_;
      }
      string_.append(run, p_);
      if (p_ == end_) {
        return Fail(p_,
                    "expected '\"' to close the string, found the end "
                    "of the input");
      }
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!ReadEscape()) return false;
      } else if (c < 0x20) {
        return Fail(p_,
                    "control characters must be escaped in strings, "
                    "found " +
                        Found());
      } else {
        const int length =
            Utf8SequenceLength(reinterpret_cast<const unsigned char*>(p_),
                               reinterpret_cast<const unsigned char*>(end_));
        if (length == 0) {
          return Fail(p_,
                      "expected UTF-8 text in the string, found " + Found());
        }
        string_.append(p_, length);
        p_ += length;
      }
    }
  }

  // At a backslash inside a string.
  bool ReadEscape() {
    const char* const escape = p_++;
    if (p_ == end_) {
      return Fail(p_,
                  "expected an escape character, found the end of the "
                  "input");
    }
    switch (*p_++) {
      case '"':
        string_ += '"';
        return true;
      case '\\':
        string_ += '\\';
        return true;
      case '/':
        string_ += '/';
        return true;
      case 'b':
        string_ += '\b';
        return true;
      case 'f':
        string_ += '\f';
        return true;
      case 'n':
        string_ += '\n';
        return true;
      case 'r':
        string_ += '\r';
        return true;
      case 't':
        string_ += '\t';
        return true;
      case 'u':
        break;
      default:
        return Fail(escape,
                    "invalid escape; expected one of \\\" \\\\ \\/ "
                    "\\b \\f \\n \\r \\t \\uXXXX");
    }
    uint32 code_point;
    if (!ReadHex4(&code_point)) return false;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
      return Fail(escape, "unpaired surrogate " + std::string(escape, 6) +
                              ": a low surrogate must follow a high one");
    }
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      const char* const second = p_;
      uint32 low = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        return Fail(escape, "unpaired surrogate " + std::string(escape, 6) +
                                ": expected a low surrogate \\uDC00 to "
                                "\\uDFFF after it");
      }
      p_ += 2;
      if (!ReadHex4(&low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) {
        return Fail(second, "unpaired surrogate " + std::string(escape, 6) +
                                ": expected a low surrogate \\uDC00 to "
                                "\\uDFFF after it");
      }
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUtf8(code_point, &string_);
    return true;
  }

  bool ReadHex4(uint32* value) {
    *value = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      if (p_ == end_) {
        return Fail(p_,
                    "expected four hex digits after \\u, found the end "
                    "of the input");
      }
      const char c = *p_;
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return Fail(p_, "expected four hex digits after \\u, found " + Found());
      }
      *value = (*value << 4) | static_cast<uint32>(digit);
    }
    return true;
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  const char* token_;
  // '{' or '[' for each container open around the position.
  std::vector<char> containers_;
  // Set by an opening bracket, so that no ',' may come before the first
  // member or element.
  bool just_opened_ = false;
  bool failed_ = false;
  std::string string_;
  std::string error_;
};

const char* KindName(JsonReader::ValueKind kind) {
  switch (kind) {
    case JsonReader::kObject:
      return "an object";
    case JsonReader::kArray:
      return "an array";
    case JsonReader::kString:
      return "a string";
    case JsonReader::kNumber:
      return "a number";
    case JsonReader::kTrue:
      return "true";
    case JsonReader::kFalse:
      return "false";
    case JsonReader::kNull:
      return "null";
  }
  return "";
}

// "name" or "[full.name]", as the key of `field`.
std::string KeyOf(const FieldDescriptor* field) {
  return field->is_extension() ? "[" + field->full_name() + "]" : field->name();
}

// ---------------------------------------------------------------------------
// Printing

class JsonPrinter {
 public:
  JsonPrinter(const JsonFormat::PrintOptions& options, std::string* output)
      : options_(options), output_(*output) {}

  JsonPrinter(const JsonPrinter&) = delete;
  JsonPrinter& operator=(const JsonPrinter&) = delete;

  // Appends `message` as an object whose members are indented one level
  // below `depth`.
  bool PrintMessage(const Message& message, int depth) {
    const Reflection& reflection = *message.GetReflection();
    const Descriptor* descriptor = message.GetDescriptor();
    std::vector<const FieldDescriptor*> fields;
    fields.reserve(static_cast<size_t>(descriptor->field_count()));
    reflection.ListFields(&fields);
    if (options_.print_defaults) {
      fields.erase(std::remove_if(fields.begin(), fields.end(),
                                  [](const FieldDescriptor* field) {
                                    return !field->is_extension();
                                  }),
                   fields.end());
      for (int i = 0; i < descriptor->field_count(); ++i) {
        fields.push_back(descriptor->field(i));
      }
      std::sort(fields.begin(), fields.end(),
                [](const FieldDescriptor* a, const FieldDescriptor* b) {
                  return a->number() < b->number();
                });
    }
    output_ += '{';
    for (std::vector<const FieldDescriptor*>::size_type i = 0;
         i < fields.size(); ++i) {
      if (i > 0) output_ += ',';
      NewLine(depth + 1);
      output_ += KeyText(fields[i]);
      if (!PrintField(reflection, fields[i], depth + 1)) return false;
    }
    if (!fields.empty()) NewLine(depth);
    output_ += '}';
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  // The quoted key of `field` with the separator after it, made once per
  // field and printer.
  const std::string& KeyText(const FieldDescriptor* field) {
    std::string& key = keys_[field];
    if (key.empty()) {
      AppendJsonString(KeyOf(field), &key);
      key += options_.indent ? ": " : ":";
    }
    return key;
  }

  void NewLine(int depth) {
    if (!options_.indent) return;
    output_ += '\n';
    output_.append(2 * static_cast<std::string::size_type>(depth), ' ');
  }

  bool PrintField(const Reflection& reflection, const FieldDescriptor* field,
                  int depth) {
    if (!field->is_repeated()) {
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
          !reflection.HasField(field)) {
        output_ += "null";
        return true;
      }
      return PrintValue(reflection, field, -1, depth);
    }
    const int count = reflection.FieldSize(field);
    output_ += '[';
    for (int i = 0; i < count; ++i) {
      if (i > 0) output_ += ',';
      NewLine(depth + 1);
      if (!PrintValue(reflection, field, i, depth + 1)) return false;
    }
    if (count > 0) NewLine(depth);
    output_ += ']';
    return true;
  }

  // Element `index` of a repeated field, or the value of a singular one
  // for an index below 0.
  bool PrintValue(const Reflection& reflection, const FieldDescriptor* field,
                  int index, int depth) {
    return internal::VisitCppType(field->cpp_type(), [&](auto traits) {
      using Traits = decltype(traits);
      constexpr FieldDescriptor::CppType kCppType = Traits::kCppType;
      if constexpr (Traits::kIsNumber) {
        WriteNumber(GetAt<Traits>(reflection, field, index));
        return true;
      } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_BOOL) {
        output_ += GetAt<Traits>(reflection, field, index) ? "true" : "false";
        return true;
      } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_ENUM) {
        const EnumValueDescriptor* value =
            GetAt<Traits>(reflection, field, index);
        if (options_.enums_as_numbers) {
          WriteNumber(int32{value->number()});
        } else {
          AppendJsonString(value->name(), &output_);
        }
        return true;
      } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_STRING) {
        std::string scratch;
        return PrintString(
            field, index,
            index < 0 ? Traits::GetReference(reflection, field, &scratch)
                      : Traits::GetRepeatedReference(reflection, field, index,
                                                     &scratch));
      } else {
        path_.emplace_back(field, index);
        const bool printed =
            PrintMessage(GetAt<Traits>(reflection, field, index), depth);
        path_.pop_back();
        return printed;
      }
    });
  }

  // A bytes field's value in base64, a string field's as it is.
  bool PrintString(const FieldDescriptor* field, int index,
                   const std::string& value) {
    if (field->type() == FieldDescriptor::TYPE_BYTES) {
      output_ += '"';
      AppendBase64(value, &output_);
      output_ += '"';
      return true;
    }
    if (AppendJsonString(value, &output_)) return true;
    error_ = "field \"" + Path(field, index) +
             "\" holds a string that is not valid UTF-8; binary data belongs "
             "in a bytes field";
    return false;
  }

  template <typename T>
  void WriteNumber(T value) {
    if constexpr (std::is_floating_point<T>::value) {
      if (std::isnan(value)) {
        output_ += "\"NaN\"";
        return;
      }
      if (std::isinf(value)) {
        output_ += value > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        return;
      }
    }
    // Shortest form that reads back, whatever the locale.
    char buffer[40];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof(buffer), value);
    const bool quoted = std::is_integral<T>::value && sizeof(T) == 8;
    if (quoted) output_ += '"';
    output_.append(buffer, result.ptr);
    if (quoted) output_ += '"';
  }

  // The path from the message printed to element `index` of `field`, as
  // in FindInitializationErrors: "a.b[2].(pkg.ext).c".
  std::string Path(const FieldDescriptor* field, int index) const {
    std::string path;
    auto append = [&path](const FieldDescriptor* f, int i) {
      if (!path.empty()) path += '.';
      path += f->is_extension() ? "(" + f->full_name() + ")" : f->name();
      if (i >= 0) path += "[" + SimpleItoa(i) + "]";
    };
    for (const auto& step : path_) append(step.first, step.second);
    append(field, index);
    return path;
  }

  const JsonFormat::PrintOptions& options_;
  std::string& output_;
  // The sub-messages being printed, from the top.
  std::vector<std::pair<const FieldDescriptor*, int>> path_;
  std::unordered_map<const FieldDescriptor*, std::string> keys_;
  std::string error_;
};

// ---------------------------------------------------------------------------
// Parsing

// Reads one JSON object into a message through its reflection. A field
// seen once in an object may not appear again in it. Fields are stored as
// they are read, so the caller hands in an empty message, and clears or
// discards it if the parse fails.
class JsonMessageParser {
 public:
  JsonMessageParser(const std::string& input,
                    const JsonFormat::ParseOptions& options)
      : reader_(input), options_(options) {}

  JsonMessageParser(const JsonMessageParser&) = delete;
  JsonMessageParser& operator=(const JsonMessageParser&) = delete;

  // The whole input, which must be one object.
  bool Parse(Message* message) {
    JsonReader::ValueKind kind;
    if (!reader_.ReadValue(&kind)) return false;
    start_ = reader_.token();
    if (kind != JsonReader::kObject) {
      return reader_.Fail(start_, "expected an object for message type \"" +
                                      message->GetDescriptor()->full_name() +
                                      "\", found " + KindName(kind));
    }
    return ParseMessage(message, 0) && reader_.ExpectEnd();
  }

  // After Parse: fails, at the start of the object, unless every required
  // field is set.
  bool CheckRequired(const Message& message) {
    if (message.IsInitialized()) return true;
    return reader_.Fail(start_, "message of type \"" +
                                    message.GetDescriptor()->full_name() +
                                    "\" is missing required fields: " +
                                    message.InitializationErrorString());
  }

  const std::string& error() const { return reader_.error(); }

 private:
  // The members of the object just opened, into `message`, which lies
  // `depth` levels below the message parsed.
  bool ParseMessage(Message* message, int depth) {
    Reflection* reflection = message->GetReflection();
    const Descriptor* descriptor = message->GetDescriptor();
    const std::vector<const FieldDescriptor*>::size_type seen_base =
        seen_.size();
    for (;;) {
      bool more;
      if (!reader_.NextMember(&more)) return false;
      if (!more) break;
      const char* const key_at = reader_.token();
      const std::string& key = reader_.string();
      const FieldDescriptor* field =
          key.size() > 2 && key.front() == '[' && key.back() == ']'
              ? reflection->FindKnownExtensionByName(
                    key.substr(1, key.size() - 2))
              : descriptor->FindFieldByName(key);
      if (field == nullptr) {
        if (options_.ignore_unknown) {
          if (!reader_.SkipValue()) return false;
          continue;
        }
        std::string quoted;
        AppendJsonString(key, &quoted);
        return reader_.Fail(key_at, "message type \"" +
                                        descriptor->full_name() +
                                        "\" has no field named " + quoted);
      }
      if (std::find(seen_.begin() + seen_base, seen_.end(), field) !=
          seen_.end()) {
        return reader_.Fail(key_at, "field \"" + KeyOf(field) +
                                        "\" appears twice in one object");
      }
      seen_.push_back(field);
      if (!ParseField(reflection, field, depth)) return false;
    }
    seen_.resize(seen_base);
    return true;
  }

  // The value of `field`: null (not set), an array for a repeated field,
  // else one value.
  bool ParseField(Reflection* reflection, const FieldDescriptor* field,
                  int depth) {
    JsonReader::ValueKind kind;
    if (!reader_.ReadValue(&kind)) return false;
    if (kind == JsonReader::kNull) return true;
    if (!field->is_repeated()) {
      return ParseValue(reflection, field, kind, depth);
    }
    if (kind != JsonReader::kArray) {
      return reader_.Fail(reader_.token(),
                          "expected an array for repeated field \"" +
                              KeyOf(field) + "\", found " + KindName(kind));
    }
    for (;;) {
      bool more;
      if (!reader_.NextElement(&more)) return false;
      if (!more) return true;
      if (!reader_.ReadValue(&kind)) return false;
      if (kind == JsonReader::kNull) {
        return reader_.Fail(reader_.token(),
                            "expected an element of repeated field \"" +
                                KeyOf(field) + "\", found null");
      }
      if (!ParseValue(reflection, field, kind, depth)) return false;
    }
  }

  // One value of `field`, whose first token (of `kind`) was just read.
  bool ParseValue(Reflection* reflection, const FieldDescriptor* field,
                  JsonReader::ValueKind kind, int depth) {
    return internal::VisitCppType(field->cpp_type(), [&](auto traits) {
      using Traits = decltype(traits);
      constexpr FieldDescriptor::CppType kCppType = Traits::kCppType;
      if constexpr (Traits::kIsNumber) {
        typename Traits::Type value{};
        if (!ParseNumber(field, kind, &value)) return false;
        SetOrAdd<Traits>(reflection, field, value);
        return true;
      } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_BOOL) {
        if (kind != JsonReader::kTrue && kind != JsonReader::kFalse) {
          return WrongKind(field, kind, "true or false");
        }
        SetOrAdd<Traits>(reflection, field, kind == JsonReader::kTrue);
        return true;
      } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_ENUM) {
        return ParseEnum(reflection, field, kind);
      } else if constexpr (kCppType == FieldDescriptor::CPPTYPE_STRING) {
        const std::string* value = ParseString(field, kind);
        if (value == nullptr) return false;
        SetOrAdd<Traits>(reflection, field, *value);
        return true;
      } else {
        return ParseSubMessage(reflection, field, kind, depth);
      }
    });
  }

  // The bytes of a bytes field's base64 string, or a string field's text;
  // null after reporting a value that is neither.
  const std::string* ParseString(const FieldDescriptor* field,
                                 JsonReader::ValueKind kind) {
    if (field->type() == FieldDescriptor::TYPE_BYTES) {
      if (kind != JsonReader::kString) {
        WrongKind(field, kind, "a base64 string");
        return nullptr;
      }
      if (!DecodeBase64(reader_.string(), &bytes_)) {
        reader_.Fail(reader_.token(),
                     "expected base64 (standard or URL-safe alphabet) for "
                     "bytes field \"" +
                         KeyOf(field) + "\"");
        return nullptr;
      }
      return &bytes_;
    }
    if (kind != JsonReader::kString) {
      WrongKind(field, kind, "a string");
      return nullptr;
    }
    return &reader_.string();
  }

  // A sub-message, merged into the singular field's message or added to the
  // repeated field.
  bool ParseSubMessage(Reflection* reflection, const FieldDescriptor* field,
                       JsonReader::ValueKind kind, int depth) {
    using Traits = internal::CppTypeTraits<FieldDescriptor::CPPTYPE_MESSAGE>;
    if (kind != JsonReader::kObject) {
      return WrongKind(field, kind, "an object");
    }
    if (depth >= JsonFormat::kMaxMessageDepth) {
      return reader_.Fail(reader_.token(),
                          "messages nest deeper than " +
                              SimpleItoa(JsonFormat::kMaxMessageDepth) +
                              " levels");
    }
    Message* sub_message = field->is_repeated()
                               ? Traits::Add(reflection, field)
                               : Traits::Mutable(reflection, field);
    return ParseMessage(sub_message, depth + 1);
  }

  template <typename T>
  bool ParseNumber(const FieldDescriptor* field, JsonReader::ValueKind kind,
                   T* value) {
    const std::string& text = reader_.string();
    if constexpr (std::is_integral<T>::value) {
      const bool wide = sizeof(T) == 8;
      if (kind != JsonReader::kNumber &&
          !(wide && kind == JsonReader::kString)) {
        return WrongKind(
            field, kind,
            wide ? "an integer or a string holding one" : "an integer");
      }
      if (kind == JsonReader::kString) {
        const char* bad;
        const char* problem;
        if (ScanNumber(text.data(), text.data() + text.size(), &bad,
                       &problem) != text.data() + text.size()) {
          return reader_.Fail(reader_.token(),
                              "expected an integer in the string for field \"" +
                                  KeyOf(field) + "\"");
        }
      }
      const DecimalNumber number = AnalyzeNumber(text);
      uint64 magnitude;
      const IntegerStatus status = ToInteger(number, &magnitude);
      if (status == IntegerStatus::kNotInteger) {
        return reader_.Fail(reader_.token(),
                            "expected an integer for field \"" + KeyOf(field) +
                                "\", found " + text);
      }
      uint64 limit = static_cast<uint64>(std::numeric_limits<T>::max());
      if (std::is_signed<T>::value && number.negative) ++limit;
      if (std::is_unsigned<T>::value && number.negative) limit = 0;
      if (status == IntegerStatus::kTooLarge || magnitude > limit) {
        return reader_.Fail(reader_.token(),
                            "integer " + text + " is out of range for " +
                                FieldDescriptor::kTypeToName[field->type()] +
                                " field \"" + KeyOf(field) + "\"");
      }
      // Unsigned negation is defined for every magnitude, the minimum of
      // the signed type included.
      *value = static_cast<T>(number.negative ? 0 - magnitude : magnitude);
      return true;
    } else {
      if (kind == JsonReader::kString) {
        if (text == "NaN") {
          *value = std::numeric_limits<T>::quiet_NaN();
        } else if (text == "Infinity" || text == "-Infinity") {
          *value = text[0] == '-' ? -std::numeric_limits<T>::infinity()
                                  : std::numeric_limits<T>::infinity();
        } else {
          return reader_.Fail(reader_.token(),
                              "expected a number or one of the strings "
                              "\"NaN\", \"Infinity\", \"-Infinity\" for "
                              "field \"" +
                                  KeyOf(field) + "\"");
        }
        return true;
      }
      if (kind != JsonReader::kNumber) {
        return WrongKind(field, kind,
                         "a number or one of the strings \"NaN\", "
                         "\"Infinity\", \"-Infinity\"");
      }
      const std::from_chars_result result =
          std::from_chars(text.data(), text.data() + text.size(), *value);
      if (result.ec == std::errc::result_out_of_range) {
        // Too small a value reads as zero; too large a one is refused, since
        // only the strings stand for the infinities.
        const DecimalNumber number = AnalyzeNumber(text);
        if (number.first_power >= 0) {
          return reader_.Fail(reader_.token(),
                              "number " + text + " is out of range for " +
                                  FieldDescriptor::kTypeToName[field->type()] +
                                  " field \"" + KeyOf(field) + "\"");
        }
        *value = number.negative ? -T{0} : T{0};
      }
      return true;
    }
  }

  bool ParseEnum(Reflection* reflection, const FieldDescriptor* field,
                 JsonReader::ValueKind kind) {
    const EnumDescriptor* type = field->enum_type();
    const std::string& text = reader_.string();
    const EnumValueDescriptor* value = nullptr;
    if (kind == JsonReader::kString) {
      value = type->FindValueByName(text);
    } else if (kind == JsonReader::kNumber) {
      const DecimalNumber number = AnalyzeNumber(text);
      uint64 magnitude;
      if (ToInteger(number, &magnitude) == IntegerStatus::kOk &&
          magnitude <=
              (number.negative ? uint64{1} << 31 : (uint64{1} << 31) - 1)) {
        value = type->FindValueByNumber(
            static_cast<int32>(number.negative ? 0 - magnitude : magnitude));
      }
    } else {
      return WrongKind(field, kind, "an enum value's name or number");
    }
    if (value == nullptr) {
      if (options_.ignore_unknown) return true;
      std::string shown;
      if (kind == JsonReader::kString) {
        AppendJsonString(text, &shown);
      } else {
        shown = text;
      }
      return reader_.Fail(reader_.token(), "enum type \"" + type->full_name() +
                                               "\" has no value " + shown +
                                               " (field \"" + KeyOf(field) +
                                               "\")");
    }
    SetOrAdd<internal::CppTypeTraits<FieldDescriptor::CPPTYPE_ENUM>>(
        reflection, field, value);
    return true;
  }

  bool WrongKind(const FieldDescriptor* field, JsonReader::ValueKind kind,
                 const char* expected) {
    return reader_.Fail(reader_.token(),
                        std::string("expected ") + expected + " for " +
                            FieldDescriptor::kTypeToName[field->type()] +
                            " field \"" + KeyOf(field) + "\", found " +
                            KindName(kind));
  }

  JsonReader reader_;
  const JsonFormat::ParseOptions& options_;
  // Where the top-level object begins.
  const char* start_ = nullptr;
  // The fields met in each object being read, the innermost last.
  std::vector<const FieldDescriptor*> seen_;
  std::string bytes_;
};

bool IsEmpty(const Message& message) {
  std::vector<const FieldDescriptor*> fields;
  message.GetReflection()->ListFields(&fields);
  return fields.empty() && message.GetReflection()->GetUnknownFields().empty();
}

// Parses into `message` itself when it is empty (clearing it again on
// failure), otherwise into a new message of its type that replaces the
// content only on success.
bool Parse(const std::string& input, const JsonFormat::ParseOptions& options,
           bool check_required, Message* message, std::string* error) {
  const bool empty = IsEmpty(*message);
  std::unique_ptr<Message> scratch(empty ? nullptr : message->New());
  Message* target = empty ? message : scratch.get();
  JsonMessageParser parser(input, options);
  if (parser.Parse(target) &&
      (!check_required || parser.CheckRequired(*target))) {
    if (!empty) message->CopyFrom(*scratch);
    return true;
  }
  if (empty) message->Clear();
  if (error != nullptr) *error = parser.error();
  return false;
}

}  // namespace

bool JsonFormat::PrintToString(const Message& message,
                               const PrintOptions& options, std::string* output,
                               std::string* error) {
  // Printed after what `*output` holds and moved to its front, so that a
  // caller that clears one string between messages keeps its capacity.
  const std::string::size_type old_size = output->size();
  JsonPrinter printer(options, output);
  if (!printer.PrintMessage(message, 0)) {
    output->resize(old_size);
    if (error != nullptr) *error = printer.error();
    return false;
  }
  output->erase(0, old_size);
  return true;
}

bool JsonFormat::ParseFromString(const std::string& input,
                                 const ParseOptions& options, Message* message,
                                 std::string* error) {
  return Parse(input, options, true, message, error);
}

bool JsonFormat::ParsePartialFromString(const std::string& input,
                                        const ParseOptions& options,
                                        Message* message, std::string* error) {
  return Parse(input, options, false, message, error);
}

bool JsonFormat::ValidateJson(const std::string& input, std::string* error) {
  JsonReader reader(input);
  if (reader.SkipValue() && reader.ExpectEnd()) return true;
  if (error != nullptr) *error = reader.error();
  return false;
}

}  // namespace kelvane
}  // namespace zentara
