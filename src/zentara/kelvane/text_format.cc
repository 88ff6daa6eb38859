#include "zentara/kelvane/text_format.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zentara/kelvane/descriptor.h"
#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/io/zero_copy_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/stubs/strutil.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {

// Writes text into the free space of a zero-copy stream, putting the current
// indentation before the first byte of every line. The indentation is
// written lazily, when a line's first byte arrives, so that a closing brace
// printed after Outdent() lines up with its opening line.
class TextFormat::TextGenerator {
 public:
  explicit TextGenerator(io::ZeroCopyOutputStream* output) : output_(output) {}

  // Gives back the unused tail of the last buffer, so that the stream ends
  // exactly at the last byte printed.
  ~TextGenerator() {
    if (buffer_size_ > 0) output_->BackUp(buffer_size_);
  }

  TextGenerator(const TextGenerator&) = delete;
  TextGenerator& operator=(const TextGenerator&) = delete;

  void Indent() { indent_ += "  "; }

  void Outdent() {
    if (indent_.empty()) {
      KELVANE_LOG(ERROR) << " Outdent() without matching Indent().";
      return;
    }
    indent_.resize(indent_.size() - 2);
  }

  void Print(const std::string& text) { Print(text.data(), text.size()); }

  // Writes `text` line by line, each piece with its line feed, so that the
  // byte after a line feed starts a new, indented line.
  void Print(const char* text, std::string::size_type size) {
    std::string::size_type line_start = 0;
    for (std::string::size_type i = 0; i < size; ++i) {
      if (text[i] == '\n') {
        Write(text + line_start, i - line_start + 1);
        line_start = i + 1;
        at_start_of_line_ = true;
      }
    }
    Write(text + line_start, size - line_start);
  }

  // True once the stream refused space; everything after that was dropped.
  bool failed() const { return failed_; }

 private:
  void Write(const char* data, std::string::size_type size) {
    if (failed_ || size == 0) return;
    if (at_start_of_line_) {
      at_start_of_line_ = false;
      Write(indent_.data(), indent_.size());
      if (failed_) return;
    }
    while (size > static_cast<std::string::size_type>(buffer_size_)) {
      // Fill what is left of this buffer, then ask for the next one.
      if (buffer_size_ > 0) {
        std::memcpy(buffer_, data, buffer_size_);
        data += buffer_size_;
        size -= buffer_size_;
      }
      void* next = nullptr;
      int next_size = 0;
      if (!output_->Next(&next, &next_size)) {
        buffer_ = nullptr;
        buffer_size_ = 0;
        failed_ = true;
        return;
      }
      buffer_ = static_cast<char*>(next);
      buffer_size_ = next_size;
    }
    std::memcpy(buffer_, data, size);
    buffer_ += size;
    buffer_size_ -= static_cast<int>(size);
  }

  io::ZeroCopyOutputStream* const output_;
  char* buffer_ = nullptr;
  int buffer_size_ = 0;
  bool at_start_of_line_ = true;
  bool failed_ = false;
  std::string indent_;
};

bool TextFormat::Print(const Message& message,
                       io::ZeroCopyOutputStream* output) {
  TextGenerator generator(output);
  Print(*message.GetReflection(), &generator);
  return !generator.failed();
}

bool TextFormat::PrintToString(const Message& message, std::string* output) {
  output->clear();
  io::StringOutputStream output_stream(output);
  return Print(message, &output_stream);
}

void TextFormat::PrintFieldValueToString(const Message& message,
                                         const FieldDescriptor* field,
                                         int index, std::string* output) {
  output->clear();
  io::StringOutputStream output_stream(output);
  TextGenerator generator(&output_stream);
  PrintFieldValue(*message.GetReflection(), field,
                  field->is_repeated() ? index : -1, &generator);
}

void TextFormat::Print(const Message::Reflection& reflection,
                       TextGenerator* generator) {
  std::vector<const FieldDescriptor*> fields;
  reflection.ListFields(&fields);
  for (const FieldDescriptor* field : fields) {
    PrintField(field, reflection, generator);
  }
  PrintUnknownFields(reflection.GetUnknownFields(), generator);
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

void TextFormat::PrintField(const FieldDescriptor* field,
                            const Message::Reflection& reflection,
                            TextGenerator* generator) {
  int count = 0;
  if (field->is_repeated()) {
    count = reflection.FieldSize(field);
  } else if (reflection.HasField(field)) {
    count = 1;
  }

  const bool is_message = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
  for (int i = 0; i < count; ++i) {
    if (field->is_extension()) {
      generator->Print("[");
      generator->Print(IsMessageSetMember(field)
                           ? field->message_type()->full_name()
                           : field->full_name());
      generator->Print("]");
    } else if (field->type() == FieldDescriptor::TYPE_GROUP) {
      // Groups are written the way the schema spells them: by type name.
      generator->Print(field->message_type()->name());
    } else {
      generator->Print(field->name());
    }

    if (is_message) {
      generator->Print(" {\n");
      generator->Indent();
    } else {
      generator->Print(": ");
    }

    PrintFieldValue(reflection, field, field->is_repeated() ? i : -1,
                    generator);

    if (is_message) {
      generator->Outdent();
      generator->Print("}");
    }
    generator->Print("\n");
  }
}

void TextFormat::PrintFieldValue(const Message::Reflection& reflection,
                                 const FieldDescriptor* field, int index,
                                 TextGenerator* generator) {
  const bool repeated = field->is_repeated();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      generator->Print(SimpleItoa(repeated
                                      ? reflection.GetRepeatedInt32(field, index)
                                      : reflection.GetInt32(field)));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      generator->Print(SimpleItoa(repeated
                                      ? reflection.GetRepeatedInt64(field, index)
                                      : reflection.GetInt64(field)));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      generator->Print(
          SimpleItoa(repeated ? reflection.GetRepeatedUInt32(field, index)
                              : reflection.GetUInt32(field)));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      generator->Print(
          SimpleItoa(repeated ? reflection.GetRepeatedUInt64(field, index)
                              : reflection.GetUInt64(field)));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      generator->Print(SimpleFtoa(repeated
                                      ? reflection.GetRepeatedFloat(field, index)
                                      : reflection.GetFloat(field)));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      generator->Print(
          SimpleDtoa(repeated ? reflection.GetRepeatedDouble(field, index)
                              : reflection.GetDouble(field)));
      break;
    case FieldDescriptor::CPPTYPE_BOOL: {
      const bool value = repeated ? reflection.GetRepeatedBool(field, index)
                                  : reflection.GetBool(field);
      generator->Print(value ? "true" : "false");
      break;
    }
    case FieldDescriptor::CPPTYPE_ENUM: {
      const EnumValueDescriptor* value =
          repeated ? reflection.GetRepeatedEnum(field, index)
                   : reflection.GetEnum(field);
      generator->Print(value->name());
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      std::string scratch;
      const std::string& value =
          repeated ? reflection.GetRepeatedStringReference(field, index,
                                                           &scratch)
                   : reflection.GetStringReference(field, &scratch);
      generator->Print("\"");
      generator->Print(CEscape(value));
      generator->Print("\"");
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      const Message& value = repeated
                                 ? reflection.GetRepeatedMessage(field, index)
                                 : reflection.GetMessage(field);
      Print(*value.GetReflection(), generator);
      break;
    }
  }
}

void TextFormat::PrintUnknownFields(const UnknownFieldSet& unknown_fields,
                                    TextGenerator* generator) {
  for (int i = 0; i < unknown_fields.field_count(); ++i) {
    const UnknownField& field = unknown_fields.field(i);
    const std::string number = SimpleItoa(field.number());
    char buffer[kFastToBufferSize];

    for (int j = 0; j < field.varint_size(); ++j) {
      generator->Print(number);
      generator->Print(": ");
      generator->Print(SimpleItoa(field.varint(j)));
      generator->Print("\n");
    }
    for (int j = 0; j < field.fixed32_size(); ++j) {
      generator->Print(number);
      generator->Print(": 0x");
      generator->Print(FastHex32ToBuffer(field.fixed32(j), buffer), 8);
      generator->Print("\n");
    }
    for (int j = 0; j < field.fixed64_size(); ++j) {
      generator->Print(number);
      generator->Print(": 0x");
      generator->Print(FastHex64ToBuffer(field.fixed64(j), buffer), 16);
      generator->Print("\n");
    }
    for (int j = 0; j < field.length_delimited_size(); ++j) {
      generator->Print(number);
      generator->Print(": \"");
      generator->Print(CEscape(field.length_delimited(j)));
      generator->Print("\"\n");
    }
    for (int j = 0; j < field.group_size(); ++j) {
      generator->Print(number);
      generator->Print(" {\n");
      generator->Indent();
      PrintUnknownFields(field.group(j), generator);
      generator->Outdent();
      generator->Print("}\n");
    }
  }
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
