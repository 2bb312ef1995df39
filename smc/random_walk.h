#ifndef ZORVEL_SMC_RANDOM_WALK_H
#define ZORVEL_SMC_RANDOM_WALK_H

// RandomWalk, the search object of randomized reachability. A run copies a
// start state and takes random steps, each a delay followed by one
// transition, until the target holds, the depth bound is reached, nothing can
// move or a model sanity violation (an invariant that fails) is seen. The
// heuristic picks the transition and the delay: 0 uniformly among the enabled
// transitions, 1 and 2 among the least visited edges (1 resets the visit
// counts at every run), 3 also keeps extra start states far from the known
// ones, 4 draws the delay uniformly over the union of the windows first.
//
// The walk owns its current state, its start states and its random source
// (seeded from the process-wide next seed when made, so a seed fixes the
// search). The System is shared, the options borrowed. A sanity violation is
// not an exception: it is kept in `sanityText` and ends the search. Per
// process slot the walk caches the largest delay the invariant allows; delay
// keeps the cached bounds current, and fire drops those that may have changed.

#include "base/random.h"
#include "smc/run_observers.h"
#include "system/concrete_state.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Edge;
class Expression;
class System;
struct RandomizedSettings;

/// One transition the walk may take now, within [earliest, latest] from now:
/// the sending or internal edge first, then the receivers.
struct WalkChoice
{
    std::vector<Edge*> edges;
    double earliest = 0.0;
    double latest = 0.0;
};

/// A run of randomized reachability: records the run and ends it when the
/// target holds after a transition.
struct ReachRunObserver : public RunObserver
{
    std::shared_ptr<Expression> target;
    bool satisfied = false;

    void beforeDelay(const ConcreteState& state);
    void afterDelay(const ConcreteState& state, double delay);
    void onTransition(const ConcreteState& state, Edge* const* transition);
    /// False when the target holds in the state.
    bool afterTransition(ConcreteState& state);
    /// Records the final state and drops the recorder.
    void finish(const ConcreteState& state);
};

class RandomWalk
{
public:
    struct WalkStart
    {
        ConcreteState state;
        int32_t depth = 0;  ///< steps by which it was reached
        int32_t uses = 0;   ///< runs started from it
    };

    struct ProcessBound
    {
        bool valid = false;
        bool committed = false;
        double bound = 0.0;  ///< the largest delay the current location's invariant allows
    };

    static constexpr double noLimit = 1073741823.0;
    static constexpr std::size_t maxStarts = 100;

    RandomWalk(std::shared_ptr<System> system, const RandomizedSettings* options);
    ~RandomWalk();
    RandomWalk(const RandomWalk&) = delete;
    RandomWalk& operator=(const RandomWalk&) = delete;

    void addStart(const ConcreteState& state);
    /// One run of at most depthBound steps; false when the search must stop
    /// (a model sanity violation).
    bool run(ReachRunObserver& observer, uint32_t depthBound);
    bool found() const { return foundTarget; }
    const std::string& resultText() const { return result; }
    const std::string& sanityText() const { return sanity; }
    bool sanityViolated() const { return violated; }
    /// A walk may not last longer than d (0: no bound).
    void setDurationBound(double d) { durationBound = d; }
    double getDurationBound() const { return durationBound; }
    /// The next (latest, earliest) percentages of delay ends.
    void rotateEndBias();
    std::pair<int32_t, int32_t> endBias() const { return {pLatest, pEarliest}; }
    /// The start states in use (the initial state first) and those used up.
    const std::vector<WalkStart>& startStates() const { return starts; }
    std::size_t retiredCount() const { return retired.size(); }

    /// A delay in [earliest, latest]: the earliest, the latest or a uniform one
    /// by the end bias; a window narrower than 1e-9 gives an end only.
    double pickDelay(double earliest, double latest);
    /// The transitions possible in the state (the process bounds must be current).
    std::vector<WalkChoice> choices(ConcreteState& state);
    void resetProcessCache(const ConcreteState& state);
    /// Lets d pass (d may be negative), snapping values within 5e-10 of a whole number.
    void delay(ConcreteState& state, double d);

    /// The latest t in [a, b] with safeAt(t), or -1, by bisection: first over
    /// whole numbers while [a, b] holds two or more, then (when that found
    /// nothing or [a, b] holds no whole number) by halving down to 1e-9.
    /// Ends for every pair of bounds; safeAt is never asked outside [a, b].
    static double bisectLastSafe(double a, double b, const std::function<bool(double)>& safeAt);

    bool stopRequested = false;

private:
    bool walk(ConcreteState& state, ReachRunObserver& observer, int32_t d0, uint32_t bound);
    void updateRates(ConcreteState& state);
    double maxDelay(ConcreteState& state);
    bool fire(ConcreteState& state, const WalkChoice& choice);
    void reportSanityViolation(ConcreteState& state, const std::vector<Edge*>* edges, std::size_t slot);
    double lastSafeDelay(ConcreteState& state, double a, double b);
    bool invariantsHold(ConcreteState& state);
    void binaryChoices(ConcreteState& state, double h, double u, Edge* edge, int32_t channel,
                       std::vector<WalkChoice>& out);
    void broadcastChoices(ConcreteState& state, double h, double u, Edge* edge, int32_t channel,
                          std::vector<WalkChoice>& out);
    /// The receivers on channel c with their windows intersected with [h, u].
    void receivers(ConcreteState& state, std::size_t sender, int32_t c, double h, double u,
                   std::vector<std::pair<Edge*, std::pair<double, double>>>& out);
    /// SEM: the index and delay of the step.
    std::pair<std::size_t, double> semanticChoice(const std::vector<WalkChoice>& list);
    void bookkeepStart(const ConcreteState& state, const std::vector<WalkChoice>& list, int32_t depth);
    int32_t distance(const ConcreteState& a, const ConcreteState& b) const;

    std::shared_ptr<System> system;
    bool violated = false;
    std::vector<double> rates;
    bool usesRates;
    base::RandomGenerator random;
    int32_t pLatest = 60;
    int32_t pEarliest = 40;
    std::unique_ptr<ConcreteState> current;
    bool foundTarget = false;
    std::string sanity;
    static constexpr std::array<std::pair<int32_t, int32_t>, 11> endBiasTable{
        {{60, 40}, {70, 30}, {80, 20}, {90, 10}, {100, 0}, {0, 100}, {10, 90}, {20, 80}, {30, 70}, {40, 60}, {40, 40}}};
    int32_t endBiasIndex = 0;
    int32_t heuristic;
    double durationBound = 0.0;
    uint32_t startCounter = 0;
    uint32_t startPeriod = 100;
    std::string result;
    int32_t distanceThreshold = 0;
    double thresholdShare = 0.1;
    std::vector<WalkStart> starts;
    std::vector<WalkStart> retired;
    std::vector<ProcessBound> processCache;
};

#endif
