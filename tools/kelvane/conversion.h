// What encode, decode and convert share: read a message (or, with
// --delimited, a stream of them) of the type their command line names in one
// format and write it in another. One message is read whole, except that a
// binary message printed as text or JSON is printed in pieces when it can be
// (message_pieces.h); a stream is read and written one record at a time
// (record_streams.h), so memory does not grow with its length.
//
// Everything here writes diagnostics to standard error and nothing else; it
// is single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_CONVERSION_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_CONVERSION_H_

#include <functional>
#include <string>
#include <vector>

#include "message_io.h"
#include "options.h"
#include "schema_loading.h"

namespace zentara {
namespace kelvane {
namespace cli {

// Runs a conversion once the command declared its options on `line` (those
// of `types`, and --in and --out bound to `input_name` and `output_name`,
// among them): parses `args`, whose operands are the schema files; asks
// `formats` for the input and output formats, which may instead refuse the
// options given by returning false with the exit status set; loads the type;
// reads the input and writes the output, committed only when everything was
// read and written. Returns the exit status, every problem printed.
int RunConversion(
    const std::vector<std::string>& args, CommandLine* line,
    MessageTypeOptions* types, const std::string& input_name,
    const std::string& output_name,
    const std::function<bool(MessageFormat* from, MessageFormat* to,
                             int* status)>& formats,
    const MessageFormatOptions& options);

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_CONVERSION_H_
