/*
 * Checks the string and number helpers against exact expected bytes, mostly by walking a local
 * table of cases and streaming something that identifies the failing case into the message.
 * Buffers are often prefilled with '#' so that a byte left alone can be told from a byte written.
 * Number texts are compared with fixed strings and also with what snprintf and strtod produce,
 * which holds only while LC_NUMERIC has '.' as its radix. The locale tests change that setting for
 * the whole process, so their fixture puts it back to "C" after each of them. errno is the other
 * shared state: a test that examines it first stores a known value there.
 */
#include "zentara/kelvane/stubs/strutil.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zentara {
namespace kelvane {
namespace {

using ::testing::ElementsAre;

// ---------------------------------------------------------------------------
// Escaping

TEST(CEscapeTest, EscapesEachKindOfByte) {
  struct Case {
    // A std::string rather than a C string, because one case holds an embedded NUL and has to
    // carry its length of 3. Its expected text is six characters long: a, a backslash, 000 and b.
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text ~ 0x20..0x7E", "plain text ~ 0x20..0x7E"},
      {"\t\n\r", "\\t\\n\\r"},
      {"\"'\\", "\\\"\\'\\\\"},
      {"\t\x01\x7f\xff\"", "\\t\\001\\177\\377\\\""},
      {std::string("a\0b", 3), "a\\000b"},
      {"\x1f\x20\x7e\x80", "\\037 ~\\200"},
      // Only \t \n \r get letters; the other control characters are octal.
      {"\a\b\f\v", "\\007\\010\\014\\013"},
  };
  for (const Case& c : cases) {
    // The escaped form is streamed because it is printable, whereas the input may hold control
    // bytes or a NUL.
    EXPECT_EQ(c.expected, CEscape(c.input)) << "input: " << c.expected;
  }
}

TEST(CEscapeStringTest, NeedsRoomForEachEscapeAndTheNul) {
  struct Case {
    const char* source;
    // The length is passed explicitly, since CEscapeString takes a byte count and does not rely on
    // a NUL to find the end of the source.
    int source_length;
    int capacity;
    int expected;
  };
  // Capacities sit on both sides of each limit. The byte 0x01 turns into the four characters \001,
  // so capacity 5 holds them with the NUL and gives 4, while capacity 4 gives -1. Even an empty
  // source needs one byte, for the NUL.
  const Case cases[] = {
      {"ab", 2, 3, 2},
      {"ab", 2, 2, -1},  // the NUL does not fit
      {"", 0, 1, 0},
      {"", 0, 0, -1},
      {"\t", 1, 3, 2},
      {"\t", 1, 2, -1},  // two bytes of escape, none left for the NUL
      {"\x01", 1, 5, 4},
      {"\x01", 1, 4, -1},
      {"a\x01", 2, 4, -1},  // three free before the octal escape
  };
  for (const Case& c : cases) {
    // Larger than any capacity in the table, so it is the capacity argument that limits the call
    // and not the real size of the array.
    char dest[16];
    EXPECT_EQ(c.expected,
              CEscapeString(c.source, c.source_length, dest, c.capacity))
        << "source length " << c.source_length << ", capacity " << c.capacity;
  }
}

TEST(CEscapeStringTest, NeverWritesPastTheCapacity) {
  // An octal escape that exactly fills the remaining room must not put a
  // terminator behind it.
  char dest[8];
  std::memset(dest, '#', sizeof(dest));
  EXPECT_EQ(-1, CEscapeString("\xff", 1, dest, 4));
  // 0xff is octal 377, so the escape takes indexes 0 to 3 and uses up the capacity. Comparing all
  // eight bytes by explicit length shows that index 4 still holds '#', which a C string comparison
  // could not do.
  EXPECT_EQ(std::string("\\377####", 8), std::string(dest, 8));

  // Three free bytes are too few for an octal escape.
  std::memset(dest, '#', sizeof(dest));
  EXPECT_EQ(-1, CEscapeString("a\xff", 2, dest, 4));
  // An escape is written whole or not at all: the 'a' is there, but no lone backslash or partial
  // octal number follows it.
  EXPECT_EQ(std::string("a#######", 8), std::string(dest, 8));

  // A two-byte escape with one byte free, or with two free and none left
  // for the NUL.
  std::memset(dest, '#', sizeof(dest));
  EXPECT_EQ(-1, CEscapeString("a\t", 2, dest, 2));
  EXPECT_EQ(std::string("a#######", 8), std::string(dest, 8));
  std::memset(dest, '#', sizeof(dest));
  EXPECT_EQ(-1, CEscapeString("a\t", 2, dest, 3));
  // Here the escape does fit in the two free bytes, so it is written before the call fails, and
  // the failing call leaves no NUL behind it.
  EXPECT_EQ(std::string("a\\t#####", 8), std::string(dest, 8));

  std::memset(dest, '#', sizeof(dest));
  // The exact fit: a, backslash, quote and NUL use all four bytes, and the returned 3 leaves the
  // NUL out.
  EXPECT_EQ(3, CEscapeString("a\"", 2, dest, 4));
  EXPECT_EQ(std::string("a\\\"\0####", 8), std::string(dest, 8));
}

TEST(CEscapeStringTest, KeepsThePrefixWrittenBeforeRunningOutOfRoom) {
  char dest[8];
  std::memset(dest, '#', sizeof(dest));
  EXPECT_EQ(-1, CEscapeString("ab\ncd", 5, dest, 5));
  // "ab" and the newline escape take four of the five bytes, after which "cd" and the NUL no
  // longer fit. Only these four bytes are compared; the content of the fifth is left open.
  EXPECT_EQ("ab\\n", std::string(dest, 4));
}

// ---------------------------------------------------------------------------
// Unescaping

TEST(UnescapeTest, DecodesEscapesAndDropsMalformedOnes) {
  struct Case {
    const char* source;
    std::string expected;
  };
  // The expected value is a std::string because "\\400" decodes to a NUL: octal 400 is 256, whose
  // low 8 bits are zero. Likewise 0x123 keeps only 0x23. The expected text for "\\18" is split
  // into two literals, as "\x018" would be read by the compiler as one hex escape.
  const Case cases[] = {
      {"", ""},
      {"no escapes", "no escapes"},
      {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
      {"\\\\\\?\\'\\\"", "\\?'\""},
      {"\\x41", "A"},
      {"\\X41", "A"},
      {"\\x123", "\x23"},  // every hex digit is consumed, low 8 bits
      {"\\x00000041z", "Az"},
      {"\\xfF", "\xff"},
      {"\\xg", "g"},  // backslash and x dropped
      {"\\x", ""},
      {"\\101", "A"},
      {"\\7", "\x07"},
      {"\\18",
       "\x01"
       "8"},              // 8 is not an octal digit
      {"\\1011", "A1"},   // a fourth digit is an ordinary character
      {"\\777", "\xff"},  // 511 truncated to 8 bits
      {"\\400", std::string(1, '\0')},
      {"a\\qb", "ab"},  // unknown escape vanishes entirely
      {"trailing\\", "trailing"},
      {"\\", ""},
  };
  for (const Case& c : cases) {
    char dest[64];
    std::memset(dest, '#', sizeof(dest));
    const int length = UnescapeCEscapeSequences(c.source, dest);
    // The string is built from the returned length, so a decoded NUL counts as content. The check
    // after it then looks for the terminator right behind that content.
    EXPECT_EQ(c.expected, std::string(dest, length)) << "source: " << c.source;
    EXPECT_EQ('\0', dest[length]) << "source: " << c.source;
  }
}

// Decoding in place works as long as writing never overtakes reading. The sources put ordinary
// text after escapes that shrink, such as \x41 with four bytes becoming one, so the later
// characters have to move towards the front. The expected result comes from a run with separate
// buffers.
TEST(UnescapeTest, WorksInPlace) {
  const char* sources[] = {"prefix\\tthen\\x41", "\\101bc", "none at all",
                           "ab\\qcd\\"};
  for (const char* source : sources) {
    char expected[64];
    const int expected_length = UnescapeCEscapeSequences(source, expected);

    char buffer[64];
    // Copied into a writable array first, because the source is a string literal and must not be
    // modified.
    std::strcpy(buffer, source);
    const int length = UnescapeCEscapeSequences(buffer, buffer);
    EXPECT_EQ(std::string(expected, expected_length),
              std::string(buffer, length))
        << "source: " << source;
    EXPECT_EQ('\0', buffer[length]);
  }
}

TEST(UnescapeTest, ErrorListIsNeverWritten) {
  std::vector<std::string> errors = {"kept"};
  char dest[32];
  // Three malformed escapes and a trailing backslash in one source: \q vanishes, \x without digits
  // vanishes but leaves its g, \z vanishes, and so does the last backslash. One character remains,
  // and none of the four adds an entry to the list.
  EXPECT_EQ(1, UnescapeCEscapeSequences("\\q\\xg\\z\\", dest, &errors));
  EXPECT_EQ("g", std::string(dest, 1));
  EXPECT_THAT(errors, ElementsAre("kept"));
}

TEST(UnescapeTest, EveryByteSurvivesEscapeAndUnescape) {
  std::string all;
  // Starts with byte 0, which matters here: unescaping stops at the first NUL, so the round trip
  // works only because CEscape has turned that byte into the text \000.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(all, UnescapeCEscapeString(CEscape(all)));
}

TEST(UnescapeCEscapeStringTest, ReplacesDestinationAndStopsAtEmbeddedNul) {
  std::string dest = "old content that is longer";
  // The length 9 reaches past the NUL at index 6, giving a string with an embedded NUL and two
  // more bytes. Only the six bytes before it are decoded: \x41 gives A and \n gives a newline,
  // hence the length 2.
  EXPECT_EQ(2, UnescapeCEscapeString(std::string("\\x41\\n\0\\x42", 9), &dest));
  EXPECT_EQ("A\n", dest);
  EXPECT_EQ("A\n", UnescapeCEscapeString(std::string("\\x41\\n\0\\x42", 9)));
}

TEST(UnescapeCEscapeStringDeathTest, NullDestinationIsFatal) {
  // EXPECT_DEATH runs the statement in a child process and matches the second argument, a regular
  // expression, against what the child writes to stderr.
  EXPECT_DEATH(UnescapeCEscapeString("x", nullptr), "CHECK failed: dest: ");
}

// ---------------------------------------------------------------------------
// Replacing, stripping, splitting, joining

TEST(StringReplaceTest, ReplacesNonOverlappingMatches) {
  struct Case {
    const char* s;
    const char* oldsub;
    const char* newsub;
    bool replace_all;
    const char* expected;
  };
  // Matches are taken from the left, and the search goes on behind each one. In "aaa" the match at
  // index 0 uses two characters, so the single 'a' left over is copied and the result is "ba", not
  // "ab".
  const Case cases[] = {
      {"aaa", "aa", "b", true, "ba"},
      {"aaaa", "aa", "b", true, "bb"},
      {"a.b.c", ".", "::", false, "a::b.c"},
      {"a.b.c", ".", "::", true, "a::b::c"},
      {"a.b.c", "", "x", true, "a.b.c"},
      {"abc", "x", "y", true, "abc"},
      {"abc", "abc", "", true, ""},
      {"", "a", "b", true, ""},
      {"xyx", "x", "xx", true, "xxyxx"},  // no rescanning of the new text
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, StringReplace(c.s, c.oldsub, c.newsub, c.replace_all))
        << c.s << " / " << c.oldsub << " -> " << c.newsub;
  }
}

TEST(StripStringTest, ReplacesSetMembersUpToFirstNul) {
  std::string s = "a-b_c d";
  StripString(&s, "-_ ", '.');
  EXPECT_EQ("a.b.c.d", s);

  // The length 6 takes in the NUL and the "-z" behind it. The '-' after the NUL has to stay, which
  // shows that scanning ends there although the string is longer.
  std::string with_nul("x-y\0-z", 6);
  StripString(&with_nul, "-", '+');
  EXPECT_EQ(std::string("x+y\0-z", 6), with_nul);

  std::string untouched = "abc";
  StripString(&untouched, "", '!');
  EXPECT_EQ("abc", untouched);
}

TEST(SplitStringUsingTest, YieldsNonEmptyPieces) {
  struct Case {
    std::string full;
    const char* delim;
    std::vector<std::string> expected;
  };
  // `delim` is a set of characters, not a separator string: " \t" splits at either one. With an
  // empty set nothing separates, so the whole string is one piece, unless it is empty and gives
  // none. The last case shows that a NUL inside `full` is ordinary content, even though `delim`
  // itself ends at a NUL.
  const Case cases[] = {
      {",a,,b,", ",", {"a", "b"}},
      {"a", ",", {"a"}},
      {"", ",", {}},
      {",,,", ",", {}},
      {"a b\tc", " \t", {"a", "b", "c"}},
      {" \t a  \t", " \t", {"a"}},
      {" \t ", " \t", {}},
      {"whole string", "", {"whole string"}},
      {"", "", {}},
      {std::string("a\0b,c", 5), ",", {std::string("a\0b", 3), "c"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> pieces;
    SplitStringUsing(c.full, c.delim, &pieces);
    EXPECT_EQ(c.expected, pieces)
        << "full: " << c.full << ", delimiters: " << c.delim;
  }
}

TEST(SplitStringUsingTest, AppendsWithoutClearing) {
  std::vector<std::string> pieces = {"first"};
  SplitStringUsing("x;y", ";", &pieces);
  // Only the space of this set occurs in the text; the other delimiters have no effect. The new
  // pieces go behind those of the call before.
  SplitStringUsing("z w", ";, ", &pieces);
  EXPECT_THAT(pieces, ElementsAre("first", "x", "y", "z", "w"));
}

TEST(JoinStringsTest, PutsDelimiterBetweenNeighbours) {
  struct Case {
    std::vector<std::string> components;
    const char* delim;
    const char* expected;
  };
  // Empty components still count, so two of them give one delimiter. Joining is therefore not the
  // inverse of SplitStringUsing, which drops empty pieces: splitting "-" at '-' yields nothing.
  const Case cases[] = {
      {{}, ", ", ""},
      {{"a"}, ", ", "a"},
      {{"a", "b", "c"}, ", ", "a, b, c"},
      {{"", ""}, "-", "-"},
      {{"a", "b"}, "", "ab"},
  };
  for (const Case& c : cases) {
    // Filled beforehand so that a join that appended, or that returned early on an empty list,
    // would show up.
    std::string result = "previous content";
    JoinStrings(c.components, c.delim, &result);
    EXPECT_EQ(c.expected, result);
  }
}

TEST(JoinStringsDeathTest, NullResultIsFatal) {
  EXPECT_DEATH(JoinStrings({"a"}, ",", nullptr),
               "CHECK failed: result != NULL: ");
}

// ---------------------------------------------------------------------------
// Integers to text

// Values around every power of ten, and the extremes, of the unsigned type.
std::vector<uint64> InterestingUnsignedValues() {
  std::vector<uint64> values = {0, std::numeric_limits<uint32>::max(),
                                uint64{std::numeric_limits<uint32>::max()} + 1,
                                std::numeric_limits<uint64>::max(),
                                std::numeric_limits<uint64>::max() - 1};
  uint64 power = 1;
  // Stops at 19 because 10^19 is the largest power of ten that fits in 64 bits, the maximum being
  // about 1.8 * 10^19. One more multiplication would wrap around and give meaningless values.
  for (int digits = 1; digits <= 19; ++digits) {
    power *= 10;
    values.push_back(power - 1);
    values.push_back(power);
    values.push_back(power + 1);
  }
  return values;
}

// The format must consume exactly one unsigned long long. Narrower arguments are widened by the
// parameter, so "%llu" is also right for a uint32 or an unsigned long.
std::string Printf(const char* format, unsigned long long value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

std::string PrintfSigned(long long value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%lld", value);
  return buffer;
}

TEST(FastIntToBufferTest, RightAlignedFormsEndAtFixedIndex) {
  for (uint64 u : InterestingUnsignedValues()) {
    // Each value is used twice: its bits read as signed, which turns the largest uint64 into -1,
    // and the negative of its half. Halving first keeps the magnitude at or below 2^63 - 1, so
    // neither the cast nor the negation can overflow.
    const int64 signed_values[] = {static_cast<int64>(u),
                                   -static_cast<int64>(u / 2)};
    for (int64 v : signed_values) {
      char buffer[kFastToBufferSize];
      char* first = FastInt64ToBuffer(v, buffer);
      EXPECT_EQ(PrintfSigned(v), first);
      // first + strlen(first) is where the NUL stands. It has to be index 21 however many digits
      // there are, because the text grows towards the front of the buffer.
      EXPECT_EQ(buffer + 21, first + std::strlen(first));

      // Narrowing keeps the low 32 bits, so large 64-bit inputs give further 32-bit values of
      // either sign.
      const int32 v32 = static_cast<int32>(v);
      first = FastInt32ToBuffer(v32, buffer);
      EXPECT_EQ(PrintfSigned(v32), first);
      EXPECT_EQ(buffer + 11, first + std::strlen(first));
    }
  }
}

// The minimum of each type needs its own test because its magnitude does not fit in that type:
// negating -2147483648 as an int32 overflows. It is also the longest text, with 11 characters for
// 32 bits and 20 for 64.
TEST(FastIntToBufferTest, MostNegativeValues) {
  char buffer[kFastToBufferSize];
  char* first = FastInt32ToBuffer(std::numeric_limits<int32>::min(), buffer);
  EXPECT_STREQ("-2147483648", first);
  EXPECT_EQ(buffer, first);  // eleven characters fill the buffer from index 0
  EXPECT_EQ('\0', buffer[11]);

  first = FastInt64ToBuffer(std::numeric_limits<int64>::min(), buffer);
  EXPECT_STREQ("-9223372036854775808", first);
  EXPECT_EQ('\0', buffer[21]);

  // The left-aligned forms return the position of the NUL, so the expected offsets equal the text
  // lengths, 11 here and 20 below.
  EXPECT_EQ(buffer + 11,
            FastInt32ToBufferLeft(std::numeric_limits<int32>::min(), buffer));
  EXPECT_STREQ("-2147483648", buffer);
  EXPECT_EQ(buffer + 20,
            FastInt64ToBufferLeft(std::numeric_limits<int64>::min(), buffer));
  EXPECT_STREQ("-9223372036854775808", buffer);
}

TEST(FastIntToBufferTest, LeftFormsReturnTheNul) {
  for (uint64 u : InterestingUnsignedValues()) {
    char buffer[kFastToBufferSize];
    // With '#' in place, the first conversion has to write its own NUL; otherwise the comparison
    // would read on into the filler.
    std::memset(buffer, '#', sizeof(buffer));
    char* end = FastUInt64ToBufferLeft(u, buffer);
    EXPECT_EQ(Printf("%llu", u), buffer);
    EXPECT_EQ(buffer + std::strlen(buffer), end);

    const int64 negative = -static_cast<int64>(u / 2);
    end = FastInt64ToBufferLeft(negative, buffer);
    EXPECT_EQ(PrintfSigned(negative), buffer);
    EXPECT_EQ(buffer + std::strlen(buffer), end);

    const uint32 u32 = static_cast<uint32>(u);
    end = FastUInt32ToBufferLeft(u32, buffer);
    EXPECT_EQ(Printf("%llu", u32), buffer);
    EXPECT_EQ(buffer + std::strlen(buffer), end);

    // Reads the same 32 bits as signed, so values from 2^31 upwards test the negative branch and
    // smaller ones the positive.
    const int32 s32 = static_cast<int32>(u32);
    end = FastInt32ToBufferLeft(s32, buffer);
    EXPECT_EQ(PrintfSigned(s32), buffer);
    EXPECT_EQ(buffer + std::strlen(buffer), end);
  }
}

// Guards the zeros inside a number that is converted in pieces. If the low nine digits of
// 5000000000000000007 were printed without padding, the result would be 5000000000 followed by 7,
// that is 50000000007.
TEST(FastIntToBufferTest, SixtyFourBitLowPartIsZeroPadded) {
  char buffer[kFastToBufferSize];
  FastUInt64ToBufferLeft(1000000000000ULL, buffer);
  EXPECT_STREQ("1000000000000", buffer);
  FastUInt64ToBufferLeft(5000000000000000007ULL, buffer);
  EXPECT_STREQ("5000000000000000007", buffer);
}

TEST(FastHexToBufferTest, WritesLowercaseDigits) {
  char buffer[kFastToBufferSize];
  struct Case {
    int value;
    const char* expected;
  };
  // This form writes no leading zeros, but zero itself still gives one digit. The largest int is
  // the upper end of what it accepts.
  const Case cases[] = {{0, "0"},
                        {15, "f"},
                        {255, "ff"},
                        {0xabcdef, "abcdef"},
                        {std::numeric_limits<int>::max(), "7fffffff"}};
  for (const Case& c : cases) {
    char* first = FastHexToBuffer(c.value, buffer);
    EXPECT_STREQ(c.expected, first);
    EXPECT_EQ(buffer + 21, first + std::strlen(first));
  }

  // The fixed-width forms pad instead: 0xabc gets five zeros to reach 8 digits, and the nine
  // digits of 0x123456789 below get seven to reach 16. They start at index 0, so the returned
  // pointer is the buffer itself.
  EXPECT_EQ(buffer, FastHex32ToBuffer(0xabc, buffer));
  EXPECT_STREQ("00000abc", buffer);
  FastHex32ToBuffer(0xFFFFFFFFu, buffer);
  EXPECT_STREQ("ffffffff", buffer);
  EXPECT_EQ(buffer, FastHex64ToBuffer(0x123456789ULL, buffer));
  EXPECT_STREQ("0000000123456789", buffer);
  FastHex64ToBuffer(0xFEDCBA9876543210ULL, buffer);
  EXPECT_STREQ("fedcba9876543210", buffer);
}

TEST(FastHexToBufferDeathTest, NegativeValueIsFatal) {
  char buffer[kFastToBufferSize];
  // The pattern is a regular expression: the two dots match any two characters, where literal
  // parentheses could be taken for a group. The text also has to contain the rejected value.
  EXPECT_DEATH(FastHexToBuffer(-3, buffer),
               "CHECK failed: i >= 0: FastHexToBuffer.. wants non-negative "
               "integers, not -3");
}

TEST(SimpleItoaTest, ConvertsTheFullRangeOfEveryWidth) {
  EXPECT_EQ("0", SimpleItoa(0));
  EXPECT_EQ("-2147483648", SimpleItoa(std::numeric_limits<int>::min()));
  EXPECT_EQ("2147483647", SimpleItoa(std::numeric_limits<int>::max()));
  EXPECT_EQ("4294967295", SimpleItoa(std::numeric_limits<unsigned int>::max()));
  EXPECT_EQ("-9223372036854775808",
            SimpleItoa(std::numeric_limits<long long>::min()));
  EXPECT_EQ("18446744073709551615",
            SimpleItoa(std::numeric_limits<unsigned long long>::max()));

  // long is 32 bits wide on Windows and 64 on LP64 systems; both must print
  // their whole range.
  EXPECT_EQ(PrintfSigned(std::numeric_limits<long>::min()),
            SimpleItoa(std::numeric_limits<long>::min()));
  EXPECT_EQ(PrintfSigned(std::numeric_limits<long>::max()),
            SimpleItoa(std::numeric_limits<long>::max()));
  EXPECT_EQ(Printf("%llu", std::numeric_limits<unsigned long>::max()),
            SimpleItoa(std::numeric_limits<unsigned long>::max()));
  // The suffixes select the long and unsigned long overloads; a plain literal of this size would
  // go to the int one.
  EXPECT_EQ("-5", SimpleItoa(-5L));
  EXPECT_EQ("7", SimpleItoa(7UL));
}

// ---------------------------------------------------------------------------
// Floating point to text

TEST(SimpleDtoaTest, ShortestTextThatReadsBack) {
  struct Case {
    double value;
    const char* expected;
  };
  // The text has 15 significant digits if those read back, otherwise 17. For 1.0 / 3.0 the 15
  // digits 0.333333333333333 give another double, so 17 are used, although 16 would already do.
  // Zero keeps its sign in the text, which comparing values could not show, as 0.0 == -0.0.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.33333333333333331"},
      {123456789012345.0, "123456789012345"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, SimpleDtoa(c.value));
    char buffer[kDoubleToBufferSize];
    EXPECT_EQ(buffer, DoubleToBuffer(c.value, buffer));
    EXPECT_STREQ(c.expected, buffer);
  }
}

TEST(SimpleDtoaTest, EveryFiniteValueReadsBackExactly) {
  // Limits of the type and values that need many digits. 9007199254740993 is 2^53 + 1, which no
  // double can hold, so the literal itself is already rounded to 9007199254740992 and it is that
  // value which has to read back.
  const double values[] = {
      0.1 + 0.2,
      2.0 / 3.0,
      std::numeric_limits<double>::max(),
      -std::numeric_limits<double>::max(),
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::epsilon(),
      1.0 + std::numeric_limits<double>::epsilon(),
      9007199254740993.0,
      -1.2345678901234567e-300,
  };
  for (double value : values) {
    const std::string text = SimpleDtoa(value);
    // Strictly less, because the buffer also has to hold the NUL.
    EXPECT_LT(text.size(), static_cast<size_t>(kDoubleToBufferSize));
    EXPECT_EQ(value, std::strtod(text.c_str(), nullptr)) << text;
  }
}

TEST(SimpleFtoaTest, ShortestTextThatReadsBackAsFloat) {
  struct Case {
    float value;
    const char* expected;
  };
  // For floats 6, then 8, then 9 digits are tried. 16777216 is 2^24: six digits give 1.67772e+07,
  // which is 16777200 and another float, while eight digits give the number in full.
  const Case cases[] = {
      {0.1f, "0.1"},
      {0.0f, "0"},
      {-1.5f, "-1.5"},
      {1.0f / 3.0f, "0.33333334"},  // six digits read back as another float
      {16777216.0f, "16777216"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
      {std::numeric_limits<float>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, SimpleFtoa(c.value));
    char buffer[kFloatToBufferSize];
    EXPECT_EQ(buffer, FloatToBuffer(c.value, buffer));
    EXPECT_STREQ(c.expected, buffer);
  }

  const float values[] = {std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::min(),
                          std::numeric_limits<float>::denorm_min(),
                          -1.17549421e-38f,
                          3.14159274f,
                          1e10f};
  for (float value : values) {
    const std::string text = SimpleFtoa(value);
    // The text is parsed as a double and then narrowed, and the result must equal the original
    // exactly, with no tolerance.
    EXPECT_EQ(value, static_cast<float>(std::strtod(text.c_str(), nullptr)))
        << text;
  }
}

TEST(SimpleFtoaTest, EveryFloatReadsBackExactly) {
  // Some floats need nine significant digits: 10.0001545f printed with
  // eight reads back as its neighbour. Walk bit patterns across the whole
  // finite range with a stride that touches every exponent.
  int mismatches = 0;
  // Runs up to, but not including, 0x7F800000, the pattern of infinity, with the sign bit clear
  // throughout. An exponent covers 2^23 = 8388608 patterns, so a stride of 7919 takes about 1059
  // samples from each and some 270000 in all.
  for (uint64 bits = 0x00000001; bits < 0x7F800000; bits += 7919) {
    const uint32 pattern = static_cast<uint32>(bits);
    float value;
    std::memcpy(&value, &pattern, sizeof(value));
    const std::string text = SimpleFtoa(value);
    if (static_cast<float>(std::strtod(text.c_str(), nullptr)) != value) {
      ADD_FAILURE() << text << " for bits " << pattern;
      // Gives up after five failures, so that a broken conversion does not flood the log with
      // thousands of messages.
      if (++mismatches == 5) break;
    }
  }
  // The value is about 10.000154495. Its eight-digit text 10.000154 lies closer to the next float
  // below, about 10.000153542, so only the ninth digit tells the two apart.
  const uint32 needs_nine_digits = 0x412000a2;
  float value;
  std::memcpy(&value, &needs_nine_digits, sizeof(value));
  EXPECT_EQ("10.0001545", SimpleFtoa(value));
}

// The printf and strtod algorithm that DoubleToBuffer and FloatToBuffer
// followed before they moved to to_chars and from_chars, as the reference
// their text must keep matching byte for byte (tests run in the C locale).
std::string ReferenceDtoa(double value) {
  // Handled before any printing, because printf may put a sign on a NaN and strtod could not
  // confirm it: a NaN never equals itself.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[kDoubleToBufferSize];
  std::snprintf(buffer, sizeof(buffer), "%.*g", 15, value);
  // volatile forces the result into a real 64-bit double, so that extra precision in a register
  // cannot make the comparison below fail or succeed wrongly.
  volatile double parsed = std::strtod(buffer, nullptr);
  // 17 significant digits are enough to identify any double, so this second text needs no check of
  // its own.
  if (parsed != value) std::snprintf(buffer, sizeof(buffer), "%.*g", 17, value);
  return buffer;
}

std::string ReferenceFtoa(float value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buffer[kFloatToBufferSize];
  // Tries the precisions in order and keeps the first text that reads back. Nine digits identify
  // any float, so if neither shorter text passes, the last one left in the buffer is right.
  for (int precision : {6, 8, 9}) {
    std::snprintf(buffer, sizeof(buffer), "%.*g", precision, value);
    // strtod sets errno on a range error but never clears it, so an old value would make the check
    // below reject a good text. The function thereby changes errno for its caller.
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(buffer, &end);
    volatile float narrowed = static_cast<float>(parsed);
    if (*end == '\0' && errno == 0 && narrowed == value) break;
  }
  return buffer;
}

// Builds a value from its exact bit pattern. memcpy copies the bytes without converting the number
// or breaking the aliasing rules. Bits is deduced from the argument, so a double needs a 64-bit
// one; a plain 32-bit int would fail the assertion.
template <typename Float, typename Bits>
Float FromBits(Bits bits) {
  static_assert(sizeof(Float) == sizeof(Bits), "one bit pattern per value");
  Float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

TEST(SimpleDtoaTest, MatchesThePrintfAlgorithmOnEveryKindOfValue) {
  std::vector<double> values = {
      0.0,
      -0.0,
      std::numeric_limits<double>::denorm_min(),
      -std::numeric_limits<double>::denorm_min(),
      FromBits<double>(uint64{0x000FFFFFFFFFFFFF}),  // largest subnormal
      std::numeric_limits<double>::min(),
      std::numeric_limits<double>::max(),
      -std::numeric_limits<double>::max(),
      std::numeric_limits<double>::epsilon(),
      std::numeric_limits<double>::infinity(),
      -std::numeric_limits<double>::infinity(),
      std::numeric_limits<double>::quiet_NaN(),
      -std::numeric_limits<double>::quiet_NaN(),
      FromBits<double>(uint64{0x7FF0000000000001}),  // signalling NaN
      1e15,
      1e16,
      1e17,
      123456789012345678.0,
      0.1,
      5e-324,
      2.2250738585072009e-308,
  };
  // Random bit patterns cover every exponent, sign and mantissa shape.
  std::mt19937_64 random(20270104);
  // The fixed seed makes the sequence the same on each run, so a failure can be repeated. Some
  // patterns are NaNs, which is fine because texts are compared, not values.
  for (int i = 0; i < 200000; ++i) {
    values.push_back(FromBits<double>(static_cast<uint64>(random())));
  }
  // Every power of two, where the neighbour below is nearer than the one
  // above, with its neighbours.
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    const double power = std::ldexp(1.0, exponent);
    values.push_back(power);
    values.push_back(std::nextafter(power, 0.0));
    values.push_back(-std::nextafter(power, 1e308));
  }
  // Short decimals, whose 15-digit text reads back, and their neighbours.
  for (int i = 0; i < 20000; ++i) {
    // A number from 0 to 2000 with three decimals, scaled by a power of ten from -20 to 19. Its
    // upper neighbour usually rounds to the same 15 digits, which then read back as the decimal
    // instead, so the pair tests both the 15-digit and the 17-digit path.
    const double decimal = static_cast<double>(random() % 2000001) / 1000.0 *
                           std::pow(10.0, static_cast<int>(random() % 40) - 20);
    values.push_back(decimal);
    values.push_back(std::nextafter(decimal, 1e300));
  }
  // Every mantissa shape at the exponents near 1, which most data has, and
  // small odd numbers over powers of two, whose exact decimals end in 5 and
  // so fall halfway between two roundings.
  for (int i = 0; i < 200000; ++i) {
    // The biased exponent runs from 933 to 1092, which means 2^-90 to 2^69. It is shifted above
    // the 52 mantissa bits, which are filled at random, and the sign bit stays zero.
    const uint64 exponent = 1023 - 90 + random() % 160;
    values.push_back(FromBits<double>(exponent << 52 |
                                      (random() & ((uint64{1} << 52) - 1))));
  }
  // 1000 odd numbers times 141 exponents. Each needs at most 11 bits, so ldexp gives the product
  // exactly; 3 with exponent -2, for example, is exactly 0.75.
  for (int odd = 1; odd < 2000; odd += 2) {
    for (int exponent = -80; exponent <= 60; ++exponent) {
      values.push_back(std::ldexp(static_cast<double>(odd), exponent));
    }
  }
  int mismatches = 0;
  for (double value : values) {
    const std::string expected = ReferenceDtoa(value);
    if (SimpleDtoa(value) != expected) {
      ADD_FAILURE() << SimpleDtoa(value) << " instead of " << expected;
      if (++mismatches == 5) break;
    }
  }
}

TEST(SimpleFtoaTest, MatchesThePrintfAlgorithmOnEveryKindOfValue) {
  // The literal 16777217.0f is 2^24 + 1, which a float cannot hold, so it is already 16777216 when
  // it gets here.
  std::vector<float> values = {
      0.0f,
      -0.0f,
      std::numeric_limits<float>::denorm_min(),
      -std::numeric_limits<float>::denorm_min(),
      FromBits<float>(uint32{0x007FFFFF}),  // largest subnormal
      std::numeric_limits<float>::min(),
      std::numeric_limits<float>::max(),
      -std::numeric_limits<float>::max(),
      std::numeric_limits<float>::epsilon(),
      std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::quiet_NaN(),
      -std::numeric_limits<float>::quiet_NaN(),
      FromBits<float>(uint32{0x7F800001}),  // signalling NaN
      FromBits<float>(uint32{0x412000a2}),  // needs nine digits
      0.1f,
      16777217.0f,
  };
  std::mt19937 random(20270104);
  for (int i = 0; i < 200000; ++i) {
    values.push_back(FromBits<float>(static_cast<uint32>(random())));
  }
  // As for doubles: every mantissa shape near 1, and halfway cases.
  for (int i = 0; i < 200000; ++i) {
    // The biased exponent runs from 87 to 166, which means 2^-40 to 2^39, and sits above the 23
    // mantissa bits of a float.
    const uint32 exponent = static_cast<uint32>(127 - 40 + random() % 80);
    const uint32 mantissa = static_cast<uint32>(random()) & ((1u << 23) - 1);
    values.push_back(FromBits<float>(exponent << 23 | mantissa));
  }
  for (int odd = 1; odd < 2000; odd += 2) {
    for (int exponent = -40; exponent <= 30; ++exponent) {
      // The cast selects the float overload of ldexp. The largest product, 1999 * 2^30, is far
      // below the float limit, and all of them are exact.
      values.push_back(std::ldexp(static_cast<float>(odd), exponent));
    }
  }
  int mismatches = 0;
  for (float value : values) {
    const std::string expected = ReferenceFtoa(value);
    if (SimpleFtoa(value) != expected) {
      ADD_FAILURE() << SimpleFtoa(value) << " instead of " << expected;
      if (++mismatches == 5) break;
    }
  }
}

TEST(SimpleDtoaTest, LeavesErrnoAlone) {
  // EDOM differs from zero and from ERANGE, so the test notices both a cleared errno and a range
  // error. Subnormal values are used because reading them back with strtod may report ERANGE.
  errno = EDOM;
  SimpleFtoa(std::numeric_limits<float>::denorm_min());
  SimpleDtoa(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(EDOM, errno);
}

// ---------------------------------------------------------------------------
// Text to floating point

TEST(NoLocaleStrtodTest, ParsesAndReportsTheEnd) {
  struct Case {
    const char* text;
    double expected;
    int consumed;
  };
  // `consumed` counts leading blanks and a trailing radix: "  7." uses four characters. In "1..5"
  // the number ends after the first dot. Without any digit, as in ".", nothing is consumed and the
  // end pointer stays at the start of the text.
  const Case cases[] = {
      {"1.5", 1.5, 3},  {"-0.25e2 rest", -25.0, 7},
      {"42", 42.0, 2},  {"  7.", 7.0, 4},
      {"1..5", 1.0, 2}, {".", 0.0, 0},
      {"abc", 0.0, 0},  {"", 0.0, 0},
  };
  for (const Case& c : cases) {
    char* end = nullptr;
    EXPECT_EQ(c.expected, NoLocaleStrtod(c.text, &end)) << c.text;
    EXPECT_EQ(c.text + c.consumed, end) << c.text;
    EXPECT_EQ(c.expected, NoLocaleStrtod(c.text, nullptr)) << c.text;
  }
}

// Switches LC_NUMERIC for one test to the first of a few locales that the
// system has and whose radix is the one asked for; back to "C" afterwards.
class NumericLocaleTest : public ::testing::Test {
 protected:
  // Returns true with the chosen locale still active, for the test body to use. Names that
  // setlocale refuses are skipped. The others are judged by printing 1.5 and comparing the whole
  // text, since a name does not prove which radix the system uses.
  bool UseLocaleWithRadix(std::initializer_list<const char*> names,
                          const std::string& radix) {
    for (const char* name : names) {
      if (std::setlocale(LC_NUMERIC, name) == nullptr) continue;
      char probe[16];
      std::snprintf(probe, sizeof(probe), "%.1f", 1.5);
      if (probe == "1" + radix + "5") return true;
    }
    // A locale that was accepted but had the wrong radix is still in force at this point, so it
    // has to be undone before reporting failure.
    std::setlocale(LC_NUMERIC, "C");
    return false;
  }
  // Runs after the body even when an assertion failed or the test was skipped. Without it a
  // foreign radix would leak into later tests, whose expected texts come from snprintf.
  void TearDown() override { std::setlocale(LC_NUMERIC, "C"); }
};

TEST_F(NumericLocaleTest, CommaRadixStillReadsAndWritesDot) {
  if (!UseLocaleWithRadix(
          {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
           "fr_FR", "German", "de-DE", "French", "fr-FR"},
          ",")) {
    GTEST_SKIP() << "no locale with ',' as its radix is installed (tried "
                    "de_DE and fr_FR variants)";
  }
  char* end = nullptr;
  const char* text = "1.5";
  // In this locale plain strtod would stop at the dot and return 1, so both the value and the end
  // pointer show that the dot was taken as the radix.
  EXPECT_EQ(1.5, NoLocaleStrtod(text, &end));
  EXPECT_EQ(text + 3, end);

  const char* longer = "-2.125e1;";
  EXPECT_EQ(-21.25, NoLocaleStrtod(longer, &end));
  // All eight characters before the semicolon belong to the number, including the exponent behind
  // the dot: -2.125 times 10 is -21.25.
  EXPECT_EQ(longer + 8, end);

  EXPECT_EQ("1.5", SimpleDtoa(1.5));
  EXPECT_EQ("0.33333333333333331", SimpleDtoa(1.0 / 3.0));
  EXPECT_EQ("-0.25", SimpleFtoa(-0.25f));
  EXPECT_EQ("0.1", SimpleFtoa(0.1f));
}

TEST_F(NumericLocaleTest, MultiByteRadixIsFoldedToOneDot) {
  // Pashto writes the Arabic decimal separator U+066B, two bytes in UTF-8.
  if (!UseLocaleWithRadix({"ps_AF.UTF-8", "ps_AF.utf8"}, "\xd9\xab")) {
    GTEST_SKIP() << "no locale with a multi-byte radix is installed (tried "
                    "ps_AF)";
  }
  // The end pointer refers to the caller's text, not the longer copy that
  // holds the locale's radix.
  char* end = nullptr;
  const char* text = "12.75x";
  EXPECT_EQ(12.75, NoLocaleStrtod(text, &end));
  // With the two-byte radix the number takes six bytes, but only five in the caller's text, so the
  // end has to be offset 5, at the 'x'.
  EXPECT_EQ(text + 5, end);

  EXPECT_EQ("12.75", SimpleDtoa(12.75));
  EXPECT_EQ("-1.5e-07", SimpleDtoa(-1.5e-7));
  EXPECT_EQ("0.1", SimpleFtoa(0.1f));
}

// ---------------------------------------------------------------------------
// Integer parsing adaptors

// A value of errno that no conversion sets, to see that it is put back.
const int kUntouchedErrno = EDOM;

TEST(Strto32AdaptorTest, ClampsToThirtyTwoBits) {
  struct Case {
    const char* text;
    int base;
    int32 expected;
    int expected_errno;
    int consumed;
  };
  const int32 kMin = std::numeric_limits<int32>::min();
  const int32 kMax = std::numeric_limits<int32>::max();
  // Where long has 64 bits, 2147483648 is in range for strtol, so the clamp and ERANGE have to
  // come from the adaptor; the 20-digit values overflow 64 bits too. An overflowing number is
  // still consumed to its last digit. Base 0 takes the base from the prefix, so "017" is octal and
  // gives 15.
  const Case cases[] = {
      {"123", 10, 123, kUntouchedErrno, 3},
      {"  -42xyz", 10, -42, kUntouchedErrno, 5},
      {"2147483647", 10, kMax, kUntouchedErrno, 10},
      {"-2147483648", 10, kMin, kUntouchedErrno, 11},
      {"2147483648", 10, kMax, ERANGE, 10},
      {"-2147483649", 10, kMin, ERANGE, 11},
      {"4294967296", 10, kMax, ERANGE, 10},
      {"99999999999999999999", 10, kMax, ERANGE, 20},
      {"-99999999999999999999", 10, kMin, ERANGE, 21},
      {"0x7fffffff", 0, kMax, kUntouchedErrno, 10},
      {"ff", 16, 255, kUntouchedErrno, 2},
      {"017", 0, 15, kUntouchedErrno, 3},
      {"", 10, 0, kUntouchedErrno, 0},
      {"z", 10, 0, kUntouchedErrno, 0},
  };
  for (const Case& c : cases) {
    char* end = nullptr;
    // Set again for each case, since the one before may have left ERANGE behind.
    errno = kUntouchedErrno;
    EXPECT_EQ(c.expected, strto32_adaptor(c.text, &end, c.base)) << c.text;
    EXPECT_EQ(c.expected_errno, errno) << c.text;
    EXPECT_EQ(c.text + c.consumed, end) << c.text;
  }
}

TEST(Strtou32AdaptorTest, ClampsToThirtyTwoBitsAndNegatesLikeStrtoul) {
  struct Case {
    const char* text;
    int base;
    uint32 expected;
    int expected_errno;
    int consumed;
  };
  const uint32 kMax = std::numeric_limits<uint32>::max();
  // Negation works modulo 2^32: "-4294967295" gives 4294967296 - 4294967295 = 1. The magnitude is
  // checked first, so "-4294967296" clamps to the maximum with ERANGE instead of wrapping to 0.
  // "100000000" in base 16 is 2^32, just one too large. A lone '-' has no digits, so nothing is
  // consumed, not even the sign.
  const Case cases[] = {
      {"123", 10, 123, kUntouchedErrno, 3},
      {"4294967295", 10, kMax, kUntouchedErrno, 10},
      {"4294967296", 10, kMax, ERANGE, 10},
      {"99999999999999999999", 10, kMax, ERANGE, 20},
      {"0xffffffff", 0, kMax, kUntouchedErrno, 10},
      {"100000000", 16, kMax, ERANGE, 9},
      // A leading '-' negates modulo 2^32 once the magnitude fits 32 bits.
      {"-1", 10, kMax, kUntouchedErrno, 2},
      {" -2", 10, kMax - 1, kUntouchedErrno, 3},
      {"-4294967295", 10, 1, kUntouchedErrno, 11},
      {"-0", 10, 0, kUntouchedErrno, 2},
      {"-4294967296", 10, kMax, ERANGE, 11},
      {"-99999999999999999999", 10, kMax, ERANGE, 21},
      {"+7", 10, 7, kUntouchedErrno, 2},
      {"", 10, 0, kUntouchedErrno, 0},
      {"-", 10, 0, kUntouchedErrno, 0},
  };
  for (const Case& c : cases) {
    char* end = nullptr;
    errno = kUntouchedErrno;
    EXPECT_EQ(c.expected, strtou32_adaptor(c.text, &end, c.base)) << c.text;
    EXPECT_EQ(c.expected_errno, errno) << c.text;
    EXPECT_EQ(c.text + c.consumed, end) << c.text;
  }
}

}  // namespace
}  // namespace kelvane
}  // namespace zentara
