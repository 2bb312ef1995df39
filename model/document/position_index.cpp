/*
 * Maps positions in a document to line records and formats errors with them. add keeps the records
 * sorted, which the binary search in find depends on. An error carries copies of its records, so
 * it prints without the index.
 */
#include "model/document/position_index.h"

#include <ostream>
#include <sstream>
#include <stdexcept>

namespace QUILL {

void position_index_t::add(uint32_t position, int32_t offset, uint32_t line, std::shared_ptr<std::string> path)
{
    if (!lines.empty() && position < lines.back().position)
        throw std::logic_error("Positions must be monotonically increasing");
    lines.push_back(line_t{position, offset, line, std::move(path)});
    extend(position);
}

const position_index_t::line_t& position_index_t::find(uint32_t position) const
{
    if (lines.empty())
        throw std::logic_error("No positions have been added");
    size_t lo = 0;
    size_t hi = lines.size();
    // Record `hi`, if there is one, starts after the position. With records at 0, 10, 10, 25 and
    // position 12, `lo` goes to 2, `hi` to 3, and the later record at 10 is returned.
    while (lo + 1 < hi) {
        const size_t mid = (lo + hi) / 2;
        if (position >= lines[mid].position)
            lo = mid;
        else
            hi = mid;
    }
    return lines[lo];
}

void position_index_t::print(std::ostream& os) const
{
    for (const auto& l : lines)
        os << l.position << ' ' << l.offset << ' ' << l.line << ' ' << (l.path ? *l.path : std::string{}) << std::endl;
}

std::ostream& operator<<(std::ostream& os, const error_t& e)
{
    // Keeps the unsigned column subtractions below from wrapping around. Columns count from 0.
    if (e.position.start < e.start.position || e.position.end < e.end.position)
        return os << e.message << " (Unknown position in document)";
    os << e.message;
    if (e.start.path && !e.start.path->empty())
        os << " in " << *e.start.path;
    return os << " at line " << e.start.line << " column " << (e.position.start - e.start.position) << " to line "
              << e.end.line << " column " << (e.position.end - e.end.position);
}

std::string error_t::str() const
{
    std::ostringstream os;
    os << *this;
    return os.str();
}

}  // namespace QUILL
