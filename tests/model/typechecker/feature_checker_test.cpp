/*
 * Loads small whole models and checks which analysis methods the document reports as supported
 * afterwards. Every row varies one feature, such as a channel kind, a priority, a double in a
 * guard or a clock rate, and most features come with a close neighbour that changes the answer. A
 * second test skips the loading result and asks the feature checker directly whether a typed
 * invariant sets a clock rate other than 0 or 1.
 */
#include "fixtures.h"

namespace typecheck_test {
namespace {

struct FeatureCase
{
    const char* name;
    std::string text;
    // The flags the document must hold once loading, which includes type checking, is done.
    supported_methods_t methods;
};

constexpr supported_methods_t all{true, true, true};
constexpr supported_methods_t no_symbolic{false, true, true};
constexpr supported_methods_t no_stochastic{true, false, true};
// Clears two flags at once; the priority rows are the ones that expect it.
constexpr supported_methods_t no_simulation{true, false, false};

// Builds a one-edge model around the given labels, which must each end with their own semicolon.
// The template's clock t is there for guards that need a clock without declaring one.
std::string with_edge(const std::string& declarations, const std::string& labels)
{
    return with_system(declarations, "clock t; state a, b; init a; trans a -> b { " + labels + " };");
}

TEST(FeatureChecker, SupportedMethodsOfSmallModels)
{
    // Only what the system line instantiates counts: the double guard in the unused template U
    // leaves all methods supported. A channel parameter is judged by its argument, so a plain
    // "urgent chan &c" bound to a broadcast channel passes too. Rates are compared by value, which
    // makes "x' == 1.0" as good as "x' == 1", and hybrid clocks are exempt from the rate and
    // double-update limits.
    const FeatureCase cases[] = {
        {"plain model", with_system("broadcast chan c; clock x; int i;"), all},
        // Channels
        {"global channel", with_system("chan c;"), no_stochastic},
        {"broadcast channel", with_system("broadcast chan c;"), all},
        {"urgent channel", with_system("urgent chan c;"), no_stochastic},
        {"urgent broadcast channel", with_system("urgent broadcast chan c;"), all},
        {"channel array", with_system("chan c[2];"), no_stochastic},
        {"broadcast channel array", with_system("broadcast chan c[2][2];"), all},
        {"template channel", with_system("", "chan c; state s; init s;"), no_stochastic},
        {"channel parameter bound to a broadcast channel",
         "broadcast chan b; process P(urgent chan &c) { state s; init s; } P1 = P(b); system P1;", all},
        // Priorities
        {"channel priority", with_system("broadcast chan a, b; chan priority a < b;"), no_simulation},
        {"process priority",
         "process P() { state s; init s; } process Q() { state s; init s; } system P < Q;", no_simulation},
        // Clock initialisers
        {"double clock initialiser", with_system("clock x = 1.5;"), no_symbolic},
        {"integer clock initialiser", with_system("clock x = 1;"), all},
        {"double initialiser of a clock array", with_system("clock x[2] = {1.5, 0.0};"), no_symbolic},
        // Guards
        {"double guard", with_edge("double d;", "guard d < 1.5;"), no_symbolic},
        {"double guard in a conjunction", with_edge("double d; int i;", "guard d < 1.5 && i == 0;"), no_symbolic},
        {"double guard with greater-than", with_edge("double d;", "guard d > 1.5;"), no_symbolic},
        {"clock guard with a double bound", with_edge("", "guard t >= 1.5;"), no_symbolic},
        {"integer guard", with_edge("int i;", "guard i > 1 && t < 3;"), all},
        // Updates
        {"double update", with_edge("double d;", "assign d = 2.5;"), no_symbolic},
        {"double update in a list", with_edge("double d; int i;", "assign i = 1, d = 2.5;"), no_symbolic},
        {"hybrid clock update", with_edge("hybrid clock h;", "assign h = 1.5;"), all},
        {"integer update", with_edge("int i;", "assign i = 2;"), all},
        // Invariants
        {"clock rate 2", with_system("clock x;", "state s { x' == 2 }; init s;"), no_symbolic},
        {"floating clock rate", with_system("clock x;", "state s { x' == 2.5 }; init s;"), no_symbolic},
        {"stopped clock", with_system("clock x;", "state s { x <= 5 && x' == 0 }; init s;"), all},
        {"running clock", with_system("clock x;", "state s { x' == 1 }; init s;"), all},
        {"running clock written as a double", with_system("clock x;", "state s { x <= 3 && x' == 1.0 }; init s;"), all},
        {"hybrid clock rate", with_system("hybrid clock h;", "state s { h' == 3 }; init s;"), all},
        {"double bound in an invariant", with_system("clock x;", "state s { x <= 2.5 }; init s;"), no_symbolic},
        // Templates
        {"double guard in an unused template",
         "double d; process U() { state a; init a; trans a -> a { guard d < 1.5; }; }\n"
         "process P() { state s; init s; } system P;",
         all},
        {"dynamic template", "dynamic D(); process D() { state s; init s; }\n" + with_system(""), no_symbolic},
    };
    for (const FeatureCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = load(c.text);
        // A model with errors could yield flags for the wrong reason, so each row must load
        // without any.
        EXPECT_EQ(messages(document->errors), std::vector<std::string>{});
        const supported_methods_t& m = document->supported_methods;
        EXPECT_EQ(m.symbolic, c.methods.symbolic);
        EXPECT_EQ(m.stochastic, c.methods.stochastic);
        EXPECT_EQ(m.concrete, c.methods.concrete);
    }
}

// A rate given by a variable, as in "x' == i", must be answered with false instead of being read
// as a number. The rate may stand on either side of the comparison and inside a conjunction: "x <=
// 2 && x' == 3" is true because of its second half.
TEST(FeatureChecker, RateOfAConstantOtherThanANumberIsNotRead)
{
    auto document = load(with_system("clock x; int i;"));
    const std::vector<std::pair<std::string, bool>> cases = {
        {"x' == 2", true}, {"x' == 1", false}, {"x' == 0.0", false}, {"x' == 0.5", true},
        {"x' == i", false}, {"x <= 2 && x' == 3", true}, {"2 == x'", true},
    };
    TypeChecker checker{*document};
    for (const auto& [text, expected] : cases) {
        expression_t e = parse_expression(*document, text, MODE_INVARIANT);
        // The query is made on a typed expression, as it would be after checking a document, so
        // typing comes first and must succeed.
        ASSERT_TRUE(checker.check_expression(e)) << text;
        EXPECT_EQ(FeatureChecker::has_non_unit_clock_rate(e), expected) << text;
    }
}

}  // namespace
}  // namespace typecheck_test
