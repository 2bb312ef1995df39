#ifndef ZORVEL_TESTS_SYSTEM_FIXTURE_H
#define ZORVEL_TESTS_SYSTEM_FIXTURE_H

// Small hand-built networks for the system model's tests: what the compiler
// would make, without the compiler.

#include "system/basic_expressions.h"
#include "system/clock_expressions.h"
#include "system/edge.h"
#include "system/evaluation_context.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/read_write.h"
#include "system/system.h"
#include "system/variable.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace systemtest {

inline std::shared_ptr<Constant> constant(int32_t v)
{
    return std::make_shared<Constant>(v);
}

/// x := value as an update, through the variable's assignment.
class Assign : public TrivialExpression
{
public:
    Assign(std::shared_ptr<Variable> target, std::shared_ptr<Expression> value):
        target{std::move(target)}, value{std::move(value)}
    {}
    void accept(ExpressionVisitor& visitor) override
    {
        // Both sides are visited, so an analysis sees the target as well as the variables used in
        // the value.
        value->accept(visitor);
        target->accept(visitor);
    }
    int32_t evaluate(EvaluationContext& context) override
    {
        // The value is computed before the store, so an update such as x := x + 1 would read the
        // old x. A false result from setValue becomes an exception, so a refused value cannot pass
        // unnoticed.
        const int32_t v = value->evaluate(context);
        if (!target->setValue(context, v)) {
            throw std::runtime_error("out of range");
        }
        return v;
    }
    std::ostream& print(std::ostream& out) const override
    {
        out << target->getName() << " := ";
        return value->print(out);
    }

private:
    std::shared_ptr<Variable> target;
    std::shared_ptr<Expression> value;
};

/// Stands for a compiled byte-code fragment: it evaluates through a function
/// and reports the registry ids it may read and write, as the compiler's
/// analysis would for the fragment.
class Fragment : public TrivialExpression
{
public:
    Fragment(std::function<int32_t(EvaluationContext&)> run, IntervalList reads, IntervalList writes):
        run{std::move(run)}, reads{std::move(reads)}, writes{std::move(writes)}
    {}
    void accept(ExpressionVisitor& visitor) override
    {
        // Only the read/write analysis learns anything from a fragment, since the function itself
        // cannot be inspected. Other visitors pass over it without effect.
        if (auto* analysis = dynamic_cast<ReadWriteVisitor*>(&visitor)) {
            analysis->visitFragment(reads, writes);
        }
    }
    int32_t evaluate(EvaluationContext& context) override { return run(context); }
    // Depends on the declared reads alone: a fragment made by assignment() reads nothing and so
    // counts as constant, although it writes.
    bool isConstant() const override { return reads.empty(); }
    std::ostream& print(std::ostream& out) const override { return out << "fragment"; }

private:
    std::function<int32_t(EvaluationContext&)> run;
    IntervalList reads;
    IntervalList writes;
};

/// A fragment assigning a constant to a variable.
inline std::shared_ptr<Fragment> assignment(const std::shared_ptr<Variable>& target, int32_t value)
{
    // The function captures the shared pointer by value, which keeps the variable alive as long as
    // the fragment. The declared write is the one-element interval from the variable's id to
    // itself.
    return std::make_shared<Fragment>(
        [target, value](EvaluationContext& context) {
            target->setValue(context, value);
            return value;
        },
        IntervalList{}, IntervalList{{target->getId(), target->getId()}});
}

/// Raises when evaluated, after an optional assignment.
class Failing : public TrivialExpression
{
public:
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(EvaluationContext&) override;
    std::ostream& print(std::ostream& out) const override { return out << "fail"; }
};

/// A System with the two standard clocks, and helpers to add processes.
struct Network
{
    std::shared_ptr<System> system = std::make_shared<System>();
    std::shared_ptr<Variable> reference;
    std::shared_ptr<Variable> time;

    explicit Network(uint64_t locations = 64)
    {
        // Room for locations is reserved before process() can create the first one. A test that
        // needs more than 64 passes its own number.
        system->reserveLocations(locations);
        // The order fixes the clock indices: the reference clock is 0 and the time clock is 1, so
        // the first clock a test makes gets index 2. Tests use these numbers directly.
        reference = system->makeClock("#t(0)", 0, false, false);
        time = system->makeClock("#time", 0, false, false);
    }

    /// A static process with the named locations; the first is initial.
    std::shared_ptr<Process> process(const std::string& name, const std::vector<std::string>& locationNames,
                                     const std::vector<char>& flags = {})
    {
        auto p = std::make_shared<Process>(locationNames.size());
        p->name = name;
        // Read before addProcess, so it is the slot this process is about to take, and its
        // locations are created with that index.
        const auto index = static_cast<uint32_t>(system->processes.size());
        for (std::size_t k = 0; k < locationNames.size(); ++k) {
            // The flags may be shorter than the list of names; locations without one are plain.
            // With names {"a", "b"} and flags {'u'}, only "a" is marked.
            const char flag = k < flags.size() ? flags[k] : ' ';
            Location* l = system->locations.create(index, static_cast<int32_t>(k), locationNames[k], {}, flag == 'c',
                                                   flag == 'u', false);
            // A constant 1 as invariant never restricts a state, so a test gets a limit only where
            // it sets one.
            l->setInvariant(constant(1), {});
            p->setLocation(k, l);
        }
        // Needs at least one name, because front() on an empty list is undefined.
        p->initialLocation = p->locations.front();
        system->addProcess(p, false);
        return p;
    }

    // Both from and to are positions in the process's list of location names and are not checked.
    std::shared_ptr<Edge> edge(const std::shared_ptr<Process>& p, int32_t from, int32_t to,
                               std::shared_ptr<Expression> update = nullptr, std::shared_ptr<Expression> channel = nullptr,
                               IntervalList references = {})
    {
        auto e = std::make_shared<Edge>();
        e->source = p->locations[static_cast<std::size_t>(from)];
        e->target = p->locations[static_cast<std::size_t>(to)];
        // Integer guard 1 and a clock guard without terms restrict nothing. A test that needs a
        // real guard replaces clockGuard on the returned edge.
        e->integerGuard = constant(1);
        e->clockGuard = std::make_shared<ClockExpr>(std::vector<ClockTerm>{});
        e->channel = channel ? channel : constant(0);
        e->channelReferences = references;
        e->update = std::move(update);
        // Numbers the edge by all edges the process has so far, pending or not: the first gets 0,
        // the second 1. The count must be taken before this edge is appended below.
        e->bindings.push_front(EdgeBinding{static_cast<int32_t>(p->pendingEdges.size() + p->edges.size()), {}});
        e->setProcess(p.get());
        p->pendingEdges.push_back(e);
        return e;
    }
};

}  // namespace systemtest

#endif
