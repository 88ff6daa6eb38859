// Printing a large binary message in pieces. A message of many records is
// mostly one repeated message field; holding all of it parsed takes several
// times the size of its encoding. Here the top-level fields of the encoding
// are split by field number, each number parsed on its own into a message
// holding only that field, and the elements of repeated message fields a
// bounded batch at a time, each printed and dropped before the next. Text
// and JSON print the fields of a message in number order, unknown fields
// last, so the pieces printed in that order make exactly the text of the
// whole message. Memory stays near the size of the encoding itself.
//
// Single-threaded, like the program.

#ifndef ZENTARA_KELVANE_TOOLS_KELVANE_MESSAGE_PIECES_H_
#define ZENTARA_KELVANE_TOOLS_KELVANE_MESSAGE_PIECES_H_

#include <functional>
#include <memory>
#include <string>

#include "files.h"
#include "message_io.h"
#include "zentara/kelvane/message.h"

namespace zentara {
namespace kelvane {
namespace cli {

// What WriteMessageInPieces did.
enum class PiecesResult {
  kWritten,            // the whole text went to the output, not yet committed
  kNeedsWholeMessage,  // nothing was written: this message must be parsed
                       // whole (required fields to check, extensions, fields
                       // with other wire types than their own, JSON with
                       // every default)
  kFailed,             // the problem was printed
};

// Prints the binary encoding `data`, read from the input named
// `input_name`, of a message that `new_message` makes (an empty message of
// the type, owned by the caller) in `format` (text or JSON) with `options`,
// as WriteMessage() would print the whole message, to `output`. A malformed
// encoding is reported before anything is written. Output errors show when
// the caller commits the output.
PiecesResult WriteMessageInPieces(
    const std::string& data, const std::string& input_name,
    const std::function<std::unique_ptr<Message>()>& new_message,
    MessageFormat format, const MessageFormatOptions& options, Output* output);

}  // namespace cli
}  // namespace kelvane
}  // namespace zentara

#endif  // ZENTARA_KELVANE_TOOLS_KELVANE_MESSAGE_PIECES_H_
