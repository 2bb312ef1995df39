/*
 * Evaluates the entries of every chart row on one shared copy of the state, so what one expression
 * changes there is seen by those evaluated after it.
 */
#include "smc/gantt_values.h"

#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/system.h"

std::vector<std::pair<int32_t, int32_t>> ganttValues(const ConcreteState& state)
{
    std::vector<std::pair<int32_t, int32_t>> values;
    ConcreteState copy{state};
    ConcreteEvalContext context(&copy);
    for (const GanttChart& row : state.getSystem()->ganttCharts) {
        for (const auto& [predicate, value] : row.entries) {
            if (predicate && predicate->evaluate(context) != 0) {
                // An entry without a value expression reports 0.
                values.emplace_back(row.number, value ? value->evaluate(context) : 0);
            }
        }
    }
    return values;
}
