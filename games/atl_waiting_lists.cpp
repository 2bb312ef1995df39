/*
 * Takes nodes from the front of a deque for the breadth-first list and from the back of a vector
 * for the two depth-first ones. On an empty list get returns false and leaves its argument as it
 * was. The randomised list counts the puts since its last successful get, so shuffleRecent has to
 * run after a batch of puts and before the next get.
 */
#include "games/atl_waiting_lists.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace atl {

bool AtlBFSWaitingList::put(AtlNode** item)
{
    entries.push_back(*item);
    return true;
}

bool AtlBFSWaitingList::get(AtlNode*& out)
{
    if (entries.empty()) {
        return false;
    }
    out = entries.front();
    entries.pop_front();
    return true;
}

bool AtlDFSWaitingList::put(AtlNode** item)
{
    entries.push_back(*item);
    return true;
}

bool AtlDFSWaitingList::get(AtlNode*& out)
{
    if (entries.empty()) {
        return false;
    }
    out = entries.back();
    entries.pop_back();
    return true;
}

bool AtlRDFSWaitingList::put(AtlNode** item)
{
    entries.push_back(*item);
    ++recent;
    return true;
}

bool AtlRDFSWaitingList::get(AtlNode*& out)
{
    if (entries.empty()) {
        return false;
    }
    out = entries.back();
    entries.pop_back();
    recent = 0;
    return true;
}

void AtlRDFSWaitingList::clear()
{
    entries.clear();
    recent = 0;
}

void AtlRDFSWaitingList::shuffleRecent()
{
    // Fisher-Yates shuffle of the tail: with 5 entries and recent at 3, base is 2, so positions 2
    // to 4 are permuted and older entries stay put.
    if (recent > 1 && recent <= entries.size()) {
        const std::size_t base = entries.size() - recent;
        for (std::size_t i = 1; i < recent; ++i) {
            const std::size_t j = static_cast<unsigned>(std::rand()) % (i + 1);
            if (j != i) {
                std::swap(entries[base + i], entries[base + j]);
            }
        }
    }
    recent = 0;
}

std::unique_ptr<AtlWaitingList> makeWaitingList(const char* kind)
{
    if (kind == nullptr || std::strcmp(kind, "RDFS") == 0) {
        return std::make_unique<AtlRDFSWaitingList>();
    }
    if (std::strcmp(kind, "DFS") == 0) {
        return std::make_unique<AtlDFSWaitingList>();
    }
    return std::make_unique<AtlBFSWaitingList>();
}

}  // namespace atl
