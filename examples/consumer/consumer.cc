// Uses the installed library the way an application with generated message
// classes would: checks the library's version, then fills, prints, serializes
// and parses back a message of a class generated from greeting.drune.

#include <cstdio>
#include <string>

#include "greeting.pb.h"
#include "zentara/kelvane/stubs/common.h"
#include "zentara/kelvane/stubs/substitute.h"

namespace kelvane = zentara::kelvane;

int main() {
  kelvane::internal::VerifyVersion(KELVANE_VERSION, KELVANE_MIN_LIBRARY_VERSION,
                                   __FILE__);
  std::printf("%s\n", kelvane::strings::Substitute(
                          "libkelvane $0 is installed and usable.",
                          kelvane::internal::VersionString(KELVANE_VERSION))
                          .c_str());

  example::Greeting greeting;
  greeting.set_text("hello");
  greeting.add_to("world");
  greeting.add_to("you");

  std::string bytes;
  example::Greeting copy;
  if (!greeting.SerializeToString(&bytes) || !copy.ParseFromString(bytes)) {
    return 1;
  }
  std::printf("A message of %d bytes, parsed back:\n%s",
              static_cast<int>(bytes.size()), copy.DebugString().c_str());
  return copy.count() == 1 && copy.DebugString() == greeting.DebugString() ? 0
                                                                           : 1;
}
