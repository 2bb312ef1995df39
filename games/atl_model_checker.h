#ifndef ZORVEL_GAMES_ATL_MODEL_CHECKER_H
#define ZORVEL_GAMES_ATL_MODEL_CHECKER_H

// The model checker both programs create: the game checker plus ATL queries
// (property kind 14), formulas of alternating-time logic asking whether a
// coalition of edge colours can enforce, or cannot avoid, a path property.
// Compilation turns the formula into its normal form and compiles its state
// predicates; the check runs the ATL engine, which is made on the first ATL
// query and kept, with its nodes and their computed sets, for the later
// ones while the system and the start zone stay the same. Every other kind
// goes to the game checker.

#include "games/atl_filter.h"
#include "games/duel_model_checker.h"

#include <memory>

class AtlModelChecker : public DuelModelChecker
{
public:
    AtlModelChecker(QUILL::Document* document, const OptionSettings& options);
    ~AtlModelChecker() override;

    void prepare(const ExtrapolationInfo& clockBounds, bool luAllowed) override;
    QueryResult checkProperty() override;
    std::shared_ptr<QUILL::PropertyBuilder> makePropertyBuilder() override;
    void compileProperty(const std::shared_ptr<AbstractJob>& job) override;

    /// The normal form of the expression (of its negation when `negated`).
    static QUILL::expression_t normalizeFormula(const QUILL::expression_t& expression, bool negated);
    /// Compiles the state predicates of a normal form into `predicates` and
    /// puts each freeze node's clock index in place of its clock.
    void collectPredicates(QUILL::expression_t& expression);

    const QUILL::expression_t& normalForm() const { return formula; }
    const atl::PredicateList& predicateList() const { return predicates; }
    /// The engine of the ATL queries so far; null before the first one.
    atl::AtlFilter* engine() const { return atlFilter.get(); }

private:
    std::unique_ptr<atl::AtlFilter> atlFilter;
    QUILL::expression_t formula;
    atl::PredicateList predicates;
    // The system the kept nodes and compiled predicates belong to, held so
    // that their states and code outlive a recompiled system.
    std::shared_ptr<System> engineSystem;
    dbm::fed_t engineStart;
};

#endif
