/*
 * Finds the updates that copy clocks and carries the bounds of written clocks back to the clocks
 * that were read. A visitor over each update yields its read and written clock sets, which become
 * ClockCopy records; the global and the per-location computations then apply these records
 * repeatedly until no bound changes. The per-location one alternates between carrying bounds
 * across processes and letting each changed process propagate them internally.
 */
#include "system/clock_copies.h"

#include "system/edge.h"
#include "system/expression.h"
#include "system/extrapolation_info.h"
#include "system/location.h"
#include "system/process.h"
#include "system/read_write.h"
#include "system/system.h"

#include <optional>

namespace {

// Appends at most one record per update. A null update, or one lacking either a clock read or a
// clock write, adds nothing, so both interval lists of a record are non-empty.
void addCopy(std::vector<ClockCopy>& copies, const System& system, Expression* update, std::size_t process,
             Edge* edge)
{
    if (update == nullptr) {
        return;
    }
    ReadWriteVisitor analysis(system);
    analysis.collectClocksRead(*update);
    IntervalList read = system.intersectIntervals(analysis.clocksRead);
    IntervalList written = system.intersectIntervals(analysis.clocksWritten);
    if (!read.empty() && !written.empty()) {
        copies.push_back(ClockCopy{process, edge, std::move(written), std::move(read)});
    }
}

}  // namespace

std::vector<ClockCopy> findClockCopies(const System& system)
{
    std::vector<ClockCopy> copies;
    if (!system.clockCopies) {
        return copies;
    }
    addCopy(copies, system, system.beforeUpdate.get(), ClockCopy::noProcess, nullptr);
    addCopy(copies, system, system.afterUpdate.get(), ClockCopy::noProcess, nullptr);
    for (std::size_t slot = 0; slot < system.processes.size(); ++slot) {
        for (const std::shared_ptr<Edge>& edge : system.processes[slot]->edges) {
            addCopy(copies, system, edge->update.get(), slot, edge.get());
        }
    }
    return copies;
}

bool followClockCopies(ExtrapolationInfo& info, const std::vector<ClockCopy>& copies)
{
    bool any = false;
    // With copies y = x, then z = y, and a bound on z, the first pass gives y the bound, the
    // second gives it to x, and the third changes nothing and ends the loop.
    for (bool changed = !copies.empty(); changed;) {
        changed = false;
        for (const ClockCopy& copy : copies) {
            // The merge stands left of || so that it runs even when an earlier copy already set
            // changed.
            changed = info.merge(ExtrapolationInfo::transfer(info, copy.written, copy.read)) || changed;
        }
        any = any || changed;
    }
    return any;
}

void computeNetworkLocalBounds(System& system, const ExtrapolationInfo& global)
{
    for (const std::shared_ptr<Process>& process : system.processes) {
        process->computeLocalBounds(system, global);
    }
    const std::vector<ClockCopy> copies = findClockCopies(system);
    if (copies.empty()) {
        return;
    }
    const std::size_t count = system.processes.size();
    for (;;) {
        // What each process's locations bound, as one info per process.
        std::vector<ExtrapolationInfo> seen(count);
        // A snapshot for this round: bounds merged below reach other processes only when the next
        // round rebuilds it.
        for (std::size_t slot = 0; slot < count; ++slot) {
            for (const Location* location : system.processes[slot]->locations) {
                if (location != nullptr) {
                    seen[slot].merge(location->localBounds);
                }
            }
        }
        std::vector<std::optional<ExtrapolationInfo>> others(count);
        std::optional<ExtrapolationInfo> everywhere;
        std::vector<bool> changed(count, false);
        for (const ClockCopy& copy : copies) {
            if (copy.process == ClockCopy::noProcess) {
                // Runs on every transition, so it is taken in every location
                // and every location's bound of a written clock can follow.
                if (!everywhere) {
                    // Built at most once per round, on the first system copy, and reused by the
                    // others.
                    everywhere.emplace();
                    for (const ExtrapolationInfo& info : seen) {
                        everywhere->merge(info);
                    }
                }
                const ExtrapolationInfo carried = ExtrapolationInfo::transfer(*everywhere, copy.written, copy.read);
                for (std::size_t slot = 0; slot < count; ++slot) {
                    for (Location* location : system.processes[slot]->locations) {
                        if (location != nullptr && location->localBounds.merge(carried)) {
                            changed[slot] = true;
                        }
                    }
                }
                continue;
            }
            // Within its own process the copy's bounds came from the target
            // (Process::propagateLocalBounds); any location of another process
            // may read the copied clock next.
            std::optional<ExtrapolationInfo>& other = others[copy.process];
            if (!other) {
                other.emplace();
                for (std::size_t slot = 0; slot < count; ++slot) {
                    if (slot != copy.process) {
                        other->merge(seen[slot]);
                    }
                }
            }
            const ExtrapolationInfo carried = ExtrapolationInfo::transfer(*other, copy.written, copy.read);
            // The update runs when the edge leaves its source, so the read clocks need the bounds
            // there.
            if (copy.edge->source->localBounds.merge(carried)) {
                changed[copy.process] = true;
            }
        }
        bool any = false;
        for (std::size_t slot = 0; slot < count; ++slot) {
            if (changed[slot]) {
                // Runs after the whole copy list, once per changed process, to spread the new
                // source bounds to its other locations.
                system.processes[slot]->propagateLocalBounds(system);
                any = true;
            }
        }
        // A round in which no location gained a bound is the fixpoint.
        if (!any) {
            break;
        }
    }
}
