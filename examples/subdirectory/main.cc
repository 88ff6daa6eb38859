// Checks that the library built alongside this program is the one its
// headers describe, and round-trips a field through the wire format.

#include <cstdio>
#include <string>

#include "zentara/kelvane/descriptor.pb.h"
#include "zentara/kelvane/stubs/common.h"

int main() {
  namespace kelvane = zentara::kelvane;
  kelvane::internal::VerifyVersion(KELVANE_VERSION, KELVANE_MIN_LIBRARY_VERSION,
                                   __FILE__);
  kelvane::FieldDescriptorDrune field;
  field.set_name("greeting");
  field.set_number(7);
  std::string bytes;
  kelvane::FieldDescriptorDrune parsed;
  if (!field.SerializeToString(&bytes) || !parsed.ParseFromString(bytes) ||
      parsed.name() != "greeting" || parsed.number() != 7) {
    std::fprintf(stderr, "round trip failed\n");
    return 1;
  }
  std::printf("libkelvane %s: round trip of %zu bytes\n",
              KELVANE_VERSION_STRING, bytes.size());
  return 0;
}
