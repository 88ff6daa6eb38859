/*
 * Expands a format in two passes over the same text. The first validates each dollar sequence and
 * adds up the output length, logging and returning at the first error; the second copies
 * characters without checking again, so both must accept and measure the same sequences.
 * Substitute is a wrapper that appends to an empty string.
 */
#include "zentara/kelvane/stubs/substitute.h"

#include <cstddef>

namespace zentara {
namespace kelvane {
namespace strings {

using internal::SubstituteArg;

namespace {

// Limiting this to '0' through '9' keeps the derived index within the ten arguments, whatever the
// locale.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of leading arguments that were given; `args` ends with null.
int CountSubstituteArgs(const SubstituteArg* const* args) {
  int count = 0;
  // Stops at the first absent argument, so a later one that was given after a gap is not counted.
  for (const SubstituteArg* const* p = args;
       *p != nullptr && (*p)->size() != -1; ++p) {
    ++count;
  }
  return count;
}

}  // namespace

std::string Substitute(const char* format, const SubstituteArg& arg0,
                       const SubstituteArg& arg1, const SubstituteArg& arg2,
                       const SubstituteArg& arg3, const SubstituteArg& arg4,
                       const SubstituteArg& arg5, const SubstituteArg& arg6,
                       const SubstituteArg& arg7, const SubstituteArg& arg8,
                       const SubstituteArg& arg9) {
  std::string result;
  SubstituteAndAppend(&result, format, arg0, arg1, arg2, arg3, arg4, arg5, arg6,
                      arg7, arg8, arg9);
  return result;
}

void SubstituteAndAppend(std::string* output, const char* format,
                         const SubstituteArg& arg0, const SubstituteArg& arg1,
                         const SubstituteArg& arg2, const SubstituteArg& arg3,
                         const SubstituteArg& arg4, const SubstituteArg& arg5,
                         const SubstituteArg& arg6, const SubstituteArg& arg7,
                         const SubstituteArg& arg8, const SubstituteArg& arg9) {
  // The closing null ends the count when all ten arguments are given.
  const SubstituteArg* const args_array[] = {&arg0, &arg1, &arg2,  &arg3,
                                             &arg4, &arg5, &arg6,  &arg7,
                                             &arg8, &arg9, nullptr};

  // Size everything first, so that an invalid format leaves the output
  // untouched and the output grows only once.
  std::size_t size = 0;
  for (int i = 0; format[i] != '\0'; ++i) {
    if (format[i] != '$') {
      ++size;
    } else if (IsDigit(format[i + 1])) {
      const int index = format[i + 1] - '0';
      // An empty argument has size 0 and passes; only -1 means absent, and it must be caught
      // before the cast to an unsigned size.
      if (args_array[index]->size() == -1) {
        KELVANE_LOG(ERROR)
            << "strings::Substitute format string invalid: asked for \"$"
            << index << "\", but only " << CountSubstituteArgs(args_array)
            << " args were given.  Full format string was: \""
            << CEscape(format) << "\".";
        return;
      }
      size += static_cast<std::size_t>(args_array[index]->size());
      // Skips the digit, so that it isn't counted as text: "$00" with "x" gives 1 + 1 = 2.
      ++i;
    } else if (format[i + 1] == '$') {
      ++size;
      ++i;
    } else {
      KELVANE_LOG(ERROR) << "Invalid strings::Substitute() format string: \""
                         << CEscape(format) << "\".";
      return;
    }
  }

  if (size == 0) return;

  const std::size_t original_size = output->size();
  output->resize(original_size + size);
  // Taken after the resize, which may move the string's buffer.
  char* target = &(*output)[original_size];
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '$') {
      *target++ = *p;
    } else if (IsDigit(p[1])) {
      const SubstituteArg* arg = args_array[*++p - '0'];
      const char* source = arg->data();
      // Copies by size, so null characters inside an argument are kept.
      for (int i = 0; i < arg->size(); ++i) *target++ = source[i];
    } else {
      *target++ = '$';
      ++p;
    }
  }
}

}  // namespace strings
}  // namespace kelvane
}  // namespace zentara
