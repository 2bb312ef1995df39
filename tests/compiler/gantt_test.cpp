// Gantt charts: rows per parameter value, entries per select value, in
// odometer order; empty ranges give nothing.

#include "compiler_fixture.h"

namespace compiler_test {
namespace {

// Renders each chart as name#number, so a single vector comparison checks names, numbering and
// order together.
std::vector<std::string> rowNames(const System& system)
{
    std::vector<std::string> names;
    for (const GanttChart& chart : system.ganttCharts)
        names.push_back(chart.name + "#" + std::to_string(chart.number));
    return names;
}

TEST(Gantt, RowsAndEntries)
{
    const struct
    {
        const char* gantt;
        std::vector<std::string> rows;
        // Counts the entries of the first chart only. A select over int[1,3] gives 3, one per
        // value, even for s = 1 where the guard s > 1 is false; over int[3,1] it gives none,
        // leaving the plain entry.
        size_t entriesOfFirst;
    } cases[] = {
        {"G(i : int[0,2]) : i > 0 -> 1; H : true -> 2;", {"G(0)#0", "G(1)#1", "G(2)#2", "H#3"}, 1},
        {"G(i : int[0,1], j : int[0,1]) : true -> 1;", {"G(0,0)#0", "G(1,0)#1", "G(0,1)#2", "G(1,1)#3"}, 1},
        {"G : for (s : int[1,3]) s > 1 -> s;", {"G#0"}, 3},
        {"G(i : int[2,1]) : true -> 1; H : true -> 1;", {"H#0"}, 1},
        {"G : for (s : int[3,1]) true -> s, true -> 0;", {"G#0"}, 1},
    };
    for (const auto& c : cases) {
        auto model = compileModel(std::string{"process P() { state s; init s; }\nsystem P;\ngantt { "} + c.gantt + " }\n");
        EXPECT_EQ(rowNames(*model.system), c.rows) << c.gantt;
        // Calling front() on an empty vector is undefined, so an absent chart is reported by the
        // row comparison above and the entry check is skipped.
        if (!model.system->ganttCharts.empty()) {
            EXPECT_EQ(model.system->ganttCharts.front().entries.size(), c.entriesOfFirst) << c.gantt;
        }
    }
}

TEST(Gantt, AModelWithoutChartsHasNone)
{
    EXPECT_TRUE(compileModel(withSystem("")).system->ganttCharts.empty());
}

}  // namespace
}  // namespace compiler_test
