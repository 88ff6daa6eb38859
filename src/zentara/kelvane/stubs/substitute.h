// Positional substitution: strings::Substitute("$1 of $0", a, b) builds text
// from a format with placeholders $0 to $9 and "$$" for a literal dollar.
// The exact output length is computed first and the output grows once; an
// invalid format or a missing argument logs an ERROR and appends nothing.

#ifndef ZENTARA_KELVANE_STUBS_SUBSTITUTE_H_
#define ZENTARA_KELVANE_STUBS_SUBSTITUTE_H_

#include <cstring>
#include <string>

#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/stubs/strutil.h"

namespace zentara {
namespace kelvane {
namespace strings {
namespace internal {

// One argument: a view of characters that the caller keeps alive for the
// duration of the call. Integers are formatted into the argument's own
// scratch space; other numbers are passed as strings (SimpleItoa, SimpleDtoa).
class SubstituteArg {
 public:
  SubstituteArg() : text_(nullptr), size_(-1) {}
  // A null string is taken as empty rather than read.
  SubstituteArg(const char* value)  // NOLINT(runtime/explicit)
      : text_(value),
        size_(value == nullptr ? 0 : static_cast<int>(std::strlen(value))) {}
  SubstituteArg(const std::string& value)  // NOLINT(runtime/explicit)
      : text_(value.data()), size_(static_cast<int>(value.size())) {}
  SubstituteArg(int32 value)  // NOLINT(runtime/explicit)
      : text_(FastInt32ToBuffer(value, scratch_)),
        size_(static_cast<int>(std::strlen(text_))) {}

  SubstituteArg(const SubstituteArg&) = delete;
  SubstituteArg& operator=(const SubstituteArg&) = delete;

  const char* data() const { return text_; }
  // The number of characters, or -1 for an argument that was not given.
  int size() const { return size_; }

 private:
  const char* text_;
  int size_;
  char scratch_[kFastToBufferSize];
};

}  // namespace internal

// Expands `format` with up to ten arguments. The result is empty if the
// format is invalid or names an argument that was not given (an ERROR is
// logged).
KELVANE_EXPORT std::string Substitute(
    const char* format,
    const internal::SubstituteArg& arg0 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg1 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg2 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg3 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg4 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg5 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg6 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg7 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg8 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg9 = internal::SubstituteArg());

// Appends the expansion to `output`; on an error `output` is left unchanged.
KELVANE_EXPORT void SubstituteAndAppend(
    std::string* output, const char* format,
    const internal::SubstituteArg& arg0 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg1 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg2 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg3 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg4 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg5 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg6 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg7 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg8 = internal::SubstituteArg(),
    const internal::SubstituteArg& arg9 = internal::SubstituteArg());

}  // namespace strings
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_STUBS_SUBSTITUTE_H_
