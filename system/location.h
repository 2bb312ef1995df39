#ifndef ZORVEL_SYSTEM_LOCATION_H
#define ZORVEL_SYSTEM_LOCATION_H

// Locations of the compiled network and the table that owns them all.
//
// The locations of static processes live by value in one block whose
// capacity is reserved (at most 2^24) before the first one is made, so that
// their addresses never change: processes, edges, states and location
// variables hold Location* for the System's lifetime. Locations of dynamic
// processes are allocated one by one and owned by the table. Ids are dense:
// the block first, then the separate ones in creation order.

#include "model/document/expression.h"
#include "model/document/position.h"
#include "system/extrapolation_info.h"
#include "system/interval_list.h"
#include "system/model_element.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ClockExpr;
class Edge;
class Expression;

class Location : public ModelElement
{
public:
    Location(uint32_t processIndex, int32_t number, std::string name, QUILL::position_t position, bool committed,
             bool urgent);
    Location(Location&&) noexcept = default;
    Location& operator=(Location&&) noexcept = default;
    ~Location() override;

    void accept(ModelVisitor& visitor) override;

    void setLoopHead(bool value) { loopHead = value; }
    void setInvariant(std::shared_ptr<Expression> compiled, QUILL::expression_t source);
    void setExponentialRate(std::shared_ptr<Expression> compiled, QUILL::expression_t source);
    void setCostRate(std::shared_ptr<Expression> compiled);
    void addClockRate(std::shared_ptr<Expression> clock, std::shared_ptr<Expression> rate);

    /// Zeroed urgent channel sets of ceil(channels / 32) words.
    void resetChannelSets(const System& system);
    void addUrgentReceiveChannel(uint32_t bit);
    void addUrgentSendChannel(uint32_t bit);
    bool hasUrgentChannels() const;
    /// This location's receive set meets the other's send set, or its send
    /// set meets the other's receive set.
    bool urgentChannelsMeet(const Location& other) const;
    void addUrgentSyncEdge(std::shared_ptr<Edge> edge);
    void addUrgentBroadcastEdge(std::shared_ptr<Edge> edge);

    uint32_t id = 0;
    int32_t number;
    bool committed;
    bool urgent;
    bool loopHead = false;
    std::string name;
    IntervalList syncChannels;
    std::vector<uint32_t> urgentReceiveChannels;  ///< bit c - 1 for channel c
    std::vector<uint32_t> urgentSendChannels;
    std::vector<std::shared_ptr<Edge>> urgentSyncEdges;
    std::vector<std::shared_ptr<Edge>> urgentBroadcastEdges;
    std::shared_ptr<Expression> costRate;
    std::vector<std::pair<std::shared_ptr<Expression>, std::shared_ptr<Expression>>> clockRates;
    IntervalList clockDependentRates;
    std::shared_ptr<Expression> invariant;
    /// The invariant when it is a conjunction of clock constraints (valid
    /// while it is still the invariant).
    ClockExpr* clockInvariant = nullptr;
    /// The invariant when it is the constant true (same validity).
    const Expression* trueInvariant = nullptr;
    IntervalList invariantClocks;
    std::shared_ptr<Expression> exponentialRate;
    QUILL::expression_t invariantSource;
    QUILL::expression_t exponentialRateSource;
    uint32_t processIndex;
    ExtrapolationInfo localBounds;
    uint64_t entryCount = 0;
    double timeSpent = 0.0;
    bool localOnly = true;
    QUILL::position_t position;
};

class LocationTable
{
public:
    static constexpr uint64_t maxLocations = 16777216;

    LocationTable() = default;
    LocationTable(const LocationTable&) = delete;
    LocationTable& operator=(const LocationTable&) = delete;
    ~LocationTable();

    /// Room for n block locations (and 10 n separate ones); more than 2^24
    /// raises LogicError and changes nothing.
    void reserve(uint64_t n);
    /// The refusal of reserve alone: LogicError for more than 2^24.
    static void checkReservation(uint64_t n);
    /// A new location: in the block unless separate. A block location beyond
    /// the reserved capacity raises Bug, since growing would move the others.
    Location* create(uint32_t processIndex, int32_t number, std::string name, QUILL::position_t position,
                     bool committed, bool urgent, bool separate);
    Location* get(uint32_t id)
    {
        return id < block.size() ? &block[id] : others[id - block.size()];
    }
    const Location* get(uint32_t id) const
    {
        return id < block.size() ? &block[id] : others[id - block.size()];
    }
    /// The number of block locations.
    uint64_t size() const { return block.size(); }
    /// Block and separate locations.
    uint64_t total() const { return block.size() + others.size(); }
    uint64_t capacity() const { return block.capacity(); }
    /// How many of the locations are committed, and urgent or committed.
    uint64_t committedCount() const { return committed; }
    uint64_t urgentOrCommittedCount() const { return urgentOrCommitted; }
    void clear();

private:
    std::vector<Location> block;
    std::vector<Location*> others;
    uint64_t committed = 0;
    uint64_t urgentOrCommitted = 0;
};

#endif
