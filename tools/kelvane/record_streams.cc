#include "record_streams.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "options.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/json_format.h"
#include "zentara/kelvane/text_format.h"

namespace zentara {
namespace kelvane {
namespace cli {

int MessageSizeLimit() {
  return static_cast<int>(std::min<int64>(InputLimit(), INT_MAX));
}

// Hands out the lines of an input one at a time, without their line feeds,
// holding at most one line.
class RecordReader::LineReader {
 public:
  explicit LineReader(io::ZeroCopyInputStream* input) : input_(input) {}
  // Gives back what was read ahead, so that the input's position is right
  // after the last line handed out.
  ~LineReader() {
    if (size_ > 0) input_->BackUp(size_);
  }

  // Appends the next line to *line and returns true; false at the end of
  // the input. Stops with *too_long set once the line would make *line
  // longer than `limit`.
  bool Next(std::string* line, size_t limit, bool* too_long) {
    *too_long = false;
    bool any = false;
    while (size_ > 0 || Refill()) {
      any = true;
      const char* feed =
          static_cast<const char*>(std::memchr(data_, '\n', size_));
      const int take = feed == nullptr ? size_ : static_cast<int>(feed - data_);
      if (line->size() + static_cast<size_t>(take) > limit) {
        *too_long = true;
        return true;
      }
      line->append(data_, static_cast<size_t>(take));
      const int consumed = feed == nullptr ? take : take + 1;
      data_ += consumed;
      size_ -= consumed;
      if (feed != nullptr) {
        ++number_;
        return true;
      }
    }
    // A last line without its line feed.
    if (any) ++number_;
    return any;
  }

  // The number, from 1, of the line Next() returned last.
  int64 number() const { return number_; }

 private:
  bool Refill() {
    const void* data;
    int size;
    while (input_->Next(&data, &size)) {
      if (size > 0) {
        data_ = static_cast<const char*>(data);
        size_ = size;
        return true;
      }
    }
    return false;
  }

  io::ZeroCopyInputStream* const input_;
  const char* data_ = nullptr;
  int size_ = 0;
  int64 number_ = 0;
};

namespace {

bool IsBlank(const std::string& line) {
  return line.find_first_not_of(" \t\r\v\f") == std::string::npos;
}

}  // namespace

RecordReader::RecordReader(Input* input, MessageFormat format,
                           const MessageFormatOptions& options,
                           int max_record_size)
    : input_(input),
      format_(format),
      options_(options),
      max_record_size_(max_record_size) {
  if (format == MessageFormat::kBinary) {
    delimited_.reset(new DelimitedReader(input->stream()));
    delimited_->SetMaxRecordSize(max_record_size);
  } else {
    lines_.reset(new LineReader(input->stream()));
  }
}

RecordReader::~RecordReader() = default;

RecordReader::Result RecordReader::Next(Message* message) {
  switch (format_) {
    case MessageFormat::kBinary: {
      const char* data;
      int size;
      const Result read = NextEncoded(&data, &size);
      if (read != kRecord) return read;
      const std::string name = RecordName();
      message->Clear();
      return ParseBinary(name, data, static_cast<size_t>(size), message) &&
                     CheckRequiredFields(name, *message, options_)
                 ? kRecord
                 : kError;
    }
    case MessageFormat::kText:
      return NextText(message);
    case MessageFormat::kJson:
      return NextJson(message);
  }
  return kError;
}

RecordReader::Result RecordReader::NextEncoded(const char** data, int* size) {
  const DelimitedReader::Result result = delimited_->ReadBytes(data, size);
  // Whatever the reader made of it, an input that failed or was cut off is
  // the problem to report.
  if (!InputIntact()) return kError;
  if (result == DelimitedReader::kRecord) return kRecord;
  if (result == DelimitedReader::kEnd) return kEnd;
  PrintError(input_->name(), delimited_->error());
  return kError;
}

std::string RecordReader::RecordName() const {
  return input_->name() + ": record " +
         std::to_string(delimited_->records_read()) + " at byte " +
         WithDigitGroups(
             static_cast<unsigned long long>(delimited_->last_record_offset()));
}

// The lines up to a blank line or the end: one record.
RecordReader::Result RecordReader::NextText(Message* message) {
  std::string text;
  std::string line;
  int64 first_line = 0;
  for (;;) {
    // The line feeds kept between the lines count towards the limit too.
    const size_t room =
        static_cast<size_t>(max_record_size_) > text.size()
            ? static_cast<size_t>(max_record_size_) - text.size()
            : 0;
    bool too_long;
    line.clear();
    if (!lines_->Next(&line, room, &too_long)) break;
    if (too_long) {
      return TooLong(first_line == 0 ? lines_->number() + 1 : first_line);
    }
    if (IsBlank(line)) {
      if (first_line == 0) continue;
      break;
    }
    if (first_line == 0) first_line = lines_->number();
    text += line;
    text += '\n';
  }
  if (!InputIntact()) return kError;
  if (first_line == 0) return kEnd;
  InputErrorPrinter errors(input_);
  errors.set_first_line(first_line);
  TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  parser.AllowPartialMessage(true);
  message->Clear();
  // Lexical errors do not stop the parser, but they are errors all the same.
  if (!parser.ParseFromString(text, message) || errors.count() > 0) {
    if (errors.count() == 0) {
      PrintError(LineName(first_line), "not a valid text message");
    }
    return kError;
  }
  return CheckRequiredFields(LineName(first_line), *message, options_) ? kRecord
                                                                       : kError;
}

RecordReader::Result RecordReader::NextJson(Message* message) {
  std::string line;
  do {
    bool too_long;
    line.clear();
    if (!lines_->Next(&line, static_cast<size_t>(max_record_size_),
                      &too_long)) {
      return InputIntact() ? kEnd : kError;
    }
    if (too_long) return TooLong(lines_->number() + 1);
  } while (IsBlank(line));
  if (!InputIntact()) return kError;
  JsonFormat::ParseOptions parse_options;
  parse_options.ignore_unknown = options_.ignore_unknown;
  message->Clear();
  std::string error;
  if (!JsonFormat::ParsePartialFromString(line, parse_options, message,
                                          &error)) {
    // The error is placed "1:COLUMN: ..." in its one line.
    const std::string::size_type colon = error.find(':');
    PrintError(
        input_->name() + ":" + std::to_string(lines_->number()) +
        (colon == std::string::npos ? ": " + error : error.substr(colon)));
    return kError;
  }
  return CheckRequiredFields(LineName(lines_->number()), *message, options_)
             ? kRecord
             : kError;
}

bool RecordReader::InputIntact() {
  std::string error;
  if (input_->CheckReadError(&error)) return true;
  PrintError(error);
  return false;
}

std::string RecordReader::LineName(int64 line) const {
  return input_->name() + ":" + std::to_string(line) + ":1";
}

RecordReader::Result RecordReader::TooLong(int64 line) {
  PrintError(LineName(line), "record longer than " +
                                 std::to_string(max_record_size_) + " bytes");
  return kError;
}

RecordWriter::RecordWriter(Output* output, MessageFormat format,
                           const MessageFormatOptions& options)
    : output_(output), format_(format), options_(options) {
  options_.delimited = true;
}

bool RecordWriter::Write(const Message& record) {
  // Text messages are told apart by the blank line between them.
  if (format_ == MessageFormat::kText && !first_) {
    WriteBytes("\n", output_->stream());
  }
  first_ = false;
  return PrintMessage(record, format_, options_, output_);
}

void RecordWriter::WriteEncoded(const char* data, int size) {
  io::CodedOutputStream encoder(output_->stream());
  encoder.WriteVarint32(static_cast<uint32>(size));
  encoder.WriteRaw(data, size);
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
