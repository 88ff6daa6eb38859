#include "message_pieces.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <vector>

#include "binary_diagnosis.h"
#include "zentara/kelvane/io/coded_stream.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/json_format.h"
#include "zentara/kelvane/parse_diagnosis.h"
#include "zentara/kelvane/text_format.h"
#include "zentara/kelvane/unknown_field_set.h"

namespace zentara {
namespace kelvane {
namespace cli {

namespace {

// How much of the encoding of a repeated message field is parsed at a time.
const size_t kBatchBytes = 1 << 20;

// True if `type` or a message type below it has a required field.
bool HasRequiredFields(const Descriptor* type,
                       std::set<const Descriptor*>* seen) {
  if (!seen->insert(type).second) return false;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (field->is_required()) return true;
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
        HasRequiredFields(field->message_type(), seen)) {
      return true;
    }
  }
  return false;
}

// Fields whose elements are parsed and printed in batches: repeated,
// length-delimited messages.
bool IsBatched(const FieldDescriptor* field) {
  return field->is_repeated() && field->type() == FieldDescriptor::TYPE_MESSAGE;
}

// Merges the well-formed encoding [begin, end) into `message`.
bool MergeEncoding(const char* begin, const char* end, Message* message) {
  io::ArrayInputStream stream(begin, static_cast<int>(end - begin));
  io::CodedInputStream decoder(&stream);
  decoder.SetTotalBytesLimit(INT_MAX, -1);
  return message->MergePartialFromCodedStream(&decoder) &&
         decoder.ConsumedEntireMessage();
}

// Past the varint at *p, in an encoding already checked.
uint64 ReadVarint(const char** p) {
  uint64 value = 0;
  for (int shift = 0;; shift += 7) {
    const unsigned char byte = static_cast<unsigned char>(*(*p)++);
    value |= static_cast<uint64>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

// The end of the length-delimited field whose tag is at `p`.
const char* SkipLengthDelimited(const char* p) {
  ReadVarint(&p);
  const uint64 length = ReadVarint(&p);
  return p + length;
}

// What a piece holds.
enum class PieceKind {
  kField,       // one field (or only unknown fields)
  kFirstBatch,  // the first elements of a batched field
  kNextBatch,   // further elements of the batched field of the piece before
};

// Writes the pieces of one message in one format, in number order.
class PiecePrinter {
 public:
  virtual ~PiecePrinter() = default;
  // Writes `piece`, a message with one field set or only unknown fields.
  // False after printing why it cannot be written.
  virtual bool Print(const Message& piece, PieceKind kind) = 0;
  // Ends the message.
  virtual void Finish() = 0;
};

class TextPrinter : public PiecePrinter {
 public:
  explicit TextPrinter(Output* output) : output_(output) {}
  bool Print(const Message& piece, PieceKind) override {
    TextFormat::Print(piece, output_->stream());
    return true;
  }
  void Finish() override {}

 private:
  Output* output_;
};

// One line: the short forms of the pieces, which each end in a blank, with
// the last blank left out.
class SingleLinePrinter : public PiecePrinter {
 public:
  explicit SingleLinePrinter(Output* output) : output_(output) {}
  bool Print(const Message& piece, PieceKind) override {
    std::string text = piece.ShortDebugString();
    if (text.empty()) return true;
    if (blank_pending_) text.insert(text.begin(), ' ');
    blank_pending_ = text.back() == ' ';
    if (blank_pending_) text.pop_back();
    WriteBytes(text, output_->stream());
    return true;
  }
  void Finish() override { WriteBytes("\n", output_->stream()); }

 private:
  Output* output_;
  bool blank_pending_ = false;
};

// A JSON object of one member per piece, an array continued across the
// batches of one field. The JSON of a piece is "{" MEMBER "}" (indented,
// MEMBER begins with a line feed and "}" has a line of its own), and that of
// a batch "{" KEY "[" ELEMENTS LINE-START "]" "}".
class JsonPiecePrinter : public PiecePrinter {
 public:
  JsonPiecePrinter(const JsonFormat::PrintOptions& options, Output* output)
      : options_(options), output_(output), array_end_(LineStart(1) + "]") {}

  bool Print(const Message& piece, PieceKind kind) override {
    // One string for every piece keeps its capacity: a fresh one per batch
    // of megabytes was mostly page faults.
    json_.clear();
    std::string error;
    if (!JsonFormat::PrintToString(piece, options_, &json_, &error)) {
      PrintError(output_->name(), "cannot write as JSON: " + error);
      return false;
    }
    const size_t close = options_.indent ? 2 : 1;  // "}" or "\n}"
    if (json_.size() <= 1 + close) return true;    // unknown fields only
    // The member, written over the object's "{" with the separator before
    // it (or over the array's "[" for further elements).
    size_t begin = 0;
    size_t end = json_.size() - close;
    if (kind != PieceKind::kField) {
      // The array stays open for the elements of the next batch.
      end -= array_end_.size();
    }
    if (kind == PieceKind::kNextBatch) {
      begin = json_.find('[');
      json_[begin] = ',';
    } else {
      CloseArray();
      json_[0] = members_++ == 0 ? '{' : ',';
    }
    array_open_ = kind != PieceKind::kField;
    // WriteRaw takes an int, and a piece may be larger.
    const size_t kChunk = size_t{1} << 30;
    io::CodedOutputStream stream(output_->stream());
    for (size_t at = begin; at < end; at += kChunk) {
      stream.WriteRaw(json_.data() + at,
                      static_cast<int>(std::min(kChunk, end - at)));
    }
    return true;
  }

  void Finish() override {
    CloseArray();
    WriteBytes(members_ == 0 ? "{}\n" : LineStart(0) + "}\n",
               output_->stream());
  }

 private:
  std::string LineStart(int depth) const {
    return options_.indent ? "\n" + std::string(2 * depth, ' ') : "";
  }

  void CloseArray() {
    if (array_open_) WriteBytes(array_end_, output_->stream());
    array_open_ = false;
  }

  const JsonFormat::PrintOptions options_;
  Output* output_;
  const std::string array_end_;
  int members_ = 0;
  bool array_open_ = false;
  std::string json_;  // the last piece printed
};

std::unique_ptr<PiecePrinter> NewPiecePrinter(
    MessageFormat format, const MessageFormatOptions& options, Output* output) {
  if (format == MessageFormat::kJson) {
    return std::unique_ptr<PiecePrinter>(
        new JsonPiecePrinter(JsonPrintOptions(options), output));
  }
  if (options.single_line) {
    return std::unique_ptr<PiecePrinter>(new SingleLinePrinter(output));
  }
  return std::unique_ptr<PiecePrinter>(new TextPrinter(output));
}

}  // namespace

PiecesResult WriteMessageInPieces(
    const std::string& data, const std::string& input_name,
    const std::function<std::unique_ptr<Message>()>& new_message,
    MessageFormat format, const MessageFormatOptions& options, Output* output) {
  const std::unique_ptr<Message> tail = new_message();
  const Descriptor* type = tail->GetDescriptor();
  std::set<const Descriptor*> seen;
  // Required fields are checked on the whole message, with its indices; and
  // every default is printed for each piece, not once.
  if ((!options.partial && HasRequiredFields(type, &seen)) ||
      (format == MessageFormat::kJson && options.print_defaults)) {
    return PiecesResult::kNeedsWholeMessage;
  }
  std::vector<FieldRun> runs;
  ParseProblem problem;
  if (!FindParseProblem(type, data.data(), data.size(), data.size(), &problem,
                        &runs)) {
    PrintBinaryProblem(input_name, type, data.data(), data.size());
    return PiecesResult::kFailed;
  }

  // The runs of each declared field by number, and the unknown fields.
  std::map<int, std::vector<const FieldRun*>> fields;
  for (const FieldRun& run : runs) {
    const FieldDescriptor* field = type->FindFieldByNumber(run.number);
    if (field == nullptr) {
      // Extensions print among the fields by number, so they would need
      // the pool's extensions here.
      if (type->IsExtensionNumber(run.number)) {
        return PiecesResult::kNeedsWholeMessage;
      }
      if (!MergeEncoding(data.data() + run.begin, data.data() + run.end,
                         tail.get())) {
        return PiecesResult::kNeedsWholeMessage;
      }
      continue;
    }
    // A field of another wire type is kept as an unknown field, printed at
    // the end, in order with the others.
    if (!run.as_declared) return PiecesResult::kNeedsWholeMessage;
    fields[run.number].push_back(&run);
  }

  // Everything but the batched fields is parsed before anything is written,
  // so that a piece that would hold unknown fields (enum numbers the enum
  // lacks) can still fall back to the whole message.
  struct Piece {
    std::unique_ptr<Message> message;  // null for a batched field
    const std::vector<const FieldRun*>* runs;
  };
  std::vector<Piece> pieces;
  for (const auto& field : fields) {
    Piece piece{nullptr, &field.second};
    if (!IsBatched(type->FindFieldByNumber(field.first))) {
      piece.message = new_message();
      for (const FieldRun* run : field.second) {
        if (!MergeEncoding(data.data() + run->begin, data.data() + run->end,
                           piece.message.get())) {
          return PiecesResult::kNeedsWholeMessage;
        }
      }
      if (piece.message->GetReflection()->GetUnknownFields().field_count() >
          0) {
        return PiecesResult::kNeedsWholeMessage;
      }
    }
    pieces.push_back(std::move(piece));
  }

  const std::unique_ptr<PiecePrinter> printer =
      NewPiecePrinter(format, options, output);
  const std::unique_ptr<Message> batch = new_message();
  for (const Piece& piece : pieces) {
    if (piece.message != nullptr) {
      if (!printer->Print(*piece.message, PieceKind::kField)) {
        return PiecesResult::kFailed;
      }
      continue;
    }
    PieceKind kind = PieceKind::kFirstBatch;
    for (const FieldRun* run : *piece.runs) {
      const char* next = data.data() + run->begin;
      const char* const end = data.data() + run->end;
      while (next < end) {
        const char* const begin = next;
        while (next < end && static_cast<size_t>(next - begin) < kBatchBytes) {
          next = SkipLengthDelimited(next);
        }
        batch->Clear();
        if (!MergeEncoding(begin, next, batch.get())) {
          PrintBinaryProblem(input_name, type, data.data(), data.size());
          return PiecesResult::kFailed;
        }
        if (!printer->Print(*batch, kind)) return PiecesResult::kFailed;
        kind = PieceKind::kNextBatch;
      }
    }
  }
  if (tail->GetReflection()->GetUnknownFields().field_count() > 0 &&
      !printer->Print(*tail, PieceKind::kField)) {
    return PiecesResult::kFailed;
  }
  printer->Finish();
  return PiecesResult::kWritten;
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
