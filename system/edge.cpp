/*
 * Stores the compiled guard, channel, update and weight of an edge, evaluates its guards and
 * writes it as text, and finds an edge again from a client's description. The setters keep each
 * compiled expression beside its source expression: evaluation uses the first, print and
 * getSyncText the second. The guard must be set before a guard is evaluated, since the evaluators
 * dereference it unchecked. A cached clock guard goes straight to the symbolic state, while
 * another kind runs through an evaluation context. The search compares the same bindings that
 * writePlain prints.
 */
#include "system/edge.h"

#include "model/document/kind.h"
#include "system/clock_expressions.h"
#include "system/evaluation_errors.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <string>

Edge::Edge() = default;
Edge::~Edge() = default;

void Edge::accept(ModelVisitor& visitor)
{
    visitor.visitEdge(*this);
}

void Edge::setGuard(std::shared_ptr<Expression> integer, std::shared_ptr<Expression> clock, QUILL::expression_t source)
{
    integerGuard = std::move(integer);
    clockGuard = std::move(clock);
    // Null when the clock part is absent or is not a ClockExpr. The pointer owns nothing and is
    // kept alive by clockGuard, so it must be taken after the new guard is stored.
    clockConstraints = dynamic_cast<ClockExpr*>(clockGuard.get());
    guardSource = std::move(source);
}

void Edge::setSync(std::shared_ptr<Expression> channelExpression, const IntervalList& references,
                   QUILL::expression_t source)
{
    channel = std::move(channelExpression);
    channelReferences = references;
    syncSource = std::move(source);
}

void Edge::setUpdate(std::shared_ptr<Expression> compiled, QUILL::expression_t source)
{
    update = std::move(compiled);
    updateSource = std::move(source);
}

void Edge::setWeight(std::shared_ptr<Expression> compiled, QUILL::expression_t source)
{
    weight = std::move(compiled);
    weightSource = std::move(source);
}

namespace {

// Re-raised as the base class itself, positioned at the guard.
[[noreturn]] void rethrowAtGuard(const CannotEvaluateExpression& error, const Expression& guard)
{
    // Builds a new exception, so a derived type and the original position are lost, while the
    // message, detail and state reference are kept.
    throw CannotEvaluateExpression(error.what(), guard.getPosition(), error.getDetail(), error.getStateReference());
}

std::string sourceText(const QUILL::expression_t& e)
{
    // An edge made without a guard or update has no model text: "1" stands
    // for the trivially true guard and the empty update.
    return e.empty() ? std::string("1") : e.str(true);
}

}  // namespace

bool Edge::evalIntegerGuard(EvaluationContext& context) const
{
    try {
        return integerGuard->evaluate(context) != 0;
    } catch (const CannotEvaluateExpression& error) {
        rethrowAtGuard(error, *integerGuard);
    }
}

bool Edge::evalClockGuard(EvaluationContext& context) const
{
    try {
        return clockGuard->evaluate(context) != 0;
    } catch (const CannotEvaluateExpression& error) {
        rethrowAtGuard(error, *clockGuard);
    }
}

bool Edge::evalClockGuard(SymbolicState& state, EvaluationContext& context) const
{
    const ClockExpr* clocks = clockConstraints;
    // The pointer comparison catches a clockGuard that was replaced directly, without setGuard,
    // which would leave clockConstraints stale. Other modes have no cache to read here and take
    // the general path.
    if (clocks != nullptr && clocks == clockGuard.get() && clocks->getMode() == ClockExpr::Mode::cached) {
        const std::vector<dbm::diff_constraint_t>& constraints = clocks->getCache();
        // The qualified name bypasses virtual dispatch. The constraints are applied to the state
        // in one call, so the context takes no part on this path.
        return state.SymbolicState::tighten(constraints.data(), constraints.size());
    }
    // The state argument is not used here, so the context must already refer to that same state
    // for both paths to act alike.
    return evalClockGuard(context);
}

void Edge::print(std::ostream& out, int indent) const
{
    // A negative indent counts as 0; cast to size_t unclamped, it would ask for an enormous
    // string.
    const std::string tabs(static_cast<std::size_t>(std::max(indent, 0)), '\t');
    const std::string processName = process != nullptr ? process->name : std::string{};
    out << tabs << processName << "." << (source != nullptr ? source->name : std::string{}) << "->" << processName
        << "." << (target != nullptr ? target->name : std::string{}) << " { " << tabs << sourceText(guardSource)
        << ", " << getSyncText() << ", " << sourceText(updateSource) << " }";
}

std::string Edge::getSyncText() const
{
    // Emptiness is tested first because only a non-empty expression has a kind to ask for. A
    // constant 0 also counts as no synchronisation.
    if (syncSource.empty() || (syncSource.get_kind() == QUILL::CONSTANT && syncSource.get_value() == 0)) {
        return "tau";
    }
    return syncSource.str(true);
}

void Edge::writePlain(std::ostream& out) const
{
    // Process 2 with one binding of edge 5 and select values 1 and 3 gives "2 5 1 3; ". An edge
    // without a process starts with -1.
    out << (process != nullptr ? process->index : -1);
    for (const EdgeBinding& binding : bindings) {
        out << " " << binding.edgeNumber;
        for (int32_t value : binding.selectValues) {
            out << " " << value;
        }
    }
    out << "; ";
}

std::shared_ptr<Edge> System::findEdge(const std::vector<EdgeReference>& description, const System& system)
{
    // The description comes from a client: refuse what does not name an edge
    // instead of reading past the process lists.
    if (description.empty() || description.front().processIndex < 0) {
        throw std::logic_error("Invalid edge received");
    }
    // The first entry alone decides which process is searched; from the entries, edge number and
    // select values are compared.
    const Process* process = system.getProcess(static_cast<std::size_t>(description.front().processIndex));
    if (process == nullptr) {
        throw std::logic_error("Invalid edge received");
    }
    // Orders by edge number, then by select values, so two bindings tie exactly when they are
    // equal. Sorting both sides then makes the comparison independent of order while duplicates
    // still count.
    auto order = [](const EdgeBinding& a, const EdgeBinding& b) {
        if (a.edgeNumber != b.edgeNumber) {
            return a.edgeNumber < b.edgeNumber;
        }
        return std::lexicographical_compare(a.selectValues.begin(), a.selectValues.end(), b.selectValues.begin(),
                                            b.selectValues.end());
    };
    std::vector<EdgeBinding> wanted;
    wanted.reserve(description.size());
    for (const EdgeReference& reference : description) {
        wanted.push_back(EdgeBinding{reference.edgeNumber, reference.selectValues});
    }
    std::sort(wanted.begin(), wanted.end(), order);
    for (const std::shared_ptr<Edge>& edge : process->edges) {
        // Sorted in a copy: the edge stays unchanged, and std::sort needs random access, which the
        // forward_list lacks.
        std::vector<EdgeBinding> own(edge->bindings.begin(), edge->bindings.end());
        std::sort(own.begin(), own.end(), order);
        // A description (4, [1]), (2, []) matches an edge bound as (2, []), (4, [1]), but not one
        // with a further binding. The first match in process order is returned.
        if (own == wanted) {
            return edge;
        }
    }
    throw std::logic_error("Invalid edge received");
}
