/*
 * Checks the containers that decide the sequence in which waiting elements come out: first in
 * first out, last in first out, or smallest priority first. The elements are plain chars or ints,
 * so an expected sequence can be written out literally. No real SymbolicState exists here: the
 * pointer given to push is null or the disguised address of an int32_t, which readPriority casts
 * back. Where priorities matter, the priority function is set before the first push, and the
 * result of pop or drain is then compared.
 */
#include "storage/state_order.h"

#include "base/exceptions.h"
#include "pipeline/property_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <typeinfo>
#include <vector>

namespace storage {
namespace {

/// The priority function reads a number through the state pointer; the
/// orders never look at the state themselves.
SymbolicState* withPriority(int32_t& priority)
{
    // Only readPriority may look through this pointer, since there is no state behind it. Taking a
    // non-const reference rules out temporaries, so the integer is a named variable that is still
    // alive during the push.
    return reinterpret_cast<SymbolicState*>(&priority);
}

// The orders get this by address through setProperty; at namespace scope it outlives each of them.
const StateFunction readPriority = [](SymbolicState* s) { return *reinterpret_cast<int32_t*>(s); };

// Empties the order as it reads it. A failed pop ends the loop before c is used, so c needs no
// initial value.
std::vector<char> drain(StateOrder<char>& order)
{
    std::vector<char> out;
    char c;
    while (order.pop(c)) {
        out.push_back(c);
    }
    return out;
}

TEST(StateOrderTest, QueueAndStackSequences)
{
    QueueOrder<char> queue;
    StackOrder<char> stack;
    // Null states are enough because neither order needs one, as the needsState checks below
    // confirm.
    for (char c : {'a', 'b', 'c'}) {
        queue.push(nullptr, c);
        stack.push(nullptr, c);
    }
    EXPECT_EQ(drain(queue), (std::vector<char>{'a', 'b', 'c'}));
    EXPECT_EQ(drain(stack), (std::vector<char>{'c', 'b', 'a'}));
    EXPECT_FALSE(queue.needsState());
    EXPECT_FALSE(stack.needsState());
    // The drain above left the queue empty, so this pop must fail and leave its out-parameter as
    // it was.
    char untouched = 'z';
    EXPECT_FALSE(queue.pop(untouched));
    EXPECT_EQ(untouched, 'z');
}

TEST(StateOrderTest, PrioritySmallestFirstAndLastPushedAmongEquals)
{
    PriorityOrder<char> order;
    order.setProperty(pipeline::keys::PRIORITYFUNCTION, &readPriority);
    EXPECT_TRUE(order.needsState());
    int32_t five = 5, three = 3;
    // Equal priorities share a bucket: 5 holds a and c, 3 holds b, which makes three elements in
    // two buckets.
    order.push(withPriority(five), 'a');
    order.push(withPriority(three), 'b');
    order.push(withPriority(five), 'c');
    EXPECT_EQ(order.size(), 3u);
    EXPECT_EQ(order.bucketCount(), 2u);
    char c;
    ASSERT_TRUE(order.pop(c));
    EXPECT_EQ(c, 'b');
    EXPECT_EQ(order.bucketCount(), 1u);  // the emptied bucket is gone
    order.push(withPriority(three), 'd');
    EXPECT_EQ(order.bucketCount(), 2u);
    // Priority 3 got a new bucket for d, so d comes first; bucket 5 then gives c before a, the
    // last pushed first.
    EXPECT_EQ(drain(order), (std::vector<char>{'d', 'c', 'a'}));
    EXPECT_EQ(order.bucketCount(), 0u);
}

TEST(StateOrderTest, RandomisedTiesKeepEveryElement)
{
    PriorityOrder<int> order;
    order.setProperty(pipeline::keys::PRIORITYFUNCTION, &readPriority);
    int on = 1;
    order.setProperty(pipeline::keys::RANDOMISE, &on);
    EXPECT_TRUE(order.randomised());
    int32_t p = 0;
    // All elements have priority 0, so each pop chooses among ties. The sequence is left open, and
    // only the arrival of each number is checked.
    for (int k = 0; k < 100; ++k) {
        order.push(withPriority(p), k);
    }
    std::vector<bool> seen(100, false);
    int k;
    while (order.pop(k)) {
        seen[k] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 100);
    // A null value switches the option off again.
    order.setProperty(pipeline::keys::RANDOMISE, nullptr);
    EXPECT_FALSE(order.randomised());
}

TEST(StateOrderTest, SizesAndEmptyCopies)
{
    for (int32_t kind : {0, 1, 2}) {
        std::unique_ptr<StateOrder<char>> order(makeStateOrder<char>(kind));
        ASSERT_NE(order, nullptr);
        // Set for each kind alike, so the loop need not know which of them reads priorities.
        order->setProperty(pipeline::keys::PRIORITYFUNCTION, &readPriority);
        int32_t p = 1;
        for (int k = 0; k < 40; ++k) {  // past the first ring capacity
            order->push(withPriority(p), static_cast<char>('a' + k % 26));
        }
        char c;
        for (int k = 0; k < 15; ++k) {
            ASSERT_TRUE(order->pop(c));
        }
        EXPECT_EQ(order->size(), 25u);
        // The caller owns the new order. Dereferencing inside typeid compares the dynamic types,
        // so the copy must be of the same concrete kind.
        std::unique_ptr<StateOrder<char>> empty(order->makeEmpty());
        EXPECT_EQ(empty->size(), 0u);
        EXPECT_EQ(typeid(*empty), typeid(*order));
    }
    // An unknown kind gives null, not an exception, unlike stateOrderKind.
    EXPECT_EQ(makeStateOrder<char>(3), nullptr);
}

TEST(StateOrderTest, RemovingElementsKeepsTheOrderOfTheRest)
{
    // Each kind, once with every element pushed and some dropped, once with
    // only the others pushed: the same sequence comes out.
    const auto dropped = [](const char& c) { return c % 3 == 0; };
    // The pushed pointers refer to these slots, and both orders are given the same ones. Being
    // static, the slots outlive the orders.
    static int32_t priorities[40];
    for (int32_t kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        std::unique_ptr<StateOrder<char>> all(makeStateOrder<char>(kind));
        std::unique_ptr<StateOrder<char>> rest(makeStateOrder<char>(kind));
        all->setProperty(pipeline::keys::PRIORITYFUNCTION, &readPriority);
        rest->setProperty(pipeline::keys::PRIORITYFUNCTION, &readPriority);
        // Ten in and out first, so that the queue's ring no longer starts at 0.
        static int32_t first = 0;
        char popped;
        for (StateOrder<char>* order : {all.get(), rest.get()}) {
            for (int k = 0; k < 10; ++k) {
                order->push(withPriority(first), '#');
            }
            for (int k = 0; k < 10; ++k) {
                ASSERT_TRUE(order->pop(popped));
            }
        }
        for (int k = 0; k < 40; ++k) {
            // 'A' is 65, so k = 1, 4, 7 and so on are dropped. For example, k = 4 gets priority 7,
            // while k = 1 gets priority 1 and shares that bucket with k = 6, which is kept.
            const char c = static_cast<char>('A' + k);
            // Priority 7 holds dropped elements only: its bucket goes.
            priorities[k] = dropped(c) && k % 2 == 0 ? 7 : k % 5;
            all->push(withPriority(priorities[k]), c);
            if (!dropped(c)) {
                rest->push(withPriority(priorities[k]), c);
            }
        }
        all->removeIf(dropped);
        EXPECT_EQ(all->size(), rest->size());
        EXPECT_EQ(drain(*all), drain(*rest));
    }
}

TEST(StateOrderTest, SearchOrderMapping)
{
    // Pairs of search option and order kind: six options fall onto three kinds, and the next
    // number up throws.
    const std::vector<std::pair<int32_t, int32_t>> cases = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 1}, {5, 2}};
    for (const auto& [option, kind] : cases) {
        EXPECT_EQ(stateOrderKind(option), kind) << option;
    }
    EXPECT_THROW(stateOrderKind(6), Bug);
}

}  // namespace
}  // namespace storage
