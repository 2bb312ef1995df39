#ifndef ZORVEL_MODEL_PARSER_GAME_PROPERTY_BUILDER_H
#define ZORVEL_MODEL_PARSER_GAME_PROPERTY_BUILDER_H

// The query forms of timed games and strategies (control synthesis, learning,
// loading and saving strategies, named strategies that later queries run
// under or imitate), and ATL formulas on top of them.

#include "model/parser/property_builder.h"

#include <map>
#include <string>
#include <vector>

namespace QUILL {

/// Property builder for game and strategy queries. Strategy names live as
/// long as the builder (a server's builder keeps them across requests) and
/// are dropped with the records when a query file is parsed.
///
/// A query refused before its record is made, or cut off by a syntax
/// error, drops its "under" and "imitate" clauses, so they never reach a
/// later query; a strategy declaration of a query that was refused (with
/// or without a record) names nothing.
class DuelPropertyBuilder : public PropertyBuilder
{
public:
    explicit DuelPropertyBuilder(Document& document): PropertyBuilder{document} {}
    ~DuelPropertyBuilder() override;

    void property() override;
    /// Names the strategy of the query just recorded.
    void strategy_declaration(const char* name) override;
    /// The next query runs under that strategy.
    void subjection(const char* name) override;
    /// The next query imitates that strategy.
    void imitation(const char* name) override;
    void typeProperty(expression_t formula) override;

    /// The record declared under the name, or null.
    const PropertyRecord* strategy(const std::string& name) const;

protected:
    void forgetProperties() override;
    /// The "under" and "imitate" clauses of a query a syntax error cut off.
    void abandonQuery() override;
    /// Whether the record's strategy is declared under a name.
    bool isReferenced(const PropertyRecord& record) const override;

private:
    /// Classifies the game and strategy forms into the record; false for
    /// any other form.
    bool classifyGame(const expression_t& formula, PropertyRecord& record) const;
    /// The record declared under the name; null, with the error reported, when none is.
    const PropertyRecord* declaredStrategy(const char* name);

    std::map<std::string, const PropertyRecord*> strategies;
    std::vector<const PropertyRecord*> pendingSubjections;
    const PropertyRecord* pendingImitation{nullptr};
};

/// Property builder for ATL formulas, game and strategy queries and every
/// query form of the base builder.
class AtlPropertyBuilder : public DuelPropertyBuilder
{
public:
    explicit AtlPropertyBuilder(Document& document): DuelPropertyBuilder{document} {}
    ~AtlPropertyBuilder() override;

    /// ATL and freeze formulas get PROP_ATL, leaving pending "under" and
    /// "imitate" clauses for the next query; others go to the game builder.
    void typeProperty(expression_t formula) override;
};

}  // namespace QUILL

#endif
