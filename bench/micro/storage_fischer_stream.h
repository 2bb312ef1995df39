#ifndef ZORVEL_BENCH_MICRO_STORAGE_FISCHER_STREAM_H
#define ZORVEL_BENCH_MICRO_STORAGE_FISCHER_STREAM_H

// The states that a breadth-first symbolic search of Fischer's protocol with
// N processes and constant K stores: per state the location number of each
// process (idle 0, request 1, wait 2, critical 3), the shared variable id and
// the zone over the N clocks. Delay, the request invariant x <= K and
// lower/upper extrapolation by the bounds of each process's location (x <= K
// in request, x > K in wait, none elsewhere: the clock is reset before it is
// read again) are applied; a zone included in a stored zone
// of the same discrete state is not stored again. This is the shape of the
// stream the state store sees before the engine can produce it.

#include "dbm/dbm.h"
#include "dbm/extrapolation.h"
#include "dbm/transform.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace storage::bench {

struct FischerState
{
    std::vector<uint32_t> locations;
    std::vector<int32_t> integers;  // {id}
    std::vector<dbm::raw_bound_t> zone;
};

struct FischerStates
{
    uint32_t processes;
    uint32_t dim;
    std::vector<FischerState> states;
};

inline FischerStates fischerStates(uint32_t processes, int32_t K, std::size_t limit)
{
    using namespace dbm;
    enum : uint32_t
    {
        idle,
        request,
        wait,
        critical
    };
    using Matrix = std::vector<raw_bound_t>;
    const uint32_t dim = processes + 1;
    std::vector<int32_t> lower(dim), upper(dim);
    const auto settle = [&](const std::vector<uint32_t>& locations, Matrix& D) {
        dbm_delay(D.data(), dim);
        for (uint32_t p = 0; p < processes; ++p) {
            if (locations[p] == request && !dbm_constrain_entry(D.data(), dim, p + 1, 0, boundLessEq(K))) {
                return false;
            }
        }
        lower[0] = upper[0] = 0;
        for (uint32_t p = 0; p < processes; ++p) {
            lower[p + 1] = locations[p] == wait ? K : -CONST_INF;
            upper[p + 1] = locations[p] == request ? K : -CONST_INF;
        }
        dbm_extrapolate_lu_diagonal(D.data(), dim, lower.data(), upper.data());
        return true;
    };
    FischerStates out{processes, dim, {}};
    std::map<std::pair<std::vector<uint32_t>, int32_t>, std::vector<Matrix>> passed;
    std::deque<std::size_t> waiting;
    const auto store = [&](std::vector<uint32_t> locations, int32_t id, Matrix D) {
        std::vector<Matrix>& known = passed[{locations, id}];
        for (const Matrix& other : known) {
            if (dbm_included_in(D.data(), other.data(), dim)) {
                return;
            }
        }
        known.push_back(D);
        waiting.push_back(out.states.size());
        out.states.push_back(FischerState{std::move(locations), {id}, std::move(D)});
    };
    {
        std::vector<uint32_t> initial(processes, idle);
        Matrix origin(std::size_t{dim} * dim, LE_ZERO);
        if (settle(initial, origin)) {
            store(initial, 0, origin);
        }
    }
    while (!waiting.empty() && out.states.size() < limit) {
        const FischerState state = out.states[waiting.front()];
        waiting.pop_front();
        const int32_t id = state.integers[0];
        for (uint32_t p = 0; p < processes; ++p) {
            const uint32_t clock = p + 1;
            std::vector<uint32_t> next = state.locations;
            int32_t nextId = id;
            Matrix D = state.zone;
            bool enabled = false;
            switch (state.locations[p]) {
            case idle:
                enabled = id == 0;
                next[p] = request;
                dbm_assign_value(D.data(), dim, clock, 0);
                break;
            case request:
                enabled = dbm_constrain_entry(D.data(), dim, clock, 0, boundLessEq(K));
                next[p] = wait;
                nextId = static_cast<int32_t>(clock);
                dbm_assign_value(D.data(), dim, clock, 0);
                break;
            case wait:
                if (id == 0) {
                    std::vector<uint32_t> retry = state.locations;
                    retry[p] = request;
                    Matrix R = state.zone;
                    dbm_assign_value(R.data(), dim, clock, 0);
                    if (settle(retry, R)) {
                        store(retry, id, std::move(R));
                    }
                }
                enabled = id == static_cast<int32_t>(clock) &&
                          dbm_constrain_entry(D.data(), dim, 0, clock, boundLess(-K));
                next[p] = critical;
                break;
            default:
                enabled = true;
                next[p] = idle;
                nextId = 0;
            }
            if (enabled && settle(next, D)) {
                store(std::move(next), nextId, std::move(D));
            }
        }
    }
    return out;
}

}  // namespace storage::bench

#endif
