// The channel-priority relation of System: bit i * n + j set means that
// index i (channel i, 0 standing for no synchronisation) has priority over j.

#include "system/system.h"

#include <boost/format.hpp>

void System::resetPriorityMatrix()
{
    const std::size_t n = priorityIndexCount();
    priorityMatrix.assign(n * n, false);
}

bool System::hasPriority(uint32_t higher, uint32_t lower) const
{
    const std::size_t n = priorityIndexCount();
    // Row-major position: with n = 4, the pair (2, 1) is bit 9. A position beyond the matrix, as
    // before it is first sized, reads as no priority.
    const std::size_t bit = std::size_t{higher} * n + lower;
    return bit < priorityMatrix.size() && priorityMatrix[bit];
}

void System::setPriority(uint32_t higher, uint32_t lower, bool value)
{
    const std::size_t n = priorityIndexCount();
    // Resizing keeps bits at their flat positions, whose meaning depends on n, so the channels
    // must be complete before the first priority is set.
    if (priorityMatrix.size() != n * n) {
        priorityMatrix.resize(n * n, false);
    }
    priorityMatrix[std::size_t{higher} * n + lower] = value;
}

void System::addChannelPriorities(const std::vector<int32_t>& higher, const std::vector<int32_t>& lower)
{
    for (int32_t a : higher) {
        for (int32_t b : lower) {
            setPriority(static_cast<uint32_t>(a), static_cast<uint32_t>(b), true);
        }
    }
}

void System::addChannelPriorityGroup(const std::vector<bool>& mentioned)
{
    const std::size_t n = std::min(priorityIndexCount(), mentioned.size());
    // Starts at 1 because index 0 is the pattern being copied. If channel 1 is above 0 and channel
    // 2 is not mentioned, 1 is also put above 2. The explicit priorities must therefore be set
    // beforehand.
    for (uint32_t i = 1; i < n; ++i) {
        if (!mentioned[i]) {
            continue;
        }
        for (uint32_t j = 1; j < n; ++j) {
            if (mentioned[j]) {
                continue;
            }
            setPriority(i, j, hasPriority(i, 0));
            setPriority(j, i, hasPriority(0, i));
        }
    }
}

bool System::checkChannelPriorities(std::string& message)
{
    const auto n = static_cast<uint32_t>(priorityIndexCount());
    if (priorityMatrix.size() != std::size_t{n} * n) {
        priorityMatrix.resize(std::size_t{n} * n, false);
    }
    // Transitive closure; the middle index k must be the outer loop. From 1 over 0 and 0 over 2
    // follows 1 over 2.
    for (uint32_t k = 0; k < n; ++k) {
        for (uint32_t i = 0; i < n; ++i) {
            if (!hasPriority(i, k)) {
                continue;
            }
            for (uint32_t j = 0; j < n; ++j) {
                if (hasPriority(k, j)) {
                    setPriority(i, j, true);
                }
            }
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t c = 0; c < n; ++c) {
            // The diagonal counts too: 1 over 2 and 2 over 1 close to 1 over 1, which is reported
            // first.
            if (hasPriority(i, c) && hasPriority(c, i)) {
                message = (boost::format("$Inconsistent_priorities_for_channels %1% $and %2%") % i % c).str();
                return false;
            }
        }
    }
    std::vector<uint32_t> level(n, 0);
    for (uint32_t i = 0; i < n; ++i) {
        for (uint32_t c = i + 1; c < n; ++c) {
            if (level[c] == level[i] && (hasPriority(i, c) || hasPriority(c, i))) {
                // Levels are group labels, not ranks.
                level[c] = i + 1;
            }
        }
    }
    bool total = true;
    for (uint32_t i = 0; i < n && total; ++i) {
        for (uint32_t c = 0; c < n; ++c) {
            // With 1 over 0 only and n = 3, the levels are 0, 1, 0; the unrelated pair 1 and 2
            // makes the order partial, which is no error.
            if (level[i] != level[c] && !hasPriority(i, c) && !hasPriority(c, i)) {
                total = false;
                break;
            }
        }
    }
    if (total) {
        prioritiesTotal = true;
    }
    return true;
}
