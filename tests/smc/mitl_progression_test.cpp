// MITL progression: the rewriting of formulas observation by observation,
// checked case by case and against a brute-force evaluator of continuous
// time on random runs whose clock atoms change inside delays; the depth and
// terminal measures; the monitor's maxima.

#include "mitl_fixture.h"

#include "system/evaluation_contexts.h"

#include <limits>
#include <random>

namespace smc_test {
namespace {

// Used as the delay of a last observation, after which no further transition comes.
constexpr double endless = std::numeric_limits<double>::infinity();

// The values hold from the observation on and throughout the delay that follows it.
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
        // Once the formula is a constant the rest of the word is left unread, as a run ends at its
        // verdict.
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
    // Each delay moves a window towards zero. The window [2;5] becomes [1;4] after a delay of 1,
    // and after a further 1.5 the lower bound would be -0.5 and is cut to 0, which gives [0;2.5].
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
        {"a window inside a delay", until(yes(), q, 1, 2), {{1, 1, 3}}, "(true)"},
        {"a window inside a delay, left operand false", until(p, q, 1, 2), {{0, 1, 3}}, "(false)"},
        {"no further transition, open window", until(p, q, 0, 5), {{0, 1, endless}}, "(true)"},
        {"no further transition, window ahead", until(p, q, 1, 5), {{1, 1, endless}}, "(true)"},
        {"no further transition, left operand false", until(p, q, 1, 5), {{0, 1, endless}}, "(false)"},
        {"release broken inside a delay", release(p, q, 1, 2), {{0, 0, 3}}, "(false)"},
        {"release window after the delay", release(p, q, 4, 5), {{0, 0, 3}}, "(p == 1R[1;2]q == 1)"},
        {"release holds by its left operand", release(p, q, 1, 4), {{1, 0, 0.5}}, "(true)"},
        {"release waits for its window", release(p, q, 1, 4), {{0, 0, 0.5}}, "(p == 1R[0.5;3.5]q == 1)"},
        {"release broken in its window", release(p, q, 0, 4), {{0, 1, 1}, {0, 0, 1}}, "(false)"},
        {"release released in its window", release(p, q, 0, 4), {{0, 1, 1}, {1, 1, 1}}, "(true)"},
        {"release, no further transition", release(p, q, 0, 4), {{0, 1, endless}}, "(true)"},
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

// Nodes are shared, and a monitor starts each run from the same initial formula, so progression
// has to build new nodes instead of shifting the bounds in place.
TEST(MitlProgression, TheInputFormulaIsNotChanged)
{
    MitlModel m;
    const MitlPtr formula = until(m.atom("p == 1"), m.atom("q == 1"), 2, 5);
    Alterator alterator;
    alterator.progress(formula, &m.at(1, 0), 1);
    EXPECT_EQ(text(*formula), "(p == 1U[2;5]q == 1)");
}

// ---- Brute force over continuous time ----

// Runs of a model with the integers p, q, r and a clock x that may be reset
// or stopped between observations. Every delay, start value of x, constant
// of a clock constraint and window bound is a multiple of 0.5, so every
// subformula changes its truth only at multiples of 0.5 of a segment's own
// time; the brute force samples each segment at the multiples of 0.25 (those
// instants and one point inside each open interval between them, which
// stands for the whole interval) and evaluates the formulas over the samples
// in run order, atoms by a plain evaluation of the state at the sampled
// instant.

const char* const clockModel = "clock x; int p, q, r;\nprocess P() { state a; init a; }\nsystem P;";

// One stretch of a run between two observations: the integers are constant and x is linear in the
// time since its start.
struct Piece
{
    int32_t p;
    int32_t q;
    int32_t r;
    double x;       ///< x at the start of the segment
    double rate;    ///< of x during the segment
    double length;  ///< never: the last segment
};

struct Sample
{
    std::size_t segment;
    double time;  ///< since the start of the run
    double x;
    bool inside;  ///< stands for the open interval around it
};

// The points of all segments lie in one list in run order, and truth vectors use the same indices.
// The segment starts let a next operator jump to the following observation.
struct Samples
{
    std::vector<Sample> points;
    std::vector<std::size_t> segmentStart;  ///< index of each segment's first sample
};

using Truth = std::vector<bool>;

// Holds the two evaluators that are compared, the monitor's rewriting and the brute force,
// together with the generator of formulas and runs. Both work on the same model and the same
// compiled atoms, so a difference comes from the treatment of time and operators.
class RandomRuns
{
public:
    explicit RandomRuns(uint32_t seed): random{seed}
    {
        registerMitlNodes();
        xClock = model.clockIndex("x");
        // The clock atoms mix strict and non-strict comparisons and combine them with integers, so
        // truth can change inside a delay and exactly at its end. Their constants must stay
        // multiples of 0.5, or the samples would miss a change.
        for (const char* text : {"p == 1", "q == 1", "r != 1", "x >= 1.5", "x < 2.5 || q == 1", "!(x < 1) && p == 1",
                                 "x > 2 || x <= 0.5", "p == 1 && x > 1", "x < 1.5", "x >= 2.5"}) {
            atoms.push_back(atom(text));
        }
    }

    MitlPtr atom(const char* text) const
    {
        const QUILL::expression_t e = parseSingleExpression(text, model.document.get(), true);
        return std::make_shared<MitlAtom>(model.compiler->compileCondition(e), e);
    }

    // Draws one to six segments. The clock starts between 0 and 2, stands still in about one
    // segment in four, and is reset after about one in three. Lengths run from 0 to 3, so several
    // observations may share one instant.
    std::vector<Piece> run()
    {
        std::vector<Piece> pieces(static_cast<std::size_t>(pick(1, 6)));
        double x = 0.5 * pick(0, 4);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const double rate = pick(0, 3) == 0 ? 0.0 : 1.0;
            const double length = i + 1 < pieces.size() ? 0.5 * pick(0, 6) : endless;
            // Picks inside braces are evaluated from left to right, which keeps the draws in a
            // fixed order for a given seed.
            pieces[i] = {pick(0, 1), pick(0, 1), pick(0, 1), x, rate, length};
            // The value computed after the last segment is not read. It may be NaN there, because
            // a stopped clock gives 0 times infinity.
            x = pick(0, 2) == 0 ? 0.0 : x + rate * length;
        }
        return pieces;
    }

    MitlPtr make(int depth)
    {
        // At depth 0 only the leaf choices remain, which ends the recursion. Otherwise 2 is next,
        // 3 and 4 are the connectives, 5 and 6 until, and 7 release.
        const int choice = depth == 0 ? pick(0, 1) : pick(0, 7);
        if (choice == 0) {
            return atoms[static_cast<std::size_t>(pick(0, static_cast<int32_t>(atoms.size()) - 1))];
        }
        if (choice == 1) {
            return pick(0, 1) == 1 ? yes() : no();
        }
        // The operands are built in separate statements, a before b. As arguments of one call they
        // could be built in either order, and a seed would not fix the formula.
        MitlPtr a = make(depth - 1);
        if (choice == 2) {
            return next(a);
        }
        MitlPtr b = make(depth - 1);
        if (choice == 3) {
            return conj(a, b);
        }
        if (choice == 4) {
            return disj(a, b);
        }
        // The bounds are drawn independently, so a window such as [3;1] can occur. It contains no
        // instant, which makes an until false and a release true.
        const double lower = pick(0, 3);
        const double upper = pick(0, 5);
        return choice <= 6 ? until(a, b, lower, upper) : release(a, b, lower, upper);
    }

    /// The verdict of the monitor's rewriting on the run.
    bool monitored(const MitlPtr& formula, const std::vector<Piece>& pieces)
    {
        Alterator alterator;
        ConcreteState state{*model.initial};
        // One rate per clock of the state, 1 by default; only the entry of x is changed from piece
        // to piece.
        std::vector<double> rates(static_cast<std::size_t>(state.getClockCount()), 1.0);
        MitlPtr current = formula;
        for (const Piece& piece : pieces) {
            // The state carries the clock value at the start of the piece. Progression gets the
            // length and the rates as well and has to work out changes inside the delay from
            // these.
            setState(state, piece, piece.x);
            rates[xClock] = piece.rate;
            current = alterator.progress(current, &state, piece.length, &rates);
            if (current->isTrue() || current->isFalse()) {
                break;
            }
        }
        EXPECT_TRUE(current->isTrue() || current->isFalse()) << "a complete run decides: " << text(*current);
        return current->isTrue();
    }

    /// The brute force's verdict on the run.
    bool holds(const MitlExpr& formula, const std::vector<Piece>& pieces)
    {
        const Samples samples = sample(pieces);
        // The formula's verdict on the run is its truth at the first sample. That sample exists
        // because a run has at least one piece and even a piece of length 0 is sampled once.
        return meaning(formula, pieces, samples)[0];
    }

    int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>{lo, hi}(random); }

private:
    static Samples sample(const std::vector<Piece>& pieces)
    {
        Samples s;
        double start = 0.0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            s.segmentStart.push_back(s.points.size());
            const double length = pieces[i].length == endless ? 40.0 : pieces[i].length;
            // Both ends are sampled: a length of 0.5 gives the times 0, 0.25 and 0.5, the odd one
            // standing for the open interval. The last sample of a piece and the first of the next
            // share their time but keep their order, so the states before and after a transition
            // are both seen.
            for (int k = 0; 0.25 * k <= length; ++k) {
                const double t = 0.25 * k;
                s.points.push_back({i, start + t, pieces[i].x + pieces[i].rate * t, k % 2 == 1});
            }
            start += length;
        }
        return s;
    }

    void setState(ConcreteState& state, const Piece& piece, double x) const
    {
        state.integers()[0] = piece.p;
        state.integers()[1] = piece.q;
        state.integers()[2] = piece.r;
        state.clockValues()[xClock] = x;
    }

    // Works bottom-up: each call returns the truth of one subformula at every sample, and the
    // operators combine the vectors of their operands index by index.
    Truth meaning(const MitlExpr& formula, const std::vector<Piece>& pieces, const Samples& s)
    {
        const std::size_t n = s.points.size();
        if (formula.isTrue() || formula.isFalse()) {
            return Truth(n, formula.isTrue());
        }
        if (const auto* atom = dynamic_cast<const MitlAtom*>(&formula)) {
            Truth out(n, false);
            for (std::size_t u = 0; u < n; ++u) {
                ConcreteState state{*model.initial};
                setState(state, pieces[s.points[u].segment], s.points[u].x);
                ConcreteEvalContext context(&state);
                out[u] = atom->condition->evaluate(context) != 0;
            }
            return out;
        }
        if (const auto* step = dynamic_cast<const MitlNext*>(&formula)) {
            const Truth inner = meaning(*step->child, pieces, s);
            Truth out(n, false);
            for (std::size_t u = 0; u < n; ++u) {
                const std::size_t following = s.points[u].segment + 1;
                // In the last segment there is no following observation, so next is false there
                // whatever its operand.
                out[u] = following < s.segmentStart.size() && inner[s.segmentStart[following]];
            }
            return out;
        }
        // A node that is not binary makes this cast throw. Quantifiers would end up here, but make
        // does not build them.
        const auto& binary = dynamic_cast<const MitlBinary&>(formula);
        Truth a = meaning(*binary.left, pieces, s);
        Truth b = meaning(*binary.right, pieces, s);
        if (const auto* timed = dynamic_cast<const MitlTimed*>(&formula)) {
            // Release is computed as the dual of until: a R b is the negation of (not a) U (not b)
            // over the same window. Both operands are flipped before the call and the result after
            // it.
            const bool dual = dynamic_cast<const MitlRelease*>(&formula) != nullptr;
            if (dual) {
                a.flip();
                b.flip();
            }
            Truth out = untilTruth(s, a, b, timed->lower, timed->upper);
            if (dual) {
                out.flip();
            }
            return out;
        }
        const bool conjunction = dynamic_cast<const MitlConj*>(&formula) != nullptr;
        for (std::size_t u = 0; u < n; ++u) {
            a[u] = conjunction ? a[u] && b[u] : a[u] || b[u];
        }
        return a;
    }

    static Truth untilTruth(const Samples& s, const Truth& a, const Truth& b, double lower, double upper)
    {
        Truth out(s.points.size(), false);
        for (std::size_t u = 0; u < out.size(); ++u) {
            for (std::size_t v = u; v < out.size(); ++v) {
                const double t = s.points[v].time - s.points[u].time;
                // Sample times do not decrease along the list, so no later sample can fall back
                // into the window.
                if (t > upper) {
                    break;
                }
                // A goal inside an open interval needs the left operand on the part before it.
                if (t >= lower && b[v] && (v == u || !s.points[v].inside || a[v])) {
                    out[u] = true;
                    break;
                }
                // The left operand is tested after the goal, so it need not hold at the instant
                // where the goal is met. It must hold at each earlier sample: with x < 1.5 and p
                // turning true at 1.5, the last sample before the transition already has x = 1.5,
                // and the search stops one sample short of the goal.
                if (!a[v]) {
                    break;
                }
            }
        }
        return out;
    }

    // Declared before the atoms, so the model is built before they are compiled against it and
    // destroyed after them.
    SimulatedModel model{clockModel};
    uint32_t xClock = 0;
    std::mt19937 random;
    std::vector<MitlPtr> atoms;
};

// Writes the run into the failure message, so that a mismatch found at random can be rebuilt by
// hand as a fixed case.
std::string shown(const std::vector<Piece>& pieces)
{
    std::ostringstream out;
    for (const Piece& piece : pieces) {
        out << " (p" << piece.p << " q" << piece.q << " r" << piece.r << " x=" << piece.x << " rate " << piece.rate
            << " for " << piece.length << ")";
    }
    return out.str();
}

TEST(MitlProgression, WindowsOpenAndCloseInsideDelays)
{
    RandomRuns runs{1};
    const MitlPtr p = runs.atom("p == 1");
    const MitlPtr xAtLeast3 = runs.atom("x >= 3");
    const MitlPtr xBelow = runs.atom("x < 1.5");
    const MitlPtr xUpTo = runs.atom("x <= 1.5");
    // p becomes true after a delay d, x starts at 0 and is never reset.
    auto becomesTrue = [](double d) {
        // For an endless d the brute force cuts the first piece at 40, far beyond the windows used
        // here, so the second piece has no influence on its verdict.
        return std::vector<Piece>{{0, 0, 0, 0.0, 1.0, d}, {1, 0, 0, d, 1.0, endless}};
    };
    // A release with a false left operand demands p throughout its window. For [2;4] a change at
    // 1.5 is early enough and one at 2.5 too late. A change at exactly 2 also fails, since the old
    // state still counts at that instant. The outer until over [0;0] asks for the inner formula at
    // the start of the run.
    const struct
    {
        const char* name;
        MitlPtr formula;
        std::vector<Piece> run;
        bool verdict;
    } cases[] = {
        {"x reaches 3 inside the only delay", until(yes(), xAtLeast3, 0, 10), becomesTrue(endless), true},
        {"box over a window after the change", release(no(), p, 2, 4), becomesTrue(1.5), true},
        {"box over a window holding the change", release(no(), p, 2, 4), becomesTrue(2.5), false},
        {"the state before the change is at its instant", release(no(), p, 2, 4), becomesTrue(2), false},
        {"diamond over a window holding the change", until(yes(), p, 3, 5), becomesTrue(4), true},
        {"diamond over a window before the change", until(yes(), p, 3, 5), becomesTrue(5.5), false},
        {"a strict left operand fails at the end of the delay", until(yes(), until(xBelow, p, 0, 5), 0, 0),
         becomesTrue(1.5), false},
        {"a non-strict left operand holds to the end of the delay", until(yes(), until(xUpTo, p, 0, 5), 0, 0),
         becomesTrue(1.5), true},
        {"until within one delay", until(xBelow, xAtLeast3, 0, 5), becomesTrue(endless), false},
    };
    // Each verdict is also put to the brute force, which checks the reference itself on cases with
    // a known answer before the random comparison relies on it.
    for (const auto& c : cases) {
        EXPECT_EQ(runs.monitored(c.formula, c.run), c.verdict) << c.name;
        EXPECT_EQ(runs.holds(*c.formula, c.run), c.verdict) << c.name << " (brute force)";
    }
}

TEST(MitlProgression, MonitorVerdictsAgreeWithContinuousTimeOnRandomRuns)
{
    // The seed is fixed, so a failing trial comes back on the next run.
    RandomRuns random{20261216};
    constexpr int trials = 10000;
    int decidedTrue = 0;
    int nested = 0;
    for (int n = 0; n < trials; ++n) {
        const MitlPtr formula = random.make(random.pick(1, 3));
        const std::vector<Piece> pieces = random.run();
        const bool expected = random.holds(*formula, pieces);
        decidedTrue += expected ? 1 : 0;
        nested += DepthCalculator{}.compute(*formula) > 2 ? 1 : 0;
        // The assertion stops at the first disagreement; the formula and run it prints are enough
        // to repeat the case.
        ASSERT_EQ(random.monitored(formula, pieces), expected) << text(*formula) << " on" << shown(pieces);
    }
    // Both verdicts occur and nested formulas are among the cases, so the comparison tests something.
    EXPECT_GT(decidedTrue, trials / 5);
    // With 10000 trials, more than 2000 and fewer than 8000 verdicts must be true, and more than
    // 2000 formulas must have a depth above 2.
    EXPECT_LT(decidedTrue, trials * 4 / 5);
    EXPECT_GT(nested, trials / 5);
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
    // Until adds one to the deeper operand: p has depth 1 and the disjunction 2, so the whole has
    // 3. A next counts as depth 1 even over a conjunction, while its terminals are still counted.
    // A quantifier without instances measures as its body, unless it is marked instantiated; then
    // nothing is left but the node itself.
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
    // The same two calculators serve all cases, so a result that carried over from one formula to
    // the next would show up as a mismatch.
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
    // The last argument turns the tracking of maxima on; the quiet monitor below passes false and
    // must leave them unset.
    MitlMonitor tracking{m.model.system, formula, true};
    ASSERT_TRUE(tracking.begin());
    tracking.observe(m.at(1, 0), 1);
    EXPECT_EQ(tracking.maxDepth, 2);
    EXPECT_EQ(tracking.maxTerms, 2);
    const MitlPtr first = tracking.maxDepthFormula;
    EXPECT_EQ(text(*first), "(p == 1U[0;9]q == 1)");
    tracking.observe(m.at(1, 0), 1);
    EXPECT_EQ(tracking.maxDepth, 2);
    // Both formulas have depth 2, so the pointer shows that an equal measure is enough to replace
    // the stored formula.
    EXPECT_NE(tracking.maxDepthFormula, first) << "a tie moves to the later formula";
    EXPECT_EQ(text(*tracking.maxTermsFormula), "(p == 1U[0;8]q == 1)");

    // begin restarts the run from the initial formula.
    ASSERT_TRUE(tracking.begin());
    // Compares pointers: the new run starts from the very formula given to the constructor, not
    // from what the last run left.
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
    // Left empty because the formula's atoms compare integers and need no clock rate.
    const std::vector<double> rates;
    // The state is observed in this call, before the delay is taken: p holds and q does not, so
    // the window shrinks from [0;10] to [0;7.5] and the run goes on.
    const auto [delay, go] = monitor.clampDelay(m.at(1, 0), rates, 2.5);
    EXPECT_EQ(delay, 2.5) << "an undecided run takes its delay";
    EXPECT_TRUE(go);
    EXPECT_TRUE(monitor.afterDelay(m.state, 2.5, 0));
    EXPECT_TRUE(monitor.afterTransition(m.at(0, 1), nullptr)) << "observed before its delay, not here";
    // The call to at above wrote q = 1 into m.state itself, so this call is the one that observes
    // the goal. The requested delay of 1 is cut to 0 because the verdict is already known.
    const auto [last, more] = monitor.clampDelay(m.state, rates, 1);
    EXPECT_EQ(last, 0.0) << "a decided run ends where it was decided";
    EXPECT_FALSE(more);
    EXPECT_FALSE(monitor.afterDelay(m.state, 0, 0));
    EXPECT_TRUE(monitor.verdict);

    ASSERT_TRUE(monitor.begin());
    EXPECT_FALSE(monitor.verdict);
    // With p and q both false the until fails at once. Here afterDelay returns false just as it
    // did for the true verdict, so its result says that the run is over and not how it was
    // decided.
    monitor.clampDelay(m.at(0, 0), rates, 1);
    EXPECT_FALSE(monitor.afterDelay(m.state, 0, 0));
    EXPECT_FALSE(monitor.verdict);
}

}  // namespace
}  // namespace smc_test
