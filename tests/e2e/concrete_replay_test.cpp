// Concrete witness traces replayed as runs of their model: after each delay
// every clock has moved on by it, each transition's guard holds on the
// values printed before it, and its clock updates hold on the values after.
#include "run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using e2e::runProgramWithin;

/// A printed state's values by name.
using Values = std::map<std::string, double>;

Values parseValues(const std::string& line)
{
    Values values;
    std::istringstream words{line};
    std::string word;
    while (words >> word) {
        const std::size_t equals = word.find('=');
        if (equals != std::string::npos)
            values[word.substr(0, equals)] = std::stod(word.substr(equals + 1));
    }
    return values;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

/// Whether one atom "name op constant" holds on the values.
bool atomHolds(const std::string& atom, const Values& values)
{
    for (const char* op : {"<=", ">=", "==", "<", ">"}) {
        const std::size_t at = atom.find(op);
        if (at == std::string::npos)
            continue;
        const double left = values.at(trimmed(atom.substr(0, at)));
        const double right = std::stod(atom.substr(at + std::string{op}.size()));
        const std::string o = op;
        return o == "<=" ? left <= right : o == ">=" ? left >= right : o == "==" ? left == right
               : o == "<"                                           ? left < right
                                                                    : left > right;
    }
    ADD_FAILURE() << "no comparison in " << atom;
    return false;
}

/// Replays the witness trace of a verifier's output and answers the number
/// of transitions taken. The transitions are of one process, written
/// "{ guard, channel, updates }" with the guard a conjunction of atoms.
int replay(const std::string& out, const std::vector<std::string>& clocks, const std::string& name)
{
    std::istringstream lines{out.substr(out.find(" -- Showing witness trace:"))};
    std::string line;
    Values current;
    bool started = false;
    double pendingDelay = -1;
    std::map<std::string, double> pendingResets;
    bool afterTransition = false;
    int transitions = 0;
    while (std::getline(lines, line)) {
        if (line == "State:") {
            std::getline(lines, line);  // the locations
            std::getline(lines, line);
            const Values next = parseValues(line);
            if (started && pendingDelay >= 0) {
                for (const std::string& clock : clocks)
                    EXPECT_DOUBLE_EQ(next.at(clock), current.at(clock) + pendingDelay)
                        << name << ": " << clock << " after a delay of " << pendingDelay << "\n" << out;
            }
            if (afterTransition) {
                for (const std::string& clock : clocks) {
                    const auto reset = pendingResets.find(clock);
                    const double expected = reset != pendingResets.end() ? reset->second : current.at(clock);
                    EXPECT_DOUBLE_EQ(next.at(clock), expected) << name << ": " << clock << " after a transition\n"
                                                               << out;
                }
            }
            current = next;
            started = true;
            pendingDelay = -1;
            afterTransition = false;
        } else if (line.rfind("Delay: ", 0) == 0) {
            pendingDelay = std::stod(line.substr(7));
            EXPECT_GE(pendingDelay, 0) << name;
        } else if (line == "Transition:") {
            std::getline(lines, line);
            const std::size_t open = line.find("{ ");
            const std::size_t close = line.rfind(" }");
            std::vector<std::string> parts;
            std::istringstream fields{line.substr(open + 2, close - open - 2)};
            for (std::string part; std::getline(fields, part, ',');)
                parts.push_back(trimmed(part));
            const std::string guard = parts.at(0);
            std::size_t from = 0;
            while (guard != "1") {
                const std::size_t and_ = guard.find("&&", from);
                const std::string atom = guard.substr(from, and_ == std::string::npos ? std::string::npos : and_ - from);
                EXPECT_TRUE(atomHolds(atom, current)) << name << ": " << atom << " taken at " << line << "\n" << out;
                if (and_ == std::string::npos)
                    break;
                from = and_ + 2;
            }
            pendingResets.clear();
            for (std::size_t k = 2; k < parts.size(); ++k) {
                const std::size_t assign = parts[k].find(" := ");
                const std::string target = parts[k].substr(0, assign);
                for (const std::string& clock : clocks)
                    if (target == clock)
                        pendingResets[clock] = std::stod(parts[k].substr(assign + 4));
            }
            afterTransition = true;
            ++transitions;
        }
    }
    return transitions;
}

TEST(ConcreteTraceReplay, StrictGuardsHoldWhereTheirTransitionsAreTaken)
{
    // Each loop takes its transition three times; the middle one is neither
    // the first nor the last step, and resets the clock its guard reads.
    struct Case
    {
        const char* name;
        std::string process;  ///< the body of process P, with location A
        std::vector<std::string> clocks;
    };
    const Case cases[] = {
        {"strict lower bound", "state A; init A; trans A -> A { guard x > 1; assign x = 0, n = n + 1; };", {"x"}},
        {"strict interval", "state A; init A; trans A -> A { guard x > 1 && x < 2; assign x = 0, n = n + 1; };",
         {"x"}},
        {"reset to a constant", "state A; init A; trans A -> A { guard x > 3; assign x = 2, n = n + 1; };", {"x"}},
        {"strict invariant", "state A { x < 2 }; init A; trans A -> A { guard x > 1; assign x = 0, n = n + 1; };",
         {"x", "y"}},
        {"bound of a clock never reset",
         "state A; init A; trans A -> A { guard x > 1 && y < 4; assign x = 0, n = n + 1; };", {"x", "y"}},
        {"two clocks reset in turn",
         "state A, B; init A; trans A -> B { guard x > 1; assign x = 0; }, B -> A { guard y > 2; assign y = 0, "
         "n = n + 1; };",
         {"x", "y"}},
    };
    const std::string folder = testing::TempDir();
    for (const Case& c : cases) {
        const std::string model = folder + "replay.xta";
        std::ofstream{model} << "clock x, y; int[0,5] n = 0;\nprocess P() { " << c.process << " }\nsystem P;\n";
        const std::string query = folder + "replay.q";
        std::ofstream{query} << "E<> n == 3\n";
        for (const char* trace : {"-t0", "-t1", "-t2"}) {
            const std::string name = std::string{c.name} + " " + trace;
            const auto run = runProgramWithin(60, ZORVEL_VERIFIER, {"-q", trace, model, query});
            ASSERT_EQ(run.status, 0) << name << "\n" << run.err;
            ASSERT_NE(run.out.find(" -- Showing witness trace:"), std::string::npos) << name << "\n" << run.out;
            const int expected = std::string{c.name} == "two clocks reset in turn" ? 6 : 3;
            EXPECT_EQ(replay(run.out, c.clocks, name), expected) << name << "\n" << run.out;
        }
    }
}

}  // namespace
