// Splits arbitrary text into tokens under every tokenizer setting and checks
// that the result does not depend on how the input is cut into buffers: the
// same text read in one block and in blocks of a fuzzer-chosen size gives the
// same tokens and the same errors at the same places. Tokens come in
// increasing position, only the end token is empty, and the value parsers
// take every token of their type; for text without errors they never log it
// as text the tokenizer could not have produced.
//
// Input: one byte of settings (comment style, 'f' after floats, block size),
// then the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz_util.h"
#include "zentara/kelvane/io/tokenizer.h"
#include "zentara/kelvane/io/zero_copy_stream_impl.h"
#include "zentara/kelvane/stubs/common.h"

namespace {

namespace kv = zentara::kelvane;
namespace io = zentara::kelvane::io;
using zentara::kelvane::fuzz::FuzzInput;
using zentara::kelvane::fuzz::Require;

// Everything one pass produced, in order.
struct Pass {
  std::vector<std::tuple<int, std::string, int, int>> tokens;
  std::vector<std::tuple<int, int, std::string>> errors;
  bool operator==(const Pass& other) const {
    return tokens == other.tokens && errors == other.errors;
  }
};

class RecordErrors : public io::ErrorCollector {
 public:
  explicit RecordErrors(Pass* pass) : pass_(pass) {}
  void AddError(int line, int column, const std::string& message) override {
    pass_->errors.emplace_back(line, column, message);
  }

 private:
  Pass* pass_;
};

Pass Tokenize(const std::string& text, int block_size, bool allow_f,
              io::Tokenizer::CommentStyle style) {
  Pass pass;
  RecordErrors errors(&pass);
  io::ArrayInputStream stream(text.data(), static_cast<int>(text.size()),
                              block_size);
  io::Tokenizer tokenizer(&stream, &errors);
  tokenizer.set_allow_f_after_float(allow_f);
  tokenizer.set_comment_style(style);
  while (tokenizer.Next()) {
    const io::Tokenizer::Token& token = tokenizer.current();
    pass.tokens.emplace_back(token.type, token.text, token.line, token.column);
  }
  const io::Tokenizer::Token& end = tokenizer.current();
  Require(end.type == io::Tokenizer::TOKEN_END && end.text.empty());
  pass.tokens.emplace_back(end.type, end.text, end.line, end.column);
  // Past the end, the tokenizer stays there.
  Require(!tokenizer.Next() && tokenizer.current().type == end.type &&
          tokenizer.current().line == end.line &&
          tokenizer.current().column == end.column);
  return pass;
}

int log_records = 0;

void CountRecord(kv::LogLevel, const char*, int, const std::string&) {
  ++log_records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const int settings = input.Byte();
  const io::Tokenizer::CommentStyle style =
      settings & 1 ? io::Tokenizer::HASH_COMMENT_STYLE
                   : io::Tokenizer::SLASH_COMMENT_STYLE;
  const bool allow_f = (settings & 2) != 0;
  const int block_size = 1 + (settings >> 2) % 16;
  const std::string text = input.Rest();

  const Pass whole = Tokenize(text, -1, allow_f, style);
  Require(Tokenize(text, block_size, allow_f, style) == whole);

  kv::LogHandler* previous = kv::SetLogHandler(&CountRecord);
  log_records = 0;
  int last_line = -1;
  int last_column = -1;
  for (const auto& token : whole.tokens) {
    const int type = std::get<0>(token);
    const std::string& token_text = std::get<1>(token);
    const int line = std::get<2>(token);
    const int column = std::get<3>(token);
    Require(line > last_line || (line == last_line && column > last_column) ||
            type == io::Tokenizer::TOKEN_END);
    Require(token_text.empty() == (type == io::Tokenizer::TOKEN_END));
    last_line = line;
    last_column = column;

    kv::uint64 integer;
    std::string decoded;
    switch (type) {
      case io::Tokenizer::TOKEN_INTEGER:
        io::Tokenizer::ParseInteger(token_text, ~kv::uint64{0}, &integer);
        break;
      case io::Tokenizer::TOKEN_FLOAT:
        io::Tokenizer::ParseFloat(token_text);
        break;
      case io::Tokenizer::TOKEN_STRING:
        io::Tokenizer::ParseString(token_text, &decoded);
        break;
    }
  }
  kv::SetLogHandler(previous);
  // After an error the tokenizer may still hand out the offending text.
  Require(log_records == 0 || !whole.errors.empty());
  return 0;
}
