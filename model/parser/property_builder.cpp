/*
 * Turns query formulas into property records and decides which of them the loaded model can
 * support. A parse entry point resets the per-query state with beginQuery and runs the parser,
 * whose callbacks leave a formula on the inherited expression stack; property then takes it off,
 * type-checks it, records it and has typeProperty store its kind code. Errors are told apart per
 * query by comparing the document's error count with the count at the query's start, so property
 * calls beginQuery before it returns. Derived builders extend this flow through the virtual hooks,
 * which do nothing here.
 */
#include "model/parser/property_builder.h"

#include "model/document/document.h"
#include "model/parser/parser.h"

#include <stdexcept>
#include <utility>

namespace QUILL {

namespace {

/// The code of a formula the base builder classifies, or PROP_NONE.
int32_t baseCode(kind_t kind)
{
    switch (kind) {
    case AG: return PROP_AG;
    case EF: return PROP_EF;
    case EG: return PROP_EG;
    case AF: return PROP_AF;
    case LEADS_TO: return PROP_LEADS_TO;
    case PROBA_HYPOTHESIS_BOX: return PROP_PROBA_MIN_BOX;
    case PROBA_HYPOTHESIS_DIAMOND: return PROP_PROBA_MIN_DIAMOND;
    case PROBA_ESTIMATE_BOX: return PROP_PROBA_BOX;
    case PROBA_ESTIMATE_DIAMOND: return PROP_PROBA_DIAMOND;
    case PROBA_COMPARE: return PROP_PROBA_CMP;
    case PROBA_EXPECTED: return PROP_PROBA_EXP;
    case SIMULATE: return PROP_SIMULATE;
    case SIMULATE_REACH: return PROP_SIMULATE_REACH;
    case MITL_FORMULA: return PROP_MITL;
    case SUP: return PROP_SUP;
    case INF: return PROP_INF;
    case BOUNDS: return PROP_BOUNDS;
    case SCENARIO:
    case SCENARIO_OBSERVER: return PROP_SCENARIO;
    default: return PROP_NONE;
    }
}

/// Forms that a model with dynamic templates supports: the statistical ones.
bool allowsDynamicTemplates(kind_t kind)
{
    // The range test relies on the declaration order of kind_t: a kind declared between the two
    // ends counts as statistical.
    return kind == SMC_RESERVED || (kind >= PROBA_HYPOTHESIS_BOX && kind <= SIMULATE_REACH) || kind == MIN_EXP ||
           kind == MAX_EXP || kind == MITL_FORMULA;
}

bool isSymbolicCode(int32_t code)
{
    return (code >= PROP_AG && code <= PROP_LEADS_TO) || (code >= PROP_SUP && code <= PROP_BOUNDS) ||
           code == PROP_SCENARIO;
}

}  // namespace

bool isUntilEstimate(const expression_t& formula)
{
    if (formula.empty() || formula.get_kind() != PROBA_ESTIMATE_DIAMOND || formula.get_size() < 5)
        return false;
    const expression_t& right = formula[4];
    const position_t at = right.get_position();
    // A written true spans four characters, say 20 to 24, and 24 differs from 21, so it counts as
    // an until; the reader's own constant spans 20 to 21 and does not. When the position is
    // unknown, a boolean constant true is taken for the reader's own.
    return !right.is_true() || !right.get_type().is(BOOL) || (!at.isUnknown() && at.end != at.start + 1);
}

PropertyBuilder::PropertyBuilder(Document& document, std::unique_ptr<TypeChecker> checker):
    StatementBuilder{document, {}},
    typeChecker{std::move(checker)},
    modelHasErrors{!document.errors.empty()},
    queryErrors{document.errors.size()}
{}

PropertyBuilder::~PropertyBuilder() = default;

bool PropertyBuilder::queryHasErrors() const { return modelHasErrors || document->errors.size() > queryErrors; }

void PropertyBuilder::beginQuery()
{
    // Scopes a syntax error left open (a quantifier cut off) would hide the
    // model's names from the next query.
    popFramesTo(1);
    dynamicScopes.clear();
    hiddenDynamicScopes.clear();
    queryErrors = document->errors.size();
    // With one fragment left over from a refused query this is 1, so expectation_comment sees a
    // query in progress only once the stack holds two.
    queryFragments = expressionStack.size();
    pendingExpectations.clear();
}

void PropertyBuilder::checkSupported(const expression_t& formula) const
{
    const kind_t kind = formula.get_kind();
    const bool deadlock = formula.contains_deadlock();
    if (document->has_priorities || document->has_guarded_broadcast_receivers) {
        if (kind == SCENARIO || kind == SCENARIO_OBSERVER)
            throw TypeException{
                "$Cannot_handle_this_formula_for_models_with_priorities_or_guarded_broadcast_receivers"};
        if (deadlock)
            throw TypeException{
                "$Cannot_handle_deadlock_predicate_for_models_with_priorities_or_guarded_broadcast_receivers"};
    }
    // A deadlock predicate passes under EF and AG alone; an EG, AF or leads-to formula that
    // contains one is refused.
    if (deadlock && kind != EF && kind != AG)
        throw TypeException{"$Cannot_handle_this_deadlock_predicate"};
    if (!document->dynamic_templates.empty() && !allowsDynamicTemplates(kind))
        throw TypeException{"Dynamic templates are only supported for SMC queries"};
}

void PropertyBuilder::property()
{
    // Cleared first, so that the early returns below count as not accepted.
    lastAccepted = false;
    if (expressionStack.empty()) {
        report_error(TypeException{incompleteConstruct});
        beginQuery();
        return;
    }
    const expression_t formula = popExpression();
    typeChecker->check_property(formula);
    // The outcome of check_property is read from the document's error count, which also covers
    // errors reported while the formula was being parsed.
    if (queryHasErrors()) {
        beginQuery();
        return;
    }
    // Refusals are recorded here, at the formula's range, rather than thrown
    // to the reader, so that the query's own error list is complete when the
    // next query begins.
    bool recorded = false;
    try {
        checkSupported(formula);
        PropertyRecord record;
        record.line = document->positions.empty()
                          ? 0
                          : static_cast<int32_t>(document->find_position(currentPosition.start).line);
        record.number = static_cast<int32_t>(queries.size());
        record.expression = formula;
        queries.push_back(std::move(record));
        recorded = true;
        // Expectations are attached before classification, so a record that typeProperty refuses
        // still carries them.
        for (const std::string& text : pendingExpectations)
            parse_expectation(text, queries.back().expectation);
        pendingExpectations.clear();
        typeProperty(formula);
        lastAccepted = true;
    } catch (const TypeException& refusal) {
        // A refusal by checkSupported comes before the push; queries.back() would then be an
        // earlier query's record, or nothing at all.
        if (recorded) {
            queries.back().refused = true;
            queries.back().refusal = refusal.what();
        }
        report_error(refusal);
    }
    beginQuery();
}

void PropertyBuilder::refuseLastRecord(const TypeException& refusal)
{
    PropertyRecord& record = lastRecord();
    record.refused = true;
    record.refusal = refusal.what();
    lastAccepted = false;
    report_error(refusal);
    // The next query begins after this error.
    queryErrors = document->errors.size();
}

void PropertyBuilder::typeProperty(expression_t formula)
{
    PropertyRecord& record = lastRecord();
    const int32_t code = baseCode(formula.get_kind());
    if (code == PROP_NONE)
        throw TypeException{"$Invalid_property_type"};
    record.kind = code;
    // Codes 5 to 13 are the statistical forms. They return here, so the synchronisation and hybrid
    // clock rules below apply only to the other codes.
    if (code >= PROP_PROBA_MIN_BOX && code <= PROP_MITL) {
        checkSimulatedModel();
        return;
    }
    if (document->sync_mode == 2 && document->has_priorities)
        throw TypeException{"CSP synchronization is not implemented with priorities."};
    if (isSymbolicCode(code) && (formula.uses_hybrid_clock() || formula.uses_fp()))
        throw TypeException{
            "Symbolic verification and synthesis exclude usage of doubles and hybrid clocks in properties."};
}

void PropertyBuilder::checkSimulatedModel() const
{
    if (document->has_priorities)
        throw TypeException{"Priorities are not supported"};
    if (document->has_non_broadcast_channels)
        throw TypeException{"All channels must be broadcast"};
}

void PropertyBuilder::scenario(const char* name)
{
    const std::string text = name != nullptr ? name : "";
    symbol_t symbol;
    if (!lookupSymbol(text, symbol))
        throw std::runtime_error{"$No_such_scenario: " + text};
    if (symbol.get_type().get_kind() != LSC_INSTANCE)
        throw std::runtime_error{"$Not_a_LSC_template: " + symbol.get_name()};
}

void PropertyBuilder::parse(const char* text)
{
    beginQuery();
    if (runPropertyParserOnText(text != nullptr ? text : "", *this, "") != 0)
        abandonQuery();
}

void PropertyBuilder::parseText(std::string_view text, const std::string& path, const std::vector<option_t>& options)
{
    const size_t before = queries.size();
    beginQuery();
    if (runPropertyParserOnText(text, *this, path) != 0)
        abandonQuery();
    // The list size is compared rather than the parse result, so a refused record, or one
    // completed before a syntax error, gets the options too.
    if (queries.size() > before)
        queries.back().options = options;
}

void PropertyBuilder::parseText(const char* text, const std::string& path, const std::vector<option_t>& options)
{
    parseText(std::string_view{text != nullptr ? text : ""}, path, options);
}

int32_t PropertyBuilder::parseFile(std::FILE* file)
{
    // Runs while the records still exist, so an override can still read what its pointers refer
    // to.
    forgetProperties();
    queries.clear();
    lastAccepted = false;
    if (file == nullptr)
        return -1;
    beginQuery();
    const int32_t result = runPropertyParserOnFile(file, *this);
    if (result != 0)
        abandonQuery();
    return result;
}

void PropertyBuilder::forgetProperties() {}

bool PropertyBuilder::isReferenced(const PropertyRecord&) const
{
    return false;
}

// Popping the last element of a deque leaves references to the others valid, which the record
// pointers in PropertyRecord need. With five records, count 2 and the fourth one referenced, only
// the fifth is dropped.
void PropertyBuilder::forgetRecordsFrom(std::size_t count)
{
    while (queries.size() > count && !isReferenced(queries.back())) {
        queries.pop_back();
    }
}

void PropertyBuilder::abandonQuery() {}

void PropertyBuilder::expectation_comment(const char* text)
{
    if (text == nullptr || *text == '\0')
        return;
    // Fragments of the current query: it is not recorded yet.
    if (expressionStack.size() > queryFragments)
        pendingExpectations.emplace_back(text);
    else if (!queries.empty())
        parse_expectation(text, queries.back().expectation);
}

variable_t* PropertyBuilder::addVariable(const type_t&, const std::string&, const expression_t&, const position_t&)
{
    throw NotSupportedException{"addVariable"};
}

bool PropertyBuilder::addFunction(const type_t&, const std::string&, const position_t&)
{
    throw NotSupportedException{"addFunction"};
}

}  // namespace QUILL
