/*
 * Stores pipeline properties in a checker's frame, links telemetry providers to a collector and
 * prepares observers and generators for sampling along delays. Properties arrive one at a time as
 * untyped pointers, so each key fixes the type its value is cast to. Providers added with
 * addLoadEntry are taken out again by leaveCollector, using the collector stored in the provider.
 */
#include "smc/checker_frame.h"

#include "engine/job.h"
#include "engine/options/option_settings.h"
#include "pipeline/property_keys.h"
#include "smc/proba_checker.h"
#include "smc/trace_generator.h"

#include <limits>

bool CheckerFrame::setFrameProperty(const char* key, const void* value)
{
    namespace keys = pipeline::keys;
    if (key == keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    } else if (key == keys::SILENT) {
        silent = *static_cast<const bool*>(value);
    } else if (key == keys::JOB) {
        // shared_from_this needs a job already held by a shared_ptr; the frame then keeps it
        // alive.
        job = static_cast<AbstractJob*>(const_cast<void*>(value))->shared_from_this();
    } else if (key == keys::FEEDBACK) {
        feedback = static_cast<std::string*>(const_cast<void*>(value));
    } else if (key == keys::TELEMETRY) {
        // A quiet console still accepts the key, but the collector stays as it was.
        if (!quietConsole()) {
            telemetryCollector = static_cast<TelemetryCollector*>(const_cast<void*>(value));
        }
    } else if (key == keys::STOP) {
        stopRequested = true;
    } else {
        return false;
    }
    return true;
}

std::shared_ptr<StrategyInterface> borrowedStrategy(const void* value)
{
    if (value == nullptr) {
        return nullptr;
    }
    // Aliasing an empty shared_ptr gives a usable pointer with no control block, so dropping the
    // last copy deletes nothing.
    return std::shared_ptr<StrategyInterface>(std::shared_ptr<void>{},
                                              static_cast<StrategyInterface*>(const_cast<void*>(value)));
}

void addLoadEntry(AbstractTelemetryProvider& provider, TelemetryCollector* collector, int32_t id,
                  const char* group, const char* unit, std::array<uint8_t, 3> flags)
{
    if (collector == nullptr) {
        return;
    }
    provider.setCollector(collector);
    TelemetryStatistic entry;
    entry.id = id;
    entry.provider = &provider;
    entry.group = group;
    entry.name = "Load";
    entry.unit = unit;
    entry.flags = flags;
    collector->add(entry);
}

void leaveCollector(AbstractTelemetryProvider& provider)
{
    if (provider.getCollector()) {
        provider.getCollector()->remove(&provider);
    }
}

uint32_t runsLeft(uint64_t planned, uint64_t done)
{
    if (done >= planned) {
        return 0;
    }
    const uint64_t left = planned - done;
    // Caps counts that do not fit: 5000000000 runs left are reported as 4294967295.
    return left > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                        : static_cast<uint32_t>(left);
}

void followAlongDelays(RunObserver& observer, TraceGenerator& generator, const StatisticalSettings& settings,
                       bool timed)
{
    observer.samplingStep = settings.discretization > 0.0 ? settings.discretization : defaultSamplingStep;
    generator.limitIntegrationSteps(timed);
}
