#include "binary_diagnosis.h"

#include <cctype>

#include "options.h"
#include "zentara/kelvane/parse_diagnosis.h"

namespace zentara {
namespace kelvane {
namespace cli {

const char* LooksLikeTextualMessage(const char* data, size_t size) {
  const size_t kLookAt = 256;
  const size_t limit = size < kLookAt ? size : kLookAt;
  size_t i = 0;
  while (i < limit && std::isspace(static_cast<unsigned char>(data[i]))) ++i;
  if (i == limit) return nullptr;
  for (size_t j = i; j < limit; ++j) {
    const unsigned char c = static_cast<unsigned char>(data[j]);
    // Binary holds control bytes almost at once; text holds none but white
    // space (UTF-8 beyond ASCII is fine).
    if (c < 0x20 && !std::isspace(c)) return nullptr;
  }
  const char first = data[i];
  if (first == '{' || first == '[') return "JSON";
  if (first == '#') return "text format";
  if (!std::isalpha(static_cast<unsigned char>(first)) && first != '_') {
    return nullptr;
  }
  // A field name, then ':', '{' or '<' (after optional blanks).
  while (i < limit && (std::isalnum(static_cast<unsigned char>(data[i])) ||
                       data[i] == '_')) {
    ++i;
  }
  while (i < limit && (data[i] == ' ' || data[i] == '\t')) ++i;
  if (i < limit && (data[i] == ':' || data[i] == '{' || data[i] == '<')) {
    return "text format";
  }
  return nullptr;
}

void PrintBinaryProblem(const std::string& input_name, const Descriptor* type,
                        const char* data, size_t size) {
  std::string what = "not a valid binary ";
  if (type != nullptr) what += type->full_name() + " ";
  what += "message";
  ParseProblem problem;
  if (FindParseProblem(type, data, size, size, &problem)) {
    // The walk found nothing the parser refuses: say no more than the parser.
    PrintError(input_name, what + " (truncated or malformed)");
  } else {
    PrintError(input_name, what + ": " + DescribeParseProblem(problem));
  }
  const char* textual = LooksLikeTextualMessage(data, size);
  if (textual != nullptr) {
    PrintError(input_name, std::string("note: it looks like ") + textual +
                               "; try kelvane encode" +
                               (textual[0] == 'J' ? " --json" : ""));
  }
}

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara
