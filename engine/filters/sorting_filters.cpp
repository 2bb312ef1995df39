/*
 * Holds the successors of one source state by value and, once after is called, sends them to the
 * next filter in shuffled or cost order. Both filters share one release routine for sending and
 * one way of dropping what was never sent, which cleanup and the destructors use.
 */
#include "engine/filters/sorting_filters.h"

#include "pipeline/property_keys.h"
#include "system/symbolic_state.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

/// Passes the held successors on in the given order. The list is taken out
/// of the filter first, so a downstream component may hold items again; what
/// an exception leaves unsent goes back to the pool.
template <class T, class Get>
void release(std::vector<T>& held, pipeline::Sink<Successor>* next, Get successorOf, bool backwards)
{
    std::vector<T> items = std::move(held);
    // A moved-from vector is valid but not guaranteed to be empty, hence the explicit clear.
    held.clear();
    const std::size_t n = items.size();
    std::size_t sent = 0;
    try {
        for (; sent < n; ++sent) {
            Successor& item = successorOf(items[backwards ? n - 1 - sent : sent]);
            next->put(&item);
        }
    } catch (...) {
        // The item whose put threw is skipped, since its state had already gone downstream. If the
        // second of four throws, sent is 1 and the third and fourth in sending order are released.
        for (++sent; sent < n; ++sent) {
            successorOf(items[backwards ? n - 1 - sent : sent]).state->release();
        }
        throw;
    }
}

}  // namespace

RandomSortingFilter::~RandomSortingFilter()
{
    drop();
}

bool RandomSortingFilter::put(Successor* item)
{
    pending.push_back(*item);
    return true;
}

bool RandomSortingFilter::after(bool)
{
    const std::size_t n = pending.size();
    for (std::size_t i = 1; i < n; ++i) {
        // Position i swaps with one of 0 to i, itself included: for i = 2 a draw of 7 gives 7 % 3
        // = 1.
        const auto j = static_cast<std::size_t>(std::rand()) % (i + 1);
        if (j != i) {
            std::swap(pending[i], pending[j]);
        }
    }
    release(pending, next, [](Successor& s) -> Successor& { return s; }, false);
    return true;
}

void RandomSortingFilter::drop()
{
    for (Successor& item : pending) {
        item.state->release();
    }
    pending.clear();
}

CostSortingFilter::~CostSortingFilter()
{
    drop();
}

void CostSortingFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::PRUNING) {
        const auto* function = static_cast<const storage::StateFunction*>(value);
        costFunction = function != nullptr ? *function : storage::StateFunction{};
    }
}

bool CostSortingFilter::put(Successor* item)
{
    const auto tie = static_cast<uint32_t>(std::rand());
    int32_t cost = 0;
    try {
        cost = costFunction ? costFunction(item->state) : 0;
    } catch (...) {
        // The item is not in pending yet, so drop would not reach its state.
        item->state->release();
        throw;
    }
    pending.push_back(Entry{cost, tie, *item});
    return true;
}

bool CostSortingFilter::after(bool result)
{
    std::sort(pending.begin(), pending.end(), [](const Entry& a, const Entry& b) {
        return a.cost != b.cost ? a.cost < b.cost : a.tie < b.tie;
    });
    // Sorted costs 1, 4, 9 are walked from the back and leave as 9, 4, 1.
    release(pending, next, [](Entry& e) -> Successor& { return e.successor; }, true);
    return result;
}

void CostSortingFilter::drop()
{
    for (Entry& entry : pending) {
        entry.successor.state->release();
    }
    pending.clear();
}
