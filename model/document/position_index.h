#ifndef ZORVEL_MODEL_DOCUMENT_POSITION_INDEX_H
#define ZORVEL_MODEL_DOCUMENT_POSITION_INDEX_H

#include "model/document/position.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace QUILL {

/// The document's line index: one record per start of a text and per new
/// line in it, in non-decreasing order of position.
class position_index_t
{
public:
    struct line_t
    {
        uint32_t position;  ///< first character of the line in the position space
        int32_t offset;     ///< that character's offset within its own text
        uint32_t line;      ///< line number within its own text, from 1
        std::shared_ptr<std::string> path;  ///< element path of the text; shared by its records, may be null
    };

    /// Appends a record. Throws std::logic_error when the position is below the
    /// last record's (equal positions are accepted); the index is then unchanged.
    void add(uint32_t position, int32_t offset, uint32_t line, std::shared_ptr<std::string> path);

    /// Notes that the document's texts reach `position`. The unknown position
    /// and beyond are ignored.
    void extend(uint32_t position)
    {
        if (position < position_t::unknown && position > reach_)
            reach_ = position;
    }

    /// The largest position added or noted, 0 for a new index: a further text
    /// of the same document starts after it, so positions keep growing within
    /// a document whatever other documents were read in between.
    uint32_t reach() const { return reach_; }

    /// The last record whose position is at most the given one, or the first
    /// record when the position lies before all. O(log n). Throws
    /// std::logic_error on an empty index.
    const line_t& find(uint32_t position) const;

    /// One line per record: position, offset, line and path separated by blanks.
    void print(std::ostream& os) const;

    /// Drops the records from the `count`-th on; the reach stays, so later
    /// texts still start after every text read.
    void truncate(size_t count)
    {
        if (count < lines.size())
            lines.resize(count);
    }

    size_t size() const { return lines.size(); }
    bool empty() const { return lines.empty(); }

private:
    std::vector<line_t> lines;
    uint32_t reach_{0};
};

/// One error or warning of a document, with the line records of both ends.
struct error_t
{
    position_index_t::line_t start;
    position_index_t::line_t end;
    position_t position;
    std::string message;
    std::string context;

    /// "msg in path at line L column C to line L2 column C2", or
    /// "msg (Unknown position in document)" when the range lies before its records.
    std::string str() const;
};

std::ostream& operator<<(std::ostream& os, const error_t& error);

}  // namespace QUILL

#endif
