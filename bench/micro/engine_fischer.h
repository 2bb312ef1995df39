#ifndef ZORVEL_BENCH_ENGINE_FISCHER_H
#define ZORVEL_BENCH_ENGINE_FISCHER_H

// Fischer's mutual exclusion protocol for N processes, built by hand as the
// system compiler would build it (plain expression classes stand for the
// compiled guards and updates). Process i (1..N) with clock x_i and the
// shared id in [0, N]:
//   A   -> req   when id == 0,                    x_i := 0
//   req -> wait  when x_i <= k,                   x_i := 0, id := i
//   wait -> req  when id == 0,                    x_i := 0
//   wait -> cs   when id == i and x_i > k
//   cs  -> A                                      id := 0
// with the invariant x_i <= k at req. The local clock bounds are computed,
// as the model checker does before a run (from the
// query's bounds, here none).

#include "dbm/bound.h"
#include "system/basic_expressions.h"
#include "system/clock_expressions.h"
#include "system/edge.h"
#include "system/evaluation_context.h"
#include "system/expression.h"
#include "system/extrapolation_info.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace enginebench {

/// variable == value, as a compiled integer guard.
class Equals : public TrivialExpression
{
public:
    Equals(std::shared_ptr<Variable> variable, int32_t value): variable{std::move(variable)}, value{value} {}
    void accept(ExpressionVisitor& visitor) override { variable->accept(visitor); }
    int32_t evaluate(EvaluationContext& context) override { return variable->evaluate(context) == value ? 1 : 0; }
    std::ostream& print(std::ostream& out) const override { return out << variable->getName() << "==" << value; }

private:
    std::shared_ptr<Variable> variable;
    int32_t value;
};

/// Assignments of constants to integer or clock variables, as a compiled update.
class Assignments : public Expression
{
public:
    explicit Assignments(std::vector<std::pair<std::shared_ptr<Variable>, int32_t>> list):
        Expression{false, true, true}, list{std::move(list)}
    {}
    void accept(ExpressionVisitor& visitor) override
    {
        for (auto& entry : list) {
            entry.first->accept(visitor);
        }
    }
    std::shared_ptr<Expression> negate() override { return nullptr; }
    int32_t evaluate(EvaluationContext& context) override
    {
        for (auto& entry : list) {
            entry.first->setValue(context, entry.second);
        }
        return 1;
    }
    std::ostream& print(std::ostream& out) const override { return out << "update"; }

private:
    std::vector<std::pair<std::shared_ptr<Variable>, int32_t>> list;
};

inline std::shared_ptr<System> makeFischer(int processes, int32_t k = 2)
{
    auto system = std::make_shared<System>();
    system->reserveLocations(static_cast<uint64_t>(4 * processes));
    system->makeClock("#t(0)", 0, false, false);
    system->makeClock("#time", 0, false, false);
    std::vector<std::shared_ptr<Variable>> clocks;
    for (int i = 1; i <= processes; ++i) {
        clocks.push_back(system->makeClock("x" + std::to_string(i), 0, false, false));
    }
    auto id = system->makeStateVariable("id", 0, processes, 0, false);
    auto one = std::make_shared<Constant>(1);
    for (int i = 1; i <= processes; ++i) {
        auto p = std::make_shared<Process>(4);
        p->name = "P" + std::to_string(i);
        const auto slot = static_cast<uint32_t>(i - 1);
        const char* names[4] = {"A", "req", "wait", "cs"};
        for (int l = 0; l < 4; ++l) {
            Location* location = system->locations.create(slot, l, names[l], {}, false, false, false);
            location->setInvariant(one, {});
            p->setLocation(static_cast<std::size_t>(l), location);
        }
        const auto x = static_cast<uint32_t>(static_cast<ClockVariable&>(*clocks[slot]).getIndex());
        p->locations[1]->setInvariant(std::make_shared<SimpleConstraintExpr>(x, 0, dbm::boundLessEq(k)), {});
        p->initialLocation = p->locations[0];
        auto edge = [&](int from, int to, std::shared_ptr<Expression> guard, std::shared_ptr<Expression> clockGuard,
                        std::shared_ptr<Expression> update) {
            auto e = std::make_shared<Edge>();
            e->source = p->locations[static_cast<std::size_t>(from)];
            e->target = p->locations[static_cast<std::size_t>(to)];
            e->integerGuard = guard ? guard : one;
            e->clockGuard = clockGuard ? clockGuard : one;
            e->channel = std::make_shared<Constant>(0);
            e->update = std::move(update);
            e->setProcess(p.get());
            p->pendingEdges.push_back(e);
        };
        using List = std::vector<std::pair<std::shared_ptr<Variable>, int32_t>>;
        edge(0, 1, std::make_shared<Equals>(id, 0), nullptr, std::make_shared<Assignments>(List{{clocks[slot], 0}}));
        edge(1, 2, nullptr, std::make_shared<SimpleConstraintExpr>(x, 0, dbm::boundLessEq(k)),
             std::make_shared<Assignments>(List{{clocks[slot], 0}, {id, i}}));
        edge(2, 1, std::make_shared<Equals>(id, 0), nullptr, std::make_shared<Assignments>(List{{clocks[slot], 0}}));
        edge(2, 3, std::make_shared<Equals>(id, i), std::make_shared<SimpleConstraintExpr>(0, x, dbm::boundLess(-k)),
             nullptr);
        edge(3, 0, nullptr, nullptr, std::make_shared<Assignments>(List{{id, 0}}));
        system->addProcess(p, false);
    }
    system->runConstructHooks();
    const ExtrapolationInfo query;
    for (const auto& p : system->processes) {
        p->computeLocalBounds(*system, query);
    }
    return system;
}

}  // namespace enginebench

#endif
