/*
 * Turns the trace a job holds after its check into a report. A symbolic trace is replayed by the
 * checker into a linked Path and handed to writeSymbolic; without one, the job's concrete trace
 * goes to writeConcrete. Each of the two picks its destination from the settings: a file of the
 * trace prefix comes first, the console last. The path must be linked from its root before any
 * writer walks it forward. The number in the XML file names lives in the object and carries on
 * from one job to the next.
 */
#include "verifier/witness_trace.h"

#include "base/exceptions.h"
#include "dbm/fed.h"
#include "engine/checker/model_checker.h"
#include "engine/job.h"
#include "engine/options/option_settings.h"
#include "engine/trace/path.h"
#include "engine/trace/trace.h"
#include "server/protocol/json_writer.h"
#include "smc/concrete_trace.h"
#include "system/concrete_state.h"
#include "system/edge.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"
#include "verifier/xml_trace.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <system_error>
#include <vector>

namespace {

/// Restores a stream's precision when it goes.
class PrecisionGuard
{
public:
    // The call to precision() sets the new value and returns the old one, so it both switches and
    // saves.
    PrecisionGuard(std::ostream& stream, std::streamsize precision): stream{stream}, saved{stream.precision(precision)}
    {
    }
    ~PrecisionGuard() { stream.precision(saved); }

private:
    std::ostream& stream;
    std::streamsize saved;
};

std::ofstream openTraceFile(const std::string& name)
{
    std::ofstream file{name, std::ios::out | std::ios::trunc};
    if (!file) {
        std::ostringstream what;
        what << "Failed to write to " << std::filesystem::path{name};
        // A stream that fails to open need not set errno, so EIO stands in for zero and the
        // exception still carries an error.
        throw std::system_error{errno != 0 ? errno : EIO, std::generic_category(), what.str()};
    }
    return file;
}

// A transition is an array of edges closed by a null pointer; a null array and one holding just
// the closing null both count as no edges.
bool hasEdges(Edge* const* transition) { return transition != nullptr && transition[0] != nullptr; }

void printTransition(std::ostream& out, Edge* const* transition)
{
    out << "\nTransition:\n";
    for (Edge* const* edge = transition; *edge != nullptr; ++edge) {
        out << "  ";
        (*edge)->print(out);
        out << '\n';
    }
}

/// Lets the valuation run on by `delay` in the locations of `where` (the
/// reference clock and the clocks stopped there stay).
void addDelay(ConcreteState& state, SymbolicState& where, double delay)
{
    delayClocks(where, state.clockValues(), state.getClockCount(), delay);
}

/// Whether the goal holds in the state; restricts its zone to the goal.
bool satisfiesGoal(SymbolicState& state, Expression& goal)
{
    // Evaluating may shrink the zone, so both callers pass a clone and release it themselves.
    SymbolicEvalContext context{&state};
    return goal.evaluate(context) != 0;
}

}  // namespace

WitnessSettings WitnessSettings::from(const OptionSettings& commandLine)
{
    WitnessSettings settings;
    settings.traceFiles = commandLine.traceFiles;
    settings.tracePrefix = commandLine.tracePrefix;
    settings.saveTraceGiven = commandLine.saveTraceGiven;
    settings.saveTrace = commandLine.saveTrace;
    settings.symbolicTraces = commandLine.symbolicTraces;
    settings.preStable = commandLine.preStable;
    // Among the writers below only writeConcrete consults this, to decide whether a concrete trace
    // is shown on the console.
    settings.diagnostic = commandLine.traceKind != 0;
    return settings;
}

TraceFileFailed::~TraceFileFailed() = default;

WitnessTraceOutput::WitnessTraceOutput(WitnessSettings settings, std::ostream& out, std::ostream& err):
    settings{std::move(settings)}, out{out}, err{err}
{
}

std::string WitnessTraceOutput::traceFileName(int32_t propertyNumber) const
{
    // The number is widened before the addition, so the largest int32_t cannot overflow. Prefix
    // "out" and property number 0 give "out-1".
    return settings.tracePrefix + "-" + std::to_string(int64_t{propertyNumber} + 1);
}

void WitnessTraceOutput::printJobTrace(ModelChecker& checker, AbstractJob& job)
{
    // With both parts present the second is appended to the first; otherwise whichever exists is
    // used, and the result is null when neither does.
    std::shared_ptr<Trace> whole = job.trace && job.secondTrace ? Trace::concat(job.trace, job.secondTrace)
                                   : job.trace                  ? job.trace
                                                                : job.secondTrace;
    if (!whole) {
        // Without a trace no system is needed: a query whose preparation
        // failed (a chart naming no process) leaves none.
        if (job.concreteTrace)
            writeJobConcreteTrace(*checker.getSystem(), job);
        return;
    }
    const int32_t kind = job.kind();
    if (kind >= 5 && kind <= 8) {
        out << " -- Cannot generate trace." << std::endl;
        return;
    }
    System& system = *checker.getSystem();
    // For kinds above 3 the goal stays null, and the later steps then skip narrowing the last
    // state to it.
    std::shared_ptr<Expression> goal = kind <= 3 ? job.getExpression(0) : nullptr;
    SymbolicState* initial = system.initialSymbolicState();
    std::shared_ptr<Path> last;
    // The initial state is released by hand, so the throwing path needs its own release before the
    // exception goes on.
    try {
        last = checker.getSuccessors(*initial, *whole, goal.get(), &job);
    } catch (...) {
        initial->release();
        throw;
    }
    initial->release();
    if (!last) {
        out << " -- Cannot generate trace." << std::endl;
        return;
    }
    // A liveness or leads-to trace ends in a loop that starts where its
    // first part ends.
    std::optional<std::size_t> loopStart;
    // The index counts states from 0, as printSymbolicForm does: a first part of size 3 puts the
    // loop mark before state 3, and no first part puts it before the initial state.
    if (kind == QUILL::PROP_EG || kind == QUILL::PROP_AF || kind == QUILL::PROP_LEADS_TO)
        loopStart = job.trace ? job.trace->size() : 0;
    // For these kinds a trace refutes the query, so an unsatisfied AG query shows a
    // counterexample, while an EG query shows a witness whatever its status.
    const bool universal = kind == QUILL::PROP_AG || kind == QUILL::PROP_AF || kind == QUILL::PROP_LEADS_TO;
    const bool refuted = job.status == QueryStatus::Unsatisfied || job.status == QueryStatus::MaybeUnsatisfied;
    writeSymbolic(last, system, kind, job.property.number, goal.get(), loopStart, universal && refuted);
}

void WitnessTraceOutput::writeJobConcreteTrace(const System& system, AbstractJob& job)
{
    ConcreteTracePointer trace;
    job.swapConcreteTrace(trace);
    if (!trace)
        return;
    // The steps only point to the states inside the trace, so the trace must live until
    // writeConcrete returns.
    std::vector<concrete_step> steps;
    for (std::size_t k = 0; k < trace->size(); ++k) {
        const ConcreteTrace::Step& step = trace->step(k);
        steps.push_back({step.delay, step.transition, &step.state});
    }
    writeConcrete(trace->startState(), steps, system, job.property.number);
}

void WitnessTraceOutput::writeSymbolic(const std::shared_ptr<Path>& last, System& system, int32_t kind,
                                       int32_t propertyNumber, Expression* goal, std::optional<std::size_t> loopStart,
                                       bool counterexample)
{
    if (settings.preStable) {
        if (goal != nullptr) {
            // The goal narrows a clone because the last state has to keep the valuations that
            // reach the goal only after waiting.
            SymbolicState* copy = last->state->clone();
            if (!satisfiesGoal(*copy, *goal)) {
                copy->release();
                throw Bug("Goal state does not satisfy property");
            }
            dbm::fed_t past = copy->getZone();
            past.past();
            copy->release();
            dbm::fed_t& zone = last->state->getZone();
            // Keeps the valuations from which the goal can be reached by delay. With one clock, a
            // last zone of 0 to 10 and a goal of 4 to 6 leave 0 to 6. If several zones remain, the
            // first alone is kept, so the backward pass starts from a single one.
            zone &= past;
            if (zone.size() > 1)
                last->state->setZone(dbm::fed_t{zone.front()});
        }
        Path::stabilizeBackward(last.get());
    }
    // The replay returned the last node; the writers need the first and follow its next pointers.
    Path* first = Path::linkFromRoot(last.get());
    if (first->state == nullptr || first->state->getZone().size() == 0) {
        err << " -- Trace generation failed." << std::endl;
        return;
    }
    if (settings.traceFiles) {
        writePlainFile(first, traceFileName(propertyNumber));
    } else if (settings.saveTraceGiven) {
        // With the counter at 1 and saveTrace "run" the file is "run1.xml", and the next trace
        // goes to "run2.xml".
        const std::string name = settings.saveTrace + std::to_string(xmlTraceNumber) + ".xml";
        ++xmlTraceNumber;
        // The writer is given err for its messages; runVerifier catches this exception type
        // without printing anything more.
        if (!writeXmlTrace(first, last.get(), system, name, err, loopStart))
            throw TraceFileFailed{"XML trace not written to " + name};
        out << "XMLTrace outputted to: " << name << std::endl;
    } else {
        out << (counterexample ? " -- Showing counterexample trace:" : " -- Showing witness trace:") << std::endl;
        // The listed kinds are shown symbolically whatever the setting, so printConcreteForm gets
        // a goal only for kinds below 2.
        const bool symbolic = settings.symbolicTraces || kind == 2 || kind == 3 || kind == 4 || kind == 41 || kind == 42;
        if (symbolic)
            printSymbolicForm(first, loopStart);
        else
            printConcreteForm(first, last.get(), system, goal);
    }
}

void WitnessTraceOutput::writePlainFile(Path* first, const std::string& name)
{
    out << " -- Writing witness trace to " << name << std::endl;
    std::ofstream file = openTraceFile(name);
    // Each later state comes before the edges that led to it, and a "." line closes the step.
    // Three states give: state, state, edges, ".", state, edges, ".", and a final "." for the
    // whole trace.
    first->state->writePlain(file, true);
    for (Path* node = first->next; node != nullptr; node = node->next) {
        node->state->writePlain(file, true);
        for (Edge* const* edge = node->transition; edge != nullptr && *edge != nullptr; ++edge)
            (*edge)->writePlain(file);
        file << ".\n";
    }
    file << ".\n";
    // Buffered text may fail only when it is written out, so the flush must come before the check;
    // the destructor would drop the error.
    file.flush();
    if (!file) {
        std::ostringstream what;
        what << "Failed to write to " << std::filesystem::path{name};
        throw std::system_error{errno != 0 ? errno : EIO, std::generic_category(), what.str()};
    }
}

void WitnessTraceOutput::printSymbolicForm(Path* first, std::optional<std::size_t> loopStart)
{
    std::size_t step = 0;
    for (Path* node = first; node != nullptr; node = node->next, ++step) {
        if (node != first && node->transition != nullptr)
            printTransition(out, node->transition);
        // When the loop starts at the last node there is no way back to show, hence the other
        // wording.
        if (loopStart && *loopStart == step)
            out << (node->next == nullptr ? "\nLoop start (the run stays in this last state for ever):"
                                          : "\nLoop start (the last state returns here, for ever):");
        out << "\nState:\n";
        node->state->print(out);
        out << '\n';
    }
}

void WitnessTraceOutput::printConcreteForm(Path* first, Path* last, System& system, Expression* goal)
{
    // Seventeen significant digits are enough to tell any two doubles apart.
    const PrecisionGuard precision{out, 17};
    // The run starts in the initial valuation and ends where the goal holds.
    SymbolicState* copy = last->state->clone();
    if (goal != nullptr && !satisfiesGoal(*copy, *goal)) {
        copy->release();
        throw Bug("Last state of trace did not satisfy the property. Please report this.");
    }
    // The last state takes over the zone narrowed to the goal, which must happen before
    // concretizeTrace chooses clock values; the old zone goes with the copy.
    last->state->getZone().swap(copy->getZone());
    copy->release();
    std::unique_ptr<ConcreteState> state{system.initialConcreteState()};
    concretizeTrace(last, state->clockValues());

    printConcreteState(out, *state, system) << '\n';
    // Time may pass before the first transition, so the first node's delay is handled ahead of the
    // loop. Zero delays are not printed.
    if (first->delay > 0) {
        out << "\nDelay: " << first->delay << '\n';
        addDelay(*state, *first->state, first->delay);
        printConcreteState(out, *state, system) << '\n';
    }
    for (Path* previous = first, *node = first->next; node != nullptr; previous = node, node = node->next) {
        if (hasEdges(node->transition))
            printTransition(out, node->transition);
        // The updates set the clocks; the node's discrete part is the replayed one.
        static_cast<DiscreteState&>(*state) = static_cast<const DiscreteState&>(*previous->state);
        // Updates have to read the variables as they were before the transition. If i is 3 and the
        // edge sets x to i and then i to 0, x must become 3; with the new discrete part already in
        // place it would become 0.
        ConcreteEvalContext context{state.get()};
        system.applyUpdates(context, node->transition);
        static_cast<DiscreteState&>(*state) = static_cast<const DiscreteState&>(*node->state);
        printConcreteState(out, *state, system) << '\n';
        if (node->delay > 0) {
            out << "\nDelay: " << node->delay << '\n';
            // The node's own state is passed because its locations decide which clocks stand still
            // during the delay.
            addDelay(*state, *node->state, node->delay);
            printConcreteState(out, *state, system) << '\n';
        }
        // The walk stops at the given last node even if another one is linked behind it.
        if (node == last)
            break;
    }
}

void WitnessTraceOutput::writeConcrete(const ConcreteState& initial, std::span<const concrete_step> steps,
                                       const System& system, int32_t propertyNumber)
{
    if (settings.traceFiles) {
        const std::string name = traceFileName(propertyNumber);
        out << " -- Writing concrete witness trace to " << name << std::endl;
        std::ofstream file = openTraceFile(name);
        json_writer writer{file};
        writeTraceJson(initial, steps, writer);
        // The enclosing braces are added here, around the text that writeTraceJson left in the
        // writer.
        file << '{' << writer.takeText() << '}';
        file.flush();
        if (!file) {
            std::ostringstream what;
            what << "Failed to write to " << std::filesystem::path{name};
            throw std::system_error{errno != 0 ? errno : EIO, std::generic_category(), what.str()};
        }
    } else if (settings.diagnostic) {
        out << " -- Showing concrete witness trace:" << std::endl;
        const PrecisionGuard precision{out, 17};
        printConcreteState(out, initial, system);
        // Each step prints its delay, its transition and then the state it holds; unlike
        // printConcreteForm, no state is printed between the delay and the transition.
        for (const concrete_step& step : steps) {
            if (step.delay > 0)
                out << "\nDelay: " << step.delay << '\n';
            if (hasEdges(step.transition))
                printTransition(out, step.transition);
            printConcreteState(out, *step.state, system);
        }
        out << '\n';
    }
}

std::ostream& printConcreteState(std::ostream& out, const ConcreteState& state, const System& system)
{
    out << "\nState:\n";
    system.printLocations(state, out);
    out << '\n';
    // The values go through a string first to learn whether there are any, which decides if the
    // first clock needs a blank before it. Copying the format keeps the caller's precision.
    std::ostringstream values;
    values.copyfmt(out);
    system.printValues(state, values);
    const std::string valueText = values.str();
    out << valueText;
    bool blank = !valueText.empty();
    // The bound respects both the system's clocks and those the state holds: 4 zone clocks, 2
    // dynamic ones and a state of 5 clocks give indices 1 to 4. Index 0 is the reference clock and
    // is left out.
    const uint64_t end = std::min<uint64_t>(system.zoneClockCount() + system.dynamicClocks.size(), state.getClockCount());
    for (uint32_t i = 1; i < end; ++i) {
        if (i == system.timeClockIndex)
            continue;
        // An index without a clock variable has no name to print and is passed over.
        const ClockVariable* clock = system.getClock(i);
        if (clock == nullptr)
            continue;
        if (blank)
            out << ' ';
        blank = true;
        out << clock->getName() << '=' << state.clockValues()[i];
    }
    return out;
}
