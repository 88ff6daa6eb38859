#include "zentara/kelvane/stubs/strutil.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace zentara {
namespace kelvane {

namespace {

// Locale-independent character classes: the escape grammar and the radix
// repair must not change meaning with the C locale.
inline bool IsOctalDigit(char c) { return c >= '0' && c <= '7'; }

inline bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

const char kHexDigits[] = "0123456789abcdef";

}  // namespace

// ---------------------------------------------------------------------------
// Escaping

int CEscapeString(const char* src, int src_length, char* dest,
                  int dest_capacity) {
  int used = 0;
  for (int i = 0; i < src_length; ++i) {
    if (dest_capacity - used < 2) return -1;
    unsigned char c = static_cast<unsigned char>(src[i]);
    switch (c) {
      case '\n':
        dest[used++] = '\\';
        dest[used++] = 'n';
        break;
      case '\r':
        dest[used++] = '\\';
        dest[used++] = 'r';
        break;
      case '\t':
        dest[used++] = '\\';
        dest[used++] = 't';
        break;
      case '\"':
        dest[used++] = '\\';
        dest[used++] = '\"';
        break;
      case '\'':
        dest[used++] = '\\';
        dest[used++] = '\'';
        break;
      case '\\':
        dest[used++] = '\\';
        dest[used++] = '\\';
        break;
      default:
        if (c < 0x20 || c > 0x7E) {
          if (dest_capacity - used < 4) return -1;
          // Written by hand rather than with sprintf, whose terminating NUL
          // would land one byte past a destination with exactly four free.
          dest[used++] = '\\';
          dest[used++] = static_cast<char>('0' + ((c >> 6) & 7));
          dest[used++] = static_cast<char>('0' + ((c >> 3) & 7));
          dest[used++] = static_cast<char>('0' + (c & 7));
        } else {
          dest[used++] = static_cast<char>(c);
        }
    }
  }
  if (dest_capacity - used < 1) return -1;
  dest[used] = '\0';
  return used;
}

std::string CEscape(const std::string& src) {
  const int src_length = static_cast<int>(src.size());
  // Four output bytes per input byte at most, plus the NUL.
  const int dest_capacity = src_length * 4 + 1;
  std::unique_ptr<char[]> dest(new char[dest_capacity]);
  const int length =
      CEscapeString(src.data(), src_length, dest.get(), dest_capacity);
  return std::string(dest.get(), length);
}

// ---------------------------------------------------------------------------
// Unescaping

int UnescapeCEscapeSequences(const char* source, char* dest) {
  return UnescapeCEscapeSequences(source, dest, nullptr);
}

int UnescapeCEscapeSequences(const char* source, char* dest,
                             std::vector<std::string>* /* errors */) {
  char* d = dest;
  const char* p = source;

  // Unescaping in place: the prefix before the first backslash is already
  // where it belongs.
  while (p == d && *p != '\0' && *p != '\\') {
    ++p;
    ++d;
  }

  while (*p != '\0') {
    if (*p != '\\') {
      *d++ = *p++;
      continue;
    }
    switch (*++p) {
      case '\0':
        // A lone trailing backslash is dropped.
        *d = '\0';
        return static_cast<int>(d - dest);
      case 'a':
        *d++ = '\a';
        break;
      case 'b':
        *d++ = '\b';
        break;
      case 'f':
        *d++ = '\f';
        break;
      case 'n':
        *d++ = '\n';
        break;
      case 'r':
        *d++ = '\r';
        break;
      case 't':
        *d++ = '\t';
        break;
      case 'v':
        *d++ = '\v';
        break;
      case '\\':
      case '?':
      case '\'':
      case '\"':
        *d++ = *p;
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7': {
        int value = *p - '0';
        if (IsOctalDigit(p[1])) value = value * 8 + (*++p - '0');
        if (IsOctalDigit(p[1])) value = value * 8 + (*++p - '0');
        *d++ = static_cast<char>(value & 0xFF);
        break;
      }
      case 'x':
      case 'X': {
        // Without a hex digit the "\x" is dropped; otherwise every following
        // hex digit belongs to the escape. Unsigned wrap-around keeps the low
        // eight bits exact however many digits there are.
        unsigned int value = 0;
        while (IsHexDigit(p[1])) {
          value = (value << 4) + static_cast<unsigned int>(HexDigitValue(*++p));
        }
        if (IsHexDigit(*p)) *d++ = static_cast<char>(value & 0xFF);
        break;
      }
      default:
        // Unknown escapes vanish together with their backslash.
        break;
    }
    ++p;  // past the last character of the escape
  }
  *d = '\0';
  return static_cast<int>(d - dest);
}

int UnescapeCEscapeString(const std::string& src, std::string* dest) {
  KELVANE_CHECK(dest);
  std::unique_ptr<char[]> unescaped(new char[src.size() + 1]);
  int length = UnescapeCEscapeSequences(src.c_str(), unescaped.get());
  dest->assign(unescaped.get(), length);
  return length;
}

std::string UnescapeCEscapeString(const std::string& src) {
  std::unique_ptr<char[]> unescaped(new char[src.size() + 1]);
  int length = UnescapeCEscapeSequences(src.c_str(), unescaped.get());
  return std::string(unescaped.get(), length);
}

// ---------------------------------------------------------------------------
// Replacing, stripping, splitting, joining

std::string StringReplace(const std::string& s, const std::string& oldsub,
                          const std::string& newsub, bool replace_all) {
  if (oldsub.empty()) return s;
  std::string result;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type pos = s.find(oldsub, start);
    if (pos == std::string::npos) break;
    result.append(s, start, pos - start);
    result.append(newsub);
    start = pos + oldsub.size();
    if (!replace_all) break;
  }
  result.append(s, start, std::string::npos);
  return result;
}

void StripString(std::string* s, const char* remove, char replace_with) {
  // Scanned as a C string: nothing after an embedded NUL is touched.
  for (std::string::size_type i = 0; i < s->size() && (*s)[i] != '\0'; ++i) {
    if (std::strchr(remove, (*s)[i]) != nullptr) (*s)[i] = replace_with;
  }
}

void SplitStringUsing(const std::string& full, const char* delim,
                      std::vector<std::string>* result) {
  // A single delimiter is by far the most common case; scan for it directly.
  if (delim[0] != '\0' && delim[1] == '\0') {
    const char c = delim[0];
    const char* p = full.data();
    const char* end = p + full.size();
    while (p != end) {
      if (*p == c) {
        ++p;
      } else {
        const char* start = p;
        while (++p != end && *p != c) {
        }
        result->push_back(std::string(start, p - start));
      }
    }
    return;
  }

  std::string::size_type begin = full.find_first_not_of(delim);
  while (begin != std::string::npos) {
    std::string::size_type end = full.find_first_of(delim, begin);
    if (end == std::string::npos) {
      result->push_back(full.substr(begin));
      return;
    }
    result->push_back(full.substr(begin, end - begin));
    begin = full.find_first_not_of(delim, end);
  }
}

void JoinStrings(const std::vector<std::string>& components, const char* delim,
                 std::string* result) {
  KELVANE_CHECK(result != NULL);
  result->clear();
  if (components.empty()) return;
  const std::string::size_type delim_length = std::strlen(delim);
  std::string::size_type length = delim_length * (components.size() - 1);
  for (const std::string& piece : components) length += piece.size();
  result->reserve(length);
  for (std::vector<std::string>::size_type i = 0; i < components.size(); ++i) {
    if (i > 0) result->append(delim, delim_length);
    result->append(components[i]);
  }
}

// ---------------------------------------------------------------------------
// Integers to text

namespace {

// Where the right-aligned forms put their NUL: room for a sign and the
// longest magnitude of the type.
const int kFastInt32ToBufferOffset = 11;
const int kFastInt64ToBufferOffset = 21;

// "00" to "99", so that two digits are emitted per division.
const char kTwoDigits[201] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

// Writes the decimal digits of `u` so that the last one is just before
// `end`, and returns the first. At least `min_digits` digits are written,
// zero-padded on the left.
char* WriteDigitsBackwards(uint64 u, char* end, int min_digits) {
  char* p = end;
  while (u >= 100) {
    const int pair = static_cast<int>(u % 100) * 2;
    u /= 100;
    *--p = kTwoDigits[pair + 1];
    *--p = kTwoDigits[pair];
  }
  if (u >= 10) {
    const int pair = static_cast<int>(u) * 2;
    *--p = kTwoDigits[pair + 1];
    *--p = kTwoDigits[pair];
  } else {
    *--p = static_cast<char>('0' + u);
  }
  while (end - p < min_digits) *--p = '0';
  return p;
}

// The magnitude of a signed value, computed in unsigned arithmetic so that the
// most negative value needs no special case.
inline uint64 Magnitude(int64 i) {
  return i < 0 ? 0 - static_cast<uint64>(i) : static_cast<uint64>(i);
}

// Writes the digits of `u` from `buffer` on, NUL-terminated; returns the NUL.
char* WriteDigitsLeft(uint64 u, int min_digits, char* buffer) {
  char digits[24];
  char* end = digits + sizeof(digits);
  char* first = WriteDigitsBackwards(u, end, min_digits);
  const std::size_t count = static_cast<std::size_t>(end - first);
  std::memcpy(buffer, first, count);
  buffer[count] = '\0';
  return buffer + count;
}

}  // namespace

char* FastInt32ToBuffer(int32 i, char* buffer) {
  char* end = buffer + kFastInt32ToBufferOffset;
  *end = '\0';
  char* p = WriteDigitsBackwards(Magnitude(i), end, 1);
  if (i < 0) *--p = '-';
  return p;
}

char* FastInt64ToBuffer(int64 i, char* buffer) {
  char* end = buffer + kFastInt64ToBufferOffset;
  *end = '\0';
  char* p = WriteDigitsBackwards(Magnitude(i), end, 1);
  if (i < 0) *--p = '-';
  return p;
}

char* FastHexToBuffer(int i, char* buffer) {
  KELVANE_CHECK(i >= 0) << "FastHexToBuffer() wants non-negative integers, not "
                        << i;
  char* p = buffer + kFastInt64ToBufferOffset;
  *p = '\0';
  do {
    *--p = kHexDigits[i & 15];
    i >>= 4;
  } while (i > 0);
  return p;
}

namespace {

char* InternalFastHexToBuffer(uint64 value, char* buffer, int num_digits) {
  buffer[num_digits] = '\0';
  for (int i = num_digits - 1; i >= 0; --i) {
    buffer[i] = kHexDigits[value & 15];
    value >>= 4;
  }
  return buffer;
}

}  // namespace

char* FastHex32ToBuffer(uint32 i, char* buffer) {
  return InternalFastHexToBuffer(i, buffer, 8);
}

char* FastHex64ToBuffer(uint64 i, char* buffer) {
  return InternalFastHexToBuffer(i, buffer, 16);
}

char* FastUInt32ToBufferLeft(uint32 i, char* buffer) {
  return WriteDigitsLeft(i, 1, buffer);
}

char* FastInt32ToBufferLeft(int32 i, char* buffer) {
  if (i < 0) *buffer++ = '-';
  return FastUInt32ToBufferLeft(static_cast<uint32>(Magnitude(i)), buffer);
}

char* FastUInt64ToBufferLeft(uint64 i, char* buffer) {
  const uint32 low = static_cast<uint32>(i);
  if (low == i) return FastUInt32ToBufferLeft(low, buffer);
  // The part above the last nine digits may itself exceed 32 bits.
  const uint64 high = i / 1000000000;
  buffer = FastUInt64ToBufferLeft(high, buffer);
  return WriteDigitsLeft(i - high * 1000000000, 9, buffer);
}

char* FastInt64ToBufferLeft(int64 i, char* buffer) {
  if (i < 0) *buffer++ = '-';
  return FastUInt64ToBufferLeft(Magnitude(i), buffer);
}

std::string SimpleItoa(int i) {
  char buffer[kFastToBufferSize];
  return FastInt32ToBuffer(i, buffer);
}

std::string SimpleItoa(unsigned int i) {
  char buffer[kFastToBufferSize];
  return std::string(buffer, FastUInt32ToBufferLeft(i, buffer));
}

// long is 32 bits on Windows and 64 bits on LP64 systems; each width takes
// the conversion that holds all its values.
std::string SimpleItoa(long i) {
  char buffer[kFastToBufferSize];
  if (sizeof(i) == sizeof(int32)) {
    return FastInt32ToBuffer(static_cast<int32>(i), buffer);
  }
  return FastInt64ToBuffer(static_cast<int64>(i), buffer);
}

std::string SimpleItoa(unsigned long i) {
  char buffer[kFastToBufferSize];
  if (sizeof(i) == sizeof(uint32)) {
    return std::string(buffer,
                       FastUInt32ToBufferLeft(static_cast<uint32>(i), buffer));
  }
  return std::string(buffer,
                     FastUInt64ToBufferLeft(static_cast<uint64>(i), buffer));
}

std::string SimpleItoa(long long i) {
  char buffer[kFastToBufferSize];
  return FastInt64ToBuffer(static_cast<int64>(i), buffer);
}

std::string SimpleItoa(unsigned long long i) {
  char buffer[kFastToBufferSize];
  return std::string(buffer,
                     FastUInt64ToBufferLeft(static_cast<uint64>(i), buffer));
}

// ---------------------------------------------------------------------------
// Floating point to text
//
// The text is what printf's "%.*g" writes in the C locale: most values are
// rounded exactly with integer arithmetic, the rest by std::to_chars with a
// precision, which writes the same; std::from_chars reads as strtod does
// with correct rounding. None of them looks at the locale or errno, and
// none allocates.

namespace {

// Returns true if the special value was written.
bool WriteSpecialValue(double value, char* buffer) {
  const char* text = nullptr;
  if (std::isnan(value)) {
    text = "nan";
  } else if (value == std::numeric_limits<double>::infinity()) {
    text = "inf";
  } else if (value == -std::numeric_limits<double>::infinity()) {
    text = "-inf";
  }
  if (text == nullptr) return false;
  std::strcpy(buffer, text);
  return true;
}

// A 128-bit unsigned number as two halves.
struct Wide {
  uint64 high;
  uint64 low;
};

// a * b, exactly: one instruction where the compiler has a 128-bit type,
// four 32-bit products where it has not (the 32-bit Windows DLL).
Wide MultiplyWide(uint64 a, uint64 b) {
#ifdef __SIZEOF_INT128__
  __extension__ typedef unsigned __int128 uint128;
  const uint128 product = static_cast<uint128>(a) * b;
  return Wide{static_cast<uint64>(product >> 64), static_cast<uint64>(product)};
#else
  const uint64 mask = 0xffffffff;
  const uint64 low_low = (a & mask) * (b & mask);
  const uint64 high_low = (a >> 32) * (b & mask);
  const uint64 low_high = (a & mask) * (b >> 32);
  const uint64 high_high = (a >> 32) * (b >> 32);
  // At most (2^32 - 1) * 2 + (2^32 - 1)^2 = 2^64 - 1: no carry is lost.
  const uint64 cross = (low_low >> 32) + (high_low & mask) + low_high;
  return Wide{(high_low >> 32) + (cross >> 32) + high_high,
              (cross << 32) | (low_low & mask)};
#endif
}

int CompareWide(const Wide& a, const Wide& b) {
  if (a.high != b.high) return a.high < b.high ? -1 : 1;
  if (a.low != b.low) return a.low < b.low ? -1 : 1;
  return 0;
}

// a - b, for a >= b.
Wide SubtractWide(const Wide& a, const Wide& b) {
  return Wide{a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low};
}

// 2^exponent, and x modulo 2^exponent, for 0 < exponent < 128.
Wide PowerOfTwoWide(int exponent) {
  return exponent < 64 ? Wide{0, uint64{1} << exponent}
                       : Wide{uint64{1} << (exponent - 64), 0};
}
Wide LowBitsWide(const Wide& x, int exponent) {
  if (exponent < 64) return Wide{0, x.low & ((uint64{1} << exponent) - 1)};
  return Wide{x.high & ((uint64{1} << (exponent - 64)) - 1), x.low};
}

const uint64 kPowersOfTen[] = {1ull,
                               10ull,
                               100ull,
                               1000ull,
                               10000ull,
                               100000ull,
                               1000000ull,
                               10000000ull,
                               100000000ull,
                               1000000000ull,
                               10000000000ull,
                               100000000000ull,
                               1000000000000ull,
                               10000000000000ull,
                               100000000000000ull,
                               1000000000000000ull,
                               10000000000000000ull,
                               100000000000000000ull,
                               1000000000000000000ull,
                               10000000000000000000ull};
const int kLargestPowerOfTen = 19;

// A value times a power of ten, exactly: floor + rest / divisor, and the
// spacing of doubles at the value, times the same power, as gap / divisor.
struct ScaledValue {
  uint64 floor;
  Wide rest;  // below the divisor
  Wide divisor;
  uint64 gap;
};

// mantissa * 2^binary_exponent * 10^scale, for a mantissa of 53 bits;
// false when that takes more than 128 bits here.
bool ScaleExactly(uint64 mantissa, int binary_exponent, int scale,
                  ScaledValue* scaled) {
  if (scale > kLargestPowerOfTen || -scale > kLargestPowerOfTen) return false;
  if (scale >= 0) {
    const uint64 power = kPowersOfTen[scale];
    const Wide product = MultiplyWide(mantissa, power);
    if (binary_exponent >= 0) {  // an integer, and so is the product
      if (product.high != 0 || binary_exponent >= 64 ||
          (product.low >> (63 - binary_exponent)) != 0) {
        return false;
      }
      *scaled = ScaledValue{product.low << binary_exponent, Wide{0, 0},
                            Wide{0, 1}, power << binary_exponent};
      return true;
    }
    const int shift = -binary_exponent;
    if (shift >= 128) return false;
    uint64 floor;
    if (shift < 64) {
      if ((product.high >> shift) != 0) return false;
      floor = (product.low >> shift) | product.high << (64 - shift);
    } else {
      floor = product.high >> (shift - 64);
    }
    *scaled = ScaledValue{floor, LowBitsWide(product, shift),
                          PowerOfTwoWide(shift), power};
    return true;
  }
  const uint64 power = kPowersOfTen[-scale];
  uint64 numerator;
  uint64 divisor;
  uint64 gap;
  if (binary_exponent >= 0) {
    if (binary_exponent >= 64 || (mantissa >> (63 - binary_exponent)) != 0) {
      return false;
    }
    numerator = mantissa << binary_exponent;
    divisor = power;
    gap = uint64{1} << binary_exponent;
  } else {
    const int shift = -binary_exponent;
    if (shift >= 64 || power > (~uint64{0} >> shift)) return false;
    numerator = mantissa;
    divisor = power << shift;
    gap = 1;
  }
  *scaled = ScaledValue{numerator / divisor, Wide{0, numerator % divisor},
                        Wide{0, divisor}, gap};
  return true;
}

// The leading digits of a value, rounded.
struct RoundedDigits {
  uint64 digits;  // exactly as many as asked for
  int exponent;   // the decimal exponent of the first
  // Whether the digits read back as the value, for a value that is not a
  // power of two (the neighbour below is nearer there).
  bool reads_back;
};

// The `precision` (1 to 17) leading digits of finite, positive, normal
// `value` rounded to nearest with ties to even, as printf rounds them. False
// for values so far from 1 that the exact arithmetic would need more than
// 128 bits; those go through to_chars.
bool RoundToDigits(double value, int precision, RoundedDigits* rounded) {
  uint64 bits;
  std::memcpy(&bits, &value, sizeof(bits));
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  const uint64 hidden_bit = uint64{1} << 52;
  const uint64 mantissa = (bits & (hidden_bit - 1)) | hidden_bit;
  const int binary_exponent = biased_exponent - 1075;
  // 2^power2 <= value < 2^(power2 + 1), so floor(log10(value)) is
  // floor(power2 * log10(2)) or one more; 78913 / 2^18 is log10(2) closely
  // enough for the small powers that reach the arithmetic below.
  const int power2 = biased_exponent - 1023;
  if (power2 < -128 || power2 > 128) return false;
  const int scaled_power = power2 * 78913;
  int decimal_exponent =
      (scaled_power >= 0 ? scaled_power : scaled_power - (1 << 18) + 1) /
      (1 << 18);
  const uint64 limit = kPowersOfTen[precision];
  for (int attempt = 0; attempt < 2; ++attempt, ++decimal_exponent) {
    ScaledValue scaled;
    if (!ScaleExactly(mantissa, binary_exponent,
                      precision - 1 - decimal_exponent, &scaled)) {
      return false;
    }
    if (scaled.floor >= limit) continue;  // the estimate was one too small
    const Wide to_next = SubtractWide(scaled.divisor, scaled.rest);
    const int versus_half = CompareWide(scaled.rest, to_next);
    const bool up =
        versus_half > 0 || (versus_half == 0 && (scaled.floor & 1) != 0);
    // The digits read back when they lie nearer to the value than half the
    // gap to its neighbours, or exactly that far with an even mantissa, as
    // ties round.
    const Wide distance = up ? to_next : scaled.rest;
    const int versus_gap =
        distance.high != 0
            ? 1
            : CompareWide(MultiplyWide(distance.low, 2), Wide{0, scaled.gap});
    rounded->reads_back =
        versus_gap < 0 || (versus_gap == 0 && (mantissa & 1) == 0);
    rounded->digits = scaled.floor + (up ? 1 : 0);
    if (rounded->digits == limit) {  // 9.99... rounded up to 10
      rounded->digits = limit / 10;
      ++decimal_exponent;
    }
    rounded->exponent = decimal_exponent;
    return true;
  }
  return false;
}

// Writes what "%.*g" writes with `precision` for a value whose significant
// digits, rounded to `precision`, are the `count` digits at `digits` (no
// trailing zero) with the decimal exponent `exponent` of the first: fixed
// notation for exponents from -4 to precision - 1, scientific notation (at
// least two exponent digits) otherwise. Returns the NUL.
char* WriteRoundedDigits(bool negative, const char* digits, int count,
                         int exponent, int precision, char* out) {
  if (negative) *out++ = '-';
  if (exponent < -4 || exponent >= precision) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, count - 1);
      out += count - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *out++ = '0';
    out = std::to_chars(out, out + 4, magnitude).ptr;
  } else if (exponent < 0) {
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > exponent; --i) *out++ = '0';
    std::memcpy(out, digits, count);
    out += count;
  } else {
    const int whole = exponent + 1;
    for (int i = 0; i < whole; ++i) *out++ = i < count ? digits[i] : '0';
    if (count > whole) {
      *out++ = '.';
      std::memcpy(out, digits + whole, count - whole);
      out += count - whole;
    }
  }
  *out = '\0';
  return out;
}

// Finite, not zero and not subnormal.
bool IsNormal(double value) {
  return value != 0 && std::fabs(value) >= std::numeric_limits<double>::min();
}

// Writes what "%.*g" writes with `precision` for a value of that sign whose
// digits rounded to `precision` are `rounded`; returns the NUL.
char* WriteRounded(bool negative, const RoundedDigits& rounded, int precision,
                   char* buffer) {
  char digits[20];
  WriteDigitsBackwards(rounded.digits, digits + precision, precision);
  int count = precision;
  while (digits[count - 1] == '0') --count;
  return WriteRoundedDigits(negative, digits, count, rounded.exponent,
                            precision, buffer);
}

// Writes finite `value` as "%.*g" does with `precision` (1 to 17) and a NUL
// into `buffer` of `capacity` bytes (enough for any such text); returns the
// NUL. Most values are rounded with integer arithmetic here, which is
// several times faster than to_chars with a precision.
char* WriteGeneral(double value, int precision, char* buffer, int capacity) {
  RoundedDigits rounded;
  if (IsNormal(value) && RoundToDigits(std::fabs(value), precision, &rounded)) {
    return WriteRounded(value < 0, rounded, precision, buffer);
  }
  char* const end = std::to_chars(buffer, buffer + capacity - 1, value,
                                  std::chars_format::general, precision)
                        .ptr;
  *end = '\0';
  return end;
}

// The double that the NUL-terminated text in [begin, end) reads back as;
// NaN, equal to nothing, when it is out of range.
double ReadBack(const char* begin, const char* end) {
#if FLT_EVAL_METHOD == 0
  double parsed = std::numeric_limits<double>::quiet_NaN();
  std::from_chars(begin, end, parsed);
  return parsed;
#else
  // Where arithmetic runs in x87 extended precision (32-bit x86, as in the
  // Windows DLL), libstdc++'s from_chars rounds a few doubles near 1e22
  // twice and misses by one unit; strtod does not. The parse may report
  // underflow for tiny values, which is no concern of the caller's errno.
  static_cast<void>(end);
  const int saved_errno = errno;
  const double parsed = NoLocaleStrtod(begin, nullptr);
  errno = saved_errno;
  return parsed;
#endif
}

}  // namespace

namespace {

// The significant digits of the shortest text that reads back as `value`
// (finite, not zero) into `digits`, without sign or point; returns their
// count, and the decimal exponent of the first in *exponent.
int ShortestDigits(double value, char* digits, int* exponent) {
  char text[32];
  const char* const end = std::to_chars(text, text + sizeof(text), value,
                                        std::chars_format::scientific)
                              .ptr;
  const char* p = text + (text[0] == '-' ? 1 : 0);
  int count = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, *exponent);
  return count;
}

}  // namespace

char* DoubleToBuffer(double value, char* buffer) {
  if (WriteSpecialValue(value, buffer)) return buffer;

  // 15 significant digits (DBL_DIG) read back exactly for most values; the
  // rest need 17, which always suffice. The exact rounding says which
  // without a parse; beyond its reach the shortest text that reads back says
  // so: more than 15 digits, and no 15-digit text reads back; 15 or fewer,
  // and the value rounded to 15 digits is those digits, which read back.
  // Subnormals and powers of two (the neighbour below is nearer there) are
  // parsed, and where the parse is strtod's (x87, see ReadBack) its verdict
  // decides for every value, so that the text stays what it was there.
  uint64 bits;
  std::memcpy(&bits, &value, sizeof(bits));
  const bool power_of_two = (bits & ((uint64{1} << 52) - 1)) == 0;
  if (FLT_EVAL_METHOD == 0 && IsNormal(value) && !power_of_two) {
    RoundedDigits rounded;
    if (RoundToDigits(std::fabs(value), 15, &rounded)) {
      if (rounded.reads_back) {
        WriteRounded(value < 0, rounded, 15, buffer);
      } else {
        WriteGeneral(value, 17, buffer, kDoubleToBufferSize);
      }
      return buffer;
    }
    char digits[20];
    int exponent = 0;
    const int count = ShortestDigits(value, digits, &exponent);
    if (count <= 15) {
      WriteRoundedDigits(value < 0, digits, count, exponent, 15, buffer);
    } else {
      WriteGeneral(value, 17, buffer, kDoubleToBufferSize);
    }
    return buffer;
  }
  char* end = WriteGeneral(value, 15, buffer, kDoubleToBufferSize);
  // volatile keeps an x87 register from comparing more precision than a
  // double holds.
  volatile double parsed_value = ReadBack(buffer, end);
  if (parsed_value != value) {
    WriteGeneral(value, 17, buffer, kDoubleToBufferSize);
  }
  return buffer;
}

char* FloatToBuffer(float value, char* buffer) {
  if (WriteSpecialValue(value, buffer)) return buffer;

  // 6 significant digits (FLT_DIG) usually suffice and 8 nearly always do;
  // the few floats that need 9 get them, so every value reads back exactly.
  // The text is read back as a double and then narrowed, the way a reader
  // of the text format gets a float.
  for (int precision : {6, 8, 9}) {
    char* end = WriteGeneral(value, precision, buffer, kFloatToBufferSize);
    volatile float parsed = static_cast<float>(ReadBack(buffer, end));
    if (parsed == value) break;
  }
  return buffer;
}

std::string SimpleDtoa(double value) {
  char buffer[kDoubleToBufferSize];
  return DoubleToBuffer(value, buffer);
}

std::string SimpleFtoa(float value) {
  char buffer[kFloatToBufferSize];
  return FloatToBuffer(value, buffer);
}

// ---------------------------------------------------------------------------
// Text to floating point

namespace {

// A copy of `input` in which the '.' at `radix_pos` is replaced by the
// locale's radix, as printf writes it.
std::string LocalizeRadix(const char* input, const char* radix_pos) {
  char temp[16];
  int size = std::snprintf(temp, sizeof(temp), "%.1f", 1.5);
  KELVANE_CHECK(temp[0] == '1');
  KELVANE_CHECK(temp[size - 1] == '5');
  KELVANE_CHECK(size <= 6);

  std::string result;
  result.reserve(std::strlen(input) + size - 3);
  result.append(input, radix_pos);
  result.append(temp + 1, size - 2);
  result.append(radix_pos + 1);
  return result;
}

}  // namespace

double NoLocaleStrtod(const char* text, char** original_endptr) {
  char* temp_endptr;
  double result = std::strtod(text, &temp_endptr);
  if (original_endptr != nullptr) *original_endptr = temp_endptr;
  if (*temp_endptr != '.') return result;

  // Parsing stopped at a '.', so the locale may use another radix: try again
  // with the locale's radix in its place.
  const std::string localized = LocalizeRadix(text, temp_endptr);
  const char* localized_cstr = localized.c_str();
  char* localized_endptr;
  result = std::strtod(localized_cstr, &localized_endptr);
  if ((localized_endptr - localized_cstr) > (temp_endptr - text)) {
    if (original_endptr != nullptr) {
      // Non-zero when the locale's radix is longer than one byte.
      const std::ptrdiff_t size_diff =
          static_cast<std::ptrdiff_t>(localized.size()) -
          static_cast<std::ptrdiff_t>(std::strlen(text));
      *original_endptr = const_cast<char*>(
          text + (localized_endptr - localized_cstr - size_diff));
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Integer parsing adaptors
//
// The 64-bit conversions are used and the results clamped, so that results do
// not depend on the width of long: the same on LP64 systems as on Windows.

int32 strto32_adaptor(const char* nptr, char** endptr, int base) {
  const int saved_errno = errno;
  errno = 0;
  const long long result = std::strtoll(nptr, endptr, base);
  if (errno == ERANGE && result == LLONG_MIN) {
    return std::numeric_limits<int32>::min();
  } else if (errno == ERANGE && result == LLONG_MAX) {
    return std::numeric_limits<int32>::max();
  } else if (errno == 0 && result < std::numeric_limits<int32>::min()) {
    errno = ERANGE;
    return std::numeric_limits<int32>::min();
  } else if (errno == 0 && result > std::numeric_limits<int32>::max()) {
    errno = ERANGE;
    return std::numeric_limits<int32>::max();
  }
  if (errno == 0) errno = saved_errno;
  return static_cast<int32>(result);
}

uint32 strtou32_adaptor(const char* nptr, char** endptr, int base) {
  // strtoul negates the value after a leading '-'. A 32-bit strtoul range-
  // checks the magnitude and then negates modulo 2^32 ("-1" is 4294967295);
  // the 64-bit conversion negates modulo 2^64, so the sign is looked at here
  // to check the magnitude against the 32-bit range.
  const char* p = nptr;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const bool negative = *p == '-';

  const int saved_errno = errno;
  errno = 0;
  const unsigned long long result = std::strtoull(nptr, endptr, base);
  if (errno == ERANGE && result == ULLONG_MAX) {
    return std::numeric_limits<uint32>::max();
  }
  if (errno == 0) {
    const unsigned long long magnitude = negative ? 0 - result : result;
    if (magnitude > std::numeric_limits<uint32>::max()) {
      errno = ERANGE;
      return std::numeric_limits<uint32>::max();
    }
    errno = saved_errno;
  }
  return static_cast<uint32>(result);
}

}  // namespace kelvane
}  // namespace zentara
