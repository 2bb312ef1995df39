#ifndef ZORVEL_GAMES_DUEL_MODEL_CHECKER_H
#define ZORVEL_GAMES_DUEL_MODEL_CHECKER_H

// The model checker through which game queries enter. It compiles the game
// property kinds into their job layout (entry 0 the losing predicate, entry
// 1 the winning one, ...), registers the game components in its filter
// registry, and solves the until and weak-until games (control: A<>, A[ U ],
// A[], A[ W ]) with the game filter, the Büchi, cooperative (E<> control:)
// and time-optimal (control_t*) games with its variants; every other kind
// goes to ModelChecker, which refuses the game kinds not built here. The game state set survives
// from one such query to the next while the state space may be reused; the
// strategy of a won game becomes the current strategy, which the engine
// files under the name the query declares.

#include "engine/checker/model_checker.h"
#include "pipeline/compound_filter.h"
#include "pipeline/connectable.h"
#include "model/document/position.h"

#include <iosfwd>
#include <memory>
#include <vector>
#include <string>

class SymbolicState;
class ConcreteState;
struct LearningSettings;
struct StatisticalSettings;

namespace duel {
class DuelFilter;
class DuelStateSet;
}  // namespace duel

class DuelModelChecker : public ModelChecker
{
public:
    DuelModelChecker(QUILL::Document* document, const OptionSettings& options);
    ~DuelModelChecker() override;

    void prepare(const ExtrapolationInfo& clockBounds, bool luAllowed) override;
    void release() override;
    QueryResult checkProperty() override;
    std::shared_ptr<QUILL::PropertyBuilder> makePropertyBuilder() override;
    void compileProperty(const std::shared_ptr<AbstractJob>& job) override;
    std::shared_ptr<StrategyInterface> getStrategy() override { return currentStrategy; }
    std::shared_ptr<StrategyInterface> strategyForJob(const AbstractJob& job) override;

    /// The strategy of the table; Bug "Strategy '<name>' does not exist".
    std::shared_ptr<StrategyInterface> findStrategy(const std::string& name);
    const std::shared_ptr<duel::DuelStateSet>& gameStateSet() const { return stateSet; }

    /// Writes the strategy text: over a regular file (or none) through a
    /// temporary file renamed over it (over a link's target, so the link
    /// stays), into anything else in place. Bug "No strategy to write to
    /// ..." before any file is touched, a positioned "Failed to write to
    /// file ..." when opening, writing or closing fails; QueryError when
    /// the program writes no strategy files.
    QueryResult saveStrategy(const std::string& name, const std::shared_ptr<StrategyInterface>& strategy);
    /// "Failed to open file ..." for a file that cannot be opened, that is
    /// not a regular file or that is larger than the options' strategy size
    /// limit; otherwise the strategy document read back becomes the current
    /// strategy.
    QueryResult loadStrategy();

    /// Whether saveStrategy writes files; the server, which writes nothing
    /// but its replies, turns it off.
    static inline bool writesStrategyFiles = true;

    /// The checker of the learning queries (minE, maxE), registered by the
    /// learning library: it leaves the learned strategy in the slot.
    using StrategySMCFactory = pipeline::Filter<ConcreteState, bool>* (*)(const LearningSettings* learning,
                                                                          const StatisticalSettings* smc,
                                                                          std::shared_ptr<StrategyInterface>* slot,
                                                                          std::shared_ptr<StrategyInterface> under);
    static inline StrategySMCFactory strategySMCFactory = nullptr;

    /// The reader of strategy documents, registered by the learning library:
    /// the strategy over the System for the state and point expressions and
    /// their names; a bad document is a CannotEvaluateExpression at `where`.
    using StrategyTreeLoader = std::shared_ptr<StrategyInterface> (*)(
        System& system, std::istream& in, const std::vector<std::shared_ptr<Expression>>& states,
        const std::vector<std::shared_ptr<Expression>>& points, const std::vector<std::string>& stateNames,
        const std::vector<std::string>& pointNames, const QUILL::position_t& where);
    static inline StrategyTreeLoader strategyTreeLoader = nullptr;

private:
    QueryResult runStrategySMC();
    QueryResult runStrategyFile();
    QueryResult solveGame(pipeline::CompoundFilter<SymbolicState, int>* filter, bool mayKeep, bool exploreAll,
                          bool buchi);
    /// Kinds 31-34: the partial-observation game; dual for the safety kinds.
    QueryResult solvePartialObservation(bool dual);

    bool cooperative = false;
    bool safetyMode = false;
    std::shared_ptr<duel::DuelStateSet> stateSet;
    std::shared_ptr<StrategyInterface> currentStrategy;
    int32_t optimalTime = -1;
    int32_t defaultSearch = 0;
};

#endif
