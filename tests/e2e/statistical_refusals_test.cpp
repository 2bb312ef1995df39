// Models the simulator cannot run as written, refused by every statistical
// and learning query: the simulator knows neither priorities (of processes or
// of channels) nor the handshake of a channel that is not broadcast, so each
// such query is refused at its line before anything runs, while the symbolic
// queries of the same model are answered. The same queries on the model
// without priorities and with broadcast channels only are all answered.
#include "run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/// P sends on go at a time uniform on [1, 2]; Q receives it.
std::string refusalModel(const std::string& channels, const std::string& system)
{
    return channels +
           "\nclock x; int cost;\n"
           "process P() { state a { x <= 2 }, b; init a; trans a -> b { guard x >= 1; sync go!; assign cost = 1; }; }\n"
           "process Q() { state a, b; init a; trans a -> b { sync go?; }; }\n" +
           system + "\n";
}

e2e::ProgramResult verifyRefusalCase(const std::string& model, const std::string& query)
{
    const std::string base = testing::TempDir() + "refusal_" + std::to_string(getpid());
    std::ofstream{base + ".xta"} << model;
    std::ofstream{base + ".q"} << query << "\n";
    return e2e::runProgram(ZORVEL_VERIFIER, {"-q", "-s", "-r", "3", base + ".xta", base + ".q"});
}

TEST(StatisticalRefusals, EveryStatisticalKindRefusesPrioritiesAndPlainChannels)
{
    struct Variant
    {
        const char* name;
        std::string model;
        const char* refusal;  ///< nullptr: every query is answered
    };
    const Variant variants[] = {
        {"broadcast only", refusalModel("broadcast chan go;", "system P, Q;"), nullptr},
        {"process priorities", refusalModel("broadcast chan go;", "system P < Q;"), "Priorities are not supported."},
        {"channel priorities", refusalModel("broadcast chan go, stop; chan priority stop < go;", "system P, Q;"),
         "Priorities are not supported."},
        {"a plain channel", refusalModel("chan go;", "system P, Q;"), "All channels must be broadcast."},
        {"a plain channel no edge uses", refusalModel("broadcast chan go; chan spare;", "system P, Q;"),
         "All channels must be broadcast."},
    };
    struct Query
    {
        const char* text;
        const char* position;  ///< line and column of the refusal
    };
    const Query queries[] = {
        {"Pr[<=3](<> Q.b)", "1:1"},
        {"Pr[<=3]([] Q.a)", "1:1"},
        {"Pr[<=3](<> Q.b) >= 0.5", "1:1"},
        {"Pr[<=3]([] Q.a) <= 0.5", "1:1"},
        {"Pr[<=3](<> Q.b) >= Pr[<=1](<> Q.b)", "1:1"},
        {"E[<=3; 10](max: x)", "1:1"},
        {"simulate[<=3]{x}", "1:1"},
        {"simulate[<=3; 5]{x} : 1 : Q.b", "1:1"},
        {"Pr(<>[0,3] Q.b)", "1:1"},
        {"Pr(Q.a U[0,3] Q.b)", "1:1"},
        {"strategy S = minE(cost) [<=3] : <> Q.b", "1:14"},
        {"strategy S = maxE(cost) [<=3] {Q.location} -> {x} : <> Q.b", "1:14"},
    };
    for (const Variant& v : variants) {
        for (const Query& q : queries) {
            SCOPED_TRACE(std::string{v.name} + ": " + q.text);
            const auto run = verifyRefusalCase(v.model, q.text);
            if (v.refusal == nullptr) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                EXPECT_NE(run.out.find(" -- Formula is satisfied."), std::string::npos) << run.out;
                continue;
            }
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.err.find(std::string{".q::"} + q.position + ": [error] " + v.refusal + "\n"),
                      std::string::npos)
                << run.err;
            EXPECT_EQ(run.out.find("Verifying formula"), std::string::npos) << run.out;
        }
        // The symbolic queries of the same model are answered.
        SCOPED_TRACE(v.name);
        const auto symbolic = verifyRefusalCase(v.model, "E<> Q.b");
        EXPECT_EQ(symbolic.status, 0) << symbolic.err;
        EXPECT_NE(symbolic.out.find(" -- Formula is satisfied."), std::string::npos) << symbolic.out;
    }
}

}  // namespace
