#ifndef ZORVEL_BENCH_MICRO_DBM_STORE_FISCHER_H
#define ZORVEL_BENCH_MICRO_DBM_STORE_FISCHER_H

// The stream of zones that a symbolic search of Fischer's mutual exclusion
// protocol with N processes stores: each process has one clock and the
// locations idle, request (invariant x <= K), wait and critical; a request
// resets the clock and must be followed within K by a write of the shared
// variable, after which the process may enter when more than K has passed
// and the variable still holds its number. The search is a breadth-first
// exploration over raw matrices with delay, invariants and maximal-constant
// extrapolation, keeping zones not included in an earlier one of the same
// discrete state.

#include "dbm/dbm.h"
#include "dbm/extrapolation.h"
#include "dbm/transform.h"

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace dbm::bench {

inline constexpr int32_t FISCHER_K = 2;

struct FischerStream
{
    uint32_t dim;
    std::vector<std::vector<raw_bound_t>> zones;
};

inline FischerStream fischerZones(uint32_t processes, std::size_t limit = 200000)
{
    enum Location : uint8_t
    {
        idle,
        request,
        wait,
        critical
    };
    using Discrete = std::vector<uint8_t>;  // one location per process, then the shared variable
    using Matrix = std::vector<raw_bound_t>;
    const uint32_t dim = processes + 1;
    std::vector<int32_t> maxima(dim, FISCHER_K);
    maxima[0] = 0;

    // Delay, invariants of the requesting processes, extrapolation.
    const auto settle = [&](const Discrete& state, Matrix& D) {
        dbm_delay(D.data(), dim);
        for (uint32_t p = 0; p < processes; ++p) {
            if (state[p] == request && !dbm_constrain_entry(D.data(), dim, p + 1, 0, boundLessEq(FISCHER_K))) {
                return false;
            }
        }
        dbm_extrapolate_max(D.data(), dim, maxima.data());
        return true;
    };

    FischerStream stream{dim, {}};
    // Two bits a location and the shared variable above them.
    const auto key = [processes](const Discrete& state) {
        uint64_t k = state[processes];
        for (uint32_t p = 0; p < processes; ++p) {
            k = (k << 2) | state[p];
        }
        return k;
    };
    std::map<uint64_t, std::vector<Matrix>> passed;
    std::deque<std::pair<Discrete, Matrix>> waiting;
    const auto store = [&](const Discrete& state, Matrix D) {
        std::vector<Matrix>& known = passed[key(state)];
        for (const Matrix& other : known) {
            if (dbm_included_in(D.data(), other.data(), dim)) {
                return;
            }
        }
        known.push_back(D);
        stream.zones.push_back(D);
        waiting.emplace_back(state, std::move(D));
    };

    Discrete initial(processes + 1, idle);
    Matrix origin(std::size_t{dim} * dim, LE_ZERO);
    if (settle(initial, origin)) {
        store(initial, origin);
    }
    while (!waiting.empty() && stream.zones.size() < limit) {
        const auto [state, zone] = waiting.front();
        waiting.pop_front();
        const uint8_t shared = state[processes];
        for (uint32_t p = 0; p < processes; ++p) {
            const uint32_t clock = p + 1;
            Discrete next = state;
            Matrix D = zone;
            bool enabled = false;
            switch (state[p]) {
            case idle:
                enabled = shared == 0;
                next[p] = request;
                dbm_assign_value(D.data(), dim, clock, 0);
                break;
            case request:
                enabled = dbm_constrain_entry(D.data(), dim, clock, 0, boundLessEq(FISCHER_K));
                next[p] = wait;
                next[processes] = static_cast<uint8_t>(clock);
                dbm_assign_value(D.data(), dim, clock, 0);
                break;
            case wait:
                if (shared == 0) {
                    // Retry the request.
                    Discrete retry = state;
                    retry[p] = request;
                    Matrix R = zone;
                    dbm_assign_value(R.data(), dim, clock, 0);
                    if (settle(retry, R)) {
                        store(retry, std::move(R));
                    }
                }
                enabled = shared == clock && dbm_constrain_entry(D.data(), dim, 0, clock, boundLess(-FISCHER_K));
                next[p] = critical;
                break;
            default:
                enabled = true;
                next[p] = idle;
                next[processes] = 0;
            }
            if (enabled && settle(next, D)) {
                store(next, std::move(D));
            }
        }
    }
    return stream;
}

}  // namespace dbm::bench

#endif
