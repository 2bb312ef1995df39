/*
 * Checks how channels are numbered and how declared priorities between them become a complete
 * relation. Channels are added first, then the matrix is reset to fit them, then pairs and the
 * default group are declared, and checkChannelPriorities finally judges the result. hasPriority
 * and prioritiesTotal are read only after that check.
 */
#include "system/system.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ChannelTest, IdsAndUrgentCount)
{
    auto s = std::make_shared<System>();
    // Ids start at 1 because index 0 stands for the default in the priority matrix.
    EXPECT_EQ(s->addChannel(false, false, "a"), 1);
    EXPECT_EQ(s->addChannel(false, false, "b"), 2);
    EXPECT_EQ(s->addChannel(true, true, "c"), 3);
    // Of the three channels only "c" was added with the urgent flag, and clear() must bring this
    // count back to 0 along with the channels.
    EXPECT_EQ(s->urgentCount, 1u);
    EXPECT_TRUE(s->channel(3).broadcast);
    EXPECT_EQ(s->channel(2).name, "b");
    s->ChannelLibrary::clear();
    EXPECT_EQ(s->channelCount(), 0u);
    EXPECT_EQ(s->urgentCount, 0u);
}

TEST(ChannelPriorityTest, ClosureContradictionLevelsAndTotality)
{
    struct Case
    {
        const char* name;
        // (higher, lower) pairs added one by one; a mentioned-set for the
        // default group when not empty.
        std::vector<std::pair<std::vector<int32_t>, std::vector<int32_t>>> declarations;
        std::vector<bool> mentioned;
        bool consistent;
        const char* message;
        bool total;
        std::vector<std::pair<int32_t, int32_t>> implied;
        std::vector<std::pair<int32_t, int32_t>> absent;
    };
    // Indices 1, 2 and 3 are a, b and c. In the first chain only neighbours are declared, so 3
    // over 1 and 3 over 0 must follow by transitivity. In the cycle, 2 over 1 and 1 over 2
    // together put channel 1 above itself, which is why the message names 1 twice. In the last
    // case b and c share the default's level, so a is above both but neither is above the other.
    const Case cases[] = {
        {"chain default < a < b < c", {{{1}, {0}}, {{2}, {1}}, {{3}, {2}}}, {}, true, "", true, {{3, 1}, {3, 0}},
         {{1, 3}}},
        // Without default in the chain, index 0 sits apart at level 0 and the
        // order is not total.
        {"chain a < b < c", {{{2}, {1}}, {{3}, {2}}}, {}, true, "", false, {{3, 1}}, {{1, 3}, {3, 0}}},
        {"a < b < a", {{{2}, {1}}, {{1}, {2}}}, {}, false, "$Inconsistent_priorities_for_channels 1 $and 1",
         false, {}, {}},
        {"group above default", {{{1, 2}, {0}}}, {true, true, false}, true, "", true, {{1, 0}, {2, 0}, {1, 3}},
         {{1, 2}, {2, 1}, {3, 1}}},
        {"unmentioned channels at default's level",
         {{{1}, {0}}},
         {true, false, false},
         true,
         "",
         true,
         {{1, 2}, {1, 3}},
         {{2, 1}, {2, 3}, {3, 2}}},
    };
    for (const Case& c : cases) {
        auto s = std::make_shared<System>();
        for (const char* name : {"a", "b", "c"}) {
            s->addChannel(false, false, name);
        }
        s->hasPriorities = true;
        // Must follow the addChannel calls, as the matrix is sized by them: three channels and the
        // default give 4 * 4 = 16 entries.
        s->resetPriorityMatrix();
        EXPECT_EQ(s->priorityMatrix.size(), 16u);
        for (const auto& [higher, lower] : c.declarations) {
            s->addChannelPriorities(higher, lower);
        }
        if (!c.mentioned.empty()) {
            // The leading entry is for the default itself, so the flags of a case describe a, b
            // and c only.
            std::vector<bool> mentioned{true};
            mentioned.insert(mentioned.end(), c.mentioned.begin(), c.mentioned.end());
            s->addChannelPriorityGroup(mentioned);
        }
        std::string message;
        EXPECT_EQ(s->checkChannelPriorities(message), c.consistent) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(s->prioritiesTotal, c.total) << c.name;
        for (const auto& [h, l] : c.implied) {
            EXPECT_TRUE(s->hasPriority(static_cast<uint32_t>(h), static_cast<uint32_t>(l))) << c.name << h << l;
        }
        for (const auto& [h, l] : c.absent) {
            EXPECT_FALSE(s->hasPriority(static_cast<uint32_t>(h), static_cast<uint32_t>(l))) << c.name << h << l;
        }
    }
}

TEST(ChannelPriorityTest, EmptyListsSetNothing)
{
    auto s = std::make_shared<System>();
    s->addChannel(false, false, "a");
    s->resetPriorityMatrix();
    // Priorities are set for each pairing of a higher with a lower channel, so an empty list on
    // either side leaves no pair to set.
    s->addChannelPriorities({}, {1});
    s->addChannelPriorities({1}, {});
    for (bool bit : s->priorityMatrix) {
        EXPECT_FALSE(bit);
    }
}

}  // namespace
