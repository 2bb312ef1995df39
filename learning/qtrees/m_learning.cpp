/*
 * Turns one observed step at a time into action values: the cost plus the discounted best value of
 * the learner found at the next state's index. MLearning hands that target to its refinement tree
 * and keeps nothing else, so a past target is not revised when the next state's values change.
 * SimpleMLearning instead stores costs and successor counts per action and rebuilds the action's
 * value from them on each sample, reading the successors' values as they stand then. Both read the
 * vector of learners but write only to themselves.
 */
#include "learning/qtrees/m_learning.h"

#include "learning/qtrees/options.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace qtrees {

qvar_t MLearning::lookup(uint64_t action, const double* point, std::size_t length) const
{
    return tree.lookup(action, point, length);
}

void MLearning::addSample(std::size_t length, const double* point, const double* nextPoint,
                          const uint64_t* nextActions, std::size_t nextCount, uint64_t action,
                          std::size_t nextLearner, double cost, const std::vector<MLearning>& learners,
                          bool minimize, double indifference, const propts_t& options)
{
    double target = cost;
    // Without a usable next learner, or when that learner has no finite value yet, the target
    // stays the bare cost. For example, cost 3, discount 0.5 and a best next value of 4 give 5.
    if (nextLearner != 0 && nextLearner < learners.size() && options.discount != 0) {
        const double q = learners[nextLearner].tree.getBestQ(nextPoint, minimize, nextActions, nextCount);
        if (std::isfinite(q)) {
            target = cost + options.discount * q;
        }
    }
    tree.update(action, point, length, target, indifference, options);
}

void MLearning::print(std::ostream& out, unsigned indent, std::map<uint64_t, uint64_t>& actionNumbers,
                      const std::vector<MLearning>&) const
{
    tree.print(out, indent, actionNumbers);
}

SimpleMLearning::~SimpleMLearning() = default;

qvar_t SimpleMLearning::lookup(uint64_t action, const double*, std::size_t) const
{
    auto at = std::lower_bound(models.begin(), models.end(), action,
                               [](const ActionModel& m, uint64_t a) { return m.action < a; });
    return at != models.end() && at->action == action ? at->value : qvar_t{};
}

double SimpleMLearning::bestValue(bool minimize) const
{
    double best = std::numeric_limits<double>::quiet_NaN();
    for (const ActionModel& m : models) {
        const double v = m.value.mean;
        if (std::isfinite(v) && (std::isnan(best) || (minimize ? v < best : v > best))) {
            best = v;
        }
    }
    return best;
}

void SimpleMLearning::addSample(std::size_t, const double*, const double*, const uint64_t*, std::size_t,
                                uint64_t action, std::size_t nextLearner, double cost,
                                const std::vector<SimpleMLearning>& learners, bool minimize, double,
                                const propts_t& options)
{
    if (!std::isfinite(cost)) {
        return;
    }
    auto at = std::lower_bound(models.begin(), models.end(), action,
                               [](const ActionModel& m, uint64_t a) { return m.action < a; });
    // The search yields the action's entry or the place where it belongs, so inserting there keeps
    // the vector sorted, which the binary search in lookup relies on.
    if (at == models.end() || at->action != action) {
        ActionModel fresh;
        fresh.action = action;
        at = models.insert(at, fresh);
    }
    ActionModel& model = *at;
    // The count is set to the number of all earlier samples, not capped by qlearningAlpha, so the
    // cost is a plain mean over this action's samples.
    model.cost.count = static_cast<double>(model.samples);
    model.cost += cost;
    ++model.samples;
    ++model.successors[nextLearner];
    double expected = 0;
    if (options.discount != 0) {
        for (const auto& [next, seen] : model.successors) {
            if (next == 0 || next >= learners.size()) {
                continue;
            }
            const double best = learners[next].bestValue(minimize);
            if (std::isfinite(best)) {
                // Dividing by all samples makes skipped successors count as 0: with 4 samples, 3
                // of them leading to a learner whose best is 10, expected is 7.5.
                expected += static_cast<double>(seen) / static_cast<double>(model.samples) * best;
            }
        }
    }
    model.value.mean = model.cost.mean + options.discount * expected;
    model.value.count = static_cast<double>(model.samples);
    model.value.spread = model.cost.spread;
}

void SimpleMLearning::print(std::ostream& out, unsigned indent, std::map<uint64_t, uint64_t>& actionNumbers,
                            const std::vector<SimpleMLearning>&) const
{
    const std::string tabs(indent, '\t');
    std::vector<std::pair<uint64_t, double>> numbered;
    for (const ActionModel& m : models) {
        auto at = actionNumbers.find(m.action);
        if (at != actionNumbers.end()) {
            numbered.emplace_back(at->second, m.value.mean);
        }
    }
    std::sort(numbered.begin(), numbered.end());
    out << tabs << "{";
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        out << (i ? "," : "") << "\n" << tabs << "\t\"" << numbered[i].first << "\":";
        if (std::isfinite(numbered[i].second)) {
            out << numbered[i].second;
        } else {
            out << "null";
        }
    }
    out << "\n" << tabs << "}";
}

}  // namespace qtrees
