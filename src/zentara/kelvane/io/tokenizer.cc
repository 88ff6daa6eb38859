/*
 * Turns the bytes of a zero-copy input stream into tokens, and converts the text of number and
 * string tokens into values. Reading keeps one character of look-ahead: NextChar() moves it and
 * counts lines and columns, and Refresh() fetches a new block when the old one is used up. Next()
 * skips whitespace, comments and garbage, then gathers a token's characters between StartToken()
 * and EndToken(), except for a slash that might have opened a comment. Malformed input is reported
 * to the error collector and reading goes on, so a token may come with an error and the parsing
 * functions must cope with its text.
 */
#include "zentara/kelvane/io/tokenizer.h"

#include "zentara/kelvane/io/zero_copy_stream.h"
#include "zentara/kelvane/stubs/strutil.h"

namespace zentara {
namespace kelvane {
namespace io {

namespace {

// Characters are compared as signed bytes, so that bytes 0x80 to 0xFF fall
// below 0x20 together with the ASCII control characters.
inline bool IsBelowSpace(char c) { return static_cast<signed char>(c) < 0x20; }

// A form feed is not in the list, so outside comments and strings it is reported as a control
// character.
inline bool IsWhitespace(char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v';
}

// '\0' is left out because current_char_ also holds it at the end of input; Next() tells the two
// apart by read_error_.
inline bool IsUnprintable(char c) { return c != '\0' && IsBelowSpace(c); }

inline bool IsDigit(char c) { return '0' <= c && c <= '9'; }

inline bool IsOctalDigit(char c) { return '0' <= c && c <= '7'; }

inline bool IsHexDigit(char c) {
  return IsDigit(c) || ('a' <= c && c <= 'f') || ('A' <= c && c <= 'F');
}

inline bool IsLetter(char c) {
  return ('a' <= c && c <= 'z') || ('A' <= c && c <= 'Z') || c == '_';
}

inline bool IsAlphanumeric(char c) { return IsLetter(c) || IsDigit(c); }

inline bool IsEscape(char c) {
  switch (c) {
    case 'a':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
    case 'v':
    case '\\':
    case '?':
    case '\'':
    case '"':
      return true;
    default:
      return false;
  }
}

// 0-9, then letters of either case as 10 to 35; -1 for anything else.
int DigitValue(char c) {
  if ('0' <= c && c <= '9') return c - '0';
  if ('a' <= c && c <= 'z') return c - 'a' + 10;
  if ('A' <= c && c <= 'Z') return c - 'A' + 10;
  return -1;
}

char TranslateEscape(char c) {
  switch (c) {
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    case '\\':
      return '\\';
    case '?':
      return '?';
    case '\'':
      return '\'';
    case '"':
      return '"';
    default:
      return '?';
  }
}

}  // namespace

ErrorCollector::~ErrorCollector() {}

// Defined here as well, so that the DLL exports the constant to callers that
// take its address or bind it to a reference.
constexpr int Tokenizer::kTabWidth;

Tokenizer::Tokenizer(ZeroCopyInputStream* input,
                     ErrorCollector* error_collector)
    : input_(input), error_collector_(error_collector) {
  Refresh();
}

Tokenizer::~Tokenizer() {
  if (buffer_size_ > buffer_pos_) {
    input_->BackUp(buffer_size_ - buffer_pos_);
  }
}

void Tokenizer::NextChar() {
  // The position is advanced by the character being left, so line_ and column_ are those of the
  // new current_char_.
  if (current_char_ == '\n') {
    ++line_;
    column_ = 0;
  } else if (current_char_ == '\t') {
    column_ += kTabWidth - column_ % kTabWidth;
  } else {
    ++column_;
  }

  ++buffer_pos_;
  if (buffer_pos_ < buffer_size_) {
    current_char_ = buffer_[buffer_pos_];
  } else {
    Refresh();
  }
}

void Tokenizer::Refresh() {
  if (read_error_) {
    current_char_ = '\0';
    return;
  }

  // The block is about to be replaced: keep what the current token has in it.
  if (token_start_ >= 0) {
    current_.text.append(buffer_ + token_start_, buffer_size_ - token_start_);
    // The token goes on at the start of the next block. For "foo" split as "fo" and "o", "fo" is
    // appended here and EndToken() adds the "o"; when the token ended with the block, EndToken()
    // adds nothing.
    token_start_ = 0;
  }

  const void* data = nullptr;
  buffer_ = nullptr;
  buffer_pos_ = 0;
  // An empty block is not the end of input, and buffer_[0] below needs at least one byte.
  do {
    if (!input_->Next(&data, &buffer_size_)) {
      buffer_size_ = 0;
      read_error_ = true;
      current_char_ = '\0';
      return;
    }
  } while (buffer_size_ == 0);

  buffer_ = static_cast<const char*>(data);
  current_char_ = buffer_[0];
}

void Tokenizer::StartToken() {
  token_start_ = buffer_pos_;
  current_.type = TOKEN_START;
  current_.text.clear();
  current_.line = line_;
  current_.column = column_;
}

void Tokenizer::EndToken() {
  current_.text.append(buffer_ + token_start_, buffer_pos_ - token_start_);
  token_start_ = -1;
}

bool Tokenizer::TryConsume(char c) {
  if (current_char_ != c) return false;
  NextChar();
  return true;
}

void Tokenizer::AddError(const std::string& message) {
  error_collector_->AddError(line_, column_, message);
}

bool Tokenizer::Next() {
  // StartToken() overwrites the type, and the check for an identifier directly before a decimal
  // point needs the old one.
  const TokenType previous_type = current_.type;
  bool skipped_something = false;

  while (!read_error_) {
    if (IsWhitespace(current_char_)) {
      do {
        NextChar();
      } while (IsWhitespace(current_char_));
      skipped_something = true;
      continue;
    }

    if (comment_style_ == SLASH_COMMENT_STYLE && current_char_ == '/') {
      // Whether this is a comment shows only after the slash is consumed, so the position is saved
      // and a lone slash is made into a token by hand, without StartToken().
      const int slash_line = line_;
      const int slash_column = column_;
      NextChar();
      if (TryConsume('/')) {
        ConsumeLineComment();
        skipped_something = true;
        continue;
      }
      if (TryConsume('*')) {
        ConsumeBlockComment();
        skipped_something = true;
        continue;
      }
      current_.type = TOKEN_SYMBOL;
      current_.text = "/";
      current_.line = slash_line;
      current_.column = slash_column;
      return true;
    }

    if (comment_style_ == HASH_COMMENT_STYLE && current_char_ == '#') {
      NextChar();
      ConsumeLineComment();
      skipped_something = true;
      continue;
    }

    // Whitespace has been taken above and the loop condition has ruled out the end of input, so a
    // '\0' here is a NUL byte in the text.
    if (IsBelowSpace(current_char_)) {
      // One report for a whole run of garbage, not one per byte.
      AddError("Invalid control characters encountered in text.");
      NextChar();
      while (IsUnprintable(current_char_) ||
             (current_char_ == '\0' && !read_error_)) {
        NextChar();
      }
      skipped_something = true;
      continue;
    }

    StartToken();
    const char first = current_char_;
    if (IsLetter(first)) {
      NextChar();
      while (IsAlphanumeric(current_char_)) NextChar();
      current_.type = TOKEN_IDENTIFIER;
    } else if (first == '0') {
      NextChar();
      current_.type = ConsumeNumber(true, false);
    } else if (first == '.') {
      NextChar();
      if (IsDigit(current_char_)) {
        NextChar();
        if (previous_type == TOKEN_IDENTIFIER && !skipped_something) {
          // Two characters, the point and one digit, have been consumed: with "a.5" at the start
          // of a line, column_ is 3 and the error goes to column 1, where the point is.
          error_collector_->AddError(
              line_, column_ - 2,
              "Need space between identifier and decimal point.");
        }
        current_.type = ConsumeNumber(false, true);
      } else {
        current_.type = TOKEN_SYMBOL;
      }
    } else if (IsDigit(first)) {
      NextChar();
      current_.type = ConsumeNumber(false, false);
    } else if (first == '"' || first == '\'') {
      NextChar();
      ConsumeString(first);
      current_.type = TOKEN_STRING;
    } else {
      NextChar();
      current_.type = TOKEN_SYMBOL;
    }
    EndToken();
    return true;
  }

  current_.type = TOKEN_END;
  current_.text.clear();
  current_.line = line_;
  current_.column = column_;
  return false;
}

void Tokenizer::ConsumeLineComment() {
  while (!read_error_ && current_char_ != '\n') NextChar();
  TryConsume('\n');
}

void Tokenizer::ConsumeBlockComment() {
  const int start_line = line_;
  const int start_column = column_ - 2;

  while (true) {
    while (current_char_ != '\0' && current_char_ != '*' &&
           current_char_ != '/') {
      NextChar();
    }

    if (TryConsume('*')) {
      if (TryConsume('/')) return;
    } else if (TryConsume('/')) {
      if (current_char_ == '*') {
        AddError(
            "\"/*\" inside block comment.  Block comments cannot be nested.");
      }
    } else {
      AddError("End-of-file inside block comment.");
      error_collector_->AddError(start_line, start_column,
                                 "  Comment started here.");
      return;
    }
  }
}

void Tokenizer::ConsumeString(char delimiter) {
  while (true) {
    switch (current_char_) {
      case '\0':
      case '\n':
        // The line feed is not consumed: the token ends before it and is still returned as a
        // string.
        AddError("String literals cannot cross line boundaries.");
        return;

      case '\\':
        NextChar();
        // Only the first character of an escape is checked, enough to keep an escaped quote from
        // closing the string; further digits pass as ordinary characters and ParseString() decodes
        // them.
        if (IsEscape(current_char_) || IsOctalDigit(current_char_)) {
          NextChar();
        } else if (current_char_ == 'x' || current_char_ == 'X') {
          NextChar();
          if (IsHexDigit(current_char_)) {
            NextChar();
          } else {
            AddError("Expected hex digits for escape sequence.");
          }
        } else {
          // The character is left to be read as part of the string.
          AddError("Invalid escape sequence in string literal.");
        }
        break;

      default:
        if (current_char_ == delimiter) {
          NextChar();
          return;
        }
        NextChar();
        break;
    }
  }
}

Tokenizer::TokenType Tokenizer::ConsumeNumber(bool started_with_zero,
                                              bool started_with_dot) {
  // The caller has consumed the first digit, or the point and a digit after it. A leading zero
  // means octal only when a digit follows, so "0", "0.5" and "0e1" take the decimal branch.
  bool is_float = false;

  if (started_with_zero && (current_char_ == 'x' || current_char_ == 'X')) {
    NextChar();
    if (IsHexDigit(current_char_)) {
      while (IsHexDigit(current_char_)) NextChar();
    } else {
      AddError("\"0x\" must be followed by hex digits.");
    }
  } else if (started_with_zero && IsDigit(current_char_)) {
    while (IsOctalDigit(current_char_)) NextChar();
    if (IsDigit(current_char_)) {
      AddError("Numbers starting with leading zero must be in octal.");
      while (IsDigit(current_char_)) NextChar();
    }
  } else {
    if (started_with_dot) {
      is_float = true;
      while (IsDigit(current_char_)) NextChar();
    } else {
      while (IsDigit(current_char_)) NextChar();
      if (TryConsume('.')) {
        is_float = true;
        while (IsDigit(current_char_)) NextChar();
      }
    }

    if (current_char_ == 'e' || current_char_ == 'E') {
      NextChar();
      is_float = true;
      if (!TryConsume('-')) TryConsume('+');
      if (IsDigit(current_char_)) {
        while (IsDigit(current_char_)) NextChar();
      } else {
        AddError("\"e\" must be followed by exponent.");
      }
    }

    if (allow_f_after_float_ &&
        (current_char_ == 'f' || current_char_ == 'F')) {
      NextChar();
      is_float = true;
    }
  }

  if (IsLetter(current_char_)) {
    // Nothing is consumed here: "12ab" gives the integer "12" with an error, then the identifier
    // "ab".
    AddError("Need space between number and identifier.");
  } else if (current_char_ == '.') {
    if (is_float) {
      AddError(
          "Already saw decimal point or exponent; can't have another one.");
    } else {
      // The decimal branch would have consumed a first point, so only hex and octal numbers such
      // as "0x1.5" get here.
      AddError("Hex and octal numbers must be integers.");
    }
  }

  return is_float ? TOKEN_FLOAT : TOKEN_INTEGER;
}

bool Tokenizer::ParseInteger(const std::string& text, uint64 max_value,
                             uint64* output) {
  const char* ptr = text.c_str();
  const char* const end = ptr + text.size();
  int base = 10;
  if (ptr[0] == '0') {
    if (ptr[1] == 'x' || ptr[1] == 'X') {
      base = 16;
      ptr += 2;
    } else {
      base = 8;
    }
  }

  uint64 result = 0;
  for (; ptr < end; ++ptr) {
    const int digit = DigitValue(*ptr);
    if (digit < 0 || digit >= base) {
      KELVANE_LOG(ERROR) << " Tokenizer::ParseInteger() passed text that "
                            "could not have been tokenized as an integer: "
                         << CEscape(text);
    }
    // A character that is no digit at all has no value to accumulate.
    if (digit < 0) return false;
    const uint64 value = static_cast<uint64>(digit);
    // Tests result * base + value against max_value without computing a product that might
    // overflow, and checks value first so that the subtraction cannot wrap. With max_value 255,
    // base 10 and result 25, a 5 passes (250 / 10 is 25) and a 6 fails (249 / 10 is 24). On
    // failure *output is left alone.
    if (value > max_value || result > (max_value - value) / base) {
      return false;
    }
    result = result * base + value;
  }

  *output = result;
  return true;
}

double Tokenizer::ParseFloat(const std::string& text) {
  const char* start = text.c_str();
  char* end = nullptr;
  const double result = NoLocaleStrtod(start, &end);

  // The tokenizer returns "1e" and "1e-" (with an error), and "1.5f" when an
  // 'f' suffix is allowed; strtod stops before those characters.
  if (*end == 'e' || *end == 'E') {
    ++end;
    if (*end == '-' || *end == '+') ++end;
  }
  if (*end == 'f' || *end == 'F') ++end;

  // A leading '-' is checked because the tokenizer returns it as a symbol of its own, never as
  // part of a number. A mismatch is only logged; the value read so far is still returned.
  if (static_cast<size_t>(end - start) != text.size() || *start == '-') {
    KELVANE_LOG(ERROR) << " Tokenizer::ParseFloat() passed text that could "
                          "not have been tokenized as a float: "
                       << CEscape(text);
  }
  return result;
}

void Tokenizer::ParseString(const std::string& text, std::string* output) {
  // text must not be *output, which is emptied before text is read.
  output->clear();
  if (text.empty()) {
    KELVANE_LOG(ERROR) << " ParseString::ParseString() passed text that "
                          "could not have been tokenized as a string: "
                       << CEscape(text);
    return;
  }
  output->reserve(text.size());

  const char quote = text[0];
  const char* ptr = text.data() + 1;
  const char* const end = text.data() + text.size();
  while (ptr < end) {
    // A backslash with nothing after it, as in a string cut off by the line end, is kept as a
    // plain character.
    if (*ptr == '\\' && ptr + 1 < end && ptr[1] != '\0') {
      ++ptr;
      if (IsOctalDigit(*ptr)) {
        int code = *ptr - '0';
        // Takes at most three digits: "\101" gives 1, 8, then 65, the letter A, and a fourth digit
        // is ordinary text. Values above 255 keep their low byte.
        for (int i = 1; i < 3 && ptr + 1 < end && IsOctalDigit(ptr[1]); ++i) {
          ++ptr;
          code = code * 8 + (*ptr - '0');
        }
        output->push_back(static_cast<char>(code));
      } else if (*ptr == 'x' || *ptr == 'X') {
        int code = 0;
        // Takes at most two digits: "\x41" gives 4, then 65. With none, a NUL byte is appended.
        for (int i = 0; i < 2 && ptr + 1 < end && IsHexDigit(ptr[1]); ++i) {
          ++ptr;
          code = code * 16 + DigitValue(*ptr);
        }
        output->push_back(static_cast<char>(code));
      } else {
        output->push_back(TranslateEscape(*ptr));
      }
    } else if (*ptr != quote) {
      // Unescaped quotes are dropped wherever they appear, instead of cutting off the last
      // character, since a token ended by an error has no closing quote.
      output->push_back(*ptr);
    }
    ++ptr;
  }
}

}  // namespace io
}  // namespace kelvane
}  // namespace zentara
