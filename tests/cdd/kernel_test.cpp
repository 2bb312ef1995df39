/*
 * Drives the package kernel through its public calls: starting and stopping, numbering levels,
 * building unique nodes, counting references, rehashing and collecting. Tests on KernelTest find a
 * package already started, while plain TEST cases that need one start and stop their own, so that
 * the next test begins from a stopped package. Node tests set a raw reference, which holds no
 * count, against a CDDHandle, which holds one, and watch countOf and cdd_get_statistics move.
 * Error and default report texts are checked by capturing stderr.
 */
#include "cdd/kernel.h"

#include "cdd/apply.h"
#include "cdd/handle.h"
#include "cdd/package.h"
#include "tests/cdd/support/diagram_oracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace cdd::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class KernelTest : public PackageTest
{
protected:
    KernelTest(): PackageTest(4) {}
};

TEST(KernelLifeCycleTest, SecondStartIsRefusedAndEnsureStartedDoesNotRestart)
{
    ASSERT_EQ(cdd_is_started(), 0);
    // Zero means this call did the starting; the same call further down returns non-zero because
    // the package is already running.
    EXPECT_EQ(cdd_ensure_started(), 0);
    EXPECT_NE(cdd_is_started(), 0);
    cdd_new_clocks(2);
    CaptureStderr();
    EXPECT_EQ(cdd_start(64, 100, 100), CDD_ERROR_RUNNING);
    EXPECT_NE(cdd_ensure_started(), 0);
    // The text must match exactly, so it also shows that cdd_ensure_started writes nothing when
    // the package runs; the one line comes from the refused cdd_start.
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -5\n");
    EXPECT_EQ(cdd_clock_total(), 2) << "nothing changed";
    cdd_stop();
    EXPECT_EQ(cdd_is_started(), 0);
    cdd_stop();  // stopping a stopped package does nothing

    // A start after a stop begins from empty tables.
    ASSERT_EQ(cdd_start(8, 100, 100), 0);
    EXPECT_EQ(cdd_clock_total(), 0);
    EXPECT_EQ(cdd_level_total(), 0);
    cdd_stop();
}

TEST(KernelLifeCycleTest, CachesThatCannotBeMadeAreReportedTwice)
{
    CaptureStderr();
    // The second argument, zero here, is what makes the start fail. The failed start leaves the
    // package stopped, so the test needs no cdd_stop.
    EXPECT_EQ(cdd_start(64, 0, 100), CDD_ERROR_MEMORY);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -1\nCDD Error: -1\n");
    EXPECT_EQ(cdd_is_started(), 0);
}

TEST_F(KernelTest, ClocksAddOneLevelPerPairInCreationOrder)
{
    // Restarting drops the clocks the fixture made, so that the levels below are numbered from 0.
    cdd_stop();
    ASSERT_EQ(cdd_start(64, 100, 100), 0);
    EXPECT_EQ(cdd_new_clocks(3), 3);
    EXPECT_EQ(cdd_new_bool_levels(2), 3) << "the first new level's number";
    EXPECT_EQ(cdd_new_clocks(1), 4);
    EXPECT_EQ(cdd_bool_total(), 2);
    // The last field counts clock pairs only, while the index counts all levels. Clock 3 paired
    // with 2 is therefore difference 5 but level 7, since the two boolean levels took numbers 3
    // and 4 in between.
    const std::vector<cdd_level> expected = {
        {CDD_CLOCK_LEVEL, 1, 0, 0}, {CDD_CLOCK_LEVEL, 2, 0, 1}, {CDD_CLOCK_LEVEL, 2, 1, 2},
        {CDD_BOOL_LEVEL, 0, 0, 0},  {CDD_BOOL_LEVEL, 0, 0, 0},  {CDD_CLOCK_LEVEL, 3, 0, 3},
        {CDD_CLOCK_LEVEL, 3, 1, 4}, {CDD_CLOCK_LEVEL, 3, 2, 5},
    };
    ASSERT_EQ(cdd_level_total(), static_cast<int>(expected.size()));
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const cdd_level level = cdd_level_info(static_cast<int>(k));
        EXPECT_EQ(level.kind, expected[k].kind) << k;
        // For boolean levels only the kind is compared; the zeros in their expected entries just
        // fill the fields.
        if (level.kind == CDD_CLOCK_LEVEL) {
            EXPECT_EQ(level.clock1, expected[k].clock1) << k;
            EXPECT_EQ(level.clock2, expected[k].clock2) << k;
            EXPECT_EQ(level.difference, expected[k].difference) << k;
            EXPECT_EQ(cdd_clock_level(level.clock1, level.clock2), static_cast<int>(k));
        }
    }
}

TEST_F(KernelTest, NodesAreUniqueAndCanonical)
{
    const int b = cdd_new_bool_levels(2);
    const int level = cdd_clock_level(1, 0);
    // The variable sits one level after b, so that it can serve as a child of nodes made at b.
    cdd_ref x = cdd_bool_var(b + 1);

    // Equal children give the child; one pair gives its child.
    EXPECT_EQ(cdd_make_bool_node(b, x, x), x);
    // The single pair runs up to infinity, so the node would decide nothing and its child stands
    // for it.
    const cdd_pair single[1] = {{x, dbm::RAW_INF, 0}};
    EXPECT_EQ(cdd_make_clock_node(level, single, 1), x);

    // Same children, same reference.
    CDDHandle node(cdd_make_bool_node(b, cdd_false, x));
    EXPECT_EQ(cdd_make_bool_node(b, cdd_false, x), node.reference());
    EXPECT_EQ(cdd_make_two_pair_node(level, cdd_false, le(3), x), cdd_make_two_pair_node(level, cdd_false, le(3), x));
    // Strictness is part of a bound: at most 3 and less than 3 must not share a node.
    EXPECT_NE(cdd_make_two_pair_node(level, cdd_false, le(3), x), cdd_make_two_pair_node(level, cdd_false, ls(3), x));

    // A negated first child: the negation of the node of the negated children.
    cdd_ref negatedFirst = cdd_make_bool_node(b, cdd_true, cdd_negate(x));
    // A node with children (true, not x) is the negation of the node with children (false, x). The
    // sign moves to the reference, so both functions share one stored node whose first child is
    // not negated.
    EXPECT_TRUE(cdd_is_negated(negatedFirst));
    EXPECT_EQ(cdd_negate(negatedFirst), node.reference());
    EXPECT_FALSE(cdd_is_negated(detail::boolChildren(detail::nodeOf(negatedFirst))[0]));
}

TEST_F(KernelTest, ARebuiltNodeIsRevivedWithItsChildren)
{
    const int level = cdd_clock_level(2, 1);
    CDDHandle child(cdd_clock_upper(1, 0, le(5)));
    const uint32_t childCount = countOf(child.reference());
    cdd_ref first;
    {
        CDDHandle node(cdd_make_two_pair_node(level, cdd_false, le(1), child.reference()));
        first = node.reference();
        // The node holds one count on its child, on top of the count of the child's own handle.
        EXPECT_EQ(countOf(child.reference()), childCount + 1);
    }
    EXPECT_EQ(countOf(first), 0u);
    EXPECT_EQ(countOf(child.reference()), childCount) << "the dead node gave its count back";
    const cdd_statistics dead = cdd_get_statistics();
    EXPECT_EQ(dead.deadNodes, 1);

    // No collection has run yet, so the dead node is still in the table. Taking it up again must
    // restore its count on the child and remove it from the dead total; otherwise the child could
    // be collected under a live parent.
    CDDHandle again(cdd_make_two_pair_node(level, cdd_false, le(1), child.reference()));
    EXPECT_EQ(again.reference(), first);
    EXPECT_EQ(countOf(child.reference()), childCount + 1);
    EXPECT_EQ(cdd_get_statistics().deadNodes, 0);
}

TEST_F(KernelTest, AnUnreferencedResultFoundAgainHoldsItsChildrenOnce)
{
    // A node made and never referenced already holds its children: finding it
    // again must not count them twice, and collecting it gives them back.
    const int level = cdd_clock_level(2, 1);
    CDDHandle child(cdd_clock_upper(1, 0, le(5)));
    const uint32_t childCount = countOf(child.reference());
    cdd_ref made = cdd_make_two_pair_node(level, cdd_false, le(1), child.reference());
    EXPECT_EQ(countOf(child.reference()), childCount + 1);
    {
        CDDHandle found(cdd_make_two_pair_node(level, cdd_false, le(1), child.reference()));
        EXPECT_EQ(found.reference(), made);
        // The handle raises the node's count from 0 to 1, but the child was already counted when
        // the node was made, so its count stays at one above the start.
        EXPECT_EQ(countOf(child.reference()), childCount + 1);
    }
    EXPECT_EQ(countOf(child.reference()), childCount) << "released once, children given back once";

    // Unreferenced again: the collection that sweeps its level reclaims it
    // and gives its children's counts back.
    cdd_make_two_pair_node(level, cdd_false, le(2), child.reference());
    EXPECT_EQ(countOf(child.reference()), childCount + 1);
    // Every pass makes a new node on the same level and drops it, until the space runs out and a
    // collection starts. Bounds from 100 up avoid the nodes at 1 and 2, and the limit on c ends
    // the loop should no collection come.
    for (int c = 0; cdd_get_statistics().collections == 0 && c < 10000; ++c) {
        CDDHandle dropped(cdd_make_two_pair_node(level, cdd_false, le(100 + c), cdd_true));
    }
    ASSERT_GT(cdd_get_statistics().collections, 0);
    EXPECT_EQ(countOf(child.reference()), childCount);
}

TEST_F(KernelTest, The1023rdReferenceSaturates)
{
    CDDHandle node(cdd_clock_upper(3, 1, le(4)));
    // The handle already holds one count, so the loop adds 1022 to reach 1023.
    for (int k = 1; k < 1023; ++k) {
        cdd_increment(node.reference());
    }
    EXPECT_EQ(countOf(node.reference()), 1023u);
    cdd_increment(node.reference());
    EXPECT_EQ(countOf(node.reference()), 1023u);
    // A saturated count no longer tells how many references exist, so releases must leave it
    // alone; even 2000 of them do not bring it down.
    for (int k = 0; k < 2000; ++k) {
        cdd_release(node.reference());
    }
    EXPECT_EQ(countOf(node.reference()), 1023u);
    cdd_force_gc();
    EXPECT_EQ(cdd_clock_upper(3, 1, le(4)), node.reference()) << "never collected";
}

TEST_F(KernelTest, ReleasingANodeOfCountZeroIsReported)
{
    cdd_ref node = cdd_clock_upper(2, 0, le(7));
    CaptureStderr();
    cdd_release(node);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -4\n");
    EXPECT_EQ(countOf(node), 0u);
    // The refused release must not enter the node among the dead, or the total would count a node
    // that never died.
    EXPECT_EQ(cdd_get_statistics().deadNodes, 0);
}

TEST(KernelWidthTest, ANodeOfTheMaximumWidthIsAcceptedOneMoreIsRefused)
{
    // The first argument sets the maximum width, so a node may have four pairs here.
    ASSERT_EQ(cdd_start(4, 100, 100), 0);
    cdd_set_gc_report(nullptr);
    cdd_new_clocks(2);
    const int level = cdd_clock_level(1, 0);
    std::vector<cdd_pair> pairs;
    for (int k = 0; k < 5; ++k) {
        pairs.push_back(cdd_pair{k % 2 == 0 ? cdd_false : cdd_true, k == 4 ? dbm::RAW_INF : le(k), 0});
    }
    // Closing the fourth pair at infinity makes the first four a complete node: false up to 0,
    // true up to 1, false up to 2, then true. The same array with its fifth pair is then one too
    // wide.
    pairs[3].bound = dbm::RAW_INF;
    EXPECT_NE(cdd_make_clock_node(level, pairs.data(), 4), nullptr);
    CaptureStderr();
    EXPECT_EQ(cdd_make_clock_node(level, pairs.data(), 5), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -21\n");
    cdd_stop();

    // With a maximum width of one, even the smallest node that decides anything, one of two pairs,
    // is refused.
    ASSERT_EQ(cdd_start(1, 100, 100), 0);
    cdd_new_clocks(2);
    CaptureStderr();
    EXPECT_EQ(cdd_make_two_pair_node(cdd_clock_level(1, 0), cdd_false, le(1), cdd_true), nullptr);
    EXPECT_EQ(GetCapturedStderr(), "CDD Error: -21\n");
    cdd_stop();
}

// At namespace scope so that the report lambda can reach it without a capture; the test clears it
// first because it outlives a run.
std::vector<cdd_rehash_record> rehashes;

TEST_F(KernelTest, ARehashKeepsEveryNodeFindableAndReportsTheDoubledTable)
{
    rehashes.clear();
    cdd_set_rehash_report([](const cdd_rehash_record& r) { rehashes.push_back(r); });
    const int level = cdd_clock_level(1, 0);
    std::vector<CDDHandle> nodes;
    for (int c = 0; c < 1500; ++c) {
        nodes.emplace_back(cdd_make_two_pair_node(level, cdd_false, le(c), cdd_true));
    }
    // The 1025th key causes the rehash. The new table takes 2048 keys, so the remaining nodes up
    // to 1500 fit and no second rehash follows.
    ASSERT_EQ(rehashes.size(), 1u);
    EXPECT_EQ(rehashes[0].level, level);
    EXPECT_EQ(rehashes[0].buckets, 512u);
    // Four keys to a bucket: 512 buckets give 2048.
    EXPECT_EQ(rehashes[0].limit, 2048u);
    EXPECT_EQ(rehashes[0].keys, 1025u);
    EXPECT_EQ(rehashes[0].number, 1);
    // Asking for each node again must find the one made before the buckets were rearranged, at the
    // same reference.
    for (int c = 0; c < 1500; ++c) {
        EXPECT_EQ(cdd_make_two_pair_node(level, cdd_false, le(c), cdd_true), nodes[static_cast<std::size_t>(c)].reference());
    }
}

// Filled by the report and hook lambdas of the next test, which have no captures, and reset at its
// start.
std::vector<cdd_gc_record> collections;
int preCollectionCalls = 0;

TEST_F(KernelTest, CollectionReclaimsDeadNodesAndKeepsHeldOnes)
{
    collections.clear();
    preCollectionCalls = 0;
    cdd_set_gc_report([](const cdd_gc_record& r) { collections.push_back(r); });
    cdd_set_pre_gc_hook([] { ++preCollectionCalls; });
    const int level = cdd_clock_level(2, 0);
    std::vector<CDDHandle> held;
    for (int c = 0; c < 50; ++c) {
        // The held nodes have bounds -1 to -50 and the dropped ones start at 0, so no dropped
        // handle ever touches a held node.
        held.emplace_back(cdd_make_two_pair_node(level, cdd_false, le(-c - 1), cdd_true));
    }
    // Pages of 32-byte nodes hold 2047 slots; make and drop many more.
    for (int round = 0; round < 20 && collections.empty(); ++round) {
        for (int c = 0; c < 2000; ++c) {
            // Bounds do not repeat across rounds, so each pass needs a new node instead of finding
            // a dead one again.
            CDDHandle dropped(cdd_make_two_pair_node(level, cdd_false, le(round * 2000 + c), cdd_true));
        }
    }
    ASSERT_FALSE(collections.empty());
    EXPECT_EQ(preCollectionCalls, static_cast<int>(collections.size()));
    EXPECT_EQ(collections[0].number, 1);
    EXPECT_GT(collections[0].freeSlots, 0);
    const cdd_statistics s = cdd_get_statistics();
    EXPECT_EQ(s.collections, static_cast<int64_t>(collections.size()));
    for (int c = 0; c < 50; ++c) {
        // Finding a node through a raw reference adds no count, which is why the next line still
        // expects just the handle's one.
        EXPECT_EQ(cdd_make_two_pair_node(level, cdd_false, le(-c - 1), cdd_true), held[static_cast<std::size_t>(c)].reference());
        EXPECT_EQ(countOf(held[static_cast<std::size_t>(c)].reference()), 1u);
    }
}

TEST_F(KernelTest, DefaultReportsWriteTheirLines)
{
    cdd_stop();
    ASSERT_EQ(cdd_start(64, 100, 100), 0);
    cdd_new_clocks(2);
    // With two clocks the only pair is level 0, the number the expected rehash line names.
    const int level = cdd_clock_level(1, 0);
    CaptureStderr();
    {
        std::vector<CDDHandle> nodes;
        // More than 1024 nodes, enough for one rehash; all of them die when the block ends.
        for (int c = 0; c < 1100; ++c) {
            nodes.emplace_back(cdd_make_two_pair_node(level, cdd_false, le(c), cdd_true));
        }
    }
    // Bounds from 5000 up miss the dead nodes at 0 to 1099. Together that asks for 4100 nodes,
    // more than a page holds, so a collection has to run.
    for (int c = 0; c < 3000; ++c) {
        CDDHandle dropped(cdd_make_two_pair_node(level, cdd_false, le(5000 + c), cdd_true));
    }
    const std::string text = GetCapturedStderr();
    const std::size_t rehash = text.find("Rehash #1: level 0 / 512 buckets / 1025 keys / 2048 max / ");
    ASSERT_NE(rehash, std::string::npos) << text;
    double time = -1;
    double total = -1;
    // The times differ from run to run, so they are parsed and not compared as text; the result 2
    // says that both were read.
    EXPECT_EQ(std::sscanf(text.c_str() + rehash, "Rehash #1: level 0 / 512 buckets / 1025 keys / 2048 max / %lfs / %lfs total",
                          &time, &total),
              2);
    EXPECT_GE(total, time);
    const std::size_t collection = text.find("Garbage collection #1: ");
    ASSERT_NE(collection, std::string::npos) << text;
    int nodes = 0;
    int free = 0;
    EXPECT_EQ(std::sscanf(text.c_str() + collection, "Garbage collection #1: %d nodes / %d free / %lfs / %lfs total",
                          &nodes, &free, &time, &total),
              4);
    EXPECT_GT(nodes, free);
    EXPECT_GT(free, 0);
    // sscanf does not report whether text after its last conversion matched, so the end of the
    // line is looked for separately.
    EXPECT_NE(text.find(" total\n", collection), std::string::npos);
}

TEST_F(KernelTest, ExtraTerminalsAreNumberedInCreationOrder)
{
    // The return value is the running total, not the number just added: 2, then 3 after one more.
    EXPECT_EQ(cdd_new_terminals(2), 2);
    EXPECT_EQ(cdd_new_terminals(1), 3);
    EXPECT_EQ(cdd_terminal_total(), 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cdd_terminal_number(cdd_terminal(k)), k);
        // Negation changes the reference but not the number of the terminal behind it.
        EXPECT_EQ(cdd_terminal_number(cdd_negate(cdd_terminal(k))), k);
        EXPECT_EQ(countOf(cdd_terminal(k)), 1023u);
    }
    EXPECT_EQ(countOf(cdd_true), 1023u);
}

TEST(KernelStackTest, TheWorkStackGrowsPastItsStartingCapacity)
{
    // A work stack of two pairs cannot hold the pairs of one wide node; the
    // nested levels of a union of many boxes push many more.
    ASSERT_EQ(cdd_start(64, 1000, 2), 0);
    cdd_new_clocks(4);
    {
    // The enclosing block ends this handle's life before cdd_stop, so that it does not release
    // into a stopped package.
    CDDHandle all(cdd_false);
    for (int c = 0; c < 30; ++c) {
        CDDHandle box(cdd_false);
        {
            // The x1 intervals lie between 2c and 2c + 1, so those of different boxes never meet
            // and a gap stays between neighbours.
            CDDHandle x1(cdd_clock_interval(1, 0, le(2 * c), ls(2 * c + 1)));
            CDDHandle x2(cdd_clock_interval(2, 0, le(c % 5), ls(c % 5 + 1)));
            CDDHandle x3(cdd_clock_interval(3, 1, le(-c), ls(1 - c)));
            CDDHandle both(cdd_combine(x1.reference(), x2.reference(), CDD_AND));
            box = cdd_combine(both.reference(), x3.reference(), CDD_AND);
        }
        // Union written with conjunction and negation: a or b is not (not a and not b).
        all = cdd_negate(cdd_combine(cdd_negate(all.reference()), cdd_negate(box.reference()), CDD_AND));
    }
    ASSERT_NE(all.reference(), nullptr);
    EXPECT_TRUE(wellFormed(all.reference()));
    // 30 box intervals, the 29 gaps between them and the two open ends make 61.
    EXPECT_EQ(detail::widthOf(detail::nodeOf(all.reference())), 61u) << "one node with every box's x1 interval";
    }
    cdd_stop();
}

TEST(KernelVersionTest, ReleaseTextAndNumber)
{
    // Only a phrase and the sign of the number are checked, so both may change with a release.
    EXPECT_NE(std::string(cdd_version_text()).find("Clock difference diagrams"), std::string::npos);
    EXPECT_GT(cdd_version_number(), 0);
}

}  // namespace
}  // namespace cdd::testing
