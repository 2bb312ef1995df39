// MITL progression: the rewriting of formulas observation by observation,
// checked case by case and against a brute-force evaluator on random timed
// words; the depth and terminal measures; the monitor's maxima.

#include "mitl_fixture.h"

#include <functional>
#include <limits>
#include <random>

namespace smc_test {
namespace {

constexpr double never = std::numeric_limits<double>::infinity();

struct Observation
{
    int32_t p;
    int32_t q;
    double delay;
};

/// The formula after the observations, or as soon as it is decided.
MitlPtr progressAll(MitlModel& m, MitlPtr formula, const std::vector<Observation>& word)
{
    Alterator alterator;
    for (const Observation& o : word) {
        formula = alterator.progress(formula, &m.at(o.p, o.q), o.delay);
        if (formula->isTrue() || formula->isFalse()) {
            break;
        }
    }
    return formula;
}

TEST(MitlProgression, Cases)
{
    MitlModel m;
    const MitlPtr p = m.atom("p == 1");
    const MitlPtr q = m.atom("q == 1");
    const struct
    {
        const char* name;
        MitlPtr formula;
        std::vector<Observation> word;
        const char* expected;
    } cases[] = {
        {"until shifts its window", until(p, q, 2, 5), {{1, 0, 1}}, "(p == 1U[1;4]q == 1)"},
        {"until shifts into an open window", until(p, q, 2, 5), {{1, 0, 1}, {1, 0, 1.5}}, "(p == 1U[0;2.5]q == 1)"},
        {"until met in its window", until(p, q, 2, 5), {{1, 0, 1}, {1, 0, 1.5}, {1, 1, 0.5}}, "(true)"},
        {"until met before its window counts not", until(p, q, 2, 5), {{1, 1, 1}}, "(p == 1U[1;4]q == 1)"},
        {"until broken before its goal", until(p, q, 0, 5), {{1, 0, 1}, {0, 0, 1}}, "(false)"},
        {"closed window [0;0] is the right operand now", until(p, q, 0, 0), {{0, 1, 3}}, "(true)"},
        {"closed window [0;0], right operand false", until(p, q, 0, 0), {{1, 0, 3}}, "(false)"},
        {"window between two observations", until(yes(), q, 1, 2), {{1, 1, 3}}, "(false)"},
        {"no further transition, open window", until(p, q, 0, 5), {{0, 1, never}}, "(true)"},
        {"no further transition, window ahead", until(p, q, 1, 5), {{1, 1, never}}, "(false)"},
        {"release window between two observations", release(p, q, 1, 2), {{0, 0, 3}}, "(true)"},
        {"release holds by its left operand", release(p, q, 1, 4), {{1, 0, 0.5}}, "(true)"},
        {"release waits for its window", release(p, q, 1, 4), {{0, 0, 0.5}}, "(p == 1R[0.5;3.5]q == 1)"},
        {"release broken in its window", release(p, q, 0, 4), {{0, 1, 1}, {0, 0, 1}}, "(false)"},
        {"release released in its window", release(p, q, 0, 4), {{0, 1, 1}, {1, 1, 1}}, "(true)"},
        {"release, no further transition", release(p, q, 0, 4), {{0, 1, never}}, "(true)"},
        {"next is undecided when met", next(p), {{1, 0, 1}}, "p == 1"},
        {"next of a constant is decided when met", next(no()), {{1, 0, 1}}, "(false)"},
        {"next looks at the following observation", next(p), {{1, 0, 0}, {0, 0, 1}}, "(false)"},
        {"false conjunct decides", conj(q, until(p, q, 0, 5)), {{1, 0, 1}}, "(false)"},
        {"true conjunct disappears", conj(p, until(p, q, 0, 5)), {{1, 0, 1}}, "(p == 1U[0;4]q == 1)"},
        {"true disjunct decides", disj(next(q), p), {{1, 0, 1}}, "(true)"},
        {"false disjunct disappears", disj(next(q), p), {{0, 0, 1}}, "q == 1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(*progressAll(m, c.formula, c.word)), c.expected) << c.name;
    }
}

TEST(MitlProgression, TheInputFormulaIsNotChanged)
{
    MitlModel m;
    const MitlPtr formula = until(m.atom("p == 1"), m.atom("q == 1"), 2, 5);
    Alterator alterator;
    alterator.progress(formula, &m.at(1, 0), 1);
    EXPECT_EQ(text(*formula), "(p == 1U[2;5]q == 1)");
}

// ---- Brute force ----

struct Letter
{
    int32_t p;
    int32_t q;
    int32_t r;
    double time;
};

/// A formula with its meaning over a timed word (positions with absolute times).
struct Formula
{
    MitlPtr node;
    std::function<bool(const std::vector<Letter>&, std::size_t)> holds;
};

class RandomFormulas
{
public:
    RandomFormulas(MitlModel& m, uint32_t seed): m{m}, random{seed}
    {
        atoms[0] = {m.atom("p == 1"), [](const std::vector<Letter>& w, std::size_t i) { return w[i].p == 1; }};
        atoms[1] = {m.atom("q == 1"), [](const std::vector<Letter>& w, std::size_t i) { return w[i].q == 1; }};
        atoms[2] = {m.atom("r != 1"), [](const std::vector<Letter>& w, std::size_t i) { return w[i].r != 1; }};
    }

    Formula make(int depth)
    {
        const int choice = depth == 0 ? pick(0, 3) : pick(0, 8);
        if (choice <= 2) {
            return atoms[choice];
        }
        if (choice == 3) {
            return pick(0, 1) ? Formula{yes(), [](auto&, std::size_t) { return true; }}
                              : Formula{no(), [](auto&, std::size_t) { return false; }};
        }
        Formula a = make(depth - 1);
        // A next over a constant is decided where it is met, even at the end of a run.
        if (choice == 4 && (a.node->isTrue() || a.node->isFalse())) {
            return a;
        }
        if (choice == 4) {
            auto h = a.holds;
            return {next(a.node), [h](const std::vector<Letter>& w, std::size_t i) {
                        return i + 1 < w.size() && h(w, i + 1);
                    }};
        }
        Formula b = make(depth - 1);
        auto ha = a.holds;
        auto hb = b.holds;
        if (choice == 5) {
            return {conj(a.node, b.node), [ha, hb](auto& w, std::size_t i) { return ha(w, i) && hb(w, i); }};
        }
        if (choice == 6) {
            return {disj(a.node, b.node), [ha, hb](auto& w, std::size_t i) { return ha(w, i) || hb(w, i); }};
        }
        const double lower = pick(0, 3);
        const double upper = pick(0, 5);
        if (choice == 7) {
            return {until(a.node, b.node, lower, upper),
                    [=](const std::vector<Letter>& w, std::size_t i) {
                        for (std::size_t j = i; j < w.size(); ++j) {
                            const double t = w[j].time - w[i].time;
                            if (t >= lower && t <= upper && hb(w, j)) {
                                return true;
                            }
                            if (!ha(w, j)) {
                                return false;
                            }
                        }
                        return false;
                    }};
        }
        return {release(a.node, b.node, lower, upper), [=](const std::vector<Letter>& w, std::size_t i) {
                    for (std::size_t j = i; j < w.size(); ++j) {
                        const double t = w[j].time - w[i].time;
                        if (t >= lower && t <= upper && !hb(w, j)) {
                            return false;
                        }
                        if (ha(w, j)) {
                            return true;
                        }
                    }
                    return true;
                }};
    }

    std::vector<Letter> word()
    {
        std::vector<Letter> w(static_cast<std::size_t>(pick(1, 6)));
        double time = 0;
        for (Letter& letter : w) {
            letter = {pick(0, 1), pick(0, 1), pick(0, 1), time};
            time += 0.5 * pick(0, 5);
        }
        return w;
    }

    int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>{lo, hi}(random); }

private:
    MitlModel& m;
    std::mt19937 random;
    Formula atoms[3];
};

TEST(MitlProgression, MonitorVerdictsAgreeWithTheMeaningOnRandomTimedWords)
{
    MitlModel m;
    RandomFormulas random{m, 20261216};
    int decidedTrue = 0;
    for (int n = 0; n < 600; ++n) {
        const Formula f = random.make(random.pick(1, 3));
        const std::vector<Letter> word = random.word();
        MitlPtr current = f.node;
        Alterator alterator;
        for (std::size_t i = 0; i < word.size(); ++i) {
            // The last observation has no further transition.
            const double delay = i + 1 < word.size() ? word[i + 1].time - word[i].time : never;
            current = alterator.progress(current, &m.at(word[i].p, word[i].q, word[i].r), delay);
            if (current->isTrue() || current->isFalse()) {
                break;
            }
        }
        const bool expected = f.holds(word, 0);
        decidedTrue += expected ? 1 : 0;
        std::ostringstream shown;
        for (const Letter& l : word) {
            shown << " (" << l.p << l.q << l.r << " @" << l.time << ")";
        }
        ASSERT_EQ(current->isTrue(), expected) << text(*f.node) << " on" << shown.str();
    }
    // Both verdicts occur, so the comparison tests something.
    EXPECT_GT(decidedTrue, 100);
    EXPECT_LT(decidedTrue, 500);
}

// ---- Measures ----

TEST(MitlMeasures, DepthAndTerminals)
{
    MitlModel m;
    const MitlPtr p = m.atom("p == 1");
    const MitlPtr q = m.atom("q == 1");
    auto variable = m.model.system->makeStateVariable("EXISTS", -1, 100, -1, true);
    auto instantiated = std::make_shared<MitlExists>(variable, p, 0);
    instantiated->instantiated = true;
    auto withInstances = std::make_shared<MitlExists>(variable, p, 0);
    withInstances->addInstance(3, conj(p, q));
    withInstances->addInstance(4, p);
    withInstances->addInstance(5, disj(p, conj(p, q)));
    const struct
    {
        MitlPtr formula;
        int32_t depth;
        int32_t terms;
    } cases[] = {
        {p, 1, 1},
        {yes(), 1, 1},
        {next(conj(p, q)), 1, 2},
        {until(p, disj(q, next(p)), 0, 3), 3, 3},
        {release(conj(p, q), p, 0, 3), 3, 3},
        {std::make_shared<MitlForall>(variable, conj(p, q), 0), 2, 2},
        {instantiated, 1, 0},
        // Instances 0, 1, 2 of depths 2, 1, 3: 1 + max(2 + 0, 1 + 1, 3 + 2).
        {withInstances, 6, 6},
    };
    DepthCalculator depth;
    TermCalculator terms;
    for (const auto& c : cases) {
        EXPECT_EQ(depth.compute(*c.formula), c.depth) << text(*c.formula);
        EXPECT_EQ(terms.compute(*c.formula), c.terms) << text(*c.formula);
    }
}

TEST(MitlMonitor, MaximaFollowTheLatestLargestFormula)
{
    MitlModel m;
    const MitlPtr p = m.atom("p == 1");
    const MitlPtr q = m.atom("q == 1");
    const MitlPtr formula = until(p, q, 0, 10);
    MitlMonitor tracking{m.model.system, formula, true};
    ASSERT_TRUE(tracking.begin());
    tracking.observe(m.at(1, 0), 1);
    EXPECT_EQ(tracking.maxDepth, 2);
    EXPECT_EQ(tracking.maxTerms, 2);
    const MitlPtr first = tracking.maxDepthFormula;
    EXPECT_EQ(text(*first), "(p == 1U[0;9]q == 1)");
    tracking.observe(m.at(1, 0), 1);
    EXPECT_EQ(tracking.maxDepth, 2);
    EXPECT_NE(tracking.maxDepthFormula, first) << "a tie moves to the later formula";
    EXPECT_EQ(text(*tracking.maxTermsFormula), "(p == 1U[0;8]q == 1)");

    // begin restarts the run from the initial formula.
    ASSERT_TRUE(tracking.begin());
    EXPECT_EQ(tracking.current, formula);
    EXPECT_FALSE(tracking.hasMaxDepth || tracking.hasMaxTerms);

    MitlMonitor quiet{m.model.system, formula, false};
    quiet.begin();
    quiet.observe(m.at(1, 0), 1);
    EXPECT_FALSE(quiet.hasMaxDepth || quiet.hasMaxTerms);
    EXPECT_EQ(quiet.maxDepth, 0);
}

TEST(MitlMonitor, TheRunEndsAtTheObservationThatDecidesTheFormula)
{
    MitlModel m;
    MitlMonitor monitor{m.model.system, until(m.atom("p == 1"), m.atom("q == 1"), 0, 10), false};
    ASSERT_TRUE(monitor.begin());
    const std::vector<double> rates;
    const auto [delay, go] = monitor.clampDelay(m.at(1, 0), rates, 2.5);
    EXPECT_EQ(delay, 2.5) << "an undecided run takes its delay";
    EXPECT_TRUE(go);
    EXPECT_TRUE(monitor.afterDelay(m.state, 2.5, 0));
    EXPECT_TRUE(monitor.afterTransition(m.at(0, 1), nullptr)) << "observed before its delay, not here";
    const auto [last, more] = monitor.clampDelay(m.state, rates, 1);
    EXPECT_EQ(last, 0.0) << "a decided run ends where it was decided";
    EXPECT_FALSE(more);
    EXPECT_FALSE(monitor.afterDelay(m.state, 0, 0));
    EXPECT_TRUE(monitor.verdict);

    ASSERT_TRUE(monitor.begin());
    EXPECT_FALSE(monitor.verdict);
    monitor.clampDelay(m.at(0, 0), rates, 1);
    EXPECT_FALSE(monitor.afterDelay(m.state, 0, 0));
    EXPECT_FALSE(monitor.verdict);
}

}  // namespace
}  // namespace smc_test
