/*
 * Keeps what one verification run needs and produces. Compiled expressions are added in order and
 * looked up by index or by source expression, and results gather in the members until dropResults
 * empties them. Compiled expressions are shared, so one lives on while anyone else holds it.
 */
#include "engine/job.h"

#include "base/exceptions.h"
#include "system/basic_expressions.h"
#include "system/expression.h"
#include "system/symbolic_state.h"

#include <utility>

const char* queryStatusWord(QueryStatus status)
{
    switch (status) {
    case QueryStatus::Waiting: return "waiting";
    case QueryStatus::Running: return "running";
    case QueryStatus::Satisfied: return "satisfied";
    case QueryStatus::Unsatisfied: return "unsatisfied";
    case QueryStatus::MaybeSatisfied: return "maybe satisfied";
    case QueryStatus::MaybeUnsatisfied: return "maybe unsatisfied";
    case QueryStatus::Error: return "error";
    }
    return "unknown";
}

// The source is given a fresh record rather than left in a moved-from state.
AbstractJob::AbstractJob(QUILL::PropertyRecord&& source):
    simulation{std::make_shared<SimulationJob>()},
    property{std::exchange(source, QUILL::PropertyRecord{})},
    telemetry{std::make_shared<DefaultTelemetryCollector>()}
{
    base::initProcessHandle();
}

AbstractJob::~AbstractJob()
{
    if (startState) {
        startState->release();
    }
}

void AbstractJob::addExpression(const QUILL::expression_t& source, const std::shared_ptr<Expression>& compiled)
{
    expressions.push_back(JobExpression{source, compiled});
}

// An index in range can still give null, for an entry that only holds a place in the layout; the
// constant is returned only past the end.
std::shared_ptr<Expression> AbstractJob::getExpression(std::size_t index) const
{
    if (index < expressions.size()) {
        return expressions[index].compiled;
    }
    return std::make_shared<Constant>(1);
}

// Scans in insertion order, so the first of several equal sources wins. The returned reference
// points into the vector: adding or clearing entries can invalidate it.
const std::shared_ptr<Expression>& AbstractJob::findCompiledExpression(const QUILL::expression_t& source) const
{
    for (const JobExpression& entry : expressions) {
        if (entry.source == source) {
            return entry.compiled;
        }
    }
    throw Bug("Unknown compiled sub expression in VAVA enine");
}

// Each series holds a pointer to its compiled expression too, so clearing only the list would keep
// those alive.
void AbstractJob::clearExpressions()
{
    expressions.clear();
    simulation->series.clear();
}

void AbstractJob::dropResults()
{
    clearExpressions();
    // Swapping with an empty vector frees the buffer, which clear() would keep.
    std::vector<double>{}.swap(samples);
    values = FrequencyData{"values"};
    comparison = ComparisonData{"values"};
    trace.reset();
    secondTrace.reset();
    concreteTrace.reset();
}

void AbstractJob::visitExpressions(ExpressionVisitor& visitor)
{
    for (JobExpression& entry : expressions) {
        // Entries that only hold a place in the layout have no compiled form.
        if (entry.compiled) {
            entry.compiled->accept(visitor);
        }
    }
}

void AbstractJob::setTraces(std::shared_ptr<Trace> first, std::shared_ptr<Trace> second)
{
    trace = std::move(first);
    secondTrace = std::move(second);
}

std::optional<std::string> AbstractJob::strategyName() const
{
    if (property.strategyName.empty()) {
        return std::nullopt;
    }
    return property.strategyName;
}
