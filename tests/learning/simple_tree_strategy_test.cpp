// Strategies read back from strategy documents: action matching, the
// values of the tree, printing, and the refused learning operations.

#include "../smc/smc_fixture.h"

#include "base/exceptions.h"
#include "engine/options/option_settings.h"
#include "learning/learning_strategy.h"
#include "learning/simple_tree_strategy.h"
#include "system/edge.h"
#include "system/process.h"
#include "system/system.h"
#include "test_values.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using smc_test::SimulatedModel;

using learning_test::twoActions;

// The text an edge prints is the name by which a document lists it as an action, so tests build
// and compare names through this.
std::string edgeText(const Edge& edge)
{
    std::ostringstream text;
    edge.print(text, 0);
    return text.str();
}

/// Loaded for a query naming the state variables (with no expressions).
std::shared_ptr<SimpleTreeStrategy> load(SimulatedModel& model, const std::string& document,
                                         const std::vector<std::string>& stateNames = {})
{
    // The stream only has to live for this call. The names must be those the document was learned
    // with when a test gives any.
    std::istringstream in{document};
    return loadStrategyTree(*model.system, in, {}, {}, stateNames, {});
}

/// A learned strategy over the two edges with the given values at key (1).
std::string learnedDocument(SimulatedModel& model, double toB, double toC, const std::vector<std::string>& names)
{
    // With 4 as the third argument the strategy prints act->point->val regressors, which hold
    // values rather than counts.
    auto learned = makeLearningStrategy(model.system.get(), nullptr, 4, true, true);
    learned->setStateVariables({}, names);
    LearningSettings options;
    const auto& edges = model.system->processes[0]->edges;
    // Each action gets a single sample, so the value learned for it is exactly the number passed
    // in.
    learned->addSample({1}, {}, {}, {}, {}, actionKey(edges[0].get()), 0, 0, toB, 0, options);
    learned->addSample({1}, {}, {}, {}, {}, actionKey(edges[1].get()), 0, 0, toC, 0, options);
    std::ostringstream out;
    learned->print(out);
    return out.str();
}

// Goes through a full round: learn, print, load, print again, load again. The state name contains
// quotes and a backslash, so the document is readable only if names are escaped on output.
TEST(SimpleTreeStrategy, ADocumentOfTheSameModelMatchesEveryActionAndKeepsItsValues)
{
    SimulatedModel model{twoActions};
    const std::vector<std::string> stateNames{"say \"hi\"\\"};
    const std::string document = learnedDocument(model, 1.0 / 3.0, 7, stateNames);
    auto strategy = load(model, document, stateNames);
    EXPECT_TRUE(strategy->minimize);
    const auto& edges = model.system->processes[0]->edges;
    const auto& names = strategy->tree.actions();
    // The number of an action in the document need not be the position of its edge in the model.
    // The test therefore goes from the edge's key to the number and compares the name found there.
    for (const auto& edge : edges) {
        const uint64_t j = strategy->actionIndex.at(actionKey(edge.get()));
        ASSERT_LT(j, names.size());
        EXPECT_EQ(names[j], edgeText(*edge));
    }
    // Key 0 belongs to waiting, which the document lists under the name WAIT.
    ASSERT_EQ(strategy->actionIndex.count(0), 1u);
    EXPECT_EQ(names[strategy->actionIndex.at(0)], "WAIT");
    const double state[] = {1};
    const double other[] = {2};
    const uint32_t b = static_cast<uint32_t>(strategy->actionIndex.at(actionKey(edges[0].get())));
    const uint32_t c = static_cast<uint32_t>(strategy->actionIndex.at(actionKey(edges[1].get())));
    // The comparison is exact on purpose: 1/3 survives only if the document carries enough digits
    // to restore the same double.
    EXPECT_EQ(strategy->tree.value(state, nullptr, b), 1.0 / 3.0);
    EXPECT_EQ(strategy->tree.value(state, nullptr, c), 7);
    // A state without a regressor and an action number without an entry both give NaN instead of
    // an error. The second case uses the all-ones number that marks an edge the document does not
    // name, cut to 32 bits.
    EXPECT_TRUE(std::isnan(strategy->tree.value(other, nullptr, b)));
    EXPECT_TRUE(std::isnan(strategy->tree.value(state, nullptr, static_cast<uint32_t>(~uint64_t{0}))));
    // Printed again, it is a JSON document with the same regressors, which
    // reads back to the same values.
    std::ostringstream again;
    strategy->print(again);
    boost::property_tree::ptree parsed;
    std::istringstream in{again.str()};
    ASSERT_NO_THROW(boost::property_tree::read_json(in, parsed)) << again.str();
    EXPECT_EQ(parsed.get_child("regressors").size(), 1u);
    auto reloaded = load(model, again.str(), stateNames);
    EXPECT_EQ(reloaded->tree.value(state, nullptr, b), 1.0 / 3.0);
    EXPECT_EQ(reloaded->tree.value(state, nullptr, c), 7);
}

// The text of the first edge is listed as 1 and again as 2, and the lower number is used. The
// second edge is not listed, yet it gets an entry, the all-ones marker. Waiting differs: without
// WAIT in the list, key 0 is simply absent.
TEST(SimpleTreeStrategy, TheFirstOfEqualNamesWinsAndATreeWithoutWaitMapsNoWaiting)
{
    SimulatedModel model{twoActions};
    const auto& edges = model.system->processes[0]->edges;
    const std::string b = edgeText(*edges[0]);
    const std::string document = "{\"actions\":{\"0\":\"other\",\"1\":\"" + b + "\",\"2\":\"" + b +
                                 "\"},\"regressors\":{}}";
    auto strategy = load(model, document);
    EXPECT_EQ(strategy->actionIndex.at(actionKey(edges[0].get())), 1u);
    EXPECT_EQ(strategy->actionIndex.at(actionKey(edges[1].get())), ~uint64_t{0});
    EXPECT_EQ(strategy->actionIndex.count(0), 0u);
}

// Waiting is chosen where it is best and loses a tie against an edge; the
// counts of a cloud document are better the higher, whatever its flag says
// of the query that learned them.
TEST(SimpleTreeStrategy, TheBestValueDecidesAlsoForWaiting)
{
    SimulatedModel model{"clock x; process P() { state a { x <= 5 }, b, c; init a;"
                         " trans a -> b { }, a -> c { }; } system P;"};
    const auto& edges = model.system->processes[0]->edges;
    // In each document 0 and 1 are the edges and 2 is waiting, expected as a null edge. With 5, 3,
    // 1 and flag 1, a value document picks waiting for its 1, but a count document picks the first
    // edge for its 5. With 5, 1, 1 the second edge ties with waiting and wins.
    const struct
    {
        const char* type;
        int minimize;
        const char* values;
        const Edge* chosen;
    } cases[] = {
        {"act->point->val", 1, "\"0\":5,\"1\":3,\"2\":1", nullptr},
        {"act->point->val", 1, "\"0\":5,\"1\":1,\"2\":1", edges[1].get()},
        {"act->point->val", 0, "\"0\":5,\"1\":3,\"2\":1", edges[0].get()},
        {"point->act->val", 1, "\"0\":5,\"1\":3,\"2\":1", edges[0].get()},
        {"point->act->val", 0, "\"0\":1,\"1\":3,\"2\":4", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.type} + " " + c.values);
        // The document is put together by hand, so that type, flag and values can be combined
        // freely, including pairs that a learned strategy would not print.
        const std::string document = "{\"actions\":{\"0\":\"" + edgeText(*edges[0]) + "\",\"1\":\"" +
                                     edgeText(*edges[1]) + "\",\"2\":\"WAIT\"},\"regressors\":{\"(1)\":{\"type\":\"" +
                                     c.type + "\",\"minimize\":" + std::to_string(c.minimize) +
                                     ",\"regressor\":{" + c.values + "}}}}";
        auto strategy = load(model, document);
        const auto [edge, delay] = strategy->chooseAction(model.fresh(), 0);
        EXPECT_EQ(edge, c.chosen);
        EXPECT_EQ(delay, 0);
        // The flag reflects the most recent choice, so it is read after chooseAction. The delay is
        // 0 even when waiting is chosen.
        EXPECT_EQ(strategy->proposedWaitFlag(), c.chosen == nullptr);
    }
}

// An imported strategy can be asked but not trained. Each learning call must throw Bug with its
// exact message, so that a caller sees which operation was refused.
TEST(SimpleTreeStrategy, LearningOperationsAreRefused)
{
    SimulatedModel model{twoActions};
    auto strategy = load(model, learnedDocument(model, 1, 2, {}));
    LearningSettings options;
    const std::vector<std::pair<const char*, std::function<void()>>> cases{
        {"forget not supported for imported strategy", [&] { strategy->forget(); }},
        {"copy not supported for imported strategy", [&] { (void)strategy->copy(); }},
        {"addSample not supported for imported strategy",
         [&] { strategy->addSample({1}, {}, {}, {}, {}, 0, 0, 0, 1, 0, options); }},
        {"addOnlineSample not supported for imported strategy",
         [&] { strategy->addOnlineSample({1}, {}, {}, {}, {}, 0, 0, 0, 1, 0, options); }},
        {"updateDistribution not supported for imported strategy", [&] { strategy->updateDistribution(); }},
    };
    for (const auto& [message, operation] : cases) {
        SCOPED_TRACE(message);
        try {
            operation();
            // Reached only when the operation returns normally. ADD_FAILURE records this without
            // leaving the loop, so the remaining operations are still tried.
            ADD_FAILURE() << "no Bug";
        } catch (const Bug& e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
    // Unlike the calls above, setGreedy does not throw; the request is ignored and the flag stays
    // false.
    strategy->setGreedy(true);
    EXPECT_FALSE(strategy->greedy);
}

}  // namespace
