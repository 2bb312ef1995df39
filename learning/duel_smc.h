#ifndef ZORVEL_LEARNING_DUEL_SMC_H
#define ZORVEL_LEARNING_DUEL_SMC_H

// DuelSMC answers the learning queries (minE, maxE) of a game by
// simulation. It reads the cost, the goal, the run bound and the features
// from the job, makes the trainer and the first learned strategy, and runs
// the learning loop: training batches under the strategy being learned,
// a training step, an evaluation of the trained strategy, resets when it
// stops improving, and optionally imitation of a given learned strategy at
// first. The best strategy goes to the model checker's result slot, the
// learning statistics to the feedback text, the verdict (a best strategy was
// found) to the connected sink.

#include "base/random.h"
#include "pipeline/compound_filter.h"
#include "pipeline/telemetry.h"
#include "smc/checker_frame.h"
#include "smc/run_observers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AbstractJob;
class AbstractLearningStrategy;
class ConcreteState;
class Expression;
class StrategyInterface;
class System;
class TraceGenerator;
class Trainer;
struct LearningSettings;
struct StatisticalSettings;

class DuelSMC : public pipeline::CompoundFilter<ConcreteState, bool>, public CheckerFrame, public AbstractTelemetryProvider
{
public:
    using StrategySlot = std::shared_ptr<StrategyInterface>;

    static pipeline::Filter<ConcreteState, bool>* create(const LearningSettings* learning,
                                                        const StatisticalSettings* smc, StrategySlot* resultSlot,
                                                        std::shared_ptr<StrategyInterface> under);

    DuelSMC(const LearningSettings* learning, const StatisticalSettings* smc, StrategySlot* resultSlot,
            std::shared_ptr<StrategyInterface> under);
    ~DuelSMC() override;

    void initialize() override;
    void cleanup() override;
    void setProperty(const char* key, const void* value) override;
    bool put(ConcreteState* state) override;
    uint32_t getValue(int32_t id) override;

    const std::vector<std::string>& stateNames() const { return stateVariableNames; }
    const std::vector<std::string>& pointNames() const { return pointVariableNames; }

private:
    template <class Bound>
    bool learn(const std::vector<const ConcreteState*>& starts, Bound bound);
    template <class Observer>
    uint64_t trainBatch(const std::vector<const ConcreteState*>& starts, Observer& observer);
    template <class Observer>
    void simulate(const ConcreteState& start, Observer& observer);
    /// What evaluation runs gave: their number, the good ones among them and
    /// the sum of the good runs' costs.
    struct Evaluation
    {
        uint64_t runs = 0;
        uint64_t successes = 0;
        double sum = 0;
        Evaluation& operator+=(const Evaluation& more)
        {
            runs += more.runs;
            successes += more.successes;
            sum += more.sum;
            return *this;
        }
    };
    /// --eval-runs runs under the generator's strategy; fewer when a stop comes.
    template <class Observer>
    Evaluation evaluate(const std::vector<const ConcreteState*>& starts, Observer& observer);
    const ConcreteState& drawStart(const std::vector<const ConcreteState*>& starts);
    void resetLearning();
    void readFeatures();

    const LearningSettings* learningSettings;
    const StatisticalSettings* smcSettings;
    StrategySlot* resultSlot;
    std::shared_ptr<StrategyInterface> under;

    std::shared_ptr<Trainer> trainer;
    std::shared_ptr<Expression> cost;
    std::shared_ptr<Expression> goal;
    std::shared_ptr<Expression> boundClock;
    int32_t propertyKind = 0;
    int32_t boundKind = 0;
    int32_t boundValue = 0;

    std::vector<std::shared_ptr<Expression>> stateVariables;
    std::vector<std::shared_ptr<Expression>> pointVariables;
    std::vector<std::string> stateVariableNames;
    std::vector<std::string> pointVariableNames;
    std::shared_ptr<AbstractLearningStrategy> imitation;
    std::shared_ptr<AbstractLearningStrategy> resetStrategy;

    std::unique_ptr<TraceGenerator> generator;
    uint64_t iterations = 0;
    uint64_t resets = 0;
    uint64_t iterationsSinceReset = 0;
    uint64_t totalRuns = 0;
    uint64_t goodSinceReset = 0;
    uint64_t runsLeft = 0;
    uint64_t resetBestSuccesses = 0;
    double resetBestValue = 0;
    uint64_t withoutImprovement = 0;
    base::RandomGenerator random;  ///< draws the start state of every run
};

/// Registers DuelSMC as the game model checker's learning run.
void registerLearning();

#endif
