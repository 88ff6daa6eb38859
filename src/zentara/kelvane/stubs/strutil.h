// String and number utilities: C-style escaping and unescaping, splitting,
// joining and replacing, and locale-independent conversions between numbers
// and text. Every text form of a number in the library goes through these
// functions, so the library's output never depends on the C locale.
//
// Strings are byte strings; a "character" is one byte. Nothing here holds
// state, and everything is safe to call from any thread.

#ifndef ZENTARA_KELVANE_STUBS_STRUTIL_H_
#define ZENTARA_KELVANE_STUBS_STRUTIL_H_

#include <string>
#include <vector>

#include "zentara/kelvane/stubs/common.h"

namespace zentara {
namespace kelvane {

// Escapes tab, newline, carriage return, quotes and backslash with a
// backslash, and every byte outside 0x20..0x7E as three octal digits.
// CEscapeString writes a NUL-terminated result into `dest` and returns its
// length, or -1 if `dest_capacity` is too small (the prefix written stays).
KELVANE_EXPORT std::string CEscape(const std::string& src);
KELVANE_EXPORT int CEscapeString(const char* src, int src_length, char* dest,
                                 int dest_capacity);

// Undoes C escapes. `dest` may equal `source`; the result is never longer
// than the source and is always NUL-terminated. Malformed escapes are dropped
// silently; `errors` is accepted for interface compatibility and never
// written. Returns the number of characters written, without the NUL.
KELVANE_EXPORT int UnescapeCEscapeSequences(const char* source, char* dest);
KELVANE_EXPORT int UnescapeCEscapeSequences(const char* source, char* dest,
                                            std::vector<std::string>* errors);

// Unescapes `src` up to its first NUL; the first form replaces the content of
// `dest` (which must not be null) and returns its length.
KELVANE_EXPORT int UnescapeCEscapeString(const std::string& src,
                                         std::string* dest);
KELVANE_EXPORT std::string UnescapeCEscapeString(const std::string& src);

// Replaces the first (or, with `replace_all`, every) non-overlapping
// occurrence of `oldsub` by `newsub`. An empty `oldsub` changes nothing.
KELVANE_EXPORT std::string StringReplace(const std::string& s,
                                         const std::string& oldsub,
                                         const std::string& newsub,
                                         bool replace_all);

// Replaces, in place, every character of `s` (up to its first NUL) that
// occurs in `remove` by `replace_with`.
KELVANE_EXPORT void StripString(std::string* s, const char* remove,
                                char replace_with);

// Appends to `result` each maximal non-empty run of characters of `full` that
// are not in `delim`.
KELVANE_EXPORT void SplitStringUsing(const std::string& full, const char* delim,
                                     std::vector<std::string>* result);

// Replaces `result` by the pieces joined with `delim` between neighbours.
KELVANE_EXPORT void JoinStrings(const std::vector<std::string>& components,
                                const char* delim, std::string* result);

// Integer to text. Buffers must hold at least kFastToBufferSize bytes.
// FastInt32ToBuffer and FastInt64ToBuffer right-align the digits before a NUL
// at index 11 and 21 and return the first character; FastHexToBuffer (for
// non-negative values only) does the same with lowercase hex before index 21.
// FastHex32ToBuffer and FastHex64ToBuffer write exactly 8 or 16 zero-padded
// hex digits from the start and return the buffer. The ...Left forms write
// from the start and return the position of the terminating NUL.
static const int kFastToBufferSize = 32;
KELVANE_EXPORT char* FastInt32ToBuffer(int32 i, char* buffer);
KELVANE_EXPORT char* FastInt64ToBuffer(int64 i, char* buffer);
KELVANE_EXPORT char* FastHexToBuffer(int i, char* buffer);
KELVANE_EXPORT char* FastHex32ToBuffer(uint32 i, char* buffer);
KELVANE_EXPORT char* FastHex64ToBuffer(uint64 i, char* buffer);
KELVANE_EXPORT char* FastUInt32ToBufferLeft(uint32 i, char* buffer);
KELVANE_EXPORT char* FastInt32ToBufferLeft(int32 i, char* buffer);
KELVANE_EXPORT char* FastUInt64ToBufferLeft(uint64 i, char* buffer);
KELVANE_EXPORT char* FastInt64ToBufferLeft(int64 i, char* buffer);

// Decimal text of an integer of any width.
KELVANE_EXPORT std::string SimpleItoa(int i);
KELVANE_EXPORT std::string SimpleItoa(unsigned int i);
KELVANE_EXPORT std::string SimpleItoa(long i);
KELVANE_EXPORT std::string SimpleItoa(unsigned long i);
KELVANE_EXPORT std::string SimpleItoa(long long i);
KELVANE_EXPORT std::string SimpleItoa(unsigned long long i);

// Shortest usual text that reads back to the same value ("inf", "-inf",
// "nan" for the special values), with '.' as the radix whatever the locale.
// DoubleToBuffer needs kDoubleToBufferSize bytes, FloatToBuffer
// kFloatToBufferSize; both return the buffer.
static const int kDoubleToBufferSize = 32;
static const int kFloatToBufferSize = 24;
KELVANE_EXPORT char* DoubleToBuffer(double value, char* buffer);
KELVANE_EXPORT char* FloatToBuffer(float value, char* buffer);
KELVANE_EXPORT std::string SimpleDtoa(double value);
KELVANE_EXPORT std::string SimpleFtoa(float value);

// strtod that accepts '.' as the radix whatever the locale. `original_endptr`
// may be null.
KELVANE_EXPORT double NoLocaleStrtod(const char* text, char** original_endptr);

// strtol and strtoul with 32-bit results on every platform: out-of-range
// values clamp to the 32-bit limits and leave ERANGE in errno; otherwise
// errno is left as it was. As with a 32-bit strtoul, a leading '-' negates
// modulo 2^32 once the magnitude fits ("-1" gives 4294967295).
KELVANE_EXPORT int32 strto32_adaptor(const char* nptr, char** endptr, int base);
KELVANE_EXPORT uint32 strtou32_adaptor(const char* nptr, char** endptr,
                                       int base);

}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_STUBS_STRUTIL_H_
