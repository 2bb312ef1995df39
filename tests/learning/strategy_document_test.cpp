// Strategy documents of learned strategies, read back by a JSON parser:
// hostile variable names, the stream precision,
// and actions the document does not list.

#include "../smc/smc_fixture.h"

#include "engine/options/option_settings.h"
#include "learning/learning_strategy.h"
#include "learning/run_filters.h"
#include "test_values.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using smc_test::SimulatedModel;
namespace pt = boost::property_tree;

using learning_test::twoActions;

// read_json throws on malformed text, which is why callers wrap this in ASSERT_NO_THROW and print
// the document on failure.
pt::ptree parsed(const std::string& text)
{
    std::istringstream in{text};
    pt::ptree tree;
    pt::read_json(in, tree);
    return tree;
}

// A JSON array is read as children with empty keys in their original order, so only the data of
// each child is collected.
std::vector<std::string> listOf(const pt::ptree& tree, const char* name)
{
    std::vector<std::string> out;
    for (const auto& [key, child] : tree.get_child(name)) {
        out.push_back(child.data());
    }
    return out;
}

// The names contain a quote, a backslash, a tab and a line break, each of which must be escaped
// inside a JSON string. Comparing the parsed names with the originals shows that escaping loses
// nothing.
TEST(StrategyDocument, HostileNamesAndTheFrameParseBack)
{
    SimulatedModel model{twoActions};
    // With 3 as the third argument the strategy learns counts and prints point->act->val
    // regressors.
    auto strategy = makeLearningStrategy(model.system.get(), nullptr, 3, true, true);
    const std::vector<std::string> names{"say \"hi\"", "back\\slash", "tab\there"};
    strategy->setStateVariables({}, names);
    strategy->setPointVariables({}, {"x\n"});
    const Edge* toB = model.system->processes[0]->edges[0].get();
    HeapFilter filter;
    // The heap keeps half of what it was offered.
    filter.add({}, toB, 1, 10, true);
    filter.add({}, toB, 1, 10, true);
    filter.finish(10, true);
    strategy->updateDistribution(ValueVector{1.0}, filter);
    // A NaN state is legal and gets a regressor of its own. Its key is printed inside a quoted
    // string, so the document remains valid JSON although JSON has no number for it.
    strategy->updateDistribution(ValueVector{std::numeric_limits<double>::quiet_NaN()}, filter);

    std::ostringstream out;
    strategy->print(out);
    pt::ptree document;
    ASSERT_NO_THROW(document = parsed(out.str())) << out.str();
    EXPECT_EQ(listOf(document, "statevars"), names);
    EXPECT_EQ(listOf(document, "pointvars"), std::vector<std::string>{"x\n"});
    EXPECT_EQ(document.get<std::string>("actions.2"), "WAIT");
    // The name P.location contains a dot, the default separator of property tree paths, so this
    // lookup uses a slash instead.
    EXPECT_EQ(document.get<std::string>(pt::ptree::path_type{"locationnames/P.location/1", '/'}), "b") << out.str();
    std::set<std::string> keys;
    for (const auto& [key, regressor] : document.get_child("regressors")) {
        keys.insert(key);
        EXPECT_EQ(regressor.get<int>("minimize"), 0) << "a point->act->val head says 0 for a minimising strategy too";
        EXPECT_EQ(regressor.get<double>("regressor.0"), 1.0) << out.str();
    }
    EXPECT_EQ(keys, (std::set<std::string>{"(1)", "(nan)"}));
}

TEST(StrategyDocument, SimpleRegressorValuesKeepFullPrecisionWithoutLeakingIt)
{
    SimulatedModel model{twoActions};
    auto strategy = makeLearningStrategy(model.system.get(), nullptr, 4, true, true);
    strategy->setStateVariables({}, {});
    LearningSettings options;
    const Edge* toC = model.system->processes[0]->edges[1].get();
    strategy->addSample({1}, {}, {}, {}, {}, actionKey(toC), 0, 0, 1.0 / 3.0, 0, options);
    std::ostringstream out;
    strategy->print(out);
    // 6 is the default precision of a stream. Printing needs more digits for the values and must
    // put the caller's setting back afterwards.
    EXPECT_EQ(out.precision(), 6);
    pt::ptree document;
    ASSERT_NO_THROW(document = parsed(out.str())) << out.str();
    const pt::ptree& regressor = document.get_child("regressors").begin()->second;
    // Compared as text, so that the digits themselves are checked and not just a number near 1/3.
    // The key is 1 because the sample belongs to the second edge.
    EXPECT_EQ(regressor.get<std::string>("regressor.1"), "0.3333333333333333") << out.str();
    EXPECT_EQ(regressor.get<std::string>("type"), "act->point->val");
    EXPECT_EQ(regressor.get<int>("minimize"), 1) << "an act->point->val head gives the strategy's own flag";
    out << 1.0 / 3.0;
    EXPECT_NE(out.str().find("}0.333333"), std::string::npos) << "six digits after the document";
}

TEST(StrategyDocument, UnlistedActionsNeverTakeTheNumberOfAListedOne)
{
    SimulatedModel model{twoActions};
    auto strategy = makeLearningStrategy(model.system.get(), nullptr, 3, true, true);
    strategy->setStateVariables({}, {});
    // This edge is not part of the model, so the document's action list has no number for it.
    Edge stranger;
    HeapFilter filter;
    filter.add({}, &stranger, 1, 10, true);
    filter.add({}, &stranger, 1, 10, true);
    filter.finish(10, true);
    strategy->updateDistribution(ValueVector{1.0}, filter);
    std::ostringstream out;
    strategy->print(out);
    pt::ptree document;
    ASSERT_NO_THROW(document = parsed(out.str())) << out.str();
    const pt::ptree& counts = document.get_child("regressors").begin()->second.get_child("regressor");
    // The unlisted action is still printed, as the only entry. If it fell back on a number from 0
    // to 2, a reader would credit its count to a listed action.
    ASSERT_EQ(counts.size(), 1u) << out.str();
    const int number = std::stoi(counts.begin()->first);
    EXPECT_GT(number, 2) << "0 and 1 are the edges, 2 is waiting";
}

}  // namespace
