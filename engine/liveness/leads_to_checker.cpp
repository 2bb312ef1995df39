#include "engine/liveness/leads_to_checker.h"

#include "engine/job.h"
#include "engine/liveness/liveness_checker.h"
#include "pipeline/property_keys.h"
#include "storage/css.h"
#include "storage/passed_list.h"
#include "system/expression.h"

#include <typeinfo>

namespace {
/// Inner parts of fewer nodes are checked without zone signatures.
constexpr uint32_t INNER_SIGNED_FROM = 32;
}  // namespace

LeadsToChecker::LeadsToChecker(pipeline::Filter<Successor, Successor>* reachability,
                               const FilterConfiguration& configuration):
    reachability{reachability}, inner{add(new LivenessChecker(configuration))}
{}

pipeline::Filter<Successor, trace_t>* LeadsToChecker::create(pipeline::Filter<Successor, Successor>* reachability,
                                                             const FilterConfiguration& configuration)
{
    return new LeadsToChecker(reachability, configuration);
}

void LeadsToChecker::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::TRACESTORE) {
        // The reachability nodes keep trace handles only with a trace store.
        pairNodes = value != nullptr;
        if (innerStore) {
            innerStore->takeNodesAsPairs(pairNodes);
        }
    }
    if (key == pipeline::keys::JOB && value != nullptr) {
        const auto* job = static_cast<const AbstractJob*>(value);
        const std::shared_ptr<Expression> premise = job->getExpression(0);
        const std::shared_ptr<Expression> avoided = job->getExpression(1);
        reachability->setProperty(pipeline::keys::SUP_FEEDBACK, nullptr);
        reachability->setProperty(pipeline::keys::EXPRESSION, premise.get());
        inner->setProperty(pipeline::keys::EXPRESSION, avoided.get());
    }
    if (key == pipeline::keys::COLOR_STATE_SET && value != nullptr) {
        const auto* store = static_cast<const storage::CSS*>(value);
        innerStore = std::make_shared<storage::CSS>(store->sharedDiscreteStorage(), store->sharedZoneStorage(), store);
        // Most inner parts stay small or pass soon: signatures only for the large ones.
        innerStore->signPartsFrom(INNER_SIGNED_FROM);
        innerStore->takeNodesAsPairs(pairNodes);
        reachability->setProperty(key, value);
        pipeline::CompoundFilter<Successor, trace_t>::setProperty(key, innerStore.get());
        // The reachability nodes stand in for the inner passed states they equal.
        if (inner->passedList != nullptr && typeid(*inner->passedList) == typeid(storage::CSSPassedList)) {
            const auto* passed = static_cast<const storage::CSSPassedList*>(inner->passedList);
            const_cast<storage::CSS*>(store)->pair(*innerStore, passed->color());
        }
        return;
    }
    reachability->setProperty(key, value);
    pipeline::CompoundFilter<Successor, trace_t>::setProperty(key, value);
}

void LeadsToChecker::initialize()
{
    reachability->connect(inner);
    inner->connect(next);
    reachability->initialize();
    pipeline::CompoundFilter<Successor, trace_t>::initialize();
}

void LeadsToChecker::cleanup()
{
    reachability->cleanup();
    pipeline::CompoundFilter<Successor, trace_t>::cleanup();
}

bool LeadsToChecker::put(Successor* item)
{
    return reachability->put(item);
}
