/*
 * Runs two coupled searches: put drives the reachability filter, whose output lands in the
 * premises sink and so in premise, which either starts an inner search from the state or drops it
 * for later. After the outer search, searchStored goes over the nodes left in the outer store when
 * eager searching has ended. The flags and counters that put resets (stopped, eager, handed,
 * eagerTaken) carry that decision between the methods. The system, job and store properties have
 * to arrive before initialize, which derives from them whether searches may be deferred at all.
 */
#include "engine/liveness/leads_to_checker.h"

#include "engine/job.h"
#include "engine/liveness/dfs_stack.h"
#include "engine/liveness/liveness_checker.h"
#include "engine/liveness/premise_covers.h"
#include "engine/reachability/reachability_filter.h"
#include "pipeline/property_keys.h"
#include "storage/css.h"
#include "storage/passed_list.h"
#include "storage/passed_waiting_list.h"
#include "system/edge_vector.h"
#include "system/expression.h"
#include "system/symbolic_state.h"

#include <cstdlib>
#include <typeinfo>

namespace {
/// Inner parts of fewer nodes are checked without zone signatures.
constexpr uint32_t INNER_SIGNED_FROM = 32;

// Just the presence of a variable counts, so an empty value or 0 switches it on too; with both
// set, the first test wins and every p-state is searched at once.
LeadsToChecker::Starts startsAsAsked()
{
    if (std::getenv("ZORVEL_NESTED_LEADS_TO") != nullptr) {
        return LeadsToChecker::Starts::AtOnce;
    }
    if (std::getenv("ZORVEL_DEFERRED_LEADS_TO") != nullptr) {
        return LeadsToChecker::Starts::AtTheEnd;
    }
    return LeadsToChecker::Starts::Mixed;
}
}  // namespace

// The reachability filter is not added as a component, so setProperty, initialize and cleanup each
// have to reach it by an explicit call.
LeadsToChecker::LeadsToChecker(pipeline::Filter<Successor, Successor>* reachability,
                               const FilterConfiguration& configuration):
    reachability{reachability}, inner{add(new LivenessChecker(configuration))}, starts{startsAsAsked()}
{}

LeadsToChecker::~LeadsToChecker() = default;

pipeline::Filter<Successor, trace_t>* LeadsToChecker::create(pipeline::Filter<Successor, Successor>* reachability,
                                                             const FilterConfiguration& configuration)
{
    return new LeadsToChecker(reachability, configuration);
}

void LeadsToChecker::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::STOP) {
        stopped = true;
    } else if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == pipeline::keys::STRATEGY) {
        strategy = value != nullptr;
    } else if (key == pipeline::keys::TRACESTORE) {
        // The reachability nodes keep trace handles only with a trace store.
        pairNodes = value != nullptr;
        // This property and the store may come in either order: an existing store is told here, a
        // later one reads pairNodes when it is made.
        if (innerStore) {
            innerStore->takeNodesAsPairs(pairNodes);
        }
    }
    if (key == pipeline::keys::JOB && value != nullptr) {
        const auto* job = static_cast<const AbstractJob*>(value);
        // Held in a member because the reachability filter gets a bare pointer to it and
        // initialize still needs it for PremiseCovers.
        premiseExpression = job->getExpression(0);
        const std::shared_ptr<Expression> avoided = job->getExpression(1);
        reachability->setProperty(pipeline::keys::SUP_FEEDBACK, nullptr);
        reachability->setProperty(pipeline::keys::EXPRESSION, premiseExpression.get());
        inner->setProperty(pipeline::keys::EXPRESSION, avoided.get());
    }
    if (key == pipeline::keys::COLOR_STATE_SET && value != nullptr) {
        auto* store = static_cast<storage::CSS*>(const_cast<void*>(value));
        outerStore = store;
        innerStore = std::make_shared<storage::CSS>(store->sharedDiscreteStorage(), store->sharedZoneStorage(), store);
        // Most inner parts stay small or pass soon: signatures only for the large ones.
        innerStore->signPartsFrom(INNER_SIGNED_FROM);
        innerStore->takeNodesAsPairs(pairNodes);
        reachability->setProperty(key, value);
        pipeline::CompoundFilter<Successor, trace_t>::setProperty(key, innerStore.get());
        // The reachability nodes stand in for the inner passed states they equal.
        if (inner->passedList != nullptr && typeid(*inner->passedList) == typeid(storage::CSSPassedList)) {
            const auto* passed = static_cast<const storage::CSSPassedList*>(inner->passedList);
            store->pair(*innerStore, passed->color());
        }
        // Each side has its own store by now; going on to the common forwarding would hand the
        // inner checker the outer one.
        return;
    }
    reachability->setProperty(key, value);
    pipeline::CompoundFilter<Successor, trace_t>::setProperty(key, value);
}

void LeadsToChecker::initialize()
{
    reachability->connect(&premises);
    // The inner checker wires its stack and detectors to its own output while initializing, so it
    // must be connected before the base call below.
    inner->connect(next);
    reachability->initialize();
    pipeline::CompoundFilter<Successor, trace_t>::initialize();

    // Deferred searches start from the reachability store's nodes: it must
    // keep every node it met that no other covers.
    covers.reset();
    const auto* search = dynamic_cast<const ReachabilityFilter*>(reachability);
    const auto* list = search != nullptr ? search->passedWaiting : nullptr;
    // If one condition fails, every p-state is searched at once. The exact typeid comparisons also
    // turn away derived lists, and the static_cast below relies on the first of them.
    deferring = starts != Starts::AtOnce && !strategy && list != nullptr && outerStore != nullptr && system != nullptr &&
                premiseExpression && typeid(*list) == typeid(storage::CSSPassedWaitingList) && innerStore &&
                inner->passedList != nullptr && typeid(*inner->passedList) == typeid(storage::CSSPassedList);
    if (deferring) {
        const auto* stored = static_cast<const storage::CSSPassedWaitingList*>(list);
        covers = std::make_unique<PremiseCovers>(*outerStore,
                                                 storage::ColorSet{stored->passedColor(), stored->waitingColor()},
                                                 premiseExpression, *inner, *system);
    }
}

void LeadsToChecker::cleanup()
{
    inner->stack->widening = nullptr;
    reachability->cleanup();
    pipeline::CompoundFilter<Successor, trace_t>::cleanup();
}

bool LeadsToChecker::put(Successor* item)
{
    stopped = false;
    eager = starts != Starts::AtTheEnd;
    handed = 0;
    eagerTaken = 0;
    const bool result = reachability->put(item);
    // With every p-state searched at once, the stored ones have been too.
    if (deferring && !stopped && !eager) {
        searchStored();
    }
    return result;
}

bool LeadsToChecker::premise(Successor* item)
{
    if (!deferring || item->state->mark == 0) {
        // Such a state is searched without a limit and counts towards neither handed nor
        // eagerTaken.
        return inner->put(item);
    }
    ++handed;
    if (eager) {
        // The allowance grows by one per p-state: with 8192, the third state handed over and 8000
        // successors taken, the budget is 8195 and this search may take 195. The comparison keeps
        // the unsigned difference from wrapping.
        const std::size_t budget = eagerSuccessors + handed;
        const std::size_t before = inner->taken();
        // False means that the search was given up; eager then stays false until the next put, so
        // later p-states wait.
        eager = inner->search(item, budget > eagerTaken ? budget - eagerTaken : 0);
        eagerTaken += inner->taken() - before;
        return true;
    }
    // A search takes over the state it is given; a postponed one has no taker and must be released
    // here.
    item->state->release();
    return true;
}

void LeadsToChecker::searchStored()
{
    struct Unwiden
    {
        // Clears the widening on every way out, exceptions included, so that later searches push
        // their states as reached.
        DFSStack& stack;
        ~Unwiden() { stack.widening = nullptr; }
    } unwiden{*inner->stack};
    inner->stack->widening = covers.get();
    storage::CSS::Iterator it;
    for (const storage::CSS::Node* node = outerStore->enumFirst(covers->colors, it); node != nullptr && !stopped;
         node = outerStore->enumNext(it)) {
        if (node->standsIn()) {
            continue;
        }
        SymbolicState* start = covers->startOf(node);
        if (start == nullptr) {
            continue;
        }
        Successor item{start, EdgeVector::empty(), nullptr};
        // The start state skips the delay and extrapolation stages, and its stack node is tied to
        // the stored node as its cover. With SIZE_MAX as the limit the search is not given up, so
        // its result needs no test.
        inner->search(&item, SIZE_MAX, node, true);
    }
}
