// Checks the installed library's version, as generated code does at load
// time, and formats a line with it.
#include <cstdio>
#include <string>

#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/stubs/substitute.h"

int main() {
  namespace kelvane = zentara::kelvane;
  kelvane::internal::VerifyVersion(KELVANE_VERSION, KELVANE_MIN_LIBRARY_VERSION,
                                   __FILE__);
  std::string line = kelvane::strings::Substitute(
      "libkelvane $0 is installed and usable.",
      kelvane::internal::VersionString(KELVANE_VERSION));
  std::printf("%s\n", line.c_str());
  return 0;
}
