#ifndef ZORVEL_SERVER_PROTOCOL_STATE_JSON_H
#define ZORVEL_SERVER_PROTOCOL_STATE_JSON_H

// The JSON forms of model states, written for the client and read back from
// it. A writer writes only the fields of the state (the caller writes the
// braces and sets the writer's `first`); a reader starts after the opening
// brace and stops before the closing one.
//
// Concrete state: "locs" (the location index of every process slot),
// "vars" (the non-hidden static integer variables), "fpvars" (the
// non-hidden double variables), "clocks" (one value per clock of the state,
// in clock order: zone clocks, hybrid clocks, dynamic clocks) and "lim" (the
// delay limit: "max", the largest delay the current invariants allow, and
// "strict", whether that delay itself is excluded).
//
// Symbolic state: "locs", "dbm" (the minimal constraints of the first zone
// as {"i","j","b"}, b = 2c for <= c and 2c + 1 for < c) and "vars" (every
// static integer variable, hidden ones too).
//
// Hidden variables are those whose names begin with "#". A slot of a
// dynamic process that is not running has no location; it is written as
// 4294967295 and read back from that value.
//
// The readers take what the writers write, so a state the server wrote reads
// back into an equal state; they check every count and index from the
// client before they use it:
// - concrete counts: LogicError "Wrong number of process locations", "Wrong
//   number of state variable values", "Wrong number of fp variable values",
//   "Wrong number of clock values" (after all four arrays are read);
// - concrete values: LogicError naming the value for an integer outside its
//   variable's range, a clock value that is not a number, a reference clock
//   other than 0, and a negative value of a clock that cannot have one (a
//   hybrid clock can, and every clock of a model with clock rates);
// - a location index outside its process, a "dbm" index outside the zone, a
//   "dbm" bound whose constant is beyond the zone library's range, a symbolic
//   "vars" value outside its variable's range, or a symbolic "locs" or "vars"
//   array of the wrong length:
//   protocol::ProtocolError "$State_inconsistent_with_current_system".
// The state being filled belongs to the caller, which drops it on failure.
//
// An empty federation is written as the one constraint x0 - x0 < 0, which
// reads back as an empty zone.

#include "system/evaluation_contexts.h"

#include <cstddef>
#include <cstdint>

class ClockVariable;
class ConcreteState;
class SymbolicState;
class System;
class json_reader;
class json_writer;

/// Written for a slot that holds no location.
inline constexpr uint32_t noLocationIndex = 4294967295u;

/// The k-th clock of the clock order (zone, hybrid, dynamic clocks), or null.
ClockVariable* clockInOrder(const System& system, std::size_t k);

/// The five fields of the concrete form. std::logic_error "The invariant of
/// the concrete state being serialized was not satisfied. Failed invariant: "
/// with the invariant's text when a current invariant is false; then nothing
/// of the "lim" field is written.
void writeConcreteStateJson(const ConcreteState& state, json_writer& writer);

/// The three fields of the symbolic form.
void writeSymbolicStateJson(const SymbolicState& state, json_writer& writer);

/// Reads the five fields into a state of the current system (as the system
/// sized it). The received "lim" is read and has no effect.
void readConcreteStateJson(ConcreteState& state, json_reader& reader);

/// Reads the three fields; the zone starts as all non-negative valuations.
void readSymbolicStateJson(SymbolicState& state, json_reader& reader);

namespace protocol {

/// An evaluation context over a concrete state that, instead of applying
/// clock constraints, records the window [lower, upper] of delays (all
/// clocks at rate 1) in which they hold; a strict flag excludes its end.
/// A constraint between two clocks, or an upper bound, already violated
/// answers false at once.
class InvCollectorCtx : public ConcreteEvalContext
{
public:
    explicit InvCollectorCtx(ConcreteState* state);
    ~InvCollectorCtx() override;

    bool tighten(const dbm::diff_constraint_t* constraints, std::size_t n) override;
    bool tightenDouble(uint32_t i, uint32_t j, double bound, bool strict, QUILL::position_t position) override;

    double lower{0.0};
    double upper;
    bool lowerStrict{false};
    bool upperStrict{true};

private:
    bool constrain(uint32_t i, uint32_t j, double bound, bool strict);
    bool windowOpen() const;
};

}  // namespace protocol

#endif
