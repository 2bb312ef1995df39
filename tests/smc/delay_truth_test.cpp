// Sets of instants with open and closed ends, checked against membership by
// sampling; the truth of conditions along a delay, whatever the order of
// their operands, with negations, disjunctions and clock rates; and terms
// that cannot be solved for delays, followed by samples, against a brute
// force that evaluates them densely along the delay.

#include "smc/delay_truth.h"
#include "smc/time_set.h"
#include "smc_fixture.h"

#include "model/parser/model_loading.h"
#include "system/evaluation_contexts.h"

#include <functional>
#include <random>
#include <sstream>

namespace smc_test {
namespace {

// Text is the first check: sets built by hand are printed and compared with the notation expected
// for them. Random sets are then compared by sampling membership on a fixed grid. For conditions
// and values, a model with two clocks is given start values and rates, its expressions are
// compiled, and the analysed result is compared with hand-worked spans or with evaluations on
// moved copies of the state. The analysis and the brute force share one state and one rate vector,
// so neither may change them, and two tests check at their end that a clock still has its start
// value.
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
    // The rows pair a set with its canonical text. An open end at a single instant leaves nothing,
    // so span(1, 1, true, false) is empty. For reachingWithin(1, 2) on (2,3], an instant t belongs
    // if t + s lies in the set for some s from 1 to 2: t must exceed 2 - 2 = 0 and be at most 3 -
    // 1 = 2, hence (0,2].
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
    // The rows above compare only text; this one compares the sets themselves, so touching spans
    // must have been merged into one.
    EXPECT_EQ(TimeSet::span(0, 1, false, true) | TimeSet::closed(1, 2), TimeSet::closed(0, 2)) << "equal sets compare equal";
    // Starts as true so that the later false can only come from lowest, which reports 2 as a bound
    // that (2,3] does not contain.
    bool attained = true;
    EXPECT_EQ(TimeSet::span(2, 3, true, false).lowest(&attained), 2.0);
    EXPECT_FALSE(attained);
    EXPECT_EQ(TimeSet::none().lowest(), never);
    EXPECT_TRUE(TimeSet::closed(0, 4).covers(1, 3));
    // Removing the single instant 2 is enough to break the cover of [1,3].
    EXPECT_FALSE((TimeSet::closed(0, 4) & ~TimeSet::point(2)).covers(1, 3));
}

/// Random sets whose ends are multiples of 0.5: their membership is constant
/// between two such points, so sampling at the multiples of 0.25 decides equality.
class RandomSets
{
public:
    // A fixed seed makes a failing pair of sets come back on the next run.
    explicit RandomSets(uint32_t seed): random{seed} {}

    TimeSet make()
    {
        TimeSet set;
        const int n = pick(0, 3);
        for (int k = 0; k < n; ++k) {
            const double lo = 0.5 * pick(-4, 8);
            // About one span in six has no upper end. The others are 0 to 2 long, and a zero
            // length with an open end adds nothing to the union, so empty pieces are exercised
            // too.
            const double hi = pick(0, 5) == 0 ? never : lo + 0.5 * pick(0, 4);
            set |= TimeSet::span(lo, hi, pick(0, 1) == 1, pick(0, 1) == 1);
        }
        return set;
    }
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>{lo, hi}(random); }

private:
    std::mt19937 random;
};

// Samples from -10 to 20. Finite ends drawn by RandomSets lie between -2 and 6, and the shifts
// used below move them no lower than -7 and no higher than 7.5, so the grid extends past them on
// both sides.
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
        // Whole bounds with a0 <= c0, so the window of delays is never reversed; it is a single
        // delay when the second pick is 0.
        const double a0 = random.pick(0, 2);
        const double c0 = a0 + random.pick(0, 3);
        // A multiple of 0.5 keeps the shifted ends on the half grid, which the sampling relies on.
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
                      // Quarter steps are exact in binary, so the loop reaches c0 itself, and t +
                      // s hits both the possible ends and the midpoints between them.
                      for (double s = a0; s <= c0; s += 0.25) {
                          if (a.contains(t + s)) {
                              return true;
                          }
                      }
                      return false;
                  }));
        // Joining the listed spans again must give an equal set, so spans() has to carry the open
        // and closed flags as well as the ends.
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
    // P starts in a and has no edges, so P.a is true and P.b false throughout, which gives the
    // conditions operands that do not depend on time.
    SimulatedModel model{"clock x, y; int n;\n"
                         "process P() { state a, b; init a; }\n"
                         "system P;"};
    // A copy, so that setting clocks in a test leaves the model's initial state alone. It must
    // stay declared before rates, whose size is read from it.
    ConcreteState state{*model.initial};
    std::vector<double> rates = std::vector<double>(static_cast<std::size_t>(state.getClockCount()), 1.0);

    TimeSet truth(const std::string& text, double horizon)
    {
        const QUILL::expression_t e = parseSingleExpression(text.c_str(), model.document.get(), true);
        const std::shared_ptr<Expression> condition = model.compiler->compileCondition(e);
        // A failed expectation does not return, so delayTruth is still called and the case reports
        // both results.
        EXPECT_TRUE(delaySolvable(*condition)) << text;
        return delayTruth(*condition, state, rates.data(), horizon);
    }
};

TEST(DelayTruth, TheWholeConditionDecidesWhateverTheOrderOfItsOperands)
{
    DelayModel m;
    const uint32_t x = m.model.clockIndex("x");
    const uint32_t y = m.model.clockIndex("y");
    // With these values and the rate below, x = 1 + d and y = 2d after a delay d. So x >= 3 holds
    // from d = 2, and x - y = 1 - d stays non-negative up to d = 1.
    m.state.clockValues()[x] = 1;
    m.state.clockValues()[y] = 0;
    m.rates[y] = 2;
    const struct
    {
        const char* condition;
        // The result is cut at the horizon: x >= 100 needs d = 99, which adds nothing within 10
        // but gives [99,200] within 200.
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
    // Changed only after the table, whose rows need x to run. With rate 0 the answer is the same
    // for the whole delay: nothing, or [0,10].
    m.rates[x] = 0;
    EXPECT_EQ(shown(m.truth("x >= 3", 10)), "{}") << "a stopped clock stays below";
    EXPECT_EQ(shown(m.truth("x <= 1", 10)), "[0,10]");
    EXPECT_EQ(m.state.clockValues()[x], 1.0) << "the state is not changed";
}

// Solves value + rate * d against bound for d from 0 to 10. With 5, -1 and 3 the value falls to
// the bound at d = 2, so the set starts there, open if the comparison is strict. A start of 3 +
// 1e-12 counts as on the bound and still gives {0}.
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

// ---- Terms followed by samples ----

/// The model of DelayModel with x at 1 and rate 1, y at 0 and rate 2, and a
/// dense evaluation of compiled expressions along the delay.
struct SampledModel : DelayModel
{
    uint32_t x = model.clockIndex("x");
    uint32_t y = model.clockIndex("y");

    SampledModel()
    {
        state.clockValues()[x] = 1;
        state.clockValues()[y] = 0;
        rates[y] = 2;
    }

    // Conditions and plain values take different compiler calls; the flag must match how the
    // result is used, by holdsAfter or by at.
    std::shared_ptr<Expression> compiled(const std::string& text, bool condition)
    {
        const QUILL::expression_t e = parseSingleExpression(text.c_str(), model.document.get(), true);
        return condition ? model.compiler->compileCondition(e) : model.compiler->compileQuantified(e, true);
    }

    /// The value of the expression d time units into the delay.
    double at(Expression& expression, double d)
    {
        // The context is given the address of this copy, so the copy has to live until the
        // evaluation is done.
        ConcreteState moved = movedBy(d);
        ConcreteEvalContext context(&moved);
        return evaluateValue(expression, context);
    }
    bool holdsAfter(Expression& condition, double d)
    {
        ConcreteState moved = movedBy(d);
        ConcreteEvalContext context(&moved);
        return condition.evaluate(context) != 0;
    }
    // Computes the delay directly as value + rate * d from the start state, so errors do not build
    // up over successive samples. Entry 0 is left as it is.
    ConcreteState movedBy(double d) const
    {
        ConcreteState moved{state};
        for (std::size_t i = 1; i < rates.size(); ++i) {
            moved.clockValues()[i] += rates[i] * d;
        }
        return moved;
    }
};

TEST(DelayCondition, SampledTermsAgreeWithADenseBruteForce)
{
    // x = 1 + d, y = 2d; each case is decided by hand where noted.
    const struct
    {
        const char* condition;
        double horizon;
    } cases[] = {
        {"fabs(x - 5) < 1", 10},               // (3, 5)
        {"x * y > 6", 10},                     // d above (sqrt(13) - 1) / 2
        {"!(x * x < 10)", 10},                 // from sqrt(10) - 1 on
        {"sqrt(x) >= 1.5 || y < 1", 10},       // [0, 0.5) and from 1.25 on
        {"(x > 2 ? y : 10 - y) < 4", 10},      // a conditional: [1, 2), then past 3
        {"n == 0 && fabs(x - y) <= 0.5", 10},  // [0.5, 1.5]
        {"fabs(x - 5) < 1 && x >= 4.5", 10},   // [3.5, 5)
        {"x >= 4.5 && fabs(x - 5) < 1", 10},
        {"fabs(x - 5) < 1 || x <= 1.5", 10},   // [0, 0.5] and (3, 5)
        {"x <= 1.5 || fabs(x - 5) < 1", 10},
        {"sin(3 * x) > 0.5", 10},              // many short windows
        {"fabs(x - 5) < 0.002", 10},           // narrower than a step
        {"fabs(x - 5) < 1", 0.004},            // a delay shorter than a step
        {"fabs(x - 30) < 1", never},           // an endless delay
    };
    SampledModel m;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        const std::shared_ptr<Expression> condition = m.compiled(c.condition, true);
        const DelayCondition analysed(*m.model.system, condition);
        // These two checks make sure that a case really goes through sampling; a condition solved
        // exactly would not test it.
        EXPECT_TRUE(analysed.timed());
        EXPECT_TRUE(analysed.sampled());
        const TimeSet truth = analysed.along(m.state, m.rates.data(), c.horizon, 0.01);
        std::vector<double> ends;
        for (const TimeSpan& span : truth.spans()) {
            ends.push_back(span.lo);
            ends.push_back(span.hi);
        }
        // Every end is a change of truth.
        for (const double end : ends) {
            // Ends at 0 or at the horizon only mark where the delay is cut, so truth need not
            // change there. The limit of 1e6 also keeps out an infinite end.
            if (end > 0 && end < std::min(c.horizon, 1e6)) {
                // This pins an end to within 1e-7. For fabs(x - 5) < 1 the end at 3 has x just
                // below 4 before it, where the condition is false, and just above 4 after it,
                // where it is true.
                EXPECT_NE(m.holdsAfter(*condition, end - 1e-7), m.holdsAfter(*condition, end + 1e-7)) << end;
            }
        }
        // Away from its ends the set is the truth.
        const double span = std::min(c.horizon, 40.0);
        // At most 40 time units are scanned, so the points are no more than 0.0008 apart, finer
        // than the 0.01 step given to the analysis. For the endless case this still covers its
        // window (28, 30).
        const int steps = 50000;
        int mismatches = 0;
        for (int k = 0; k <= steps; ++k) {
            const double t = span * k / steps;
            // An end found numerically may be slightly off, so points within 1e-6 of one are left
            // out of the comparison.
            const bool nearEnd =
                std::any_of(ends.begin(), ends.end(), [&](double end) { return std::fabs(end - t) < 1e-6; });
            // Adds 0 or 1 for each point, so a wrong set gives one failure with the set printed,
            // not thousands.
            mismatches += !nearEnd && truth.contains(t) != m.holdsAfter(*condition, t);
        }
        EXPECT_EQ(mismatches, 0) << truth;
    }
    EXPECT_EQ(m.state.clockValues()[m.x], 1.0) << "the state is not changed";
}

// A condition is timed if its truth can change along the delay, and sampled if some part of it has
// to be followed by samples. One such operand is enough, as with fabs(y - 5) < 1 beside x >= 3.
// The product x * 2 is expected to be sampled although it grows linearly.
TEST(DelayCondition, OnlyPartsThatCannotBeSolvedAreSampled)
{
    SampledModel m;
    const struct
    {
        const char* condition;
        bool timed;
        bool sampled;
    } cases[] = {
        {"n == 0", false, false},
        {"x >= 3 && P.a", true, false},
        {"(x >= 3 && x <= 3.5) || y > 2.5", true, false},
        {"x >= 3 && fabs(y - 5) < 1", true, true},
        {"x * 2 > 3", true, true},
    };
    for (const auto& c : cases) {
        const DelayCondition analysed(*m.model.system, m.compiled(c.condition, true));
        EXPECT_EQ(analysed.timed(), c.timed) << c.condition;
        EXPECT_EQ(analysed.sampled(), c.sampled) << c.condition;
    }
}

TEST(DelayValue, ExtremesAgreeWithADenseBruteForce)
{
    // The near-edge rows put the peak where whole steps would miss it: from x = 4.999999 it comes
    // at d = 0.000001, and with horizon 5.000001 it comes that long before the end. For the affine
    // row the value is 5d - 2, so its extremes are -2 and 48.
    const struct
    {
        const char* value;
        double start;  ///< of x
        double horizon;
        bool sampled;
    } cases[] = {
        {"-fabs(x - 5)", 1, 10, true},            // a peak inside the delay
        {"-fabs(x - 5)", 4.999999, 10, true},     // a peak within the first step
        {"-fabs(x - 5)", 0, 5.000001, true},      // a peak within the last step
        {"x * (10 - x)", 1, 10, true},            // a smooth maximum at x = 5
        {"y * y - 8 * x", 1, 10, true},           // a minimum at d = 1
        {"sqrt(x) - y", 1, 3, true},
        {"x > 3 ? 6 - x : x", 1, 10, true},       // a kink at x = 3
        {"sin(3 * x)", 1, 10, true},
        {"x * (10 - x)", 4.9, 0.004, true},       // shorter than a step
        {"x + 2 * y - 3", 1, 10, false},          // affine: the ends decide
        {"n == 0 ? x : y", 1, 10, false},
    };
    SampledModel m;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.value} + " from x = " + std::to_string(c.start));
        // Only x is set again for each row; y keeps starting at 0 with rate 2.
        m.state.clockValues()[m.x] = c.start;
        const std::shared_ptr<Expression> expression = m.compiled(c.value, false);
        const DelayValue analysed(*m.model.system, expression);
        EXPECT_TRUE(analysed.timed());
        EXPECT_EQ(analysed.sampled(), c.sampled);
        const auto [low, high] = analysed.extremes(m.state, m.rates.data(), c.horizon, 0.01);
        // Opposite infinities, so the first sampled value replaces both.
        double bruteLow = TimeSet::infinity;
        double bruteHigh = -TimeSet::infinity;
        const int steps = 200000;
        for (int k = 0; k <= steps; ++k) {
            const double v = m.at(*expression, c.horizon * k / steps);
            bruteLow = std::min(bruteLow, v);
            bruteHigh = std::max(bruteHigh, v);
        }
        // Refined extremes are at least as good as the dense ones, and close to them.
        EXPECT_GE(high, bruteHigh - 1e-9);
        // The dense samples can miss a peak by a little, hence the wider tolerance here; without
        // this bound, a maximum that is never reached would pass.
        EXPECT_LE(high, bruteHigh + 1e-3);
        EXPECT_LE(low, bruteLow + 1e-9);
        EXPECT_GE(low, bruteLow - 1e-3);
    }
}

// At rates 1 and 2, x - y is 1 - d: it is highest at the start and falls without limit. The peak
// of -fabs(x - 50) is 0 at d = 49, far from the start, and n * 1.0 does not move.
TEST(DelayValue, AnEndlessDelayHasTheExtremesOfAllTime)
{
    SampledModel m;
    const struct
    {
        const char* value;
        double low;
        double high;
    } cases[] = {
        {"x", 1, never},
        {"x - y", -never, 1},
        {"-fabs(x - 50)", -never, 0},
        {"n * 1.0", 0, 0},
    };
    for (const auto& c : cases) {
        const DelayValue analysed(*m.model.system, m.compiled(c.value, false));
        const auto [low, high] = analysed.extremes(m.state, m.rates.data(), never, 0.01);
        EXPECT_EQ(low, c.low) << c.value;
        // Equality is tested first because infinity minus infinity is NaN, which would fail the
        // tolerance test.
        EXPECT_TRUE(high == c.high || std::fabs(high - c.high) < 1e-6) << c.value << ": " << high;
    }
}

}  // namespace
}  // namespace smc_test
