#ifndef ZORVEL_MODEL_DOCUMENT_POSITION_H
#define ZORVEL_MODEL_DOCUMENT_POSITION_H

#include <cstdint>

namespace QUILL {

/// A text range as two offsets into the document's position space (the
/// characters of all texts of a model, numbered one after another).
struct position_t
{
    static constexpr uint32_t unknown = 0x7fffffff;

    uint32_t start{unknown};
    uint32_t end{unknown};

    constexpr position_t() = default;
    constexpr position_t(uint32_t start, uint32_t end): start{start}, end{end} {}

    constexpr bool isUnknown() const { return start == unknown && end == unknown; }
    constexpr bool operator==(const position_t&) const = default;
};

}  // namespace QUILL

#endif
