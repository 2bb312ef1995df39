/*
 * Builds small System models directly in code. A Network starts with two clocks, so clocks that a
 * benchmark adds come after them. Processes are added next, each with its locations, and edges
 * then connect locations of an existing process by index. Increment serves as an update with a
 * visible effect on the state.
 */
#ifndef ZORVEL_BENCH_SYSTEM_BENCH_SUPPORT_H
#define ZORVEL_BENCH_SYSTEM_BENCH_SUPPORT_H

// Hand-built networks for the system model's benchmarks, and the heap
// allocation counter (every operator new of the benchmark program counts).

#include "system/basic_expressions.h"
#include "system/clock_expressions.h"
#include "system/edge.h"
#include "system/evaluation_context.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace systembench {

/// Number of operator new calls so far in this program.
uint64_t allocations();

/// x := x + 1 (wrapping within the variable's range) through the variable.
class Increment : public TrivialExpression
{
public:
    explicit Increment(std::shared_ptr<Variable> target): target{std::move(target)} {}
    void accept(ExpressionVisitor& visitor) override { target->accept(visitor); }
    // Stores the wrapped value but returns the sum before wrapping: with range 0 to 100 and a
    // current value of 100, it writes 0 and returns 101. The sum is formed first, so the maximum
    // must be below the int32_t limit.
    int32_t evaluate(EvaluationContext& context) override
    {
        const int32_t v = target->evaluate(context) + 1;
        target->setValue(context, v > target->getMax() ? target->getMin() : v);
        return v;
    }
    std::ostream& print(std::ostream& out) const override { return out << target->getName() << "++"; }

private:
    std::shared_ptr<Variable> target;
};

struct Network
{
    std::shared_ptr<System> system = std::make_shared<System>();

    // The argument is the total over all processes to be added, not the count for one.
    explicit Network(uint64_t locations)
    {
        system->reserveLocations(locations);
        system->makeClock("#t(0)", 0, false, false);
        system->makeClock("#time", 0, false, false);
    }

    // The index is read before addProcess, so the first process gets 0. At least one location is
    // required, because the first becomes the initial one.
    std::shared_ptr<Process> process(const std::string& name, std::size_t locationCount)
    {
        auto p = std::make_shared<Process>(locationCount);
        p->name = name;
        const auto index = static_cast<uint32_t>(system->processes.size());
        for (std::size_t k = 0; k < locationCount; ++k) {
            Location* l =
                system->locations.create(index, static_cast<int32_t>(k), "l" + std::to_string(k), {}, false, false, false);
            // A constant placeholder; a benchmark can set another invariant afterwards, as the
            // local-bound one does.
            l->setInvariant(std::make_shared<Constant>(1), {});
            p->setLocation(k, l);
        }
        p->initialLocation = p->locations.front();
        system->addProcess(p, false);
        return p;
    }

    // Both location indices are unchecked. Without a guard the edge gets a clock expression with
    // no terms, while a missing update stays null.
    std::shared_ptr<Edge> edge(const std::shared_ptr<Process>& p, std::size_t from, std::size_t to,
                               std::shared_ptr<Expression> update = nullptr, std::shared_ptr<Expression> guard = nullptr)
    {
        auto e = std::make_shared<Edge>();
        e->source = p->locations[from];
        e->target = p->locations[to];
        e->integerGuard = std::make_shared<Constant>(1);
        e->clockGuard = guard ? guard : std::make_shared<ClockExpr>(std::vector<ClockTerm>{});
        e->channel = std::make_shared<Constant>(0);
        e->update = std::move(update);
        e->setProcess(p.get());
        p->pendingEdges.push_back(e);
        return e;
    }
};

}  // namespace systembench

#endif
