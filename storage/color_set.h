#ifndef ZORVEL_STORAGE_COLOR_SET_H
#define ZORVEL_STORAGE_COLOR_SET_H

// A small ordered set of store colours. The lists hold one or two colours, so
// membership is a scan of a few words, and sets of up to four colours live
// inline: copying one (every store iterator holds a copy) allocates nothing.
// Larger sets spill to the heap. The empty set admits every colour in the
// store's lookups.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace storage {

class ColorSet
{
public:
    static constexpr std::size_t inlineCapacity = 4;

    ColorSet() = default;
    ColorSet(std::initializer_list<uint32_t> colors)
    {
        for (uint32_t c : colors) {
            insert(c);
        }
    }

    void insert(uint32_t color)
    {
        if (contains(color)) {
            return;
        }
        if (spilled_.empty() && size_ < inlineCapacity) {
            uint32_t* at = std::lower_bound(inline_.data(), inline_.data() + size_, color);
            std::copy_backward(at, inline_.data() + size_, inline_.data() + size_ + 1);
            *at = color;
            ++size_;
            return;
        }
        if (spilled_.empty()) {
            spilled_.assign(inline_.begin(), inline_.begin() + size_);
        }
        spilled_.insert(std::lower_bound(spilled_.begin(), spilled_.end(), color), color);
        ++size_;
    }
    void clear()
    {
        size_ = 0;
        spilled_.clear();
    }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    bool contains(uint32_t color) const
    {
        for (uint32_t c : *this) {
            if (c == color) {
                return true;
            }
        }
        return false;
    }
    /// Empty admits all.
    bool admits(uint32_t color) const { return size_ == 0 || contains(color); }
    const uint32_t* begin() const { return spilled_.empty() ? inline_.data() : spilled_.data(); }
    const uint32_t* end() const { return begin() + size_; }

private:
    std::array<uint32_t, inlineCapacity> inline_{};
    std::size_t size_ = 0;
    std::vector<uint32_t> spilled_;
};

}  // namespace storage

#endif
