// Clock copies (y = x) through the real verifier: the bounds that a copied
// clock is compared with must also keep the clock it was copied from, in every
// extrapolation, or a location that only a forgotten value reaches is
// reported reachable.
#include "random_networks.h"
#include "run_program.h"
#include "verdict_letters.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::runProgram;
using e2e::ScratchFolder;
using e2e::verdicts;

struct Model
{
    const char* name;
    const char* text;
    const char* query;
};

// Each query is unreachable: the clocks only ever hold what was copied while
// no time could pass, or stay equal to a clock that an invariant bounds.
const Model unreachable[] = {
    // A is urgent in a, so all clocks stay 0 and the copy keeps y = 0.
    {"copy in another process",
     "clock x, y;\n"
     "process A() { state a, b; urgent a; init a; trans a -> b { guard y >= 1; }; }\n"
     "process B() { state c; init c; trans c -> c { assign y = x; }; }\n"
     "system A, B;\n",
     "E<> A.b\n"},
    {"copy in the same process",
     "clock x, y;\n"
     "process P() { state a, b; urgent a; init a; trans a -> a { assign y = x; }, a -> b { guard y >= 1; }; }\n"
     "system P;\n",
     "E<> P.b\n"},
    // x = y = z always, so y <= 1 while A is in a.
    {"copy of a clock bounded elsewhere",
     "clock x, y, z;\n"
     "process A() { state a { z <= 1 }, b; init a; trans a -> b { guard y >= 2; }; }\n"
     "process B() { state c; init c; trans c -> c { assign y = x; }; }\n"
     "system A, B;\n",
     "E<> A.b\n"},
    // z = y in one process, y = x in another: z's bound must reach x.
    {"chain of copies over processes",
     "clock x, y, z;\n"
     "process A() { state a, b; urgent a; init a; trans a -> b { guard z >= 1; }; }\n"
     "process B() { state c; init c; trans c -> c { assign y = x; }; }\n"
     "process C() { state d; init d; trans d -> d { assign z = y; }; }\n"
     "system A, B, C;\n",
     "E<> A.b\n"},
    {"chain of copies in one edge",
     "clock x, y, z;\n"
     "process A() { state a, b; urgent a; init a; trans a -> b { guard z >= 1; }; }\n"
     "process B() { state c; init c; trans c -> c { assign z = y, y = x; }; }\n"
     "system A, B;\n",
     "E<> A.b\n"},
    {"copy of a clock array",
     "clock a[2], b[2];\n"
     "process A() { state s, t; urgent s; init s; trans s -> t { guard b[1] >= 1; }; }\n"
     "process B() { state c; init c; trans c -> c { assign b = a; }; }\n"
     "system A, B;\n",
     "E<> A.t\n"},
    {"copy inside a function",
     "clock x, y;\n"
     "void copy() { y = x; }\n"
     "process A() { state a, b; urgent a; init a; trans a -> b { guard y >= 1; }; }\n"
     "process B() { state c; init c; trans c -> c { assign copy(); }; }\n"
     "system A, B;\n",
     "E<> A.b\n"},
    // The optimiser turns the clock read and store into a copy.
    {"copy the compiler folds",
     "clock x, y;\n"
     "process A() { state a, b; urgent a; init a; trans a -> b { guard y >= 1; }; }\n"
     "process B() { state c; init c; trans c -> c { assign y = x + 0; }; }\n"
     "system A, B;\n",
     "E<> A.b\n"},
    // The system's after update copies on every transition of any process.
    {"copy in the system's after update",
     "clock x, y;\n"
     "after_update { y = x }\n"
     "process A() { state a, b; urgent a; init a; trans a -> b { guard y >= 1; }; }\n"
     "process B() { state c; init c; trans c -> c { }; }\n"
     "system A, B;\n",
     "E<> A.b\n"},
    // A record assignment copies its clock fields as clocks.
    {"copy of a record with a clock",
     "typedef struct { clock c; } rec_t;\n"
     "rec_t rp, rq;\n"
     "process P() { state a, b, d; urgent a, b; init a; trans a -> b { assign rq = rp; }, b -> d { guard rq.c >= 1; }; }\n"
     "system P;\n",
     "E<> P.d\n"},
    // rp.c = rq.c = z always, so rq.c <= 1 while A is in a.
    {"copy of a record whose clock is bounded elsewhere",
     "typedef struct { clock c; } rec_t;\n"
     "rec_t rp, rq;\n"
     "clock z;\n"
     "process A() { state a { z <= 1 }, b; init a; trans a -> b { guard rq.c >= 2; }; }\n"
     "process B() { state c; init c; trans c -> c { assign rq = rp; }; }\n"
     "system A, B;\n",
     "E<> A.b\n"},
    {"copy of an element of a record array",
     "typedef struct { int n; clock c; } rec_t;\n"
     "rec_t r[2];\n"
     "clock z;\n"
     "process A() { state a { z <= 1 }, b; init a;\n"
     "  trans a -> b { guard r[1].c >= 2; }, a -> b { guard r[1].n != r[0].n; }; }\n"
     "process B() { state c; init c; trans c -> c { assign r[0].n = 3, r[1] = r[0]; }; }\n"
     "system A, B;\n",
     "E<> A.b\n"},
    {"copy of a record array",
     "typedef struct { int n; clock c; } rec_t;\n"
     "rec_t r[2], s[2];\n"
     "clock z;\n"
     "process A() { state a { z <= 1 }, b; init a;\n"
     "  trans a -> b { guard s[1].c >= 2; }, a -> b { guard s[1].n != r[1].n; }; }\n"
     "process B() { state c; init c; trans c -> c { assign r[1].n = 3, s = r; }; }\n"
     "system A, B;\n",
     "E<> A.b\n"},
    // The query's own clock bound must reach the copied clock.
    {"copy read by the query",
     "clock x, y;\n"
     "process A() { state a, b; urgent a; init a; trans a -> b { }; }\n"
     "process B() { state c; init c; trans c -> c { assign y = x; }; }\n"
     "system A, B;\n",
     "E<> A.a && y >= 1\n"},
};

std::string shown(const char* name, const std::vector<std::string>& options)
{
    std::string text = name;
    for (const std::string& option : options)
        text += " " + option;
    return text;
}

TEST(ClockCopyVerdicts, UnreachableUnderEveryExtrapolationAndSearchOrder)
{
    ScratchFolder scratch{"copies"};
    for (std::size_t i = 0; i < std::size(unreachable); ++i) {
        const Model& m = unreachable[i];
        const std::string model = scratch.write("model.xta", m.text);
        const std::string query = scratch.write("model.q", m.query);
        std::size_t column = 0;
        for (const char* extrapolation : {"0", "1", "2", "3", "4"}) {
            for (const char* order : {"0", "1", "2"}) {
                if (!e2e::tableCaseRuns(i, column++, 4)) {
                    continue;
                }
                const std::vector<std::string> options{"-n", extrapolation, "-o", order};
                SCOPED_TRACE(shown(m.name, options));
                std::vector<std::string> args{"-q", "-s"};
                args.insert(args.end(), options.begin(), options.end());
                args.push_back(model);
                args.push_back(query);
                const auto run = runProgram(ZORVEL_VERIFIER, args);
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                EXPECT_EQ(verdicts(run.out), "N") << run.out;
            }
        }
    }
}

TEST(ClockCopyVerdicts, UnreachableUnderEveryStateSpaceOption)
{
    ScratchFolder scratch{"copies"};
    struct Option
    {
        std::vector<std::string> options;
        std::string expected;
    };
    const Option options[] = {
        {{"-S", "0"}, "N"}, {{"-S", "2"}, "N"}, {{"-S", "3"}, "N"}, {{"-C"}, "N"},
        {{"-A"}, "N"},      {{"-T"}, "N"},      {{"-t", "1"}, "N"}, {{"-o", "3", "-t", "1"}, "N"},
        // Bit-state hashing under-approximates: it may only doubt.
        {{"-Z"}, "n"},
    };
    for (std::size_t i = 0; i < std::size(unreachable); ++i) {
        const Model& m = unreachable[i];
        const std::string model = scratch.write("model.xta", m.text);
        const std::string query = scratch.write("model.q", m.query);
        for (std::size_t j = 0; j < std::size(options); ++j) {
            if (!e2e::tableCaseRuns(i, j, 3)) {
                continue;
            }
            const Option& o = options[j];
            SCOPED_TRACE(shown(m.name, o.options));
            std::vector<std::string> args{"-q", "-s"};
            args.insert(args.end(), o.options.begin(), o.options.end());
            args.push_back(model);
            args.push_back(query);
            const auto run = runProgram(ZORVEL_VERIFIER, args);
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(verdicts(run.out), o.expected) << run.out;
        }
    }
}

TEST(ClockCopyVerdicts, ReachableOnlyThroughACopyShowsTheTrace)
{
    // y is reset while A waits in the urgent m; only copying the grown x
    // back into y lets A reach b.
    ScratchFolder scratch{"copies"};
    const std::string model =
        scratch.write("model.xta", "clock x, y;\n"
                                   "process A() { state a, m, b; urgent m; init a;\n"
                                   "  trans a -> m { assign y = 0; }, m -> b { guard y >= 1; }; }\n"
                                   "process B() { state c; init c; trans c -> c { assign y = x; }; }\n"
                                   "system A, B;\n");
    const std::string query = scratch.write("model.q", "E<> A.b\n");
    for (const char* extrapolation : {"0", "1", "2", "3", "4"}) {
        for (const char* order : {"0", "1", "2"}) {
            for (const char* trace : {"0", "1"}) {
                const std::vector<std::string> options{"-n", extrapolation, "-o", order, "-t", trace};
                SCOPED_TRACE(shown("reachable through a copy", options));
                std::vector<std::string> args{"-q", "-s"};
                args.insert(args.end(), options.begin(), options.end());
                args.push_back(model);
                args.push_back(query);
                const auto run = runProgram(ZORVEL_VERIFIER, args);
                const std::string report = run.out + run.err;
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(verdicts(run.out), "S") << report;
                EXPECT_NE(report.find(" -- Showing witness trace:"), std::string::npos) << report;
                EXPECT_NE(report.find("B.c->B.c { 1, tau, y := x }"), std::string::npos) << report;
                EXPECT_NE(report.find("A.m->A.b { y >= 1, tau, 1 }"), std::string::npos) << report;
                EXPECT_EQ(report.find("Cannot generate trace"), std::string::npos) << report;
            }
        }
    }
}

// ---- Random networks with clock copies ----

/// A small network over the clocks x0.. and a timer t that no edge touches:
/// the only location of T bounds t, so time is bounded and the search
/// without extrapolation ends. Every other clock is reset and copied at
/// random, guarded and held by invariants with constants up to 3, in
/// locations that are urgent at random. The queries ask for every
/// location that is not initial, and one asks for a clock value with it.
e2e::RandomNetwork randomNetwork(std::mt19937& random)
{
    e2e::Draw pick{random};
    auto chance = [&](int percent) { return pick.chance(percent); };
    const int clocks = pick(2, 3);
    const int processes = pick(2, 3);
    auto clock = [&] { return "x" + std::to_string(pick(0, clocks - 1)); };
    auto copy = [&] {
        const int to = pick(0, clocks - 1);
        int from = pick(0, clocks - 2);
        from += from >= to ? 1 : 0;
        return "x" + std::to_string(to) + " = x" + std::to_string(from);
    };
    const char* comparisons[] = {"<", "<=", ">=", ">", "=="};

    e2e::RandomNetwork network;
    std::ostringstream model;
    model << "clock t";
    for (int c = 0; c < clocks; ++c)
        model << ", x" << c;
    model << ";\nprocess T() { state w { t <= " << pick(2, 3) << " }; init w; }\n";
    std::ostringstream queries;
    for (int p = 0; p < processes; ++p) {
        const int locations = pick(2, 3);
        model << "process P" << p << "() { state ";
        std::vector<std::string> urgent;
        for (int l = 0; l < locations; ++l) {
            model << (l > 0 ? ", " : "") << "l" << l;
            if (chance(40))
                urgent.push_back("l" + std::to_string(l));
            else if (chance(20))
                model << " { " << clock() << " <= " << pick(1, 3) << " }";
            if (l > 0) {
                queries << "E<> P" << p << ".l" << l << "\n";
                ++network.queryCount;
            }
        }
        model << "; " << e2e::urgentDeclaration(urgent);
        model << "init l0; trans ";
        const int edges = pick(2, 4);
        for (int e = 0; e < edges; ++e) {
            model << (e > 0 ? ", " : "") << "l" << pick(0, locations - 1) << " -> l" << pick(0, locations - 1)
                  << " { ";
            if (chance(30))
                model << "guard " << clock() << " " << comparisons[pick(0, 4)] << " " << pick(0, 3) << "; ";
            const int update = pick(1, 10);
            if (update <= 6)
                model << "assign " << copy() << "; ";
            else if (update == 7)
                model << "assign " << clock() << " = 0; ";
            else if (update == 8)
                model << "assign " << copy() << ", " << clock() << " = 0; ";
            model << "}";
        }
        model << "; }\n";
    }
    model << "system T";
    for (int p = 0; p < processes; ++p)
        model << ", P" << p;
    model << ";\n";
    queries << "E<> P0.l1 && " << clock() << " " << comparisons[pick(0, 4)] << " " << pick(0, 3) << "\n";
    ++network.queryCount;
    network.model = model.str();
    network.queries = queries.str();
    return network;
}

class RandomClockCopyNetworks : public ::testing::TestWithParam<int>
{};

// Extrapolation is exact for reachability, so every extrapolation and search
// order must give the verdicts of the search without extrapolation.
TEST_P(RandomClockCopyNetworks, AgreeWithTheSearchWithoutExtrapolation)
{
    const int networksPerShard = e2e::randomCases(50, 8);
    std::mt19937 random{static_cast<unsigned>(5900 + GetParam())};
    ScratchFolder scratch{"copies"};
    for (int n = 0; n < networksPerShard; ++n) {
        const e2e::RandomNetwork network = randomNetwork(random);
        const std::string model = scratch.write("model.xta", network.model);
        const std::string query = scratch.write("model.q", network.queries);
        SCOPED_TRACE(network.model + network.queries);
        auto verify = [&](const std::vector<std::string>& options) { return e2e::verdictsOf(model, query, options); };
        const std::string exact = verify({"-n", "1"});
        ASSERT_EQ(exact.size(), network.queryCount) << exact;
        ASSERT_EQ(exact.find_first_not_of("SN"), std::string::npos) << exact;
        const std::string order = std::to_string(n % 3);
        for (const char* extrapolation : {"0", "2", "3", "4"}) {
            SCOPED_TRACE(std::string{"-n "} + extrapolation + " -o " + order);
            EXPECT_EQ(verify({"-n", extrapolation, "-o", order}), exact);
        }
    }
}

// Six shards of 50 networks (15 under the sanitizers), so that the test
// runner spreads them.
INSTANTIATE_TEST_SUITE_P(Shards, RandomClockCopyNetworks, ::testing::Range(0, 6));

}  // namespace
