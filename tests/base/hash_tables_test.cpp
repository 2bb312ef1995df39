/*
 * Tests three hashing tools: a table of intrusive chains, an open-addressing set of pointers, and
 * functions that double plain bucket arrays. The chained structures link nodes owned by the test,
 * so the vectors holding the nodes must not reallocate while they are linked. BucketTable picks a
 * bucket by the top bits of the hash, whereas the plain arrays use the low bits through a mask.
 * Randomized cases use fixed seeds, and the pointer set is compared with a standard set.
 */
#include "base/hash_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <unordered_set>
#include <vector>

namespace {

// The links and the hash live in the base, so the table needs no memory per entry. Chains hand
// back base pointers, and the cast to Node is valid because the tests insert nothing else.
struct Node : base::BucketNode
{
    int id;
};

std::vector<Node> makeNodes(std::size_t count, uint32_t seed)
{
    std::mt19937 random{seed};
    std::vector<Node> nodes(count);
    for (std::size_t i = 0; i < count; ++i) {
        nodes[i].next = nullptr;
        nodes[i].hash = static_cast<uint32_t>(random());
        nodes[i].id = static_cast<int>(i);
    }
    return nodes;
}

std::vector<int> chainIds(const base::BucketTable& table, std::size_t bucket)
{
    std::vector<int> ids;
    for (auto* n = table.head(bucket); n != nullptr; n = n->next) {
        ids.push_back(static_cast<Node*>(n)->id);
    }
    return ids;
}

// Every node lies in the bucket of its hash, and the iterator hands out each once.
void expectConsistent(const base::BucketTable& table, const std::vector<Node>& nodes)
{
    for (const Node& node : nodes) {
        bool found = false;
        // Looks for the node by address in the one bucket its hash selects, so a node left in its
        // old chain after growth is reported.
        for (auto* n = table.head(table.bucketOf(node.hash)); n != nullptr; n = n->next) {
            found = found || n == &node;
        }
        ASSERT_TRUE(found) << node.id;
    }
    std::set<const Node*> seen;
    base::BucketTable::Iterator it{table};
    Node* node;
    while (it.next(node)) {
        // insert returns false for a node handed out before. Together with the size check below,
        // this proves that the iterator skips none and repeats none.
        EXPECT_TRUE(seen.insert(node).second);
    }
    EXPECT_EQ(seen.size(), nodes.size());
    EXPECT_EQ(table.size(), nodes.size());
}

// Growth reports each chain it rebuilt once, already complete.
TEST(BucketTable, GrowthReportsEveryRebuiltChain)
{
    // Exponent 2 gives 4 buckets and a threshold of 8 nodes, so the first eight inserts report
    // nothing and the ninth doubles the table.
    base::BucketTable table(2);
    std::vector<Node> nodes = makeNodes(9, 5);
    std::vector<base::BucketNode*> heads;
    // The lambda captures nothing and gets the vector through the context pointer.
    table.onRebuiltChain([](base::BucketNode* head, void* context) {
        static_cast<std::vector<base::BucketNode*>*>(context)->push_back(head);
    }, &heads);
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        table.insert(&nodes[i]);
    }
    EXPECT_TRUE(heads.empty());
    table.insert(&nodes.back());
    ASSERT_EQ(table.bucketCount(), 8u);
    std::vector<base::BucketNode*> expected;
    for (std::size_t b = 0; b < table.bucketCount(); ++b) {
        if (table.head(b) != nullptr) {
            expected.push_back(table.head(b));
        }
    }
    // The order counts too: chains are reported by ascending bucket, and empty buckets are left
    // out. The ninth node must already be linked when its chain is reported, or the reported head
    // would differ from the final one.
    EXPECT_EQ(heads, expected);
    expectConsistent(table, nodes);
}

TEST(BucketTable, DefaultGeometryAndGrowthAtTheThreshold)
{
    base::BucketTable table;
    // The default matches exponent 12: 4096 buckets, a threshold of twice that, and a shift of 32
    // - 12 = 20 that leaves the top 12 bits of the hash as the bucket index.
    EXPECT_EQ(table.bucketCount(), 4096u);
    EXPECT_EQ(table.threshold(), 8192u);
    EXPECT_EQ(table.shift(), 20);

    std::vector<Node> nodes = makeNodes(8193, 1);
    for (std::size_t i = 0; i < 8192; ++i) {
        table.insert(&nodes[i]);
    }
    EXPECT_EQ(table.bucketCount(), 4096u);
    // Exactly 8192 nodes still fit; only the node that exceeds the threshold doubles the table.
    // The shift then drops by one, so one more bit of the hash takes part.
    table.insert(&nodes[8192]);
    EXPECT_EQ(table.bucketCount(), 8192u);
    EXPECT_EQ(table.threshold(), 16384u);
    EXPECT_EQ(table.shift(), 19);
    expectConsistent(table, nodes);
}

TEST(BucketTable, SizedTableGrowsRepeatedly)
{
    base::BucketTable table{3};
    EXPECT_EQ(table.bucketCount(), 8u);
    EXPECT_EQ(table.shift(), 29);
    std::vector<Node> nodes = makeNodes(1000, 2);
    for (Node& node : nodes) {
        table.insert(&node);
    }
    EXPECT_EQ(table.bucketCount(), 512u);  // 1000 nodes exceed 2 * 256
    expectConsistent(table, nodes);
}

TEST(BucketTable, ExponentOutsideItsRangeIsRefused)
{
    // The exponent must lie between 1 and 31. With 0 the shift would be 32, which is undefined for
    // a 32-bit value in C++.
    EXPECT_THROW(base::BucketTable{0}, std::invalid_argument);
    EXPECT_THROW(base::BucketTable{32}, std::invalid_argument);
}

TEST(BucketTable, UnlinkKeepsTheRestOfTheChainInOrder)
{
    base::BucketTable table{1};
    std::vector<Node> nodes = makeNodes(3, 3);
    for (Node& node : nodes) {
        node.hash = 0x1234;  // all in bucket 0
        table.insert(&node);
    }
    // Nodes are inserted at the head, so the chain runs from newest to oldest.
    ASSERT_EQ(chainIds(table, 0), (std::vector<int>{2, 1, 0}));

    // unlink returns the successor of the removed node, which is null at the end of a chain, and
    // it clears the link of the node.
    EXPECT_EQ(table.unlink(&nodes[0]), nullptr);  // last of the chain
    EXPECT_EQ(nodes[0].next, nullptr);
    EXPECT_EQ(chainIds(table, 0), (std::vector<int>{2, 1}));
    EXPECT_EQ(table.unlink(&nodes[2]), &nodes[1]);
    EXPECT_EQ(chainIds(table, 0), (std::vector<int>{1}));
    EXPECT_EQ(table.size(), 1u);

    // nodes[0] is no longer in its chain. The refusal must leave the count as it was.
    EXPECT_THROW(table.unlink(&nodes[0]), std::invalid_argument);
    EXPECT_EQ(table.size(), 1u);
}

TEST(BucketTable, TakeBucketAndClear)
{
    base::BucketTable table{2};
    std::vector<Node> nodes = makeNodes(3, 4);
    // Exponent 2 means a shift of 30: 0xc0000000 >> 30 is 3 and 0x40000000 >> 30 is 1.
    nodes[0].hash = nodes[1].hash = 0xc0000000u;  // bucket 3
    nodes[2].hash = 0x40000000u;                   // bucket 1
    for (Node& node : nodes) {
        table.insert(&node);
    }
    EXPECT_EQ(table.takeBucket(0), nullptr);
    EXPECT_EQ(table.size(), 3u);
    // The whole chain comes out with its links intact, and the count drops by its length, from 3
    // to 1.
    base::BucketNode* chain = table.takeBucket(3);
    ASSERT_EQ(chain, &nodes[1]);
    EXPECT_EQ(chain->next, &nodes[0]);
    EXPECT_EQ(table.size(), 1u);
    table.clear();
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.head(1), nullptr);
}

TEST(BucketTable, IteratorOverEmptyTableAndUnlinkWhileIterating)
{
    base::BucketTable table;
    base::BucketTable::Iterator empty{table};
    base::BucketNode* node = nullptr;
    EXPECT_FALSE(empty.next(node));

    std::vector<Node> nodes = makeNodes(200, 5);
    for (Node& n : nodes) {
        table.insert(&n);
    }
    base::BucketTable::Iterator it{table};
    std::size_t handedOut = 0;
    while (it.next(node)) {
        // The walk may not depend on this node still being linked; the iterator has to find the
        // following node without it.
        table.unlink(node);  // the node just handed out may go
        ++handedOut;
    }
    EXPECT_EQ(handedOut, nodes.size());
    EXPECT_TRUE(table.empty());
}

TEST(BucketTable, OwnerUnlinksThroughASlotAndAdjustsTheCount)
{
    base::BucketTable table;
    Node node{};
    node.hash = 77;
    table.insert(&node);
    // slot gives the address of the head pointer, so the owner can cut a node out without a
    // search. The table does not notice this, which is why the count has to be lowered by hand.
    base::BucketNode** link = table.slot(table.bucketOf(node.hash));
    *link = node.next;
    table.decreaseCount();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.head(table.bucketOf(77)), nullptr);
}

// Makes addresses with chosen home slots. They point to no object, so the set may compare them but
// never read through them.
const void* fakePointer(uintptr_t address)
{
    return reinterpret_cast<const void*>(address);
}

TEST(PointerSet, GrowsWhenMoreThanHalfFull)
{
    base::PointerSet set;
    EXPECT_EQ(set.capacity(), 2u);
    EXPECT_TRUE(set.insert(fakePointer(0x1000)));
    EXPECT_EQ(set.capacity(), 2u);
    // Two members exceed half of capacity 2, so the set doubles to 4. One member was exactly half
    // and did not trigger growth.
    EXPECT_TRUE(set.insert(fakePointer(0x2000)));
    EXPECT_EQ(set.capacity(), 4u);
    EXPECT_EQ(set.size(), 2u);
}

TEST(PointerSet, GrowsWhenAProbePassesMoreThanSevenMembers)
{
    // Pointers 256 bytes apart share home slot 0 up to capacity 32. The ninth
    // grows the set to 32 slots (count 9 exceeds 16 / 2); the tenth then
    // passes nine members, so the set doubles although it is less than half full.
    base::PointerSet set;
    for (uintptr_t k = 0; k < 9; ++k) {
        set.insert(fakePointer(0x1000 + 256 * k));
    }
    ASSERT_EQ(set.capacity(), 32u);
    set.insert(fakePointer(0x1000 + 256 * 9));
    EXPECT_EQ(set.capacity(), 64u);
    for (uintptr_t k = 0; k < 10; ++k) {
        EXPECT_TRUE(set.contains(fakePointer(0x1000 + 256 * k))) << k;
    }
}

TEST(PointerSet, DuplicateInsertAndNullPointers)
{
    base::PointerSet set;
    EXPECT_TRUE(set.insert(fakePointer(0x40)));
    EXPECT_FALSE(set.insert(fakePointer(0x40)));
    EXPECT_EQ(set.size(), 1u);
    // Null is refused on insertion, while contains and erase simply report that it is absent.
    EXPECT_THROW(set.insert(nullptr), std::invalid_argument);
    EXPECT_FALSE(set.contains(nullptr));
    EXPECT_FALSE(set.erase(nullptr));
    EXPECT_FALSE(set.erase(fakePointer(0x48)));
}

TEST(PointerSet, TombstoneKeepsLaterMembersReachable)
{
    // Both share home slot 0 at capacity 4, so b sits one slot after a.
    const void* a = fakePointer(0x100);
    const void* b = fakePointer(0x120);
    base::PointerSet set;
    set.insert(a);
    set.insert(b);
    ASSERT_EQ(set.capacity(), 4u);
    EXPECT_TRUE(set.erase(a));
    // The search for b starts at the slot a has left. An empty slot would end the search there, so
    // the removed slot must be marked differently from one never used.
    EXPECT_FALSE(set.contains(a));
    EXPECT_TRUE(set.contains(b));
    // insert must probe past the removed slot before reusing it, otherwise b would be stored
    // twice.
    EXPECT_FALSE(set.insert(b));
    EXPECT_TRUE(set.insert(a));  // takes the removed slot again
    EXPECT_EQ(set.size(), 2u);
}

TEST(PointerSet, MatchesAStandardSetUnderRandomChurn)
{
    std::mt19937 random{11};
    base::PointerSet set;
    std::unordered_set<uintptr_t> oracle;
    for (int step = 0; step < 20000; ++step) {
        // Only 600 distinct pointers over 20000 steps, so duplicate inserts, erasures of absent
        // members and reuse of removed slots all occur often.
        const uintptr_t p = 8 * (1 + random() % 600);
        if (random() % 3 == 0) {
            EXPECT_EQ(set.erase(fakePointer(p)), oracle.erase(p) == 1);
        } else {
            EXPECT_EQ(set.insert(fakePointer(p)), oracle.insert(p).second);
        }
        ASSERT_EQ(set.size(), oracle.size());
        // Holds after every step: the set never ends an operation more than half full.
        ASSERT_LE(set.size(), set.capacity() / 2);
    }
    // 8 * 601 lies just above the largest pointer ever used, so the last lookup must miss.
    for (uintptr_t p = 8; p <= 8 * 601; p += 8) {
        EXPECT_EQ(set.contains(fakePointer(p)), oracle.count(p) == 1) << p;
    }
    std::size_t visited = 0;
    set.forEach([&](const void* p) {
        EXPECT_EQ(oracle.count(reinterpret_cast<uintptr_t>(p)), 1u);
        ++visited;
    });
    EXPECT_EQ(visited, oracle.size());
}

TEST(PointerSet, EqualityAndClear)
{
    base::PointerSet a;
    base::PointerSet b;
    for (uintptr_t p : {0x10, 0x20, 0x30}) {
        a.insert(fakePointer(p));
    }
    for (uintptr_t p : {0x30, 0x10}) {
        b.insert(fakePointer(p));
    }
    EXPECT_FALSE(a == b);  // b is contained in a but smaller
    EXPECT_FALSE(b == a);
    b.insert(fakePointer(0x20));
    EXPECT_TRUE(a == b);
    // Replaces 0x20 by 0x28. The sizes are equal again, so only comparing the members can tell the
    // sets apart.
    b.erase(fakePointer(0x20));
    b.insert(fakePointer(0x28));
    EXPECT_FALSE(a == b);

    const std::size_t capacity = a.capacity();
    a.clear();
    EXPECT_TRUE(a.empty());
    // clear empties the slots but keeps the array, so refilling the set to the same size need not
    // grow it again.
    EXPECT_EQ(a.capacity(), capacity);
    EXPECT_FALSE(a.contains(fakePointer(0x10)));
}

struct SingleNode
{
    SingleNode* next;
    uint32_t hash;
};

// back holds the address of the pointer that leads to this node: the bucket itself for the first
// node, the next field of the predecessor for the others. A node can thus be removed without
// searching its chain.
struct DoubleNode
{
    DoubleNode* next;
    DoubleNode** back;
    uint32_t hash;
};

// Inserts at the head of the bucket chosen by the low bits of the hash. It reads the head first,
// so a new bucket array has to start out with null pointers.
template <class N>
void link(N** buckets, uint32_t mask, N& node)
{
    N*& head = buckets[node.hash & mask];
    node.next = head;
    // Compiled only for node types with a back member. The old head must be redirected to the new
    // node's next field before head is overwritten below.
    if constexpr (requires { node.back; }) {
        if (head != nullptr) {
            head->back = &node.next;
        }
        node.back = &head;
    }
    head = &node;
}

template <class N>
class RehashTest : public ::testing::Test
{};

using NodeTypes = ::testing::Types<SingleNode, DoubleNode>;
TYPED_TEST_SUITE(RehashTest, NodeTypes);

TYPED_TEST(RehashTest, EveryNodeMovesToTheBucketOfItsHash)
{
    using N = TypeParam;
    // Small arrays, and large ones that move to mapped pages on the way.
    for (const uint32_t startMask : {7u, 0xffffu}) {
        SCOPED_TRACE(startMask);
        std::mt19937 random{21};
        std::vector<N> nodes(300);
        uint32_t mask = startMask;
        N** buckets = base::newBucketArray<N>(mask + 1);
        for (N& node : nodes) {
            node = N{};
            node.hash = static_cast<uint32_t>(random());
            link(buckets, mask, node);
        }
        // Three doublings: a mask of 7 becomes 15, 31 and 63, and 0xffff ends at 0x7ffff. The
        // functions replace both the array and the mask in the caller's variables.
        for (int round = 0; round < 3; ++round) {
            if constexpr (std::is_same_v<N, SingleNode>) {
                base::rehashSingleChains(buckets, mask);
            } else {
                base::rehashDoubleChains(buckets, mask);
            }
        }
        EXPECT_EQ(mask, 8 * (startMask + 1) - 1);
        std::size_t seen = 0;
        for (uint32_t i = 0; i <= mask; ++i) {
            // Follows the address of the pointer leading to the current node, which is what back
            // must equal. After a rehash a stale back would still refer to the old array or to a
            // former predecessor.
            N* const* link = &buckets[i];
            for (N* node = buckets[i]; node != nullptr; node = node->next) {
                EXPECT_EQ(node->hash & mask, i);
                if constexpr (std::is_same_v<N, DoubleNode>) {
                    EXPECT_EQ(node->back, link);
                }
                link = &node->next;
                ++seen;
            }
        }
        EXPECT_EQ(seen, nodes.size());
        // The size has to be that of the current array, so it comes from the updated mask, not
        // from startMask.
        base::freeBucketArray(buckets, mask + 1);
    }
}

TEST(Rehash, MaskThatIsNotAPowerOfTwoMinusOneIsRefused)
{
    // A mask must have all its low bits set; 5 is binary 101, so half of the buckets could never
    // be chosen. The refusal leaves the mask and the array unchanged, and the test frees the array
    // with its original 6 entries.
    uint32_t mask = 5;
    SingleNode** buckets = base::newBucketArray<SingleNode>(6);
    EXPECT_THROW(base::rehashSingleChains(buckets, mask), std::length_error);
    EXPECT_EQ(mask, 5u);
    base::freeBucketArray(buckets, 6);
}

}  // namespace
