#ifndef ZORVEL_SERVER_PROTOCOL_ERROR_RECORD_H
#define ZORVEL_SERVER_PROTOCOL_ERROR_RECORD_H

// The positioned error record of the server's error replies and error
// entries, and its conversion from a model document's error. Lines count
// from 1 in their own text, columns from 1 within their line. A record
// without a position (an error raised by the engine, not found in the text)
// has an empty path, all four numbers 0 and an empty context.

#include <cstdint>
#include <string>

namespace QUILL {
struct error_t;
}

struct error_record
{
    std::string path;  ///< model element holding the error
    uint32_t begln{0};
    uint32_t begcol{0};
    uint32_t endln{0};
    uint32_t endcol{0};
    std::string msg;   ///< usually a message key beginning with "$"
    std::string ctx;   ///< context text shown with the message

    bool operator==(const error_record&) const = default;
};

/// The record of a document error. The context is the error's own when it
/// has a path; otherwise the part of `text` (a query, say) that the error's
/// range covers, the whole text when the range does not locate a part of it,
/// and "(bug: lost path to error context)" without a text. An error whose
/// range lies before its line records is given line 0 column 1 to line
/// 4294967295 column 0 and keeps its message and context. Never fails.
error_record toErrorRecord(const QUILL::error_t& error, const char* text = nullptr);

#endif
