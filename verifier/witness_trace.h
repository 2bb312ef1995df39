#ifndef ZORVEL_VERIFIER_WITNESS_TRACE_H
#define ZORVEL_VERIFIER_WITNESS_TRACE_H

// The witness or counterexample trace of a query, after its verdict. A
// symbolic trace is replayed from the initial state through the checker,
// optionally made pre-stable, and then goes, by the first rule that applies,
// to a plain trace file (--prefix), to an XML trace file (--save-trace, the
// files numbered by a run-wide counter) or to the console: symbolically
// (--post-symbolic, --pre-symbolic, and always for liveness, leads-to, sup
// and inf) or as a concrete run with clock values and delays. A concrete run
// goes to a JSON file (--prefix) or, with --diagnostic, to the console.
//
// Every destination comes from the command-line options. Texts go to the
// given streams; a trace file that cannot be opened throws std::system_error
// "Failed to write to" with the quoted name, and an XML trace file that
// cannot be made or written throws `TraceFileFailed` after its message.

#include "server/protocol/trace_json.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

class AbstractJob;
class ConcreteState;
class Expression;
class ModelChecker;
class Path;
class System;
struct OptionSettings;

/// An XML trace file was not written; the reason is already on standard
/// error, so the run ends with status 1 and no further message.
class TraceFileFailed : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    ~TraceFileFailed() override;
};

/// The trace destinations, all from the command line.
struct WitnessSettings
{
    bool traceFiles{false};  ///< --prefix given
    std::string tracePrefix;
    bool saveTraceGiven{false};
    std::string saveTrace;
    bool symbolicTraces{false};  ///< --post-symbolic or --pre-symbolic
    bool preStable{false};       ///< --pre-symbolic
    bool diagnostic{false};      ///< a trace was asked for

    static WitnessSettings from(const OptionSettings& commandLine);
};

class WitnessTraceOutput
{
public:
    WitnessTraceOutput(WitnessSettings settings, std::ostream& out, std::ostream& err);

    /// The job's symbolic trace, replayed through the checker and written;
    /// nothing when the job holds none.
    void printJobTrace(ModelChecker& checker, AbstractJob& job);

    /// A replayed trace ending in `last`, for a property of that kind and
    /// number; `goal` is the property's state formula, or null. A trace that
    /// ends in a loop gives `loopStart`, the steps before the loop's first
    /// state (the last state when the loop takes no step: the run stays
    /// there). A counterexample is headed as one.
    void writeSymbolic(const std::shared_ptr<Path>& last, System& system, int32_t kind, int32_t propertyNumber,
                       Expression* goal, std::optional<std::size_t> loopStart = std::nullopt,
                       bool counterexample = false);

    /// The concrete run a statistical job kept, taken out of the job; nothing without one.
    void writeJobConcreteTrace(const System& system, AbstractJob& job);
    /// A concrete run: its first state and its steps.
    void writeConcrete(const ConcreteState& initial, std::span<const concrete_step> steps, const System& system,
                       int32_t propertyNumber);

    /// The number the next XML trace file gets (from 1).
    int32_t nextXmlTraceNumber() const { return xmlTraceNumber; }

private:
    std::string traceFileName(int32_t propertyNumber) const;
    void writePlainFile(Path* first, const std::string& name);
    void printSymbolicForm(Path* first, std::optional<std::size_t> loopStart);
    void printConcreteForm(Path* first, Path* last, System& system, Expression* goal);

    WitnessSettings settings;
    std::ostream& out;
    std::ostream& err;
    int32_t xmlTraceNumber{1};
};

/// "\nState:\n", the locations, a newline, the variable values and the clock
/// values "name=value" (all but the reference and time clocks).
std::ostream& printConcreteState(std::ostream& out, const ConcreteState& state, const System& system);

#endif
