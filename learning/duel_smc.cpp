/*
 * Learns a strategy from simulated runs and keeps the one that evaluation runs confirm as best.
 * The job read through setProperty() supplies goal, cost, bound and features; initialize() then
 * builds the trainer, and put() turns the bound into a time or step bound for learn(). There,
 * trainBatch() feeds runs to the trainer, evaluate() measures the trained strategy, and
 * resetLearning() starts over when learning stalls. These steps share one trace generator, whose
 * strategy is switched between them, and the counters that getValue() reports. registerLearning()
 * connects all this to the game model checker.
 */
#include "learning/duel_smc.h"
#include "learning/simple_tree_strategy.h"
#include "system/evaluation_errors.h"

#include "base/exceptions.h"
#include "base/numeric.h"
#include "engine/job.h"
#include "engine/options/option_settings.h"
#include "pipeline/property_keys.h"
#include "games/duel_model_checker.h"
#include "learning/learned_strategy.h"
#include "learning/learning_strategy.h"
#include "learning/trainers.h"
#include "model/parser/property_builder.h"
#include "smc/proba_checker.h"
#include "smc/run_loop.h"
#include "smc/trace_generator.h"
#include "system/concrete_state.h"
#include "system/evaluation_contexts.h"
#include "system/expression.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace {

using base::infinity;

/// The cost observer of a learning run: it reads the cost after every delay
/// and every transition, so costs that edges add are seen too.
template <class Bound>
class LearningObserver : public BoundCostPredicate<Bound>
{
public:
    using BoundCostPredicate<Bound>::BoundCostPredicate;

    bool afterTransition(ConcreteState& state, Edge* const* transition)
    {
        // Reading the cost before the base class handles the transition keeps lastCost current
        // even if the run ends at this transition.
        this->lastCost = evaluateCost(state, *this->cost);
        return BoundPredicate<Bound>::afterTransition(state, transition);
    }
};

}  // namespace

pipeline::Filter<ConcreteState, bool>* DuelSMC::create(const LearningSettings* learning,
                                                       const StatisticalSettings* smc, StrategySlot* resultSlot,
                                                       std::shared_ptr<StrategyInterface> under)
{
    return new DuelSMC(learning, smc, resultSlot, std::move(under));
}

// Only the pointers to the settings and the slot are kept, so what they point to must outlive this
// object. Null settings are rejected in initialize(), while a null slot merely means that the
// strategy is not handed out.
DuelSMC::DuelSMC(const LearningSettings* learning, const StatisticalSettings* smc, StrategySlot* resultSlot,
                 std::shared_ptr<StrategyInterface> under):
    learningSettings{learning}, smcSettings{smc}, resultSlot{resultSlot}, under{std::move(under)}
{}

// Defined here because the header only forward-declares TraceGenerator, and destroying the
// unique_ptr needs the complete type.
DuelSMC::~DuelSMC() = default;

void DuelSMC::setProperty(const char* key, const void* value)
{
    namespace keys = pipeline::keys;
    if (setFrameProperty(key, value)) {
        if (key == keys::JOB) {
            propertyKind = job->kind();
            boundKind = job->boundKind;
            boundValue = job->boundValue;
            // The constant-cost replacement and the default features both come from the system, so
            // it has to be set before the job arrives.
            readFeatures();
        } else if (key == keys::STOP && generator) {
            generator->stopFlag = true;
        }
    } else if (key == keys::STRATEGY) {
        if (value != nullptr) {
            // The sender must pass a StrategyInterface pointer as the void pointer; one to another
            // base or to the derived class could be misread here. A null value leaves an earlier
            // imitation strategy in place.
            auto* given = static_cast<StrategyInterface*>(const_cast<void*>(value));
            auto* learned = dynamic_cast<AbstractLearningStrategy*>(given);
            if (learned == nullptr) {
                throw Bug("Imitation strategy type not supported");
            }
            // Taking shared ownership keeps the imitation strategy alive until learn() drops it.
            // The static cast relies on the dynamic cast above having succeeded.
            imitation = std::static_pointer_cast<AbstractLearningStrategy>(learned->shared_from_this());
        }
    }
    CompoundFilter::setProperty(key, value);
}

// Layout of a learning job: 0 a constant, 1 the goal, then the bound clock
// when the bound is a clock, then the cost, a constant and the two feature
// lists, then the features themselves.
void DuelSMC::readFeatures()
{
    // Here c is the index of the cost. With a clock bound, two state features and one point
    // feature, the cost is at 3, the lists at 5 and 6, the state features at 7 and 8 and the point
    // feature at 9. Without a bound clock everything moves down by one.
    std::size_t c = 2;
    if (boundKind == 2) {
        boundClock = job->getExpression(2);
        c = 3;
    }
    goal = job->getExpression(1);
    cost = job->getExpression(c);
    // A constant cost would make all good runs equal, leaving nothing to optimise, so the system's
    // time clock takes its place and the elapsed time becomes the cost. A cost that is itself a
    // clock is kept even if it reports being constant.
    if (cost && cost->isConstant() && dynamic_cast<ClockVariable*>(cost.get()) == nullptr && system != nullptr) {
        cost = system->zoneClocks.at(system->timeClockIndex)->shared_from_this();
    }
    stateVariables.clear();
    pointVariables.clear();
    stateVariableNames.clear();
    pointVariableNames.clear();
    const QUILL::expression_t& states = job->getExpressionKey(c + 2);
    const QUILL::expression_t& points = job->getExpressionKey(c + 3);
    // Features given in the query are used exactly, even when both lists are empty. Otherwise the
    // system supplies them below: locations and integers as state features, clocks and doubles as
    // point features.
    if (states.get_type().is(QUILL::LIST) && points.get_type().is(QUILL::LIST)) {
        const std::size_t ns = states.get_size();
        const std::size_t np = points.get_size();
        const std::size_t u = c + 4;
        for (std::size_t k = 0; k < ns; ++k) {
            stateVariables.push_back(job->getExpression(u + k));
            stateVariableNames.push_back(states[k].str());
        }
        for (std::size_t k = 0; k < np; ++k) {
            pointVariables.push_back(job->getExpression(u + ns + k));
            pointVariableNames.push_back(points[k].str());
        }
        return;
    }
    if (system == nullptr) {
        return;
    }
    for (const std::shared_ptr<Process>& process : system->processes) {
        if (process->locationExpression) {
            stateVariables.push_back(process->locationExpression);
            stateVariableNames.push_back(process->getName() + ".location");
        }
    }
    for (Variable* v : system->intVariables) {
        if (!v->getName().starts_with("#")) {
            stateVariables.push_back(v->shared_from_this());
            stateVariableNames.push_back(v->getName());
        }
    }
    for (ClockVariable* clock : system->zoneClocks) {
        if (clock->getName() != "t(0)" && !clock->getName().starts_with("#")) {
            pointVariables.push_back(clock->shared_from_this());
            pointVariableNames.push_back(clock->getName());
        }
    }
    for (Variable* v : system->doubleVariables) {
        pointVariables.push_back(v->shared_from_this());
        pointVariableNames.push_back(v->getName());
    }
}

void DuelSMC::initialize()
{
    CompoundFilter::initialize();
    addLoadEntry(*this, telemetryCollector, 7, "DuelSMC", "runs", {1, 1, 0});
    // Reached without a job, system or settings, this is a programming error and not a user's
    // mistake, hence Bug here and QueryError for an unknown method number below.
    if (system == nullptr || !job || learningSettings == nullptr || smcSettings == nullptr) {
        throw Bug("The learning checker is not configured.");
    }
    const bool minimize = propertyKind == QUILL::PROP_MIN_EXP;
    trainer = makeTrainer(*learningSettings, minimize);
    // The kind of strategy can depend on whether there are point features, so the features must
    // have been read by now. The variables themselves are set in learn().
    std::shared_ptr<AbstractLearningStrategy> strategy =
        makeLearningStrategy(system, under, learningSettings->learningMethod, minimize, pointVariables.empty());
    if (!strategy) {
        throw QueryError("Unknown learning method " + std::to_string(learningSettings->learningMethod) + ".");
    }
    trainer->setStrategy(std::move(strategy));
}

// Undoes initialize() in reverse order: the telemetry entry goes before the base class is cleaned
// up.
void DuelSMC::cleanup()
{
    leaveCollector(*this);
    CompoundFilter::cleanup();
}

// Ids 4 and 5 give the iterations and resets still allowed, 6 the iterations since the last reset,
// and 7 the runs done in the current batch: with 100 runs per batch and 60 left it gives 40.
uint32_t DuelSMC::getValue(int32_t id)
{
    switch (id) {
    case 4: return static_cast<uint32_t>(learningSettings->maxIterations - iterations);
    case 5: return static_cast<uint32_t>(learningSettings->maxResetLearning - resets);
    case 6: return static_cast<uint32_t>(iterationsSinceReset);
    case 7: return static_cast<uint32_t>(learningSettings->totalRuns - runsLeft);
    default: return 0;
    }
}

bool DuelSMC::put(ConcreteState* state)
{
    if (!trainer) {
        throw Bug("The learning checker is not initialised.");
    }
    const std::vector<const ConcreteState*> starts{state};
    if (boundKind != 0) {
        uint32_t clock = system->timeClockIndex;
        if (boundClock) {
            // The bound clock expression yields a clock index, not a clock value. It is evaluated
            // in an empty context, so it must not depend on a state.
            clock = static_cast<uint32_t>(boundClock->evaluate(emptyEvaluationContext));
        }
        return learn(starts, TimeBound{clock, boundValue});
    }
    // Converted to unsigned, a bound of -1 would become 18446744073709551615 steps, so negative
    // bounds are refused first.
    if (boundValue < 0) {
        throw std::logic_error("Step bounds cannot have negative numbers");
    }
    return learn(starts, StepBound{static_cast<uint64_t>(boundValue), 0});
}

const ConcreteState& DuelSMC::drawStart(const std::vector<const ConcreteState*>& starts)
{
    // The upper limit is inclusive, and a single start state gives the range 0 to 0. The list must
    // not be empty, since size() - 1 would wrap around. Counting here makes totalRuns cover
    // training and evaluation runs alike.
    const uint32_t index = random.uniformUpTo(static_cast<uint32_t>(starts.size() - 1));
    ++totalRuns;
    return *starts[index];
}

template <class Observer>
void DuelSMC::simulate(const ConcreteState& start, Observer& observer)
{
    // Clears the cost of the previous run, so that a run in which no cost is read cannot pass off
    // the old value as its own.
    observer.lastCost = std::numeric_limits<double>::quiet_NaN();
    generator->run(start, observer);
}

// No recorder is attached to the observer here, so these runs measure the strategy without
// becoming training data. After a stop the result covers the runs made so far, and its run count
// says how many.
template <class Observer>
DuelSMC::Evaluation DuelSMC::evaluate(const std::vector<const ConcreteState*>& starts, Observer& observer)
{
    Evaluation result;
    if (stopRequested) {
        return result;
    }
    for (uint64_t k = 0; k < learningSettings->evalRuns; ++k) {
        const ConcreteState& start = drawStart(starts);
        simulate(start, observer);
        ++result.runs;
        if (observer.satisfied) {
            ++result.successes;
            result.sum += observer.lastCost;
        }
        if (stopRequested) {
            break;
        }
    }
    return result;
}

void DuelSMC::resetLearning()
{
    // Once imitation has ended with a best strategy, each reset returns to that strategy instead
    // of starting from nothing. A copy is handed over so that further training leaves the saved
    // one unchanged. The best strategy found by learn() survives any reset.
    if (resetStrategy) {
        trainer->setStrategy(std::shared_ptr<AbstractLearningStrategy>(resetStrategy->copy()));
    } else {
        trainer->reset();
    }
    ++resets;
    goodSinceReset = 0;
    iterationsSinceReset = 0;
    resetBestSuccesses = 0;
    resetBestValue = infinity;
    withoutImprovement = 0;
}

template <class Observer>
uint64_t DuelSMC::trainBatch(const std::vector<const ConcreteState*>& starts, Observer& observer)
{
    const LearningSettings& options = *learningSettings;
    trainer->setGreedy(false);
    if (imitation) {
        imitation->setGreedy(true);
    }
    runsLeft = options.totalRuns;
    uint64_t good = 0;
    if (stopRequested) {
        return 0;
    }
    // Capacity for the good runs of the iterations that can still follow before a reset or the
    // end. With 20 iterations allowed, 18 done, resetNoBetter 5 and goodRuns 50, room is min(2, 6)
    // = 2 and capacity 100. The inner min keeps the unsigned subtraction from wrapping.
    const double room = static_cast<double>(
        std::min(options.maxIterations - std::min(options.maxIterations, iterations), options.resetNoBetter + 1));
    const auto capacity = static_cast<uint64_t>(static_cast<double>(options.goodRuns) * room);
    // Read as signed, so a setting that wrapped from a negative number gives no runs instead of an
    // almost endless batch.
    while (static_cast<int64_t>(runsLeft) > 0) {
        std::shared_ptr<AbstractLearningStrategy> acting = trainer->strategy();
        // During imitation the two strategies take turns: with four runs, those at 4 and 2 left
        // follow the imitated strategy, those at 3 and 1 the learned one.
        if (imitation && iterations < options.maxImitation && runsLeft % 2 == 0) {
            acting = imitation;
        }
        trainer->setActingStrategy(acting);
        generator->setStrategy(acting);
        const ConcreteState& start = drawStart(starts);
        trainer->startRun(start, good, options.totalRuns);
        observer.recorder = trainer.get();
        simulate(start, observer);
        observer.recorder = nullptr;
        if (observer.satisfied) {
            // goodSinceReset is passed before it is raised, so the first good run after a reset
            // comes with 0.
            trainer->acceptRun(*generator->getCurrentState(), observer.lastCost, capacity, goodSinceReset);
            ++goodSinceReset;
            ++good;
            if (good >= options.goodRuns) {
                return good;
            }
        } else {
            trainer->discardRun();
        }
        if (stopRequested) {
            break;
        }
        --runsLeft;
    }
    return good;
}

template <class Bound>
bool DuelSMC::learn(const std::vector<const ConcreteState*>& starts, Bound bound)
{
    const LearningSettings& options = *learningSettings;
    trainer->setCostExpression(cost);
    generator = std::make_unique<TraceGenerator>(system, smcSettings);
    LearningObserver<Bound> observer{*system, bound, goal, cost};
    observer.job = job.get();
    observer.silent = silent;

    // What every evaluation of the best strategy gave, pooled.
    Evaluation bestEvaluation;
    std::shared_ptr<AbstractLearningStrategy> best;
    uint64_t savedResets = 0;
    uint64_t savedIterations = 0;
    uint64_t savedSinceReset = 0;
    const bool maximise = propertyKind == QUILL::PROP_MAX_EXP;
    // The mean cost of the good runs, negated for maxE: smaller is better.
    auto score = [maximise](uint64_t successes, double sum) {
        // Callers exclude zero successes before dividing. For maxE, a cost sum of 30 over 3 runs
        // scores -10 and beats a sum of 15, which scores -5.
        const double mean = sum / static_cast<double>(successes);
        return maximise ? -mean : mean;
    };
    // More good runs win; among equal counts the better score (a tie keeps the earlier).
    auto better = [](uint64_t successes, double f, uint64_t thanSuccesses, double thanF) {
        return successes > thanSuccesses || (successes == thanSuccesses && f < thanF);
    };
    // The same for evaluations of any length: the share of good runs first.
    auto betterThanBest = [&](const Evaluation& e) {
        if (e.successes == 0) {
            return false;
        }
        if (bestEvaluation.successes == 0) {
            return true;
        }
        // Cross-multiplying compares shares without dividing. 45 good of 50 against 80 of 100
        // gives 4500 against 4000, so the new one wins; 40 of 50 gives 4000 on both sides, and the
        // mean cost decides.
        const double share = static_cast<double>(e.successes) * static_cast<double>(bestEvaluation.runs);
        const double bestShare = static_cast<double>(bestEvaluation.successes) * static_cast<double>(e.runs);
        return share > bestShare ||
               (share == bestShare &&
                score(e.successes, e.sum) < score(bestEvaluation.successes, bestEvaluation.sum));
    };

    if (!stopRequested) {
        resetBestSuccesses = 0;
        resetBestValue = infinity;
        withoutImprovement = 0;
        while (iterations < options.maxIterations) {
            // Repeated at every iteration because a reset or the end of imitation may have given
            // the trainer another strategy object.
            trainer->strategy()->setStateVariables(stateVariables, stateVariableNames);
            trainer->strategy()->setPointVariables(pointVariables, pointVariableNames);
            ++iterationsSinceReset;
            const uint64_t good = trainBatch(starts, observer);
            // Without a good run there is nothing to train on. As this counts as a reset, a goal
            // that is never reached ends the loop through maxResetLearning.
            if (good == 0) {
                resetLearning();
            } else {
                trainer->train();
                trainer->setGreedy(true);
                // The last run of the batch may have followed the imitated strategy, so the
                // generator must be pointed at the trained one before measuring.
                generator->setStrategy(trainer->strategy());
                const Evaluation first = evaluate(starts, observer);
                if (first.successes == 0) {
                    ++withoutImprovement;
                } else {
                    const double f = score(first.successes, first.sum);
                    // The best of many evaluations is likely a lucky one: the
                    // best strategy is evaluated anew at every iteration, its
                    // runs pooled, and a strategy replaces it only when fresh
                    // runs, not chosen for their outcome, confirm it; it keeps
                    // their estimate. A stop leaves the first evaluation.
                    if (best && !stopRequested) {
                        generator->setStrategy(best);
                        bestEvaluation += evaluate(starts, observer);
                        // The confirming evaluation below must again run under the newly trained
                        // strategy.
                        generator->setStrategy(trainer->strategy());
                    }
                    if (betterThanBest(first)) {
                        Evaluation confirmed = first;
                        if (!stopRequested) {
                            confirmed = evaluate(starts, observer);
                        }
                        // With the best at 95 of 100, a first result of 50 of 50 passes (5000
                        // against 4750), but fresh runs giving 47 of 50 do not (4700 against
                        // 4750), and the old best stays.
                        if (betterThanBest(confirmed)) {
                            bestEvaluation = confirmed;
                            // Training goes on with the trainer's own object, so the best strategy
                            // has to be a separate copy.
                            best = std::shared_ptr<AbstractLearningStrategy>(trainer->strategy()->copy());
                            best->setGreedy(true);
                            savedResets = resets;
                            savedIterations = iterations;
                            savedSinceReset = iterationsSinceReset;
                        }
                    }
                    // Progress is measured against this reset period alone. After a reset a
                    // strategy may count as improving while still worse than the overall best.
                    if (better(first.successes, f, resetBestSuccesses, resetBestValue)) {
                        resetBestSuccesses = first.successes;
                        resetBestValue = f;
                        withoutImprovement = 0;
                    } else {
                        ++withoutImprovement;
                    }
                }
            }
            const uint64_t next = iterations + 1;
            // With maxImitation 5, the iterations numbered 1 to 5 imitate, matching the test on
            // the zero-based counter in trainBatch(). Stalling causes no reset during them, though
            // a batch without good runs still does.
            const bool imitating = imitation && options.maxImitation >= next;
            // An improving iteration never resets, whatever the limit (0 included).
            if (withoutImprovement > 0 && withoutImprovement >= options.resetNoBetter && !imitating) {
                resetLearning();
            }
            if (imitation && options.maxImitation == next) {
                goodSinceReset = 0;
                iterationsSinceReset = 0;
                // Without a best strategy yet the learning goes on from where it is.
                if (best) {
                    // Two copies are needed: one stays untouched as the starting point of later
                    // resets, the other is trained further.
                    resetStrategy = std::shared_ptr<AbstractLearningStrategy>(best->copy());
                    trainer->setStrategy(std::shared_ptr<AbstractLearningStrategy>(resetStrategy->copy()));
                }
                resetBestSuccesses = 0;
                resetBestValue = infinity;
                withoutImprovement = 0;
            }
            if (resets >= options.maxResetLearning) {
                break;
            }
            ++iterations;
            if (stopRequested) {
                break;
            }
        }
    }
    if (feedback != nullptr) {
        std::ostringstream text;
        text << "(" << totalRuns << " runs)\n"
             << "Learning statistics for best strategy: \n"
             << "\tNumber of resets: " << savedResets << "\n"
             << "\tNumber of iterations in last reset: " << savedSinceReset << "\n"
             << "\tNumber of iterations in total: " << savedIterations + 1 << "\n\n";
        *feedback = text.str();
    }
    bool result = false;
    if (best) {
        trainer->setStrategy(best);
        best->setGreedy(true);
        if (resultSlot != nullptr) {
            *resultSlot = best;
        }
        result = true;
    }
    imitation.reset();
    resetStrategy.reset();
    // The verdict is sent even when it is false, and only after the slot is filled, so a receiver
    // acting on true finds the strategy there.
    if (next != nullptr) {
        next->put(&result);
    }
    return result;
}

namespace {

// Turns an error in the strategy tree into an evaluation error carrying the position in the query;
// other exceptions pass through unchanged.
std::shared_ptr<StrategyInterface> readStrategyDocument(System& system, std::istream& in,
                                                        const std::vector<std::shared_ptr<Expression>>& states,
                                                        const std::vector<std::shared_ptr<Expression>>& points,
                                                        const std::vector<std::string>& stateNames,
                                                        const std::vector<std::string>& pointNames,
                                                        const QUILL::position_t& where)
{
    try {
        return loadStrategyTree(system, in, states, points, stateNames, pointNames);
    } catch (const policy::SimpleTreeError& e) {
        throw CannotEvaluateExpression(e.what(), where);
    }
}

}  // namespace

void registerLearning()
{
    DuelModelChecker::strategySMCFactory = &DuelSMC::create;
    DuelModelChecker::strategyTreeLoader = &readStrategyDocument;
}
