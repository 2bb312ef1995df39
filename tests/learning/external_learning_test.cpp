// The external learning kind forwards to its entry points when they are set
// (here by the test itself; nothing else ever sets them).

#include "../smc/smc_fixture.h"

#include "base/exceptions.h"
#include "engine/options/option_settings.h"
#include "learning/external_learning.h"
#include "learning/learning_strategy.h"
#include "learning/learned_strategy.h"
#include "system/process.h"
#include "system/system.h"
#include "test_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <vector>

namespace {

using smc_test::SimulatedModel;

using learning_test::twoActions;

/// What the fake learner was asked.
struct Calls
{
    int created = 0;
    int destroyed = 0;
    int cloned = 0;
    uint64_t actions = 0;
    std::vector<uint64_t> samples;
};
// The entry points are free functions, so they record into this global, which the test resets
// before use.
Calls calls;
// Only the addresses matter: each one is a distinct handle that nothing here dereferences. The
// test hands out three of the eight.
int handles[8];

void* create(bool, uint64_t, uint64_t, uint64_t actions)
{
    calls.actions = actions;
    return &handles[calls.created++];
}
void destroy(void*) { ++calls.destroyed; }
void addSample(void*, uint64_t action, const double*, uint64_t, const double*, uint64_t, const double*, uint64_t,
               const double*, uint64_t, double, double)
{
    calls.samples.push_back(action);
}
// A clone also takes the next handle and raises created, so created counts all handles given out,
// and destroyed must reach the same number.
void* clone(void*)
{
    ++calls.cloned;
    return &handles[calls.created++];
}
char* print(void*)
{
    // Six bytes hold the five characters of the quoted word and the terminating zero.
    char* text = new char[6];
    std::strcpy(text, "\"own\"");
    return text;
}

TEST(ExternalLearning, OperationsReachTheEntryPointsAndHandlesAreReleased)
{
    calls = {};
    SimulatedModel model{twoActions};
    const auto& edges = model.system->processes[0]->edges;
    LearningSettings options;
    {
        // The inner scope ends the strategy's life before the final counts, so the release in its
        // destructor is included.
        ExternalLearning strategy{model.system.get(), nullptr, true};
        strategy.setStateVariables({}, {});
        // Without entry points nothing is called and nothing is created.
        strategy.addSample({1}, {}, {}, {}, {}, actionKey(edges[1].get()), 0, 0, 1, 0, options);
        strategy.updateDistribution();
        EXPECT_EQ(strategy.learnerHandle, nullptr);
        strategy.entry.learnerCreate = &create;
        strategy.entry.learnerDestroy = &destroy;
        strategy.entry.learnerAddSample = &addSample;
        strategy.entry.learnerClone = &clone;
        strategy.entry.learnerPrint = &print;
        // The learner is created by the first sample that finds an entry point, and the second
        // sample reuses it, hence one creation for two samples. The key of edges[1] arrives as 1
        // and the key 0 as 0.
        strategy.addSample({1}, {}, {}, {}, {}, actionKey(edges[1].get()), 0, 0, 1, 0, options);
        strategy.addSample({1}, {}, {}, {}, {}, 0, 0, 0, 1, 0, options);
        EXPECT_EQ(calls.created, 1);
        EXPECT_EQ(calls.actions, 2u);
        EXPECT_EQ(calls.samples, (std::vector<uint64_t>{1, 0}));
        std::ostringstream out;
        std::map<uint64_t, uint64_t> numbers;
        strategy.printRegressors(out, numbers);
        EXPECT_EQ(out.str(), "\"own\"\n");
        {
            // The copy holds a cloned handle of its own, and leaving this scope must release that
            // one and not the original's.
            auto copied = strategy.copy();
            EXPECT_EQ(calls.cloned, 1);
        }
        EXPECT_EQ(calls.destroyed, 1);
        strategy.forget();
        EXPECT_EQ(strategy.learnerHandle, nullptr);
        EXPECT_EQ(calls.destroyed, 2);
        auto other = makeLearningStrategy(model.system.get(), nullptr, 3, true, true);
        try {
            strategy.swap(other.get());
            ADD_FAILURE() << "no Bug";
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), "Invalid strategy type");
        }
        // After forget there is no handle, so this sample creates the third one, following the
        // first creation and the clone. The three releases come from the copy, from forget and
        // from the strategy's destructor.
        strategy.addSample({1}, {}, {}, {}, {}, actionKey(edges[0].get()), 0, 0, 1, 0, options);
    }
    EXPECT_EQ(calls.created, 3);
    EXPECT_EQ(calls.destroyed, 3);
}

}  // namespace
