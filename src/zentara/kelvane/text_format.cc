#include "zentara/kelvane/text_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zentara/kelvane/cpp_type_traits_internal.h"
#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/indenting_writer.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/stubs/strutil.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {

bool TextFormat::Print(const Message& message,
                       io::ZeroCopyOutputStream* output) {
  io::IndentingWriter writer(output);
  Print(*message.GetReflection(), &writer);
  return !writer.failed();
}

bool TextFormat::PrintToString(const Message& message, std::string* output) {
  output->clear();
  io::StringOutputStream output_stream(output);
  return Print(message, &output_stream);
}

void TextFormat::PrintFieldValueToString(const Message& message,
                                         const FieldDescriptor* field,
                                         int index, std::string* output) {
  KELVANE_CHECK(field != NULL)
      << "TextFormat::PrintFieldValueToString requires a field";
  output->clear();
  io::StringOutputStream output_stream(output);
  io::IndentingWriter writer(&output_stream);
  PrintFieldValue(*message.GetReflection(), field,
                  field->is_repeated() ? index : -1, &writer);
}

void TextFormat::Print(const Message::Reflection& reflection,
                       io::IndentingWriter* writer) {
  // Room for the fields most messages set, so that the list is not grown
  // a field at a time (the reflection does not say the type's count).
  const size_t kUsualFieldCount = 16;
  std::vector<const FieldDescriptor*> fields;
  fields.reserve(kUsualFieldCount);
  reflection.ListFields(&fields);
  for (const FieldDescriptor* field : fields) {
    PrintField(field, reflection, writer);
  }
  PrintUnknownFields(reflection.GetUnknownFields(), writer);
}

namespace {

// A message-set member is an optional message extension of a message-set
// type, declared inside its own message type; it is named by that type.
bool IsMessageSetMember(const FieldDescriptor* field) {
  return field->containing_type()->options().message_set_wire_format() &&
         field->type() == FieldDescriptor::TYPE_MESSAGE &&
         field->label() == FieldDescriptor::LABEL_OPTIONAL &&
         field->extension_scope() == field->message_type();
}

}  // namespace

namespace {

// Names, escaped strings and numbers hold no line feed, so they go to the
// writer verbatim, without a scan for line ends.
void WriteText(const std::string& text, io::IndentingWriter* writer) {
  writer->WriteVerbatim(text.data(), text.size());
}

// Writes `value` C-escaped, a slice at a time through a buffer on the stack.
void WriteEscaped(const std::string& value, io::IndentingWriter* writer) {
  const int kSlice = 256;
  char escaped[4 * kSlice + 1];
  for (size_t start = 0; start < value.size(); start += kSlice) {
    const int length =
        static_cast<int>(std::min<size_t>(kSlice, value.size() - start));
    const int written = CEscapeString(value.data() + start, length, escaped,
                                      static_cast<int>(sizeof(escaped)));
    writer->WriteVerbatim(escaped, static_cast<size_t>(written));
  }
}

// The text of a number, a bool or an enum value, written through a buffer
// on the stack.
template <typename Integer>
void WriteValue(Integer value, io::IndentingWriter* writer) {
  static_assert(std::is_integral<Integer>::value,
                "floats and bools have "
                "their own overloads");
  char buffer[kFastToBufferSize];
  char* const end =
      std::is_signed<Integer>::value
          ? FastInt64ToBufferLeft(static_cast<int64>(value), buffer)
          : FastUInt64ToBufferLeft(static_cast<uint64>(value), buffer);
  writer->WriteVerbatim(buffer, end - buffer);
}
void WriteValue(float value, io::IndentingWriter* writer) {
  char buffer[kFloatToBufferSize];
  writer->WriteVerbatim(buffer, std::strlen(FloatToBuffer(value, buffer)));
}
void WriteValue(double value, io::IndentingWriter* writer) {
  char buffer[kDoubleToBufferSize];
  writer->WriteVerbatim(buffer, std::strlen(DoubleToBuffer(value, buffer)));
}
void WriteValue(bool value, io::IndentingWriter* writer) {
  if (value) {
    writer->WriteVerbatim("true", 4);
  } else {
    writer->WriteVerbatim("false", 5);
  }
}
void WriteValue(const EnumValueDescriptor* value, io::IndentingWriter* writer) {
  WriteText(value->name(), writer);
}

}  // namespace

void TextFormat::PrintField(const FieldDescriptor* field,
                            const Message::Reflection& reflection,
                            io::IndentingWriter* writer) {
  int count = 0;
  if (field->is_repeated()) {
    count = reflection.FieldSize(field);
  } else if (reflection.HasField(field)) {
    count = 1;
  }

  const bool is_message = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
  for (int i = 0; i < count; ++i) {
    if (field->is_extension()) {
      writer->WriteVerbatim("[", 1);
      WriteText(IsMessageSetMember(field) ? field->message_type()->full_name()
                                          : field->full_name(),
                writer);
      writer->WriteVerbatim("]", 1);
    } else if (field->type() == FieldDescriptor::TYPE_GROUP) {
      // Groups are written the way the schema spells them: by type name.
      WriteText(field->message_type()->name(), writer);
    } else {
      WriteText(field->name(), writer);
    }

    if (is_message) {
      writer->WriteLines(" {\n", 3);
      writer->Indent();
    } else {
      writer->WriteVerbatim(": ", 2);
    }

    PrintFieldValue(reflection, field, field->is_repeated() ? i : -1, writer);

    if (is_message) {
      writer->Outdent();
      writer->WriteVerbatim("}", 1);
    }
    writer->WriteLines("\n", 1);
  }
}

namespace {

// The value of a singular field, or element `index` of a repeated one.
template <typename Traits>
decltype(auto) FieldValue(const Message::Reflection& reflection,
                          const FieldDescriptor* field, int index) {
  if (field->is_repeated()) {
    return Traits::GetRepeated(reflection, field, index);
  }
  return Traits::Get(reflection, field);
}

}  // namespace

void TextFormat::PrintFieldValue(const Message::Reflection& reflection,
                                 const FieldDescriptor* field, int index,
                                 io::IndentingWriter* writer) {
  internal::VisitCppType(field->cpp_type(), [&](auto traits) {
    using Traits = decltype(traits);
    if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
      Print(*FieldValue<Traits>(reflection, field, index).GetReflection(),
            writer);
    } else if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_STRING) {
      std::string scratch;
      const std::string& value =
          field->is_repeated()
              ? Traits::GetRepeatedReference(reflection, field, index, &scratch)
              : Traits::GetReference(reflection, field, &scratch);
      writer->WriteVerbatim("\"", 1);
      WriteEscaped(value, writer);
      writer->WriteVerbatim("\"", 1);
    } else {
      WriteValue(FieldValue<Traits>(reflection, field, index), writer);
    }
  });
}

void TextFormat::PrintUnknownFields(const UnknownFieldSet& unknown_fields,
                                    io::IndentingWriter* writer) {
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    const std::string number = SimpleItoa(field.number());
    char buffer[kFastToBufferSize];

    for (int j = 0; j < field.varint_size(); ++j) {
      writer->WriteLines(number);
      writer->WriteLines(": ");
      writer->WriteLines(SimpleItoa(field.varint(j)));
      writer->WriteLines("\n");
    }
    for (int j = 0; j < field.fixed32_size(); ++j) {
      writer->WriteLines(number);
      writer->WriteLines(": 0x");
      writer->WriteLines(FastHex32ToBuffer(field.fixed32(j), buffer), 8);
      writer->WriteLines("\n");
    }
    for (int j = 0; j < field.fixed64_size(); ++j) {
      writer->WriteLines(number);
      writer->WriteLines(": 0x");
      writer->WriteLines(FastHex64ToBuffer(field.fixed64(j), buffer), 16);
      writer->WriteLines("\n");
    }
    for (int j = 0; j < field.length_delimited_size(); ++j) {
      writer->WriteLines(number);
      writer->WriteLines(": \"");
      writer->WriteLines(CEscape(field.length_delimited(j)));
      writer->WriteLines("\"\n");
    }
    for (int j = 0; j < field.group_size(); ++j) {
      writer->WriteLines(number);
      writer->WriteLines(" {\n");
      writer->Indent();
      PrintUnknownFields(field.group(j), writer);
      writer->Outdent();
      writer->WriteLines("}\n");
    }
  }
}

// ---------------------------------------------------------------------------
// Parser

// One parse: walks the grammar over the tokens of one input, setting fields
// as they are read. Errors, the tokenizer's included, go to the caller's
// collector or to the log; the first grammar or value error ends the parse.
class TextFormat::ParserImpl {
 public:
  // Reads the first token. `root_message_type` names the type in logged
  // errors.
  ParserImpl(io::ZeroCopyInputStream* input,
             io::ErrorCollector* error_collector,
             const Descriptor* root_message_type)
      : error_collector_(error_collector),
        tokenizer_error_collector_(this),
        tokenizer_(input, &tokenizer_error_collector_),
        root_message_type_(root_message_type) {
    tokenizer_.set_allow_f_after_float(true);
    tokenizer_.set_comment_style(io::Tokenizer::HASH_COMMENT_STYLE);
    tokenizer_.Next();
  }

  ParserImpl(const ParserImpl&) = delete;
  ParserImpl& operator=(const ParserImpl&) = delete;

  // Reads fields into `output` up to the end of input; unless
  // `allow_partial`, a message left with unset required fields then fails.
  bool Parse(Message* output, bool allow_partial) {
    while (!LookingAtType(io::Tokenizer::TOKEN_END)) {
      if (!ConsumeField(output, 0)) return false;
    }
    if (allow_partial || output->IsInitialized()) return true;
    std::vector<std::string> missing_fields;
    output->FindInitializationErrors(&missing_fields);
    std::string list;
    JoinStrings(missing_fields, ", ", &list);
    ReportError(-1, 0, "Message missing required fields: " + list);
    return false;
  }

  // Reads the whole input as one value of `field` of `output`.
  bool ParseFieldValue(const FieldDescriptor* field, Message* output) {
    Message::Reflection* reflection = output->GetReflection();
    const bool consumed = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE
                              ? ConsumeFieldMessage(reflection, field, 0)
                              : ConsumeFieldValue(reflection, field);
    if (!consumed) return false;
    if (LookingAtType(io::Tokenizer::TOKEN_END)) return true;
    ReportError("Expected end of input, found \"" + tokenizer_.current().text +
                "\".");
    return false;
  }

  void ReportError(int line, int column, const std::string& message) {
    if (error_collector_ != nullptr) {
      error_collector_->AddError(line, column, message);
      return;
    }
    if (line >= 0) {
      KELVANE_LOG(ERROR) << "Error parsing text-format "
                         << root_message_type_->full_name() << ": "
                         << (line + 1) << ":" << (column + 1) << ": "
                         << message;
    } else {
      KELVANE_LOG(ERROR) << "Error parsing text-format "
                         << root_message_type_->full_name() << ": " << message;
    }
  }

 private:
  // The levels of sub-messages allowed below the message parsed, matching
  // the binary parser's default recursion limit.
  static constexpr int kMaxNestingDepth = 64;

  // Hands the tokenizer's lexical errors to this parser's reporting.
  class ParserErrorCollector : public io::ErrorCollector {
   public:
    explicit ParserErrorCollector(ParserImpl* parser) : parser_(parser) {}
    void AddError(int line, int column, const std::string& message) override {
      parser_->ReportError(line, column, message);
    }

   private:
    ParserImpl* const parser_;
  };

  // Reports at the current token.
  void ReportError(const std::string& message) {
    ReportError(tokenizer_.current().line, tokenizer_.current().column,
                message);
  }

  // One field of `message`, which lies `depth` levels below the message
  // parsed: its name, then its value or sub-message.
  bool ConsumeField(Message* message, int depth) {
    Message::Reflection* reflection = message->GetReflection();
    const Descriptor* descriptor = message->GetDescriptor();
    // Name errors point at the start of the name, not past it.
    const int name_line = tokenizer_.current().line;
    const int name_column = tokenizer_.current().column;

    const FieldDescriptor* field = nullptr;
    std::string name;
    if (TryConsume("[")) {
      if (!ConsumeIdentifier(&name)) return false;
      while (TryConsume(".")) {
        std::string part;
        if (!ConsumeIdentifier(&part)) return false;
        name += ".";
        name += part;
      }
      if (!Consume("]")) return false;
      field = reflection->FindKnownExtensionByName(name);
      if (field == nullptr) {
        ReportError(name_line, name_column,
                    "Extension \"" + name +
                        "\" is not defined or is not an extension of \"" +
                        descriptor->full_name() + "\".");
        return false;
      }
    } else {
      if (!ConsumeIdentifier(&name)) return false;
      field = descriptor->FindFieldByName(name);
      if (field == nullptr) {
        // A group's field is named after its type in lower case; the text
        // spells the type name, which may differ from it only in case.
        field = descriptor->FindFieldByName(LowerAscii(name));
        if (field != nullptr && field->type() != FieldDescriptor::TYPE_GROUP) {
          field = nullptr;
        }
      }
      if (field != nullptr && field->type() == FieldDescriptor::TYPE_GROUP &&
          field->message_type()->name() != name) {
        field = nullptr;
      }
      if (field == nullptr) {
        ReportError(name_line, name_column,
                    "Message type \"" + descriptor->full_name() +
                        "\" has no field named \"" + name + "\".");
        return false;
      }
    }

    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      TryConsume(":");
      return ConsumeFieldMessage(reflection, field, depth);
    }
    if (!Consume(":")) return false;
    return ConsumeFieldValue(reflection, field);
  }

  // A sub-message in '{' '}' or '<' '>', merged into the singular field's
  // message or added to the repeated field.
  bool ConsumeFieldMessage(Message::Reflection* reflection,
                           const FieldDescriptor* field, int depth) {
    if (depth >= kMaxNestingDepth) {
      ReportError("Message is nested too deeply.");
      return false;
    }
    std::string delimiter;
    if (TryConsume("<")) {
      delimiter = ">";
    } else {
      if (!Consume("{")) return false;
      delimiter = "}";
    }
    Message* sub_message = field->is_repeated()
                               ? reflection->AddMessage(field)
                               : reflection->MutableMessage(field);
    while (!LookingAt(">") && !LookingAt("}")) {
      if (!ConsumeField(sub_message, depth + 1)) return false;
    }
    return Consume(delimiter);
  }

  // One value of a field whose value kind is not message, stored with the
  // setter, or for a repeated field the adder, of its kind.
  bool ConsumeFieldValue(Message::Reflection* reflection,
                         const FieldDescriptor* field) {
    return internal::VisitCppType(field->cpp_type(), [&](auto traits) {
      using Traits = decltype(traits);
      if constexpr (Traits::kCppType == FieldDescriptor::CPPTYPE_MESSAGE) {
        KELVANE_LOG(FATAL) << "Reached an unintended state: CPPTYPE_MESSAGE";
        return true;
      } else {
        typename Traits::Type value{};
        if (!ConsumeValue(field, &value)) return false;
        internal::SetOrAdd<Traits>(reflection, field, value);
        return true;
      }
    });
  }

  // The value of one field kind each. A number must lie in the range of its
  // type, except that a float rounds to the nearest one, which beyond the
  // largest is an infinity and keeps the conversion defined.
  template <typename Number>
  bool ConsumeValue(const FieldDescriptor*, Number* value) {
    if constexpr (std::is_floating_point<Number>::value) {
      double parsed;
      if (!ConsumeDouble(&parsed)) return false;
      *value = static_cast<Number>(parsed);
    } else if constexpr (std::is_signed<Number>::value) {
      int64 parsed;
      if (!ConsumeSignedInteger(&parsed, std::numeric_limits<Number>::max())) {
        return false;
      }
      *value = static_cast<Number>(parsed);
    } else {
      uint64 parsed;
      if (!ConsumeUnsignedInteger(&parsed,
                                  std::numeric_limits<Number>::max())) {
        return false;
      }
      *value = static_cast<Number>(parsed);
    }
    return true;
  }

  bool ConsumeValue(const FieldDescriptor* field, bool* value) {
    const int line = tokenizer_.current().line;
    const int column = tokenizer_.current().column;
    std::string identifier;
    if (!ConsumeIdentifier(&identifier)) return false;
    if (identifier == "true") {
      *value = true;
    } else if (identifier == "false") {
      *value = false;
    } else {
      ReportError(line, column,
                  "Invalid value for boolean field \"" + field->name() +
                      "\". Value: \"" + identifier + "\".");
      return false;
    }
    return true;
  }

  bool ConsumeValue(const FieldDescriptor* field,
                    const EnumValueDescriptor** value) {
    const int line = tokenizer_.current().line;
    const int column = tokenizer_.current().column;
    std::string identifier;
    if (!ConsumeIdentifier(&identifier)) return false;
    *value = field->enum_type()->FindValueByName(identifier);
    if (*value == nullptr) {
      ReportError(line, column,
                  "Unknown enumeration value of \"" + identifier +
                      "\" for field \"" + field->name() + "\".");
      return false;
    }
    return true;
  }

  bool ConsumeValue(const FieldDescriptor*, std::string* value) {
    return ConsumeString(value);
  }

  // Token helpers. Each consumes the token it matches; a mismatch is
  // reported at the current token, which stays unconsumed.

  // The punctuation is passed as views of literals, so that no string is
  // made for each comparison.
  bool LookingAt(std::string_view text) const {
    return tokenizer_.current().text == text;
  }

  bool LookingAtType(io::Tokenizer::TokenType type) const {
    return tokenizer_.current().type == type;
  }

  bool TryConsume(std::string_view text) {
    if (!LookingAt(text)) return false;
    tokenizer_.Next();
    return true;
  }

  bool Consume(std::string_view text) {
    if (TryConsume(text)) return true;
    ReportError("Expected \"" + std::string(text) + "\", found \"" +
                tokenizer_.current().text + "\".");
    return false;
  }

  bool ConsumeIdentifier(std::string* identifier) {
    if (!LookingAtType(io::Tokenizer::TOKEN_IDENTIFIER)) {
      ReportError("Expected identifier.");
      return false;
    }
    *identifier = tokenizer_.current().text;
    tokenizer_.Next();
    return true;
  }

  bool ConsumeString(std::string* text) {
    if (!LookingAtType(io::Tokenizer::TOKEN_STRING)) {
      ReportError("Expected string.");
      return false;
    }
    io::Tokenizer::ParseString(tokenizer_.current().text, text);
    tokenizer_.Next();
    return true;
  }

  // An integer token of at most `max_value`, without sign.
  bool ConsumeUnsignedInteger(uint64* value, uint64 max_value) {
    if (!LookingAtType(io::Tokenizer::TOKEN_INTEGER)) {
      ReportError("Expected integer.");
      return false;
    }
    if (!io::Tokenizer::ParseInteger(tokenizer_.current().text, max_value,
                                     value)) {
      ReportError("Integer out of range.");
      return false;
    }
    tokenizer_.Next();
    return true;
  }

  // An optional '-' and an integer token of at most `max_value`, or of at
  // most `max_value` + 1 after the '-', so that the type's minimum fits.
  bool ConsumeSignedInteger(int64* value, uint64 max_value) {
    const bool negative = TryConsume("-");
    if (negative) ++max_value;
    uint64 magnitude;
    if (!ConsumeUnsignedInteger(&magnitude, max_value)) return false;
    // Unsigned negation is defined for every magnitude, the type's minimum
    // included, where negating the signed value would overflow.
    *value = static_cast<int64>(negative ? 0 - magnitude : magnitude);
    return true;
  }

  // An optional '-', then an integer, a float, or inf, infinity or nan in
  // any case.
  bool ConsumeDouble(double* value) {
    const bool negative = TryConsume("-");
    if (LookingAtType(io::Tokenizer::TOKEN_INTEGER)) {
      uint64 integer_value;
      if (!ConsumeUnsignedInteger(&integer_value,
                                  std::numeric_limits<uint64>::max())) {
        return false;
      }
      *value = static_cast<double>(integer_value);
    } else if (LookingAtType(io::Tokenizer::TOKEN_FLOAT)) {
      *value = io::Tokenizer::ParseFloat(tokenizer_.current().text);
      tokenizer_.Next();
    } else if (LookingAtType(io::Tokenizer::TOKEN_IDENTIFIER)) {
      const std::string word = LowerAscii(tokenizer_.current().text);
      if (word == "inf" || word == "infinity") {
        *value = std::numeric_limits<double>::infinity();
      } else if (word == "nan") {
        *value = std::numeric_limits<double>::quiet_NaN();
      } else {
        ReportError("Expected double.");
        return false;
      }
      tokenizer_.Next();
    } else {
      ReportError("Expected double.");
      return false;
    }
    if (negative) *value = -*value;
    return true;
  }

  // Lowercases A to Z only, whatever the locale.
  static std::string LowerAscii(std::string text) {
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
  }

  io::ErrorCollector* const error_collector_;
  ParserErrorCollector tokenizer_error_collector_;
  io::Tokenizer tokenizer_;
  const Descriptor* const root_message_type_;
};

TextFormat::Parser::Parser()
    : error_collector_(nullptr), allow_partial_(false) {}

bool TextFormat::Parser::Parse(io::ZeroCopyInputStream* input,
                               Message* output) {
  output->Clear();
  return Merge(input, output);
}

bool TextFormat::Parser::ParseFromString(const std::string& input,
                                         Message* output) {
  output->Clear();
  return MergeFromString(input, output);
}

bool TextFormat::Parser::Merge(io::ZeroCopyInputStream* input,
                               Message* output) {
  ParserImpl parser(input, error_collector_, output->GetDescriptor());
  return parser.Parse(output, allow_partial_);
}

bool TextFormat::Parser::MergeFromString(const std::string& input,
                                         Message* output) {
  io::ArrayInputStream input_stream(input.data(),
                                    static_cast<int>(input.size()));
  return Merge(&input_stream, output);
}

bool TextFormat::Parser::ParseFieldValueFromString(const std::string& input,
                                                   const FieldDescriptor* field,
                                                   Message* output) {
  KELVANE_CHECK(field != NULL)
      << "TextFormat::ParseFieldValueFromString requires a field";
  io::ArrayInputStream input_stream(input.data(),
                                    static_cast<int>(input.size()));
  ParserImpl parser(&input_stream, error_collector_, output->GetDescriptor());
  return parser.ParseFieldValue(field, output);
}

bool TextFormat::Parse(io::ZeroCopyInputStream* input, Message* output) {
  return Parser().Parse(input, output);
}

bool TextFormat::ParseFromString(const std::string& input, Message* output) {
  return Parser().ParseFromString(input, output);
}

bool TextFormat::Merge(io::ZeroCopyInputStream* input, Message* output) {
  return Parser().Merge(input, output);
}

bool TextFormat::MergeFromString(const std::string& input, Message* output) {
  return Parser().MergeFromString(input, output);
}

bool TextFormat::ParseFieldValueFromString(const std::string& input,
                                           const FieldDescriptor* field,
                                           Message* output) {
  return Parser().ParseFieldValueFromString(input, field, output);
}

// ---------------------------------------------------------------------------
// Debugging helpers of Message

std::string Message::DebugString() const {
  std::string text;
  TextFormat::PrintToString(*this, &text);
  return text;
}

std::string Message::ShortDebugString() const {
  // The six white-space characters of the C locale, whatever the locale is.
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  const std::string text = DebugString();
  std::string result;
  result.reserve(text.size());
  for (std::string::size_type i = 0; i < text.size();) {
    if (!is_space(text[i])) {
      result += text[i++];
      continue;
    }
    result += ' ';
    while (i < text.size() && is_space(text[i])) ++i;
  }
  return result;
}

void Message::PrintDebugString() const {
  std::printf("%s", DebugString().c_str());
}

}  // namespace kelvane
}  // namespace zentara
