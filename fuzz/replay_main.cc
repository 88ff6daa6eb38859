// Runs a fuzz target's entry point once on each file named on the command
// line, without libFuzzer, so that every build replays the corpus: the inputs
// that exercise a target's paths and every input that once made it fail. A
// target reports a fault by crashing or aborting; the driver itself fails
// when a file cannot be read or when no file is given.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
#ifdef KELVANE_FUZZ_HAS_INITIALIZE
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
#endif

int main(int argc, char** argv) {
#ifdef KELVANE_FUZZ_HAS_INITIALIZE
  LLVMFuzzerInitialize(&argc, &argv);
#endif
  if (argc < 2) {
    std::fprintf(stderr, "%s: no corpus files given\n", argv[0]);
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "%s: cannot open %s\n", argv[0], argv[i]);
      return 1;
    }
    const std::string input((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()),
                           input.size());
  }
  std::printf("replayed %d inputs\n", argc - 1);
  return 0;
}
