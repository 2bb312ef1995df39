/*
 * Feeds successors through the scalar-set sorting one zone at a time, since compare reads only the
 * front zone of a state. The properties supply the table and the System before states arrive
 * through put, which sends the extra zones on in new states and the incoming item last.
 */
#include "system/symmetry_filter.h"

#include "pipeline/property_keys.h"
#include "system/symbolic_state.h"
#include "system/system.h"

#include <vector>

SymmetryFilter::SymmetryFilter() = default;
SymmetryFilter::~SymmetryFilter() = default;

void SymmetryFilter::initialize()
{
    symmetry.initialize();
}

void SymmetryFilter::setProperty(const char* key, const void* value)
{
    if (key == pipeline::keys::SCALARSET_INFO) {
        const auto* collector = static_cast<const ScalarsetCollector*>(value);
        const auto& sets = collector->getScalarsets();
        symmetry.setTable(std::vector<ScalarsetInfo>(sets.begin(), sets.end()));
    } else if (key == pipeline::keys::SYSTEM) {
        auto* s = const_cast<System*>(static_cast<const System*>(value));
        // The share keeps the System alive for the raw pointer given to symmetry; shared_from_this
        // needs a System already owned by a shared_ptr.
        system = s != nullptr ? s->shared_from_this() : nullptr;
        symmetry.setSystem(s);
    }
}

bool SymmetryFilter::put(Successor* item)
{
    if (item == nullptr || item->state == nullptr || item->state->zone.size() <= 1) {
        if (item != nullptr && item->state != nullptr && !item->state->zone.isEmpty()) {
            symmetry.canonicalise(*item->state);
        }
        return next->put(item);
    }
    SymbolicState& source = *item->state;
    // The zones are taken first: canonicalising changes the federation.
    const std::vector<dbm::zone_t> zones(source.zone.begin(), source.zone.end());
    bool answer = false;
    for (std::size_t k = 1; k < zones.size(); ++k) {
        // Cloned while source still has its original discrete part, which is why source itself is
        // canonicalised only after the loop.
        SymbolicState* state = source.cloneDiscrete();
        state->zone = zones[k];
        symmetry.canonicalise(*state);
        Successor extra{state, item->transition, item->guard};
        // The put call stands first so that an earlier true answer cannot short-circuit it and
        // drop a zone.
        answer = next->put(&extra) || answer;
    }
    source.zone = zones.front();
    symmetry.canonicalise(source);
    return next->put(item) || answer;
}
