/*
 * Gathers, for each element of a scalar set, the variables, processes and clocks that belong to
 * it, and uses those records to rewrite a symbolic state with the elements in sorted order.
 * Collection is a nested walk: scopes and indices are pushed, items are added, and popping a scope
 * merges what it gathered into the set's record. For a state, canonicalise first orders a scratch
 * permutation by asking compare about neighbouring elements, and only then changes the state,
 * through swap. Each permutation must be identity again afterwards, because the next state starts
 * from it.
 */
#include "system/symmetry.h"

#include "model/document/kind.h"
#include "system/evaluation_contexts.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"

#include <utility>

namespace {

/// The type with reference and prefix wrappers (constant, meta, ...) removed.
QUILL::type_t unwrapped(QUILL::type_t type)
{
    // Peeling stops at the first kind that is neither a reference nor a prefix, so sameScalarset
    // still finds the label it compares.
    while (!type.unknown() && (type.get_kind() == QUILL::REF || type.is_prefix()) && type.size() > 0) {
        type = type.get_sub(0);
    }
    return type;
}

}  // namespace

// ---- ScalarsetCollector ----

ScalarsetCollector::ScalarsetCollector(Evaluator evaluator): evaluator{std::move(evaluator)} {}

bool ScalarsetCollector::isScalarset(const QUILL::type_t& type)
{
    return !type.unknown() && type.is(QUILL::SCALAR);
}

bool ScalarsetCollector::sameScalarset(const QUILL::type_t& a, const QUILL::type_t& b)
{
    const QUILL::type_t x = unwrapped(a);
    const QUILL::type_t y = unwrapped(b);
    // The label name alone decides. A type without a label matches nothing, so findOrCreate makes
    // a new record for it at each call.
    return !x.unknown() && !y.unknown() && x.get_kind() == QUILL::LABEL && y.get_kind() == QUILL::LABEL &&
           x.get_label(0) == y.get_label(0);
}

ScalarsetInfo& ScalarsetCollector::findOrCreate(const QUILL::type_t& type)
{
    for (ScalarsetInfo& info : scalarsets) {
        if (sameScalarset(info.type, type)) {
            return info;
        }
    }
    ScalarsetInfo info;
    info.type = type;
    const auto [lower, upper] = type.get_range();
    const int64_t lo = lower.empty() ? 0 : evaluator(lower);
    const int64_t hi = upper.empty() ? -1 : evaluator(upper);
    // Both ends of the range count, so 0..2 gives size 3 and the element values 0, 1 and 2. When
    // both bounds are missing, 0 and -1 are used and the set is empty; the test also keeps a
    // reversed range from wrapping to a huge unsigned size.
    info.size = hi >= lo ? static_cast<uint64_t>(hi - lo + 1) : 0;
    info.elements.resize(info.size);
    for (uint64_t k = 0; k < info.size; ++k) {
        info.elements[k].value = static_cast<int32_t>(k);
    }
    scalarsets.push_back(std::move(info));
    return scalarsets.back();
}

void ScalarsetCollector::pushScope(const QUILL::type_t& type)
{
    // A scope over an ordinary type still takes a place, as nullptr, because record pairs scopes
    // with indices by depth.
    scopeStack.push_back(isScalarset(type) ? &findOrCreate(type) : nullptr);
    scopeMaps.emplace_back();
}

void ScalarsetCollector::pushIndex(int64_t value)
{
    indexStack.push_back(value);
}

void ScalarsetCollector::popIndex()
{
    if (!indexStack.empty()) {
        indexStack.pop_back();
    }
}

template <class F>
void ScalarsetCollector::record(F&& add)
{
    // Scope s belongs to index s. With scopes A, nullptr, B and indices 1, 4, 0, the item goes to
    // element 1 of A and element 0 of B. A scope whose index has not been pushed yet gets nothing.
    for (std::size_t s = 0; s < scopeMaps.size() && s < indexStack.size(); ++s) {
        // Only scalarset scopes read their map back (popScope).
        if (scopeStack[s] == nullptr) {
            continue;
        }
        ScalarsetElement& element = scopeMaps[s][static_cast<int32_t>(indexStack[s])];
        element.value = static_cast<int32_t>(indexStack[s]);
        add(element);
    }
}

void ScalarsetCollector::addVariable(const QUILL::type_t& type, Variable* variable)
{
    // A variable can be recorded twice over: here because its value names an element, and below
    // because it is indexed by one. The merge in compare reads this list front to back by id, so
    // variables must be added in ascending id order.
    if (isScalarset(type)) {
        findOrCreate(type).data.push_back(variable);
    }
    record([&](ScalarsetElement& e) { e.variables.push_back(variable); });
}

void ScalarsetCollector::addClock(int32_t clockIndex)
{
    record([&](ScalarsetElement& e) { e.clocks.push_back(clockIndex); });
}

void ScalarsetCollector::addProcess(int32_t processIndex)
{
    record([&](ScalarsetElement& e) { e.processes.push_back(processIndex); });
}

void ScalarsetCollector::popScope()
{
    if (scopeStack.empty()) {
        return;
    }
    // Each scope gathers into its own map until this point. When two nested scopes range over the
    // same set, the inner scope's lists are therefore appended as a block before the outer's, and
    // swap exchanges one dimension completely before the other; interleaved pairs would scramble a
    // two-dimensional array.
    if (ScalarsetInfo* info = scopeStack.back()) {
        for (auto& [key, element] : scopeMaps.back()) {
            if (key < 0 || static_cast<uint64_t>(key) >= info->size) {
                continue;
            }
            ScalarsetElement& target = info->elements[static_cast<std::size_t>(key)];
            target.processes.insert(target.processes.end(), element.processes.begin(), element.processes.end());
            target.variables.insert(target.variables.end(), element.variables.begin(), element.variables.end());
            target.clocks.insert(target.clocks.end(), element.clocks.begin(), element.clocks.end());
        }
    }
    scopeStack.pop_back();
    scopeMaps.pop_back();
}

// ---- ScalarsetSymmetry ----

ScalarsetSymmetry::ScalarsetSymmetry(std::vector<ScalarsetInfo> table, System* system):
    table{std::move(table)}, system{system}
{
    initialize();
}

// Resets each permutation to identity at the size of its set. Call it after setTable when set
// sizes may have changed: canonicalise does so itself only when the number of sets differs.
void ScalarsetSymmetry::initialize()
{
    permutations.assign(table.size(), {});
    for (std::size_t t = 0; t < table.size(); ++t) {
        permutations[t].resize(table[t].size);
        for (uint64_t k = 0; k < table[t].size; ++k) {
            permutations[t][k] = k;
        }
    }
}

// The first difference decides, so the order of the three steps is part of the canonical form. The
// lists of a and b are walked in step, which relies on position k meaning the same thing in both.
ScalarsetSymmetry::Order ScalarsetSymmetry::compare(const ScalarsetInfo& set, const ScalarsetElement& a,
                                                    const ScalarsetElement& b, SymbolicState& state) const
{
    // 1. The locations of the processes indexed by the two elements.
    for (std::size_t k = 0; k < a.processes.size() && k < b.processes.size(); ++k) {
        const Location* la = state.getLocation(static_cast<std::size_t>(a.processes[k]));
        const Location* lb = state.getLocation(static_cast<std::size_t>(b.processes[k]));
        const int32_t na = la != nullptr ? la->number : -1;
        const int32_t nb = lb != nullptr ? lb->number : -1;
        if (na != nb) {
            return na < nb ? Order::inOrder : Order::outOfOrder;
        }
    }
    // 2. Variables, the scalar set's own and the indexed pairs, by ascending id.
    SymbolicEvalContext context(&state);
    std::size_t d = 0;
    std::size_t k = 0;
    const std::size_t pairs = std::min(a.variables.size(), b.variables.size());
    // Merges the set's own variables with the indexed pairs, a pair counting under the id of a's
    // variable. Equal ids mean that a's variable is itself of the set, which the last branch
    // handles.
    while (d < set.data.size() || k < pairs) {
        const bool haveData = d < set.data.size();
        const bool havePair = k < pairs;
        const int32_t dataId = haveData ? set.data[d]->getId() : 0;
        const int32_t pairId = havePair ? a.variables[k]->getId() : 0;
        if (haveData && (!havePair || dataId < pairId)) {
            // The element named by the earliest variable comes first. With a.value 0 and b.value
            // 1, a variable holding 1 puts the two out of order, while one holding 2 says nothing
            // about this pair.
            const int32_t v = set.data[d]->getValue(context);
            if (v == a.value) {
                return Order::inOrder;
            }
            if (v == b.value) {
                return Order::outOfOrder;
            }
            ++d;
        } else if (havePair && (!haveData || pairId < dataId)) {
            const int32_t va = a.variables[k]->getValue(context);
            const int32_t vb = b.variables[k]->getValue(context);
            if (va != vb) {
                return va < vb ? Order::inOrder : Order::outOfOrder;
            }
            ++k;
        } else {
            // A variable of the set indexed by it: b's value with the two
            // elements exchanged.
            const int32_t va = a.variables[k]->getValue(context);
            // Stored element names change with the exchange, so they are compared as they would
            // read after it. With a.value 0 and b.value 1, va = 1 and vb = 0 become 1 and 1, a
            // tie: each entry names the other element.
            int32_t vb = b.variables[k]->getValue(context);
            if (vb == a.value) {
                vb = b.value;
            } else if (vb == b.value) {
                vb = a.value;
            }
            if (va != vb) {
                return va < vb ? Order::inOrder : Order::outOfOrder;
            }
            ++d;
            ++k;
        }
    }
    // 3. Clocks, from the state's (one) zone.
    if (!state.zone.isEmpty()) {
        const dbm::zone_t& zone = state.zone.front();
        const uint32_t dim = zone.getDimension();
        for (std::size_t c = 0; c < a.clocks.size() && c < b.clocks.size(); ++c) {
            const auto x = static_cast<uint32_t>(a.clocks[c]);
            const auto y = static_cast<uint32_t>(b.clocks[c]);
            if (x >= dim || y >= dim) {
                continue;
            }
            // These bound x - y and y - x. A clock that is below the other throughout the zone, or
            // equal at most, comes first, and two clocks that are always equal leave the decision
            // to the next pair. So do clocks the zone does not order, for example with x - y <= 3
            // and y - x <= 2.
            const dbm::raw_bound_t u = zone.bound(x, y);
            const dbm::raw_bound_t w = zone.bound(y, x);
            if (u <= dbm::LS_ZERO) {
                return Order::inOrder;
            }
            if (u == dbm::LE_ZERO) {
                if (w == dbm::LE_ZERO) {
                    continue;
                }
                return Order::inOrder;
            }
            if (w <= dbm::LE_ZERO) {
                return Order::outOfOrder;
            }
        }
    }
    return Order::equal;
}

void ScalarsetSymmetry::swap(const ScalarsetInfo& set, const ScalarsetElement& a, const ScalarsetElement& b,
                             SymbolicState& state) const
{
    SymbolicEvalContext context(&state);
    for (Variable* v : set.data) {
        const int32_t value = v->getValue(context);
        if (value == a.value) {
            v->setValue(context, b.value);
        } else if (value == b.value) {
            v->setValue(context, a.value);
        }
    }
    for (std::size_t k = 0; k < a.processes.size() && k < b.processes.size(); ++k) {
        const auto p = static_cast<std::size_t>(a.processes[k]);
        const auto q = static_cast<std::size_t>(b.processes[k]);
        Location* lp = state.getLocation(p);
        Location* lq = state.getLocation(q);
        const Process* pp = system->getProcess(p);
        const Process* pq = system->getProcess(q);
        if (lp == nullptr || lq == nullptr || pp == nullptr || pq == nullptr) {
            continue;
        }
        // A location belongs to its process, so only the number crosses over: with p at number 2
        // and q at number 5, p gets its own location 5 and q its own location 2. This needs both
        // processes to number their locations alike.
        state.setLocation(p, pp->locations[static_cast<std::size_t>(lq->number)]);
        state.setLocation(q, pq->locations[static_cast<std::size_t>(lp->number)]);
    }
    // Variables that are both of the set and indexed by it were already renamed above, and their
    // new values move here. For elements 0 and 1 holding 1 and 0, renaming gives 0 and 1 and the
    // exchange gives 1 and 0 again, so the state stays the same.
    for (std::size_t k = 0; k < a.variables.size() && k < b.variables.size(); ++k) {
        const int32_t va = a.variables[k]->getValue(context);
        const int32_t vb = b.variables[k]->getValue(context);
        a.variables[k]->setValue(context, vb);
        b.variables[k]->setValue(context, va);
    }
    for (std::size_t k = 0; k < a.clocks.size() && k < b.clocks.size(); ++k) {
        state.zone.exchangeClocks(static_cast<uint32_t>(a.clocks[k]), static_cast<uint32_t>(b.clocks[k]));
    }
}

void ScalarsetSymmetry::canonicalise(SymbolicState& state)
{
    if (permutations.size() != table.size()) {
        initialize();
    }
    for (std::size_t t = 0; t < table.size(); ++t) {
        const ScalarsetInfo& set = table[t];
        std::vector<uint64_t>& pi = permutations[t];
        const auto n = static_cast<int64_t>(set.size);
        if (n < 2) {
            continue;
        }
        auto outOfOrder = [&](int64_t l) {
            return compare(set, set.elements[pi[static_cast<std::size_t>(l - 1)]],
                           set.elements[pi[static_cast<std::size_t>(l)]], state) == Order::outOfOrder;
        };
        // Bubble sort in both directions, on the permutation only, while the state stays unchanged
        // for compare. The forward pass settles position j and the backward pass position k - 1,
        // so the range shrinks at both ends. With n = 4 the first round tests l = 1, 2, 3 and then
        // m = 2, 1, and the second only l = 2.
        int64_t j = n - 1;
        for (int64_t k = 1; k <= j; ++k) {
            bool exchanged = false;
            for (int64_t l = k; l <= j; ++l) {
                if (outOfOrder(l)) {
                    std::swap(pi[static_cast<std::size_t>(l - 1)], pi[static_cast<std::size_t>(l)]);
                    exchanged = true;
                }
            }
            if (!exchanged) {
                break;
            }
            for (int64_t m = j - 1; m >= k; --m) {
                if (outOfOrder(m)) {
                    std::swap(pi[static_cast<std::size_t>(m - 1)], pi[static_cast<std::size_t>(m)]);
                }
            }
            --j;
        }
        for (uint64_t i = 0; i < set.size; ++i) {
            if (pi[i] == i) {
                continue;
            }
            // After the swap, the content that was at i sits at pi[i], so the later position still
            // asking for i must be redirected there. For pi = 2, 0, 1: swapping 2 and 0 leaves 0,
            // 2, 1, then swapping 2 and 1 leaves 0, 1, 2. The loop thus ends with the identity.
            uint64_t t2 = i + 1;
            while (t2 < set.size && pi[t2] != i) {
                ++t2;
            }
            swap(set, set.elements[pi[i]], set.elements[i], state);
            if (t2 < set.size) {
                pi[t2] = pi[i];
            }
            pi[i] = i;
        }
    }
}
