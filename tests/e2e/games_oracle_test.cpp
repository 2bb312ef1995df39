// Random small games against a brute-force oracle. Each game is one process
// with four locations, one clock x, no invariants and edges with closed
// guards lo <= x <= hi over the constants 0 to 3, an optional reset of x and
// a random owner. For one clock the regions {0}, (0,1), {1}, ..., {3},
// (3,oo) decide every guard, so the game on locations times regions decides
// the dense-time game: the controller may act in a region whenever every
// opponent move enabled there keeps it winning (the opponent may always move
// first), and may let time pass into the next region under the same
// condition. The verifier's verdicts of "control: A<> P.l3" (least fixpoint)
// and "control: A[] not P.l2" (greatest fixpoint) must match the oracle's.
// Büchi games ("control: A[] A<> P.l3", and with "not P.l2" besides) are the
// nested fixpoint: goal positions are kept while the controller can force,
// through at least one more transition, a goal position still kept.
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int locations = 4;
constexpr int maxConstant = 3;
constexpr int regions = 2 * maxConstant + 2;  // {0} (0,1) {1} ... {3} (3,oo)

struct OracleEdge
{
    int from;
    int to;
    int lo;  ///< -1: no lower bound
    int hi;  ///< -1: no upper bound
    bool reset;
    bool controllable;
};

/// Whether the guard holds in region r: even r = {r/2}, odd r = (r/2, r/2 + 1),
/// the last one (3, oo).
bool enabled(const OracleEdge& e, int r)
{
    const int lo = e.lo < 0 ? 0 : e.lo;
    if (r % 2 == 0) {
        const int k = r / 2;
        return lo <= k && (e.hi < 0 || k <= e.hi);
    }
    const int k = r / 2;
    if (r == regions - 1) {
        return lo <= maxConstant && e.hi < 0;
    }
    return lo <= k && (e.hi < 0 || k + 1 <= e.hi);
}

int nextRegion(int r)
{
    return r == regions - 1 ? r : r + 1;
}

using Table = std::array<std::array<bool, regions>, locations>;

/// One step of both fixpoints: whether the controller keeps (l, r) in `in`:
/// every opponent move enabled in r stays in `in`, and some own move does,
/// or letting time pass into the next region does. In the last region time
/// passes into itself: staying there keeps a safety game, but reaches no
/// goal.
bool keeps(const std::vector<OracleEdge>& edges, const Table& in, int l, int r, bool stayingCounts)
{
    for (const OracleEdge& e : edges) {
        if (e.from == l && !e.controllable && enabled(e, r) && !in[e.to][e.reset ? 0 : r]) {
            return false;
        }
    }
    const int next = nextRegion(r);
    if ((next != r || stayingCounts) && in[l][next]) {
        return true;
    }
    for (const OracleEdge& e : edges) {
        if (e.from == l && e.controllable && enabled(e, r) && in[e.to][e.reset ? 0 : r]) {
            return true;
        }
    }
    return false;
}

bool reachabilityOracle(const std::vector<OracleEdge>& edges)
{
    Table win{};
    for (int r = 0; r < regions; ++r) {
        win[3][r] = true;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int l = 0; l < locations; ++l) {
            for (int r = 0; r < regions; ++r) {
                if (!win[l][r] && keeps(edges, win, l, r, false)) {
                    win[l][r] = true;
                    changed = true;
                }
            }
        }
    }
    return win[0][0];
}

bool safetyOracle(const std::vector<OracleEdge>& edges)
{
    Table safe{};
    for (int l = 0; l < locations; ++l) {
        for (int r = 0; r < regions; ++r) {
            safe[l][r] = l != 2;
        }
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int l = 0; l < locations; ++l) {
            for (int r = 0; r < regions; ++r) {
                if (safe[l][r] && !keeps(edges, safe, l, r, true)) {
                    safe[l][r] = false;
                    changed = true;
                }
            }
        }
    }
    return safe[0][0];
}

/// The Büchi fixpoint; positions of `forbidden` (-1: none) are lost.
bool buchiOracle(const std::vector<OracleEdge>& edges, int forbidden)
{
    Table goal{};
    for (int r = 0; r < regions; ++r) {
        goal[3][r] = forbidden != 3;
    }
    for (;;) {
        Table win{};
        // A transition must land in a winning position or a kept goal; time
        // passing reaches no goal by itself.
        auto lands = [&](int l, int r) { return win[l][r] || goal[l][r]; };
        auto step = [&](int l, int r) {
            for (const OracleEdge& e : edges) {
                if (e.from == l && !e.controllable && enabled(e, r) && !lands(e.to, e.reset ? 0 : r)) {
                    return false;
                }
            }
            const int next = nextRegion(r);
            if (next != r && win[l][next]) {
                return true;
            }
            for (const OracleEdge& e : edges) {
                if (e.from == l && e.controllable && enabled(e, r) && lands(e.to, e.reset ? 0 : r)) {
                    return true;
                }
            }
            return false;
        };
        for (bool changed = true; changed;) {
            changed = false;
            for (int l = 0; l < locations; ++l) {
                for (int r = 0; r < regions; ++r) {
                    if (l != forbidden && !win[l][r] && step(l, r)) {
                        win[l][r] = true;
                        changed = true;
                    }
                }
            }
        }
        bool shrunk = false;
        for (int r = 0; r < regions; ++r) {
            if (goal[3][r] && !win[3][r]) {
                goal[3][r] = false;
                shrunk = true;
            }
        }
        if (!shrunk) {
            return win[0][0];
        }
    }
}

std::string modelText(const std::vector<OracleEdge>& edges)
{
    std::ostringstream out;
    out << "clock x;\nprocess P() {\n    state l0, l1, l2, l3;\n    init l0;\n    trans\n";
    for (std::size_t i = 0; i < edges.size(); ++i) {
        const OracleEdge& e = edges[i];
        out << "        l" << e.from << (e.controllable ? " -> " : " -u-> ") << "l" << e.to << " { ";
        std::string guard;
        if (e.lo >= 0) {
            guard = "x >= " + std::to_string(e.lo);
        }
        if (e.hi >= 0) {
            guard += (guard.empty() ? "" : " && ") + std::string{"x <= "} + std::to_string(e.hi);
        }
        if (!guard.empty()) {
            out << "guard " << guard << "; ";
        }
        if (e.reset) {
            out << "assign x = 0; ";
        }
        out << "}" << (i + 1 < edges.size() ? ",\n" : ";\n");
    }
    out << "}\nsystem P;\n";
    return out.str();
}

std::vector<OracleEdge> randomGame(std::mt19937& random, bool goalHasEdges = false)
{
    std::uniform_int_distribution<int> count(3, 8);
    std::uniform_int_distribution<int> location(0, locations - 1);
    std::uniform_int_distribution<int> constant(-1, maxConstant);
    std::bernoulli_distribution coin(0.5);
    std::vector<OracleEdge> edges;
    const int n = count(random);
    for (int i = 0; i < n; ++i) {
        OracleEdge e{};
        // In reachability games l3 is the goal: nothing leaves it.
        e.from = goalHasEdges ? location(random) : location(random) % 3;
        do {
            e.to = location(random);
        } while (e.to == e.from);
        e.lo = constant(random);
        e.hi = constant(random);
        if (e.hi >= 0 && e.lo > e.hi) {
            std::swap(e.lo, e.hi);
        }
        e.reset = coin(random);
        e.controllable = coin(random);
        edges.push_back(e);
    }
    return edges;
}

/// Runs `count` random games through the verifier against the oracle's verdicts.
template <class Oracle>
void matchOracle(const char* queryText, bool goalHasEdges, int count, Oracle oracle)
{
    char directory[] = "/tmp/zorvel-games-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string model = std::string{directory} + "/game.xta";
    const std::string queries = std::string{directory} + "/game.q";
    {
        std::ofstream q{queries};
        q << queryText;
    }
    std::mt19937 random{20261216};
    int mismatches = 0;
    for (int game = 0; game < count && mismatches < 3; ++game) {
        const std::vector<OracleEdge> edges = randomGame(random, goalHasEdges);
        const std::string text = modelText(edges);
        {
            std::ofstream m{model};
            m << text;
        }
        const std::string expected = oracle(edges);
        // Every fifth game also under other list orders, search orders and
        // propagation settings.
        std::vector<std::vector<std::string>> optionSets{{}};
        if (game % 5 == 0) {
            optionSets.push_back({"--priority-order", "4", "-o", "1", "--backwards-order", "0", "-S", "0",
                                  "--generate-strategy", "0"});
        }
        for (const std::vector<std::string>& options : optionSets) {
            std::vector<std::string> args{"-q", "-s"};
            args.insert(args.end(), options.begin(), options.end());
            args.push_back(model);
            args.push_back(queries);
            const auto run = e2e::runProgram(ZORVEL_VERIFIER, args);
            const std::string got = e2e::verdicts(run.out);
            if (got != expected) {
                ++mismatches;
                ADD_FAILURE() << "game " << game << " (" << options.size() << " options): expected " << expected
                              << ", verifier " << got << "\n"
                              << text << run.err;
            }
        }
    }
    std::remove(model.c_str());
    std::remove(queries.c_str());
    rmdir(directory);
}

TEST(GamesOracle, RandomOneClockGamesMatchTheRegionGame)
{
    matchOracle("control: A<> P.l3\ncontrol: A[] not P.l2\n", false, e2e::randomCases(250, 80),
                [](const std::vector<OracleEdge>& edges) {
                    return std::string{reachabilityOracle(edges) ? "S" : "N"} + (safetyOracle(edges) ? "S" : "N");
                });
}

TEST(GamesOracle, RandomOneClockBuchiGamesMatchTheRegionGame)
{
    matchOracle("control: A[] A<> P.l3\ncontrol: A[] (not P.l2 && A<> P.l3)\n", true, e2e::randomCases(250, 80),
                [](const std::vector<OracleEdge>& edges) {
                    return std::string{buchiOracle(edges, -1) ? "S" : "N"} + (buchiOracle(edges, 2) ? "S" : "N");
                });
}

}  // namespace

namespace {

/// Whether l3 is reachable at all: the cooperative game, where the opponent
/// helps, is the reachability game with every edge the controller's.
bool cooperativeOracle(std::vector<OracleEdge> edges)
{
    for (OracleEdge& e : edges) {
        e.controllable = true;
    }
    return reachabilityOracle(edges);
}

TEST(GamesOracle, WinningStrategiesOfBothStorageFormsKeepTheirPromise)
{
    // Under the strategy of a won safety game l2 is unreachable, the goal of
    // a won reachability game and that of a won cooperative game stay
    // reachable, whether the regions are federations or diagrams. (Named
    // strategies hold every winning move, also those that go round without
    // progress, so the goal of the reachability game need not be reached on
    // every path.)
    char directory[] = "/tmp/zorvel-games-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string model = std::string{directory} + "/game.xta";
    const std::string queries = std::string{directory} + "/game.q";
    std::mt19937 random{20261217};
    int mismatches = 0;
    int checked = 0;
    const int games = e2e::randomCases(120, 40);
    for (int game = 0; game < games && mismatches < 3; ++game) {
        const std::vector<OracleEdge> edges = randomGame(random);
        const bool safe = safetyOracle(edges);
        const bool reach = reachabilityOracle(edges);
        const bool cooperative = cooperativeOracle(edges);
        if (!safe && !reach && !cooperative) {
            continue;
        }
        {
            std::ofstream m{model};
            m << modelText(edges);
            std::ofstream q{queries};
            if (safe) {
                q << "strategy S = control: A[] not P.l2\nE<> P.l2 under S\nA[] not P.l2 under S\n";
            }
            if (reach) {
                q << "strategy R = control: A<> P.l3\nE<> P.l3 under R\n";
            }
            if (cooperative) {
                q << "strategy C = E<> control: A<> P.l3\nE<> P.l3 under C\n";
            }
        }
        const std::string expected =
            std::string{safe ? "SNS" : ""} + (reach ? "SS" : "") + (cooperative ? "SS" : "");
        for (const char* store : {"0", "1"}) {
            const auto run = e2e::runProgram(ZORVEL_VERIFIER, {"-q", "-s", "--strategy-store", store, model, queries});
            const std::string got = e2e::verdicts(run.out);
            ++checked;
            if (got != expected) {
                ++mismatches;
                ADD_FAILURE() << "game " << game << " (store " << store << "): expected " << expected << ", verifier "
                              << got << "\n"
                              << modelText(edges) << run.err;
            }
        }
    }
    // Most games are won by one side at least: over 100 runs of 120 games.
    EXPECT_GT(checked, games * 5 / 6);
    std::remove(model.c_str());
    std::remove(queries.c_str());
    rmdir(directory);
}

}  // namespace
