#ifndef ZORVEL_MODEL_PARSER_PROPERTY_BUILDER_H
#define ZORVEL_MODEL_PARSER_PROPERTY_BUILDER_H

// Query texts to property records: every formula the query grammar completes
// is type-checked against the loaded model, refused when the model cannot
// support it, recorded, and classified into the property kind code that the
// model checkers, game solvers, statistical checkers and learners dispatch on.

#include "model/document/expression.h"
#include "model/document/query.h"
#include "model/parser/expectation.h"
#include "model/parser/statement_builder.h"
#include "model/typechecker/type_checker.h"

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QUILL {

/// Property kind codes.
enum PropertyKind : int32_t {
    PROP_AG = 0,
    PROP_EF = 1,
    PROP_EG = 2,
    PROP_AF = 3,
    PROP_LEADS_TO = 4,
    PROP_PROBA_MIN_BOX = 5,
    PROP_PROBA_MIN_DIAMOND = 6,
    PROP_PROBA_BOX = 7,
    PROP_PROBA_DIAMOND = 8,
    PROP_PROBA_CMP = 9,
    PROP_PROBA_EXP = 10,
    PROP_SIMULATE = 11,
    PROP_SIMULATE_REACH = 12,
    PROP_MITL = 13,
    PROP_ATL = 14,
    PROP_CONTROL_AF = 15,
    PROP_CONTROL_AU = 16,
    PROP_CONTROL_AG = 17,
    PROP_CONTROL_AW = 18,
    PROP_CONTROL_BUCHI = 19,
    PROP_CONTROL_SAFE_BUCHI = 20,
    PROP_EF_CONTROL_AF = 21,
    PROP_EF_CONTROL_AU = 22,
    PROP_EF_CONTROL_AG = 23,
    PROP_EF_CONTROL_AW = 24,
    PROP_CONTROL_TOPT_AF = 25,
    PROP_CONTROL_TOPT_AU = 26,
    PROP_CONTROL_TOPT_DEF1_AF = 27,
    PROP_CONTROL_TOPT_DEF1_AU = 28,
    PROP_CONTROL_TOPT_DEF2_AF = 29,
    PROP_CONTROL_TOPT_DEF2_AU = 30,
    PROP_PO_CONTROL_AF = 31,
    PROP_PO_CONTROL_AU = 32,
    PROP_PO_CONTROL_AG = 33,
    PROP_PO_CONTROL_AW = 34,
    PROP_SMC_CONTROL_AU = 35,
    PROP_SMC_CONTROL_AF = 36,
    PROP_MIN_EXP = 37,
    PROP_MAX_EXP = 38,
    PROP_LOAD_STRAT = 39,
    PROP_SAVE_STRAT = 40,
    PROP_SUP = 41,
    PROP_INF = 42,
    PROP_BOUNDS = 43,
    /// No query form has this code: a record keeps it when its formula got
    /// none, and every consumer treats it as unsupported.
    PROP_NONE = 44,
    PROP_SCENARIO = 45,
};

/// Codes the engine checks statistically.
constexpr bool isStatisticalProperty(int32_t code)
{
    return (code >= PROP_PROBA_MIN_BOX && code <= PROP_MITL) || (code >= PROP_MIN_EXP && code <= PROP_SAVE_STRAT);
}

/// Whether a probability estimate is an until, Pr[..](p U q) (p its operand
/// 3, q its operand 4). The <> and [] forms hold in place of q the constant
/// true that the reader puts at their closing parenthesis, one character
/// long; an until's right operand is always written out.
bool isUntilEstimate(const expression_t& formula);

/// Codes of control synthesis and of strategies.
constexpr bool isStrategyProperty(int32_t code)
{
    return (code >= PROP_CONTROL_AF && code <= PROP_PO_CONTROL_AW) || code == PROP_LOAD_STRAT ||
           code == PROP_SAVE_STRAT;
}

/// One parsed query. The pointers refer to records of the query list of the
/// builder that made this one, which stays valid while that builder lives
/// and does not parse another file.
struct PropertyRecord
{
    /// Line of the formula's start within its own text.
    int32_t line{0};
    /// Place in the query list (0 for the first of a file).
    int32_t number{0};
    /// Property kind code; PROP_NONE until the formula has been classified.
    int32_t kind{PROP_NONE};
    /// The formula; for some game forms its inner or rewritten formula.
    expression_t expression;
    std::vector<option_t> options;
    /// 1 for control synthesis (control:, E<> control:, control_t*), 2 for
    /// learning and loaded strategies (control[bound], minE, maxE,
    /// loadStrategy), 0 otherwise.
    int32_t strategyClass{0};
    /// The earlier queries whose strategies this one runs under.
    std::vector<const PropertyRecord*> subjections;
    /// The earlier query whose strategy this one imitates.
    const PropertyRecord* imitation{nullptr};
    /// Name under which this query's strategy was declared.
    std::string strategyName;
    std::optional<expectation_t> expectation;
    /// Classification refused the formula: the error is in the document,
    /// `refusal` holds its message, and the query must not be run.
    bool refused{false};
    std::string refusal;
};

/// Parses queries against a loaded document into property records. Made
/// with std::make_shared; the document must outlive the builder.
///
/// Every formula is type-checked with a checker built over the document when
/// the builder is made. A formula is refused without a record when the model
/// itself had errors when the builder was made, or when its own query
/// reported an error (syntax, type, an undeclared strategy): the errors of
/// one query never refuse the queries after it. A formula the model cannot
/// support is refused with one error at the formula's range; when the
/// refusal comes from the classification, the record stays in the list,
/// marked refused.
class PropertyBuilder : public StatementBuilder, public std::enable_shared_from_this<PropertyBuilder>
{
public:
    /// The type checker is made here, in the code that makes the builder, so
    /// that the readers' objects need none of the type checker's symbols.
    explicit PropertyBuilder(Document& document): PropertyBuilder{document, std::make_unique<TypeChecker>(document)}
    {}
    ~PropertyBuilder() override;

    /// Completes the formula on top of the fragment stack into a record.
    void property() override;
    /// Checks that a scenario query names a live-sequence-chart template;
    /// throws std::runtime_error otherwise, which ends the parse.
    void scenario(const char* name) override;
    /// Parses a query text; records accumulate.
    void parse(const char* text) override;
    /// Reads an "EXPECT:" text into the expectation of the last record. A
    /// comment met while a query is still being read (one at the end of the
    /// query's line, scanned as the parser looks ahead) goes to that query
    /// once it is recorded, and is dropped when the query is refused first.
    void expectation_comment(const char* text) override;
    /// Declarations have no place in queries: NotSupportedException.
    variable_t* addVariable(const type_t& type, const std::string& name, const expression_t& initialiser,
                            const position_t& position) override;
    bool addFunction(const type_t& type, const std::string& name, const position_t& position) override;

    /// Classifies the formula into the last record's kind code; throws a
    /// TypeException when the form has no code or the model cannot support it
    /// (the code found is stored first).
    virtual void typeProperty(expression_t formula);

    /// The query list, in parse order.
    const std::deque<PropertyRecord>& properties() const { return queries; }

    /// Parses a query stored in the model; when that added records, the
    /// options go to the last of them. `path` names the query's place in the
    /// model (or is empty). Every byte of the text is read: a NUL in it is an
    /// error at its position.
    void parseText(std::string_view text, const std::string& path, const std::vector<option_t>& options);
    /// The same for a NUL-terminated text (null reads as the empty text).
    void parseText(const char* text, const std::string& path, const std::vector<option_t>& options);

    /// Drops the records from place `count` on, the last first, and stops at
    /// a record that a later query may refer to (see `isReferenced`); the
    /// records before it stay where they are.
    void forgetRecordsFrom(std::size_t count);

    /// Clears the query list (and what refers into it), then parses a whole
    /// query file. 0, or -1 when the parse failed (also for a null stream).
    int32_t parseFile(std::FILE* file);

protected:
    PropertyBuilder(Document& document, std::unique_ptr<TypeChecker> checker);

    /// The record being classified; requires a non-empty list.
    PropertyRecord& lastRecord() { return queries.back(); }
    /// Whether the last `property` made a record that classification did not refuse.
    bool lastPropertyAccepted() const { return lastAccepted; }
    /// Refuses the last record after `property` made it (for what follows the
    /// formula, such as its strategy declaration): marked refused, the error
    /// at the current token range, counted as that query's.
    void refuseLastRecord(const TypeException& refusal);
    /// Called when parseFile clears the list; derived builders drop what
    /// points into it.
    virtual void forgetProperties();
    /// Called when a parse stopped inside a query (a syntax error); derived
    /// builders drop what they collected for that query.
    virtual void abandonQuery();
    /// Whether a later query may refer to the record (by a strategy name).
    virtual bool isReferenced(const PropertyRecord& record) const;
    /// Refuses a model that the simulator cannot run faithfully: it knows
    /// neither priorities nor the handshake of a channel that is not
    /// broadcast. Every statistical and learning form calls it.
    void checkSimulatedModel() const;

private:
    /// Steps that refuse a formula before its record is made (priorities,
    /// deadlock, dynamic templates); throws a TypeException.
    void checkSupported(const expression_t& formula) const;
    /// Whether an error was recorded since the current query began.
    bool queryHasErrors() const;
    /// Errors from here on belong to the next query, which starts in the
    /// global scope.
    void beginQuery();

    std::unique_ptr<TypeChecker> typeChecker;
    std::deque<PropertyRecord> queries;
    /// The model had errors when the builder was made.
    bool modelHasErrors{false};
    /// Index of the first document error of the current query.
    size_t queryErrors{0};
    bool lastAccepted{false};
    /// Expectation texts of the query being read.
    std::vector<std::string> pendingExpectations;
    /// Fragments on the stack when the current query began: what an earlier
    /// refused query left there belongs to no query.
    size_t queryFragments{0};
};

}  // namespace QUILL

#endif
