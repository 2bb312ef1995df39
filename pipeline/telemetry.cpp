/*
 * Stores registered statistics in one list and ties them to their providers: a provider that is
 * destroyed or given another collector first withdraws its entries.
 */
#include "pipeline/telemetry.h"

void DefaultTelemetryCollector::add(const TelemetryStatistic& statistic)
{
    statistics.push_back(statistic);
}

void DefaultTelemetryCollector::remove(const TelemetryProvider* provider)
{
    statistics.remove_if([provider](const TelemetryStatistic& entry) { return entry.provider == provider; });
}

const TelemetryStatistic* DefaultTelemetryCollector::find(const std::string& name) const
{
    for (const TelemetryStatistic& entry : statistics) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

AbstractTelemetryProvider::~AbstractTelemetryProvider()
{
    if (collector) {
        // The default collector only compares this address and calls nothing on the provider,
        // whose derived part is already destroyed.
        collector->remove(this);
    }
}

void AbstractTelemetryProvider::setCollector(TelemetryCollector* given)
{
    if (collector) {
        collector->remove(this);
        collector.reset();
    }
    if (given) {
        collector = given->shared_from_this();
    }
}
