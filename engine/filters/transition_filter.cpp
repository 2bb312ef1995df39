/*
 * Turns one symbolic state into the transitions enabled in it: internal edges, sender and receiver
 * pairs, and broadcasts. initialize calls build, which lays out edge tables by location, decodes
 * simple guards into integer and zone tests and reserves a bucket per channel and direction. For
 * each state, put walks the current locations, emits internal edges at once, sorts synchronising
 * edges into the buckets and then combines them. One item and one edge buffer serve all emissions,
 * and a null first edge closes the state's list. The tables hold raw pointers to the system's
 * edges, which must outlive them.
 */
#include "engine/filters/transition_filter.h"

#include "base/exceptions.h"
#include "compiler/bytecode/opcodes.h"
#include "compiler/bytecode/program.h"
#include "compiler/bytecode/program_expression.h"
#include "pipeline/property_keys.h"
#include "system/channels.h"
#include "system/edge.h"
#include "system/evaluation_context.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/location.h"
#include "system/process.h"
#include "system/symbolic_state.h"
#include "system/system.h"
#include "system/variable.h"

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>

namespace {

/// The value of an expression that reads no state, or false when it may read
/// some (or cannot be evaluated without a state).
bool constantValue(Expression* expression, int32_t& value)
{
    if (expression == nullptr || !expression->isConstant() || expression->hasClocks()) {
        return false;
    }
    try {
        value = expression->evaluate(emptyEvaluationContext);
        return true;
    } catch (...) {
        // A constant that cannot be evaluated is treated like one that reads state: the expression
        // stays in the table and is evaluated in put, where an error can surface with a state at
        // hand.
        return false;
    }
}

}  // namespace

// Matches the guard's bytecode against a conjunction of simple tests, moving the cursor `at` past
// each piece recognised. Tests are appended to out, so all guards share one vector and an entry
// needs only its begin and end. Any instruction that does not fit cuts out back to its former
// size, and false tells the caller to go on interpreting the guard.
bool TransitionFilter::decodeGuard(Expression* guard, std::vector<GuardTest>& out) const
{
    const FragmentReader code(guard);
    if (!code.valid()) {
        return false;
    }
    const auto word = [&code](int32_t at) { return code.word(at); };
    const auto slotOf = [](const Variable* variable) {
        return static_cast<const StateVariable*>(variable)->getNr();
    };
    const std::size_t first = out.size();
    int32_t at = code.start();
    // The slot of the plain integer variable that `lid` at `pos` reads.
    const auto plainRead = [&](int32_t pos, uint32_t& slot) {
        if (word(pos) != op::lid) {
            return false;
        }
        const Variable* variable = code.variable(word(pos + 1));
        if (!FragmentReader::plainInteger(variable)) {
            return false;
        }
        slot = static_cast<uint32_t>(slotOf(variable));
        return true;
    };
    // An array index: lid v, then any (lid w | push c) with plus or minus (w
    // at most once), then perhaps push m; mod with m > 0. Additions wrap, so
    // the constants fold into one offset.
    const auto index = [&](int32_t& pos, GuardTest& t) {
        if (!plainRead(pos, t.b)) {
            return false;
        }
        pos += 2;
        // b2 must name a readable slot even when there is no second variable, because put reads it
        // regardless; a factor of 0 then cancels its value.
        t.b2 = t.b;
        t.factor = 0;
        t.offset = 0;
        t.modulus = 0;
        for (;;) {
            // Both operand forms, lid w and push c, take two words, so an operator joining one to
            // the sum sits at pos + 2. The same spacing puts mod at pos + 2 after the loop.
            const int32_t join = word(pos + 2);
            if (join != op::plus && join != op::minus) {
                break;
            }
            // All ones is -1 modulo 2^32. For v - 3 the offset becomes 0xFFFFFFFD, and adding it
            // to v = 5 wraps to 2.
            const uint32_t sign = join == op::plus ? 1u : ~uint32_t{0};
            uint32_t slot = 0;
            if (plainRead(pos, slot) && t.factor == 0) {
                t.b2 = slot;
                t.factor = sign;
            } else if (word(pos) == op::push) {
                t.offset += sign * static_cast<uint32_t>(word(pos + 1));
            } else {
                return false;
            }
            pos += 3;
        }
        // Only a positive modulus is folded in, which rules out division by zero and lets 0 stand
        // for no modulus.
        if (word(pos) == op::push && word(pos + 2) == op::mod && word(pos + 1) > 0) {
            t.modulus = word(pos + 1);
            pos += 3;
        }
        return true;
    };
    // lid v of a plain integer variable, or push base; index; array n s low;
    // (push f; plus;) load of an array (of records, the field at f) whose n
    // elements are plain integer variables at evenly spaced slots.
    const auto read = [&](GuardTest& t) {
        uint32_t slot = 0;
        if (plainRead(at, slot)) {
            t.kind = GuardTest::range;
            t.a = slot;
            at += 2;
            return true;
        }
        if (word(at) != op::push) {
            return false;
        }
        int32_t pos = at + 2;
        if (!index(pos, t) || word(pos) != op::array) {
            return false;
        }
        // Computed in 64 bits so that base plus a multiple of the stride cannot wrap before the
        // range check on the variable number.
        int64_t base = word(at + 1);
        const int64_t count = word(pos + 1);
        const int64_t stride = word(pos + 2);
        pos += 4;
        if (word(pos) == op::push && word(pos + 2) == op::plus) {
            base += word(pos + 1);
            pos += 3;
        }
        if (word(pos) != op::load || count <= 0 || count > std::numeric_limits<int32_t>::max()) {
            return false;
        }
        int64_t slot0 = 0;
        int64_t step = 0;
        // Each element is looked up once here so that put can compute a slot as a + index * step
        // without consulting variables. With base 10, count 3 and stride 2, the variables are 10,
        // 12 and 14; if their slots are 4, 7 and 10, then a is 4 and step is 3. Uneven or
        // descending slots reject the guard, and a single element leaves step at 0.
        for (int64_t k = 0; k < count; ++k) {
            const int64_t number = base + k * stride;
            if (number < 0 || number > std::numeric_limits<int32_t>::max()) {
                return false;
            }
            const Variable* element = code.variable(static_cast<int32_t>(number));
            if (!FragmentReader::plainInteger(element)) {
                return false;
            }
            const auto elementSlot = static_cast<int64_t>(slotOf(element));
            if (k == 0) {
                slot0 = elementSlot;
            } else if (k == 1) {
                step = elementSlot - slot0;
            }
            if (step < 0 || elementSlot != slot0 + k * step) {
                return false;
            }
        }
        t.kind = GuardTest::indexedRange;
        t.a = static_cast<uint32_t>(slot0);
        t.count = static_cast<uint32_t>(count);
        t.step = static_cast<uint32_t>(step);
        at = pos + 1;
        return true;
    };
    // A read; push c; eq|lt|le, each followed by any number of nots, or
    // cexpri i j b. Comparisons become ranges of unsigned differences.
    const auto test = [&]() {
        GuardTest t{};
        // A zone test has no negated form here: a not after it matches nothing that may follow, so
        // the whole guard stays with the interpreter.
        if (word(at) == op::cexpri) {
            t.kind = GuardTest::admits;
            t.a = static_cast<uint32_t>(word(at + 1));
            t.b = static_cast<uint32_t>(word(at + 2));
            t.lo = static_cast<uint32_t>(word(at + 3));
            out.push_back(t);
            at += 4;
            return true;
        }
        if (!read(t) || word(at) != op::push) {
            return false;
        }
        const auto c = static_cast<uint32_t>(word(at + 1));
        constexpr uint32_t lowest = 0x80000000u;  // INT32_MIN
        // Put accepts a value when value - lo <= span in unsigned arithmetic, one comparison for
        // both bounds. For v <= 5, lo is 0x80000000 and span is 0x80000005: v = 5 gives exactly
        // the span, v = 6 gives 0x80000006 and fails, and v = -1 gives 0x7FFFFFFF and passes. For
        // equality a span of 0 admits only c.
        switch (word(at + 2)) {
        case op::eq: t.lo = c; t.span = 0; break;
        case op::le: t.lo = lowest; t.span = c - lowest; break;
        case op::lt:
            if (c == lowest) {
                t.lo = 0;  // below the least value: never, as the negated full range
                t.span = ~uint32_t{0};
                t.negated = true;
            } else {
                t.lo = lowest;
                t.span = c - 1 - lowest;
            }
            break;
        default: return false;
        }
        at += 3;
        while (word(at) == op::not_) {
            t.negated = !t.negated;
            at += 1;
        }
        out.push_back(t);
        return true;
    };
    // t1; (copy; jmpz L; t; and | t; and)* halt, where each L is the
    // instruction after its and or the halt: a false test leaves 0 to the end.
    // A test may also join the tests before it by a plain and. An indexed
    // read whose index may be out of range must run where the code runs it:
    // first, or behind a jump to the halt that any false test before it takes.
    std::vector<std::pair<int32_t, int32_t>> jumps;  // target, address after the and
    std::vector<int32_t> haltJumps;                  // targets that must be the halt
    bool ok = test();
    while (ok && word(at) != op::halt) {
        if (word(at) == op::copy) {
            const int32_t target = word(at + 2);
            at += 3;
            ok = word(at - 2) == op::jmpz && test() && word(at) == op::and_;
            at += 1;
            jumps.emplace_back(target, at);
            if (ok && out.back().kind == GuardTest::indexedRange) {
                haltJumps.push_back(target);
            }
        } else {
            // A plain and evaluates both sides, whereas put stops at the first false test. An
            // indexed read joined this way could therefore have its range error skipped, so such a
            // guard is not decoded.
            ok = test() && word(at) == op::and_ && out.back().kind != GuardTest::indexedRange;
            at += 1;
        }
    }
    // After a successful parse `at` rests on the halt, so it serves as the halt's address in both
    // jump checks below.
    ok = ok && word(at) == op::halt;
    for (const auto& [target, after] : jumps) {
        ok = ok && (target == after || target == at);
    }
    for (const int32_t target : haltJumps) {
        ok = ok && target == at;
    }
    if (!ok) {
        out.resize(first);
    }
    return ok;
}

// Reports what build recorded, and put may still interpret the guard if the program's code version
// has changed since. An edge left out because its guard is constantly false answers false.
bool TransitionFilter::readsGuardDirectly(const Edge* edge) const
{
    return std::any_of(edges.begin(), edges.end(),
                       [edge](const EdgeEntry& entry) { return entry.edge == edge && entry.direct; });
}

TransitionFilter::TransitionFilter() = default;

TransitionFilter::~TransitionFilter() = default;

void TransitionFilter::setProperty(const char* key, const void* value)
{
    // Other keys are ignored. The system is only stored here; initialize builds the tables from
    // it, so it has to be set first.
    if (key == pipeline::keys::SYSTEM) {
        system = static_cast<System*>(const_cast<void*>(value));
    }
}

void TransitionFilter::initialize()
{
    if (system == nullptr) {
        throw Bug("The transition filter needs the system before it is initialized");
    }
    build();
}

// Rebuilds everything from the system in a fixed order: size the buckets, collect edges per
// location, flatten them, then carve up the pool. Buckets will hold pointers into edges, and their
// bounds point into edgePool, so neither vector may be resized between build and put.
void TransitionFilter::build()
{
    processCount = system->processes.size();
    channelCount = static_cast<uint32_t>(system->channelCount());
    maxInputs = 0;

    const auto locationTotal = static_cast<std::size_t>(system->locations.total());
    edgeBegin.assign(locationTotal + 1, 0);
    edges.clear();
    guardTests.clear();
    guardProgram = nullptr;

    // Bucket areas: per process and channel, the most references to +c and
    // to -c that the edges of one location carry; a process is in one
    // location at a time, so these sums always fit a state's buckets.
    const std::size_t c1 = std::size_t{channelCount} + 1;
    std::vector<uint64_t> sendArea(c1, 0);
    std::vector<uint64_t> receiveArea(c1, 0);
    std::vector<uint32_t> processSend(c1);
    std::vector<uint32_t> processReceive(c1);
    std::vector<uint32_t> locationSend(c1);
    std::vector<uint32_t> locationReceive(c1);

    const auto channels = static_cast<int64_t>(channelCount);
    for (std::size_t slot = 0; slot < processCount; ++slot) {
        Process& process = *system->processes[slot];
        std::fill(processSend.begin(), processSend.end(), 0);
        std::fill(processReceive.begin(), processReceive.end(), 0);
        for (Location* location : process.locations) {
            if (location == nullptr) {
                continue;
            }
            std::fill(locationSend.begin(), locationSend.end(), 0);
            std::fill(locationReceive.begin(), locationReceive.end(), 0);
            const auto number = static_cast<std::size_t>(location->number);
            if (number >= process.outgoingEdges.size()) {
                continue;
            }
            for (const std::shared_ptr<Edge>& edge : process.outgoingEdges[number]) {
                // An edge whose channel depends on the state counts once for every channel it may
                // refer to, since any of them can come up in put. References 1 to 3 reserve a
                // sender place on channels 1, 2 and 3; a reference to 0 reserves nothing.
                for (const base::IntRange& range : edge->channelReferences) {
                    const int64_t lo = std::max<int64_t>(range.lo, -channels);
                    const int64_t hi = std::min<int64_t>(range.hi, channels);
                    for (int64_t v = lo; v <= hi; ++v) {
                        if (v > 0) {
                            ++locationSend[static_cast<std::size_t>(v)];
                        } else if (v < 0) {
                            ++locationReceive[static_cast<std::size_t>(-v)];
                        }
                    }
                }
            }
            for (std::size_t c = 1; c < c1; ++c) {
                processSend[c] = std::max(processSend[c], locationSend[c]);
                processReceive[c] = std::max(processReceive[c], locationReceive[c]);
                // maxInputs becomes the row width of the broadcast matrix: the most receiving
                // edges on one channel that a single location can offer.
                maxInputs = std::max<uint64_t>(maxInputs, locationReceive[c]);
            }
        }
        // Maxima over locations are added over processes. If one process has locations with 2 and
        // 3 senders on a channel and another process has at most 1, the channel gets 4 places.
        for (std::size_t c = 1; c < c1; ++c) {
            sendArea[c] += processSend[c];
            receiveArea[c] += processReceive[c];
        }
    }

    // The per-location tables, by global location id.
    std::vector<std::vector<EdgeEntry>> perLocation(locationTotal);
    for (std::size_t slot = 0; slot < processCount; ++slot) {
        Process& process = *system->processes[slot];
        for (Location* location : process.locations) {
            if (location == nullptr || location->id >= locationTotal) {
                continue;
            }
            const auto number = static_cast<std::size_t>(location->number);
            if (number >= process.outgoingEdges.size()) {
                continue;
            }
            for (const std::shared_ptr<Edge>& edge : process.outgoingEdges[number]) {
                EdgeEntry entry{edge.get(), edge->integerGuard.get(), edge->channel.get(), 0,
                                static_cast<uint32_t>(slot)};
                int32_t value = 0;
                if (entry.integerGuard == nullptr) {
                    // no guard: always enabled
                } else if (constantValue(entry.integerGuard, value)) {
                    // An edge whose guard is constantly 0 never enters the tables. The bucket
                    // areas counted it anyway, which only leaves them larger than needed.
                    if (value == 0) {
                        continue;  // never enabled
                    }
                    entry.integerGuard = nullptr;
                }
                if (entry.integerGuard != nullptr) {
                    entry.atomBegin = static_cast<uint32_t>(guardTests.size());
                    entry.direct = decodeGuard(entry.integerGuard, guardTests);
                    entry.atomEnd = static_cast<uint32_t>(guardTests.size());
                    const Program* program =
                        entry.direct ? static_cast<ProgramExpression*>(entry.integerGuard)->getProgram() : nullptr;
                    // One code version vouches for all decoded tests, so they must come from one
                    // program. The first decoded guard picks it; a guard of another program is
                    // interpreted, and its tests stay in the vector unused.
                    if (program != nullptr && (guardProgram == nullptr || guardProgram == program)) {
                        guardProgram = program;
                        guardCodeVersion = program->getCodeVersion();
                    } else {
                        entry.direct = false;
                    }
                }
                // A null channel from here on means that channelValue is final and put need not
                // evaluate anything. It is 0 for an internal edge, positive for a sender and
                // negative for a receiver; an expression whose references allow just one value is
                // fixed as well.
                if (entry.channel == nullptr) {
                    entry.channelValue = 0;
                } else if (constantValue(entry.channel, value)) {
                    entry.channelValue = value;
                    entry.channel = nullptr;
                } else if (edge->channelReferences.size() == 1 &&
                           edge->channelReferences.ranges().front().lo == edge->channelReferences.ranges().front().hi) {
                    entry.channelValue = edge->channelReferences.ranges().front().lo;
                    entry.channel = nullptr;
                }
                perLocation[location->id].push_back(entry);
            }
        }
    }
    for (std::size_t id = 0; id < locationTotal; ++id) {
        // Edges of location id occupy edgeBegin[id] up to edgeBegin[id + 1]; the extra last
        // element closes the final range, and a location without edges gets an empty one.
        edgeBegin[id] = static_cast<uint32_t>(edges.size());
        edges.insert(edges.end(), perLocation[id].begin(), perLocation[id].end());
    }
    edgeBegin[locationTotal] = static_cast<uint32_t>(edges.size());

    uint64_t total = 0;
    for (std::size_t c = 1; c < c1; ++c) {
        total += sendArea[c] + receiveArea[c];
    }
    edgePool.assign(total, nullptr);
    inputStart.assign(channelCount, nullptr);
    inputEnd.assign(channelCount, nullptr);
    inputLimit.assign(channelCount, nullptr);
    outputStart.assign(channelCount, nullptr);
    outputEnd.assign(channelCount, nullptr);
    outputLimit.assign(channelCount, nullptr);
    // Sender areas come first, then receiver areas. With two channels, sender areas 2 and 1 and
    // receiver areas 1 and 3, the senders start at 0 and 2, the receivers at 3 and 4, and the pool
    // has 7 places.
    const EdgeEntry** cursor = edgePool.data();
    for (std::size_t c = 1; c < c1; ++c) {
        outputStart[c - 1] = cursor;
        cursor += sendArea[c];
        outputLimit[c - 1] = cursor;
    }
    for (std::size_t c = 1; c < c1; ++c) {
        inputStart[c - 1] = cursor;
        cursor += receiveArea[c];
        inputLimit[c - 1] = cursor;
    }
    inputEnd = inputStart;
    outputEnd = outputStart;
    // A channel is listed only when its bucket receives a first edge, so one place per channel is
    // enough.
    filledInputs.assign(channelCount, 0);
    filledOutputs.assign(channelCount, 0);
    filledInputCount = 0;
    filledOutputCount = 0;

    // The longest transition is a broadcast with one edge from each process plus the closing null.
    // The minimum of 3 is for put, which writes entries 1 and 2 even when there is a single
    // process.
    transition.assign(std::max<uint64_t>(processCount + 1, 3), nullptr);

    // Range tests of plain variables and zone tests cannot fail; indexed
    // reads and the expressions of guards and channels may.
    cannotFail.assign(locationTotal, true);
    for (std::size_t id = 0; id < locationTotal; ++id) {
        for (uint32_t k = edgeBegin[id]; k < edgeBegin[id + 1]; ++k) {
            const EdgeEntry& entry = edges[k];
            bool plain = entry.channel == nullptr && (entry.integerGuard == nullptr || entry.direct);
            for (uint32_t t = entry.atomBegin; t < entry.atomEnd && plain; ++t) {
                plain = guardTests[t].kind != GuardTest::indexedRange;
            }
            if (!plain) {
                cannotFail[id] = false;
            }
        }
    }
    stopRequested = false;
    counters.assign(processCount, 0);
    matrix.assign(processCount * maxInputs, nullptr);
}

// Once the program's code version changes, put interprets the decoded guards again, and
// interpretation may fail, so the answer turns false for every location. Without a decoded guard
// there is no version to compare and the table alone decides.
bool TransitionFilter::locationCannotFail(const Location& location) const
{
    const bool directGuards =
        guardProgram == nullptr || static_cast<const Program*>(guardProgram)->getCodeVersion() == guardCodeVersion;
    return directGuards && location.id < cannotFail.size() && cannotFail[location.id];
}

uint64_t TransitionFilter::guardCodeVersionNow() const
{
    return guardProgram != nullptr ? static_cast<const Program*>(guardProgram)->getCodeVersion() : 0;
}

// Item and edge buffer are reused by the next emission, so a receiver that keeps a successor past
// its put needs its own copy. Resetting the guard keeps one set downstream from leaking into the
// next transition.
bool TransitionFilter::emit(SymbolicState* state)
{
    item.state = state;
    item.transition = transition.data();
    // Mostly empty already: no store then.
    if (item.guard) {
        item.guard.reset();
    }
    return next->put(&item);
}

// Does not return: the thrown exception ends put before any combination of the current sender is
// emitted.
void TransitionFilter::overflow(SymbolicState* state, uint32_t channel)
{
    std::ostringstream text;
    state->print(text);
    const std::string stateText = text.str();
    throw SuccessorException(stateText.c_str(), system->channel(static_cast<int32_t>(channel)).name.c_str(),
                             "$Combinatorial_explosion_caused_overflow");
}

bool TransitionFilter::put(SymbolicState* state)
{
    Edge** const buffer = transition.data();
    buffer[1] = nullptr;
    buffer[2] = nullptr;
    // Buckets are emptied on entry instead of on exit, so a put that ended early or by an
    // exception leaves nothing behind for the next state. Only the channels listed as filled need
    // resetting.
    for (uint32_t k = 0; k < filledInputCount; ++k) {
        inputEnd[filledInputs[k]] = inputStart[filledInputs[k]];
    }
    for (uint32_t k = 0; k < filledOutputCount; ++k) {
        outputEnd[filledOutputs[k]] = outputStart[filledOutputs[k]];
    }
    filledInputCount = 0;
    filledOutputCount = 0;
    const bool committed = state->hasCommitted();
    SymbolicEvalContext context(state);
    // The location and integer arrays are read again after emissions, so whatever receives the
    // items must leave this state unchanged until put returns.
    Location* const* locations = state->locations();
    // The tests stand for the code they were read from while it is unchanged.
    const bool directGuards =
        guardProgram != nullptr && static_cast<const Program*>(guardProgram)->getCodeVersion() == guardCodeVersion;
    const GuardTest* const tests = guardTests.data();
    const int32_t* const integers = state->integers();
    // 1 when the guard holds, 0 when not, -1 when an index is out of range
    // (the interpreter then reports it).
    const auto holds = [tests, integers, state](const EdgeEntry& entry) {
        for (const GuardTest* t = tests + entry.atomBegin; t != tests + entry.atomEnd; ++t) {
            uint32_t value;
            if (t->kind == GuardTest::range) {
                value = static_cast<uint32_t>(integers[t->a]);
            } else if (t->kind == GuardTest::indexedRange) {
                const uint32_t sum = static_cast<uint32_t>(integers[t->b]) +
                                     t->factor * static_cast<uint32_t>(integers[t->b2]) + t->offset;
                int32_t index = static_cast<int32_t>(sum);
                if (t->modulus != 0) {
                    // The remainder keeps the sign of the sum, so -1 with modulus 4 stays -1. As
                    // an unsigned number that exceeds any count, so the single comparison below
                    // catches negative indexes too.
                    index %= t->modulus;
                }
                if (static_cast<uint32_t>(index) >= t->count) {
                    return -1;
                }
                value = static_cast<uint32_t>(integers[t->a + static_cast<uint32_t>(index) * t->step]);
            } else {
                if (!state->zone.admits(t->a, t->b, static_cast<int32_t>(t->lo))) {
                    return 0;
                }
                continue;
            }
            // The test fails when being in range equals being negated. For v != 3, lo is 3, span
            // is 0 and negated is set: v = 3 is in range and fails, v = 4 is not and passes.
            if ((value - t->lo <= t->span) == t->negated) {
                return 0;
            }
        }
        return 1;
    };

    // The tables in locals: emissions and bucket stores could otherwise
    // change them as far as the compiler knows.
    const std::size_t slots = processCount;
    const EdgeEntry* const allEdges = edges.data();
    const uint32_t* const begins = edgeBegin.data();
    const EdgeEntry*** const inputs = inputEnd.data();
    const EdgeEntry*** const outputs = outputEnd.data();
    const EdgeEntry** const* const inputLimits = inputLimit.data();
    const EdgeEntry** const* const outputLimits = outputLimit.data();
    const EdgeEntry** const* const inputStarts = inputStart.data();
    const EdgeEntry** const* const outputStarts = outputStart.data();
    uint32_t* const filledIn = filledInputs.data();
    uint32_t* const filledOut = filledOutputs.data();
    const int64_t channels = channelCount;
    for (std::size_t slot = 0; slot < slots; ++slot) {
        const Location* location = locations[slot];
        if (location == nullptr) {
            continue;
        }
        const bool here = location->committed;
        const EdgeEntry* entry = allEdges + begins[location->id];
        const EdgeEntry* const end = allEdges + begins[location->id + 1];
        for (; entry != end; ++entry) {
            if (entry->integerGuard != nullptr) {
                // An undecoded guard, changed code and an index out of range all give -1 and go to
                // the interpreter; only a definite 0 or 1 skips it.
                const int decided = entry->direct && directGuards ? holds(*entry) : -1;
                if (decided == 0 || (decided < 0 && !entry->edge->evalIntegerGuard(context))) {
                    continue;
                }
            }
            // Evaluated only once the guard holds, so a channel expression that is valid just
            // under its guard is not evaluated outside it.
            const int32_t v = entry->channel != nullptr ? entry->channel->evaluate(context) : entry->channelValue;
            if (refinesChannels && !acceptsChannel(v)) {
                continue;
            }
            if (v == 0) {
                // While some process is in a committed location, a transition needs a committed
                // participant; an internal edge has only its own process to provide one.
                if (committed && !here) {
                    continue;
                }
                buffer[0] = entry->edge;
                buffer[1] = nullptr;
                emit(state);
                // The request is cleared as it is honoured, and the closing empty transition is
                // not sent for this state.
                if (stopRequested) {
                    stopRequested = false;
                    return true;
                }
                continue;
            }
            // Widened before negation, because the least 32-bit value has no positive counterpart
            // in 32 bits.
            const int64_t c = v < 0 ? -int64_t{v} : int64_t{v};
            if (c > channels) {
                throw Bug("Channel value beyond the channel table");
            }
            const auto index = static_cast<std::size_t>(c - 1);
            if (v < 0) {
                // The area was sized from the edge's channel references. One entry more would
                // spill into the next channel's bucket, so a value outside the references stops
                // here.
                if (inputs[index] == inputLimits[index]) {
                    throw Bug("Channel value outside the edge's channel references");
                }
                if (inputs[index] == inputStarts[index]) {
                    filledIn[filledInputCount++] = static_cast<uint32_t>(index);
                }
                *inputs[index]++ = entry;
            } else {
                if (outputs[index] == outputLimits[index]) {
                    throw Bug("Channel value outside the edge's channel references");
                }
                if (outputs[index] == outputStarts[index]) {
                    filledOut[filledOutputCount++] = static_cast<uint32_t>(index);
                }
                *outputs[index]++ = entry;
            }
        }
    }

    // Senders drive the pairing: a channel with receivers only is never visited. Sorting makes the
    // emission order depend on channel numbers and not on which process filled a bucket first.
    if (filledOutputCount != 0) {
        // The channels with senders, in channel order.
        std::sort(filledOut, filledOut + filledOutputCount);
        for (uint32_t k = 0; k < filledOutputCount; ++k) {
            const uint32_t c = filledOut[k] + 1;
            const EdgeEntry** const sendBegin = outputStart[c - 1];
            const EdgeEntry** const sendEnd = outputEnd[c - 1];
            const EdgeEntry** const receiveBegin = inputStart[c - 1];
            const EdgeEntry** const receiveEnd = inputEnd[c - 1];
            const bool broadcast = system->channel(static_cast<int32_t>(c)).broadcast;
            if (broadcast) {
                enumerateBroadcast(state, c, committed);
                continue;
            }
            // A binary channel needs a partner, whereas a broadcast has already been handled above
            // and may go ahead with no receiver at all.
            if (receiveBegin == receiveEnd) {
                continue;
            }
            for (const EdgeEntry** s = sendBegin; s != sendEnd; ++s) {
                buffer[0] = (*s)->edge;
                const bool senderCommitted = locations[(*s)->process]->committed;
                for (const EdgeEntry** r = receiveBegin; r != receiveEnd; ++r) {
                    // A process cannot synchronise with itself, even when its location offers both
                    // a sending and a receiving edge on the channel.
                    if ((*r)->process == (*s)->process) {
                        continue;
                    }
                    if (committed && !senderCommitted && !locations[(*r)->process]->committed) {
                        continue;
                    }
                    buffer[1] = (*r)->edge;
                    buffer[2] = nullptr;
                    emit(state);
                    if (stopRequested) {
                        stopRequested = false;
                        return true;
                    }
                }
            }
        }
    }

    // The null first edge tells downstream that this state has no more transitions. Its result is
    // the one put returns; results of earlier emissions are not looked at.
    buffer[0] = nullptr;
    return emit(state);
}

// For each sender, the enabled receivers are grouped by process, one matrix row each, and every
// process with a receiver takes part with exactly one of its edges. Counters restart for each
// sender because the sender's own process is left out; old cells beyond the new counts are never
// read.
void TransitionFilter::enumerateBroadcast(SymbolicState* state, uint32_t channel, bool committed)
{
    Edge** const buffer = transition.data();
    Location* const* locations = state->locations();
    const EdgeEntry** const sendBegin = outputStart[channel - 1];
    const EdgeEntry** const sendEnd = outputEnd[channel - 1];
    const EdgeEntry** const receiveBegin = inputStart[channel - 1];
    const EdgeEntry** const receiveEnd = inputEnd[channel - 1];
    uint32_t* const count = counters.data();
    const EdgeEntry** const cells = matrix.data();

    for (const EdgeEntry** s = sendBegin; s != sendEnd; ++s) {
        const uint32_t sender = (*s)->process;
        std::fill(counters.begin(), counters.end(), 0);
        bool involved = locations[sender]->committed;
        for (const EdgeEntry** r = receiveBegin; r != receiveEnd; ++r) {
            const uint32_t p = (*r)->process;
            if (p == sender) {
                continue;
            }
            cells[p * maxInputs + count[p]] = *r;
            ++count[p];
            involved = involved || locations[p]->committed;
        }
        // All receiving processes join in every combination, so one check per sender settles the
        // committed rule for all of them.
        if (committed && !involved) {
            continue;
        }
        uint64_t combinations = 1;
        for (std::size_t p = 0; p < processCount; ++p) {
            if (count[p] != 0) {
                combinations *= count[p];
                // Checked after each factor: the product so far fits 32 bits and so does the next
                // count, so the 64-bit multiplication cannot wrap. With no receivers the product
                // stays 1 and the sender is emitted alone.
                if (combinations > std::numeric_limits<uint32_t>::max()) {
                    overflow(state, channel);
                }
            }
        }
        buffer[0] = (*s)->edge;
        for (uint64_t j = 0; j < combinations; ++j) {
            // j is read as a number with one digit per receiving process, the lowest process
            // changing fastest. With counts 2 and 3 there are 6 combinations; j = 5 picks edge 5 %
            // 2 = 1 of the first process, then q = 2 picks edge 2 of the second.
            uint64_t q = j;
            std::size_t k = 1;
            for (std::size_t p = 0; p < processCount; ++p) {
                if (count[p] == 0) {
                    continue;
                }
                buffer[k++] = cells[p * maxInputs + q % count[p]]->edge;
                q /= count[p];
            }
            buffer[k] = nullptr;
            emit(state);
        }
    }
    buffer[2] = nullptr;
}
