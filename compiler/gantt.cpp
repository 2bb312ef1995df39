// Gantt charts: parameters and selects are expanded into concrete rows and
// entries, whose predicates and mappings become run-time expressions. Values
// enumerate like an odometer whose first parameter turns fastest; an empty
// range yields nothing, as for selects of edges.

#include "compiler/system_compiler.h"

#include "system/system.h"

using namespace QUILL;

namespace {

// A chart whose parameters are already replaced by values. Its entries may still have selects,
// which the second pass below expands.
struct ExpandedChart
{
    std::string name;
    std::list<gantt_map_t> entries;
};

}  // namespace

void SystemCompiler::compileGanttCharts(const std::list<gantt_t>& charts)
{
    // Evaluated bounds of the symbols of a frame; false when a range is empty.
    auto rangesOf = [&](const frame_t& frame, std::vector<std::pair<int32_t, int32_t>>& ranges) {
        // Pairs are appended as they are found, so after a false result the list may be partly
        // filled and must be discarded.
        for (uint32_t i = 0; i < frame.get_size(); ++i) {
            const auto [lower, upper] = frame[i].get_type().get_range();
            const int32_t low = evaluateConstant(lower);
            const int32_t high = evaluateConstant(upper);
            // Equal bounds are a valid range of one value.
            if (high < low)
                return false;
            ranges.emplace_back(low, high);
        }
        return true;
    };
    // Calls visit(values) for every combination, first value fastest.
    auto enumerate = [](const std::vector<std::pair<int32_t, int32_t>>& ranges, const auto& visit) {
        // Ranges 0..1 and 5..6 are visited as (0,5), (1,5), (0,6), (1,6). Each range must hold at
        // least one value, which rangesOf has checked.
        std::vector<int32_t> values;
        for (const auto& range : ranges)
            values.push_back(range.first);
        for (;;) {
            visit(values);
            size_t i = 0;
            // Positions at their upper bound go back to the lower one and carry into the next.
            // Comparing before incrementing also keeps an upper bound of the largest int32_t from
            // overflowing.
            while (i < values.size() && values[i] == ranges[i].second) {
                values[i] = ranges[i].first;
                ++i;
            }
            // The carry has left the last position, so every combination was visited.
            if (i == values.size())
                return;
            ++values[i];
        }
    };

    std::vector<ExpandedChart> expanded;
    for (const gantt_t& chart : charts) {
        const uint32_t count = chart.parameters.is_null() ? 0 : chart.parameters.get_size();
        if (count == 0) {
            expanded.push_back({chart.name, chart.entries});
            continue;
        }
        std::vector<std::pair<int32_t, int32_t>> ranges;
        // One empty parameter range removes the whole chart, without a row or a number.
        if (!rangesOf(chart.parameters, ranges))
            continue;
        // Each combination becomes one row, named after its values: chart "G" with 0 and 5 gives
        // "G(0,5)".
        enumerate(ranges, [&](const std::vector<int32_t>& values) {
            ExpandedChart row;
            row.name = chart.name + "(";
            for (uint32_t i = 0; i < count; ++i) {
                if (i > 0)
                    row.name += ',';
                row.name += std::to_string(values[i]);
            }
            row.name += ')';
            for (const gantt_map_t& entry : chart.entries) {
                // The substitution works on a copy, because the next combination needs the entry
                // with its parameters still in place.
                gantt_map_t copy = entry;
                for (uint32_t i = 0; i < count; ++i) {
                    copy.predicate = substituteConstant(copy.predicate, chart.parameters[i], values[i]);
                    copy.mapping = substituteConstant(copy.mapping, chart.parameters[i], values[i]);
                }
                row.entries.push_back(std::move(copy));
            }
            expanded.push_back(std::move(row));
        });
    }

    // Numbers are given after expansion, so they are consecutive across the rows of all charts.
    int32_t number = 0;
    for (const ExpandedChart& chart : expanded) {
        GanttChart record;
        record.name = chart.name;
        record.number = number++;
        auto compilePair = [&](const expression_t& predicate, const expression_t& mapping) {
            // The mapping's code comes first.
            std::shared_ptr<Expression> compiledMapping = compileQuantified(mapping, false);
            // Separate statements fix the order of the emitted code; as two arguments of one call,
            // the order would be unspecified.
            std::shared_ptr<Expression> compiledPredicate = compileCondition(predicate);
            record.entries.emplace_back(std::move(compiledPredicate), std::move(compiledMapping));
        };
        for (const gantt_map_t& entry : chart.entries) {
            const uint32_t selects = entry.select.is_null() ? 0 : entry.select.get_size();
            if (selects == 0) {
                compilePair(entry.predicate, entry.mapping);
                continue;
            }
            std::vector<std::pair<int32_t, int32_t>> ranges;
            // Here an empty range drops only this entry. The chart is still recorded, even if no
            // entry remains.
            if (!rangesOf(entry.select, ranges))
                continue;
            enumerate(ranges, [&](const std::vector<int32_t>& values) {
                // Fresh copies for each combination, as substituted expressions no longer contain
                // the select symbols.
                expression_t predicate = entry.predicate;
                expression_t mapping = entry.mapping;
                for (uint32_t i = 0; i < selects; ++i) {
                    predicate = substituteConstant(predicate, entry.select[i], values[i]);
                    mapping = substituteConstant(mapping, entry.select[i], values[i]);
                }
                compilePair(predicate, mapping);
            });
        }
        system->ganttCharts.push_back(std::move(record));
    }
}
