#ifndef ZORVEL_LEARNING_EXTERNAL_LEARNING_H
#define ZORVEL_LEARNING_EXTERNAL_LEARNING_H

// A learned strategy whose learning is forwarded to an external learner
// through eight entry points. Nothing binds the entry points: the factory
// refuses this kind, so no external library is ever loaded.

#include "learning/learned_strategy.h"

#include <cstdint>
#include <memory>
#include <unordered_map>

class ExternalLearning : public AbstractLearningStrategy
{
public:
    /// The external learner's entry points; an empty one is not called.
    struct EntryPoints
    {
        void* (*learnerCreate)(bool minimize, uint64_t states, uint64_t points, uint64_t actions) = nullptr;
        void (*learnerDestroy)(void* handle) = nullptr;
        using SampleEntry = void (*)(void* handle, uint64_t action, const double* stateKey, uint64_t stateLength,
                                     const double* nextKey, uint64_t nextLength, const double* point,
                                     uint64_t pointLength, const double* nextPoint, uint64_t nextPointLength,
                                     double cost, double indifference);
        SampleEntry learnerAddSample = nullptr;
        SampleEntry learnerAddOnlineSample = nullptr;
        void* (*learnerClone)(void* handle) = nullptr;
        /// A text allocated with new[], freed by the caller.
        char* (*learnerPrint)(void* handle) = nullptr;
        double (*learnerValue)(void* handle, bool greedy, uint64_t action, const double* state,
                               const double* point) = nullptr;
        void (*learnerUpdateDistribution)(void* handle, int reserved) = nullptr;
    };

    ExternalLearning(System* system, std::shared_ptr<StrategyInterface> underStrategy, bool minimize);
    ExternalLearning(const ExternalLearning&) = delete;
    ExternalLearning& operator=(const ExternalLearning&) = delete;
    ~ExternalLearning() override;

    bool restrictAction(SymbolicState& state, Edge* const* transition) override;
    /// Bug "Invalid strategy type" unless the other is an ExternalLearning.
    void swap(AbstractLearningStrategy* other) override;
    void forget() override;
    std::unique_ptr<AbstractLearningStrategy> copy() const override;
    void addSample(const ValueVector& stateKey, const ValueVector& nextKey, const ValueVector& point,
                   const ValueVector& nextPoint, const std::vector<uint64_t>& nextActions, uint64_t action,
                   uint64_t takenAction, uint64_t reserved, double cost, double indifference,
                   const LearningSettings& options) override;
    void addOnlineSample(const ValueVector& stateKey, const ValueVector& nextKey, const ValueVector& point,
                         const ValueVector& nextPoint, const std::vector<uint64_t>& nextActions, uint64_t action,
                         uint64_t takenAction, uint64_t reserved, double cost, double indifference,
                         const LearningSettings& options) override;
    void updateDistribution() override;
    void updateDistribution(const ValueVector&, const FilterBase&) override {}
    double evaluate(CandidateList& candidates, ConcreteState& state, double maxDelay) override;
    void printRegressors(std::ostream& out, std::map<uint64_t, uint64_t>& actionNumbers) override;
    StrategyChoice choose(CandidateList& candidates, double maxDelay, double total) override;

    void* learnerHandle = nullptr;
    std::unordered_map<uint64_t, uint64_t> actionNumbers;
    EntryPoints entry;

private:
    /// Creates the learner and numbers the actions when there is no handle.
    void ensureLearner();
    /// Hands the sample to the entry point (none: nothing), the action by its number (0 when unnumbered).
    void sendSample(EntryPoints::SampleEntry send, const ValueVector& stateKey, const ValueVector& nextKey,
                    const ValueVector& point, const ValueVector& nextPoint, uint64_t action, double cost,
                    double indifference);
    /// The learner's value of the action: 0 when it has none, or when the
    /// value is not finite or negative.
    double valueOf(const Edge* edge);
};

#endif
