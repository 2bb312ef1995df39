#ifndef ZORVEL_PIPELINE_TELEMETRY_H
#define ZORVEL_PIPELINE_TELEMETRY_H

// Named statistics that the components of a running exploration publish and
// a front end reads while the run goes on ("Passed/Waiting set" "Load" for
// the server's progress reports). Each job owns one collector and hands it to
// its pipeline as "verifier:TELEMETRY" (a `TelemetryCollector*`); a provider
// links itself to the collector and registers one entry per statistic.
// Values are computed on demand: a reader finds an entry and asks its
// provider for the entry's id. The collector never keeps entries of a
// destroyed provider, because a provider leaves its collector when it goes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

/// Anything that reports statistics. Each provider numbers its own statistics
/// and throws `Bug` for an id it does not define.
class TelemetryProvider
{
public:
    virtual ~TelemetryProvider() = default;
    virtual uint32_t getValue(int32_t id) = 0;
};

/// One registered statistic, copied into the collector.
struct TelemetryStatistic
{
    int32_t id{0};
    TelemetryProvider* provider{nullptr};  ///< not owned
    std::string group;                     ///< the provider's caption, "Passed/Waiting set"
    std::string name;                      ///< "Load"
    std::string unit;                      ///< "states"
    /// Stored and copied, read by no part of the engine (the storages register 0, 1, 1).
    std::array<uint8_t, 3> flags{0, 0, 0};
};

/// Where statistics are registered; always held by std::shared_ptr.
class TelemetryCollector : public std::enable_shared_from_this<TelemetryCollector>
{
public:
    virtual ~TelemetryCollector() = default;
    virtual void add(const TelemetryStatistic& statistic) = 0;
    /// Forgets every entry of the provider.
    virtual void remove(const TelemetryProvider* provider) = 0;
};

/// The collector of every job: the entries in the order they were added.
class DefaultTelemetryCollector : public TelemetryCollector
{
public:
    /// Appends a copy; the same statistic may be added twice.
    void add(const TelemetryStatistic& statistic) override;
    /// Removes the provider's entries; the others keep their order.
    void remove(const TelemetryProvider* provider) override;

    /// The first entry with exactly this name, or null.
    const TelemetryStatistic* find(const std::string& name) const;

    const std::list<TelemetryStatistic>& entries() const { return statistics; }
    std::size_t count() const { return statistics.size(); }

private:
    std::list<TelemetryStatistic> statistics;
};

/// A provider that holds its collector. Subclasses register their entries
/// with `add` when they receive "verifier:TELEMETRY".
class AbstractTelemetryProvider : public TelemetryProvider
{
public:
    AbstractTelemetryProvider() = default;
    AbstractTelemetryProvider(const AbstractTelemetryProvider&) = delete;
    AbstractTelemetryProvider& operator=(const AbstractTelemetryProvider&) = delete;
    /// Leaves the collector.
    ~AbstractTelemetryProvider() override;

    /// Leaves the collector held (removing every entry of this provider),
    /// then takes a shared reference to the given one through its
    /// shared-from-this link: std::bad_weak_ptr when it is not held by a
    /// shared pointer, and the provider is then linked to none. Null links
    /// to none.
    void setCollector(TelemetryCollector* collector);

    const std::shared_ptr<TelemetryCollector>& getCollector() const { return collector; }

protected:
    std::shared_ptr<TelemetryCollector> collector;
};

#endif
