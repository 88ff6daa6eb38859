// Lexical analysis of text read from a zero-copy input stream: the text is
// split into identifiers, integers, floats, quoted strings and one-character
// symbols, with white space and comments skipped. The text format parser and
// the schema parser share this class and differ only in its configuration.
//
// Lexical errors go to an ErrorCollector with zero-based line and column, and
// tokenizing carries on after them; the tokenizer never fails hard. The
// static helpers turn the text of a token into the value it denotes.

#ifndef ZENTARA_KELVANE_IO_TOKENIZER_H_
#define ZENTARA_KELVANE_IO_TOKENIZER_H_

#include <string>

#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {
namespace io {

class ZeroCopyInputStream;

// Receives the problems found in textual input. Lines and columns are
// zero-based; a tab advances the column to the next multiple of
// Tokenizer::kTabWidth.
class KELVANE_EXPORT ErrorCollector {
 public:
  ErrorCollector() {}
  virtual ~ErrorCollector();

  virtual void AddError(int line, int column, const std::string& message) = 0;

  ErrorCollector(const ErrorCollector&) = delete;
  ErrorCollector& operator=(const ErrorCollector&) = delete;
};

// Reads tokens one at a time from `input`. The stream and the collector are
// borrowed and must outlive the tokenizer. Not thread-safe.
class KELVANE_EXPORT Tokenizer {
 public:
  // Reads the first block of `input`.
  Tokenizer(ZeroCopyInputStream* input, ErrorCollector* error_collector);
  // Gives the unread part of the last block back to the stream, so that
  // someone else can go on reading it where the tokenizer stopped.
  ~Tokenizer();

  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  enum TokenType {
    TOKEN_START,       // No token read yet.
    TOKEN_END,         // End of input.
    TOKEN_IDENTIFIER,  // Letter or '_', then letters, digits and '_'.
    TOKEN_INTEGER,     // Decimal, octal (leading 0) or hex (leading 0x).
    TOKEN_FLOAT,       // Has a decimal point, an exponent or an 'f' suffix.
    TOKEN_STRING,      // Quoted, quotes and escapes kept as written.
    TOKEN_SYMBOL,      // Any other single printable character.
  };

  // The text is exactly the characters of the token in the input; line and
  // column (zero-based) are those of its first character.
  struct Token {
    TokenType type = TOKEN_START;
    std::string text;
    int line = 0;
    int column = 0;
  };

  // The token read by the last Next(); of type TOKEN_START before the first.
  const Token& current() const { return current_; }

  // Reads the next token. At the end of input returns false and makes the
  // current token a TOKEN_END with empty text at the position of the end;
  // every later call does the same.
  bool Next();

  // Value of the text of a TOKEN_INTEGER. Returns false if the value exceeds
  // `max_value`, or if the text holds a character that is no digit in any
  // base. Text the tokenizer could not have produced is logged.
  static bool ParseInteger(const std::string& text, uint64 max_value,
                           uint64* output);

  // Value of the text of a TOKEN_FLOAT. Text the tokenizer could not have
  // produced is logged; the converted value is returned all the same.
  static double ParseFloat(const std::string& text);

  // Replaces `*output` by the decoded content of the text of a TOKEN_STRING.
  static void ParseString(const std::string& text, std::string* output);

  enum CommentStyle {
    // Line comments start with "//", block comments are "/* ... */".
    SLASH_COMMENT_STYLE,
    // Line comments start with '#'; '/' is an ordinary symbol.
    HASH_COMMENT_STYLE,
  };

  // Configuration; call before the first Next(). By default an 'f' after a
  // number is not part of it and the comment style is SLASH_COMMENT_STYLE.
  void set_allow_f_after_float(bool value) { allow_f_after_float_ = value; }
  void set_comment_style(CommentStyle style) { comment_style_ = style; }

  static constexpr int kTabWidth = 8;

 private:
  // Consumes the current character, keeping line and column up to date.
  void NextChar();
  // Fetches the next non-empty block, saving the part of the token being
  // read that lies in the block being left.
  void Refresh();
  void StartToken();
  void EndToken();
  // Consumes the current character if it is `c`.
  bool TryConsume(char c);
  void ConsumeLineComment();
  void ConsumeBlockComment();
  void ConsumeString(char delimiter);
  TokenType ConsumeNumber(bool started_with_zero, bool started_with_dot);
  // Reports `message` at the current line and column.
  void AddError(const std::string& message);

  Token current_;

  ZeroCopyInputStream* input_;
  ErrorCollector* error_collector_;

  // NUL once the stream has no more data.
  char current_char_ = '\0';
  const char* buffer_ = nullptr;
  int buffer_size_ = 0;
  int buffer_pos_ = 0;
  bool read_error_ = false;

  int line_ = 0;
  int column_ = 0;

  // Offset in buffer_ where the token being read began, or -1.
  int token_start_ = -1;

  bool allow_f_after_float_ = false;
  CommentStyle comment_style_ = SLASH_COMMENT_STYLE;
};

}  // namespace io
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_IO_TOKENIZER_H_
