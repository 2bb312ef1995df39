/*
 * Fills in locations and manages the storage that keeps their addresses stable. A LocationTable
 * needs its block reserved before create can place locations there; separately allocated ones come
 * after the block, and the ids follow that order. Each location carries its compiled expressions
 * and two bit sets of urgent channels, which are sized, filled bit by bit and compared crosswise
 * to see whether a send of one location meets a receive of another.
 */
#include "system/location.h"

#include "base/exceptions.h"
#include "system/basic_expressions.h"
#include "system/clock_expressions.h"
#include "system/edge.h"
#include "system/expression.h"
#include "system/system.h"

#include <cassert>
#include <typeinfo>

ModelVisitor::~ModelVisitor() = default;
ModelElement::~ModelElement() = default;

Location::Location(uint32_t processIndex, int32_t number, std::string name, QUILL::position_t position,
                   bool committed, bool urgent):
    number{number},
    committed{committed},
    urgent{urgent},
    name{std::move(name)},
    processIndex{processIndex},
    position{position}
{}

Location::~Location() = default;

void Location::accept(ModelVisitor& visitor)
{
    visitor.visitLocation(*this);
}

void Location::setInvariant(std::shared_ptr<Expression> compiled, QUILL::expression_t source)
{
    invariant = std::move(compiled);
    clockInvariant = dynamic_cast<ClockExpr*>(invariant.get());
    const Expression* expression = invariant.get();
    // The exact type is compared, so a class derived from Constant does not count. A null
    // invariant leaves both derived pointers null.
    trueInvariant = expression != nullptr && typeid(*expression) == typeid(Constant) &&
                            static_cast<const Constant*>(expression)->getValue() != 0
                        ? expression
                        : nullptr;
    invariantSource = std::move(source);
}

void Location::setExponentialRate(std::shared_ptr<Expression> compiled, QUILL::expression_t source)
{
    exponentialRate = std::move(compiled);
    exponentialRateSource = std::move(source);
}

void Location::setCostRate(std::shared_ptr<Expression> compiled)
{
    costRate = std::move(compiled);
}

void Location::addClockRate(std::shared_ptr<Expression> clock, std::shared_ptr<Expression> rate)
{
    clockRates.emplace_back(std::move(clock), std::move(rate));
}

void Location::resetChannelSets(const System& system)
{
    // Rounds up to whole words: 33 channels need 2.
    const std::size_t words = (system.channelCount() + 31) / 32;
    urgentReceiveChannels.assign(words, 0);
    urgentSendChannels.assign(words, 0);
}

namespace {

void setBit(std::vector<uint32_t>& set, uint32_t bit)
{
    const std::size_t word = bit / 32;
    // Grows on demand, so a bit beyond the size set by resetChannelSets is still kept. Bit 33
    // lands in word 1 with mask 2.
    if (word >= set.size()) {
        set.resize(word + 1, 0);
    }
    set[word] |= uint32_t{1} << (bit % 32);
}

bool meet(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // Words that only the longer set has count as zero in the shorter one and cannot meet.
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t w = 0; w < n; ++w) {
        if ((a[w] & b[w]) != 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void Location::addUrgentReceiveChannel(uint32_t bit)
{
    setBit(urgentReceiveChannels, bit);
}

void Location::addUrgentSendChannel(uint32_t bit)
{
    setBit(urgentSendChannels, bit);
}

bool Location::hasUrgentChannels() const
{
    for (uint32_t w : urgentReceiveChannels) {
        if (w != 0) {
            return true;
        }
    }
    for (uint32_t w : urgentSendChannels) {
        if (w != 0) {
            return true;
        }
    }
    return false;
}

bool Location::urgentChannelsMeet(const Location& other) const
{
    return meet(urgentReceiveChannels, other.urgentSendChannels) || meet(urgentSendChannels, other.urgentReceiveChannels);
}

void Location::addUrgentSyncEdge(std::shared_ptr<Edge> edge)
{
    urgentSyncEdges.push_back(std::move(edge));
}

void Location::addUrgentBroadcastEdge(std::shared_ptr<Edge> edge)
{
    urgentBroadcastEdges.push_back(std::move(edge));
}

// ---- LocationTable ----

LocationTable::~LocationTable()
{
    clear();
}

void LocationTable::checkReservation(uint64_t n)
{
    if (n > maxLocations) {
        throw LogicError("Cannot handle systems with more than 16777216 locations");
    }
}

void LocationTable::reserve(uint64_t n)
{
    checkReservation(n);
    block.reserve(n);
    others.reserve(10 * n);
}

Location* LocationTable::create(uint32_t processIndex, int32_t number, std::string name, QUILL::position_t position,
                                bool committed, bool urgent, bool separate)
{
    // Counted once made: a refused location is not counted.
    const auto countFlags = [this, committed, urgent] {
        this->committed += committed ? 1 : 0;
        // A location that is both urgent and committed counts once.
        urgentOrCommitted += committed || urgent ? 1 : 0;
    };
    if (separate) {
        auto* location = new Location(processIndex, number, std::move(name), position, committed, urgent);
        // Taken before the push, so that id - block.size() is the index in others: with 3
        // locations in the block, the first separate one gets id 3 and sits at index 0.
        location->id = static_cast<uint32_t>(block.size() + others.size());
        others.push_back(location);
        countFlags();
        return location;
    }
    // Growing the block would move every location that others point at.
    if (block.size() == block.capacity()) {
        throw Bug("Location table: more block locations than reserved");
    }
    // A later block location would get an id already given to a separate one and shift the index
    // that get computes for the others.
    if (!others.empty()) {
        throw Bug("Location table: a block location after a separate one");
    }
    block.emplace_back(processIndex, number, std::move(name), position, committed, urgent);
    Location* location = &block.back();
    location->id = static_cast<uint32_t>(block.size() - 1);
    countFlags();
    return location;
}

void LocationTable::clear()
{
    // Only the separate locations need delete; the block destroys its own. Pointers handed out by
    // create dangle afterwards. The block's capacity stays, so create can fill it again, with ids
    // from 0.
    for (Location* location : others) {
        delete location;
    }
    others.clear();
    block.clear();
    committed = 0;
    urgentOrCommitted = 0;
}
