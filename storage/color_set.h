#ifndef ZORVEL_STORAGE_COLOR_SET_H
#define ZORVEL_STORAGE_COLOR_SET_H

// A small ordered set of store colours. The lists hold one or two colours, so
// membership is a scan of a few words; the empty set admits every colour in
// the store's lookups.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace storage {

class ColorSet
{
public:
    ColorSet() = default;
    ColorSet(std::initializer_list<uint32_t> colors)
    {
        for (uint32_t c : colors) {
            insert(c);
        }
    }

    void insert(uint32_t color)
    {
        const auto at = std::lower_bound(colors_.begin(), colors_.end(), color);
        if (at == colors_.end() || *at != color) {
            colors_.insert(at, color);
        }
    }
    void clear() { colors_.clear(); }
    bool empty() const { return colors_.empty(); }
    std::size_t size() const { return colors_.size(); }
    bool contains(uint32_t color) const
    {
        for (uint32_t c : colors_) {
            if (c == color) {
                return true;
            }
        }
        return false;
    }
    /// Empty admits all.
    bool admits(uint32_t color) const { return colors_.empty() || contains(color); }
    auto begin() const { return colors_.begin(); }
    auto end() const { return colors_.end(); }

private:
    std::vector<uint32_t> colors_;
};

}  // namespace storage

#endif
