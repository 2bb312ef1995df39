// Sets of instants with open and closed ends, checked against membership by
// sampling; and the truth of conditions along a delay, whatever the order of
// their operands, with negations, disjunctions and clock rates.

#include "smc/delay_truth.h"
#include "smc/time_set.h"
#include "smc_fixture.h"

#include "model/parser/model_loading.h"

#include <functional>
#include <random>
#include <sstream>

namespace smc_test {
namespace {

constexpr double never = TimeSet::infinity;

std::string shown(const TimeSet& set)
{
    std::ostringstream out;
    out << set;
    return out.str();
}

// ---- Sets ----

TEST(TimeSet, EndsAndCanonicalForm)
{
    const struct
    {
        TimeSet set;
        const char* text;
    } cases[] = {
        {TimeSet::closed(1, 2), "[1,2]"},
        {TimeSet::span(1, 2, true, false), "(1,2]"},
        {TimeSet::span(1, 1, true, false), "{}"},
        {TimeSet::point(3), "{3}"},
        {TimeSet::span(2, 1), "{}"},
        {TimeSet::span(1, never, false, false), "[1,inf)"},
        {TimeSet::span(0, 1, false, true) | TimeSet::closed(1, 2), "[0,2]"},
        {TimeSet::span(0, 1, false, true) | TimeSet::span(1, 2, true, false), "[0,1) u (1,2]"},
        {TimeSet::closed(0, 2) & ~TimeSet::point(1), "[0,1) u (1,2]"},
        {~TimeSet::closed(0, 1) & TimeSet::closed(-1, 2), "[-1,0) u (1,2]"},
        {TimeSet::closed(0, 1).shifted(2), "[2,3]"},
        {TimeSet::span(2, 3, true, false).reachingWithin(1, 2), "(0,2]"},
        {TimeSet::point(5).reachingWithin(0, 0), "{5}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(c.set), c.text);
    }
    EXPECT_EQ(TimeSet::span(0, 1, false, true) | TimeSet::closed(1, 2), TimeSet::closed(0, 2)) << "equal sets compare equal";
    bool attained = true;
    EXPECT_EQ(TimeSet::span(2, 3, true, false).lowest(&attained), 2.0);
    EXPECT_FALSE(attained);
    EXPECT_EQ(TimeSet::none().lowest(), never);
    EXPECT_TRUE(TimeSet::closed(0, 4).covers(1, 3));
    EXPECT_FALSE((TimeSet::closed(0, 4) & ~TimeSet::point(2)).covers(1, 3));
}

/// Random sets whose ends are multiples of 0.5: their membership is constant
/// between two such points, so sampling at the multiples of 0.25 decides equality.
class RandomSets
{
public:
    explicit RandomSets(uint32_t seed): random{seed} {}

    TimeSet make()
    {
        TimeSet set;
        const int n = pick(0, 3);
        for (int k = 0; k < n; ++k) {
            const double lo = 0.5 * pick(-4, 8);
            const double hi = pick(0, 5) == 0 ? never : lo + 0.5 * pick(0, 4);
            set |= TimeSet::span(lo, hi, pick(0, 1) == 1, pick(0, 1) == 1);
        }
        return set;
    }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>{lo, hi}(random); }

private:
    std::mt19937 random;
};

std::vector<bool> membership(const std::function<bool(double)>& in)
{
    std::vector<bool> out;
    for (int k = -40; k <= 80; ++k) {
        out.push_back(in(0.25 * k));
    }
    return out;
}

TEST(TimeSet, OperationsAgreeWithMembershipOnRandomSets)
{
    RandomSets random{7};
    for (int n = 0; n < 3000; ++n) {
        const TimeSet a = random.make();
        const TimeSet b = random.make();
        const double a0 = random.pick(0, 2);
        const double c0 = a0 + random.pick(0, 3);
        const double d = 0.5 * random.pick(-3, 3);
        SCOPED_TRACE(shown(a) + " and " + shown(b));
        EXPECT_EQ(membership([&](double t) { return (a | b).contains(t); }),
                  membership([&](double t) { return a.contains(t) || b.contains(t); }));
        EXPECT_EQ(membership([&](double t) { return (a & b).contains(t); }),
                  membership([&](double t) { return a.contains(t) && b.contains(t); }));
        EXPECT_EQ(membership([&](double t) { return (~a).contains(t); }),
                  membership([&](double t) { return !a.contains(t); }));
        EXPECT_EQ(membership([&](double t) { return a.shifted(d).contains(t); }),
                  membership([&](double t) { return a.contains(t - d); }));
        EXPECT_EQ(membership([&](double t) { return a.reachingWithin(a0, c0).contains(t); }),
                  membership([&](double t) {
                      for (double s = a0; s <= c0; s += 0.25) {
                          if (a.contains(t + s)) {
                              return true;
                          }
                      }
                      return false;
                  }));
        TimeSet rebuilt;
        for (const TimeSpan& s : a.spans()) {
            rebuilt |= TimeSet::span(s.lo, s.hi, s.loOpen, s.hiOpen);
        }
        EXPECT_EQ(rebuilt, a);
    }
}

// ---- Conditions along a delay ----

struct DelayModel
{
    SimulatedModel model{"clock x, y; int n;\n"
                         "process P() { state a, b; init a; }\n"
                         "system P;"};
    ConcreteState state{*model.initial};
    std::vector<double> rates = std::vector<double>(static_cast<std::size_t>(state.getClockCount()), 1.0);

    TimeSet truth(const std::string& text, double horizon)
    {
        const QUILL::expression_t e = parseSingleExpression(text.c_str(), model.document.get(), true);
        const std::shared_ptr<Expression> condition = model.compiler->compileCondition(e);
        EXPECT_TRUE(delaySolvable(*condition)) << text;
        return delayTruth(*condition, state, rates.data(), horizon);
    }
};

TEST(DelayTruth, TheWholeConditionDecidesWhateverTheOrderOfItsOperands)
{
    DelayModel m;
    const uint32_t x = m.model.clockIndex("x");
    const uint32_t y = m.model.clockIndex("y");
    m.state.clockValues()[x] = 1;
    m.state.clockValues()[y] = 0;
    m.rates[y] = 2;
    const struct
    {
        const char* condition;
        double horizon;
        const char* truth;
    } cases[] = {
        {"x >= 3 && P.a", 10, "[2,10]"},
        {"P.a && x >= 3", 10, "[2,10]"},
        {"x >= 3 && P.b", 10, "{}"},
        {"P.b && x >= 3", 10, "{}"},
        {"x > 3", 10, "(2,10]"},
        {"!(x < 7) && P.a", 10, "[6,10]"},
        {"P.a && !(x < 7)", 10, "[6,10]"},
        {"(x >= 3 && x <= 3.5) || x >= 100", 10, "[2,2.5]"},
        {"x >= 100 || (x <= 3.5 && x >= 3)", 200, "[2,2.5] u [99,200]"},
        {"!(x >= 3 && x <= 3.5)", 10, "[0,2) u (2.5,10]"},
        {"x <= 3 || P.b", 10, "[0,2]"},
        {"P.b || x <= 3", 10, "[0,2]"},
        {"y >= 4", never, "[2,inf)"},
        {"x - y >= 0", 10, "[0,1]"},
        {"y - x > 0 && n == 0", 10, "(1,10]"},
        {"x >= 3 && n == 1", 10, "{}"},
        {"x <= 0.5", 10, "{}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(m.truth(c.condition, c.horizon)), c.truth) << c.condition;
    }
    m.rates[x] = 0;
    EXPECT_EQ(shown(m.truth("x >= 3", 10)), "{}") << "a stopped clock stays below";
    EXPECT_EQ(shown(m.truth("x <= 1", 10)), "[0,10]");
    EXPECT_EQ(m.state.clockValues()[x], 1.0) << "the state is not changed";
}

TEST(DelayTruth, LinearConstraints)
{
    const struct
    {
        double value;
        double rate;
        double bound;
        bool strict;
        const char* truth;
    } cases[] = {
        {0, 1, 3, false, "[0,3]"},  {0, 1, 3, true, "[0,3)"},    {5, -1, 3, false, "[2,10]"},
        {5, -1, 3, true, "(2,10]"}, {3, 1, 3, true, "{}"},       {3, 1, 3, false, "{0}"},
        {4, 0, 3, false, "{}"},     {2, 0, 3, false, "[0,10]"},  {3 + 1e-12, 1, 3, false, "{0}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shown(linearTruth(c.value, c.rate, c.bound, c.strict, 10)), c.truth)
            << c.value << " + " << c.rate << " d " << (c.strict ? "<" : "<=") << " " << c.bound;
    }
}

}  // namespace
}  // namespace smc_test
