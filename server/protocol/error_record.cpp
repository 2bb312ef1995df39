#include "server/protocol/error_record.h"

#include "model/document/position_index.h"

#include <cstring>

error_record toErrorRecord(const QUILL::error_t& error, const char* text)
{
    error_record record;
    const auto& start = error.start;
    const auto& end = error.end;
    const QUILL::position_t& position = error.position;
    const bool hasPath = start.path && !start.path->empty();
    if (start.path) {
        record.path = *start.path;
    }
    record.msg = error.message;
    if (position.start < start.position || position.end < end.position) {
        record.begln = 0;
        record.begcol = 1;
        record.endln = 0xFFFFFFFFu;
        record.endcol = 0;
        record.ctx = error.context;
        return record;
    }
    record.begln = start.line;
    record.begcol = position.start - start.position + 1;
    record.endln = end.line;
    record.endcol = position.end - end.position + 1;
    if (hasPath || text == nullptr) {
        // Without a path and a text to cut from (the XML reader's own errors)
        // the error's context is all there is.
        record.ctx = error.context;
    } else {
        const std::string_view whole{text, std::strlen(text)};
        const bool locatesPart = position.start >= 1 && position.start <= 2147483646u && position.end != 0 &&
                                 start.position != 0;
        const uint32_t offset = position.start - start.position;
        // A range that does not fall inside the text gets the whole text rather
        // than a read past its end.
        if (locatesPart && offset <= whole.size()) {
            record.ctx = std::string(whole.substr(offset, position.end - position.start));
        } else {
            record.ctx = std::string(whole);
        }
    }
    return record;
}
