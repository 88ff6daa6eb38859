// Endless input into every subcommand that reads one: each ends with one
// clear error naming the input limit (or, for text, at its first error),
// under a memory limit far below what reading the input whole would need,
// and without running for ever. The input is piped from a shell loop that
// never ends; the program runs under `ulimit -v` and `timeout`.
//
// Usage: endless_input_test PROGRAM SOURCE_DIR WORK_DIR

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_runner.h"

namespace {

std::string program;
std::string source_dir;
std::string work_dir;

// The address space the program may use: the libraries and a few input
// limits' worth of heap, far below the gigabytes an unbounded read reaches.
const char kAddressSpaceKiB[] = "1048576";
// The sanitizers reserve terabytes of address space for their shadow
// memory, so their builds run without the address-space limit.
#if defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#    define KELVANE_TEST_SANITIZED 1
#  endif
#endif
#if defined(KELVANE_TEST_SANITIZED)
const bool kCanLimitAddressSpace = false;
#else
const bool kCanLimitAddressSpace = true;
#endif
const char kInputLimit[] = "--max-input-size=8M";
const char kLimitError[] = "larger than the input limit of 8 MiB";

struct Case {
  const char* name;
  std::vector<std::string> args;
  // What the input is: `prefix` once, then `chunk` repeated for ever.
  std::string prefix;
  std::string chunk;
  // What standard error must hold.
  std::string error;
};

std::string Repeated(const std::string& piece, size_t size) {
  std::string chunk;
  while (chunk.size() < size) chunk += piece;
  return chunk;
}

#if !defined(_WIN32)
// `text` quoted for the shell.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}
#endif

std::vector<Case> Cases() {
  const std::string person(
      "\x0a\x07\x0a\x03"
      "Ada"
      "\x10\x07",
      9);
  const std::string record(
      "\x07\x0a\x03"
      "Ada"
      "\x10\x07",
      8);
  const std::string text = "people { name: \"Ada\" id: 7 }\n";
  const std::string text_record = "name: \"Ada\" id: 7\n\n";
  const std::string json_element = "{\"name\":\"Ada\",\"id\":7},";
  const std::string json_line = "{\"name\":\"Ada\",\"id\":7}\n";
  const std::string book = "--type=demo.AddressBook";
  const std::string one = "--type=demo.Person";
  const size_t kChunk = 64 << 10;
  return {
      {"Decode", {"decode", book}, "", Repeated(person, kChunk), kLimitError},
      {"DecodeJson",
       {"decode", "--json", book},
       "",
       Repeated(person, kChunk),
       kLimitError},
      {"DecodeDelimited",
       {"decode", "--delimited", one},
       "",
       Repeated(record, kChunk),
       kLimitError},
      {"EncodeText", {"encode", book}, "", Repeated(text, kChunk), kLimitError},
      {"EncodeJson",
       {"encode", "--json", book},
       "{\"people\":[",
       Repeated(json_element, kChunk),
       kLimitError},
      {"EncodeDelimitedText",
       {"encode", "--delimited", one},
       "",
       Repeated(text_record, kChunk),
       kLimitError},
      {"EncodeDelimitedJson",
       {"encode", "--delimited", "--json", one},
       "",
       Repeated(json_line, kChunk),
       kLimitError},
      {"ConvertBinaryToText",
       {"convert", "--from=binary", "--to=text", book},
       "",
       Repeated(person, kChunk),
       kLimitError},
      {"ConvertJsonToBinary",
       {"convert", "--from=json", "--to=binary", book},
       "{\"people\":[",
       Repeated(json_element, kChunk),
       kLimitError},
      {"Inspect", {"inspect"}, "", Repeated(person, kChunk), kLimitError},
      {"InspectDelimited",
       {"inspect", "--delimited"},
       "",
       Repeated(record, kChunk),
       kLimitError},
      {"RecordsWrite",
       {"records", "write", one, "--out=/dev/null"},
       "",
       Repeated(text_record, kChunk),
       kLimitError},
      {"SchemaContainer",
       {"decode", "--in-schema=-", one},
       "",
       std::string(kChunk, '\0'),
       kLimitError},
      // Text is read only up to its first error.
      {"EncodeZeros",
       {"encode", book},
       "",
       std::string(kChunk, '\0'),
       "<stdin>:1:1: Invalid control characters encountered in text."},
  };
}

class EndlessInputTest : public testing::TestWithParam<Case> {};

TEST_P(EndlessInputTest, EndsWithOneErrorInBoundedMemory) {
#if defined(_WIN32)
  GTEST_SKIP() << "needs a POSIX shell with ulimit and an endless pipe, which "
                  "the Windows build under Wine lacks";
#else
  const bool limit_memory = kCanLimitAddressSpace;
  const Case& test = GetParam();
  const std::string stem = work_dir + "/" + test.name;
  program_runner::WriteFile(stem + ".prefix", test.prefix);
  program_runner::WriteFile(stem + ".chunk", test.chunk);
  std::string command = "cd " + Quote(source_dir + "/examples/demo") +
                        " && { cat " + Quote(stem + ".prefix") +
                        "; while cat " + Quote(stem + ".chunk") +
                        "; do :; done; } 2>/dev/null | (";
  if (limit_memory)
    command += std::string("ulimit -v ") + kAddressSpaceKiB + "; ";
  command += "exec timeout 120 " + Quote(program);
  for (const std::string& arg : test.args) command += " " + Quote(arg);
  command += std::string(" ") + kInputLimit;
  if (test.args[0] != "inspect" && test.args[1] != "--in-schema=-") {
    command += " addressbook.drune";
  }
  command += " >/dev/null 2>" + Quote(stem + ".stderr") + ")";
  const int raw = std::system(command.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  const std::string error = program_runner::ReadFile(stem + ".stderr");
  EXPECT_EQ(1, status) << error;
  EXPECT_NE(std::string::npos, error.find(test.error)) << error;
  // One error: the first line is the whole report.
  EXPECT_EQ(error.find('\n') + 1, error.size()) << error;
#endif
}

INSTANTIATE_TEST_SUITE_P(Subcommands, EndlessInputTest,
                         testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

int main(int argc, char** argv) {
  return program_runner::Main(argc, argv, &program, &source_dir, &work_dir);
}
