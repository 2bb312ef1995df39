// The document builder: model options, stored queries and their expectations.
// Texts are stored as they come; nothing here parses a formula.

#include "model/parser/document_builder.h"

#include "model/document/document.h"

#include <cstring>

namespace QUILL {

namespace {

constexpr const char* missingKey = "options tag found without attribute 'key'";

// The match is exact and case-sensitive. An unknown outcome gives the same status as a missing
// one, without an error.
int32_t expectedStatus(const char* outcome)
{
    if (outcome == nullptr)
        return query_t::status_none;
    if (std::strcmp(outcome, "success") == 0)
        return query_t::status_success;
    if (std::strcmp(outcome, "failure") == 0)
        return query_t::status_failure;
    if (std::strcmp(outcome, "maybe_true") == 0)
        return query_t::status_maybe_true;
    if (std::strcmp(outcome, "maybe_false") == 0)
        return query_t::status_maybe_false;
    return query_t::status_none;
}

// "value" is spelled out, yet gets the number of any other text.
int32_t expectedValueKind(const char* type)
{
    // A missing type and an unknown one differ: null gives value_none, while unrecognised text
    // falls through to value_numeric.
    if (type == nullptr)
        return query_t::value_none;
    if (std::strcmp(type, "probability") == 0)
        return query_t::value_probability;
    if (std::strcmp(type, "symbolic") == 0)
        return query_t::value_symbolic;
    return query_t::value_numeric;
}

}  // namespace

// Throws when no query is open, so callers use the result unchecked. `operation` starts the
// message, as in "query comment found outside of a query". The reference holds until the query is
// reset or begun anew.
query_t& DocumentBuilder::openQuery(const char* operation)
{
    if (!currentQuery)
        throw TypeException{std::string{operation} + " found outside of a query"};
    return *currentQuery;
}

DocumentBuilder::expectation_t& DocumentBuilder::openExpectation(const char* operation)
{
    if (!currentExpectation)
        throw TypeException{std::string{operation} + " found outside of an expectation"};
    return *currentExpectation;
}

void DocumentBuilder::model_option(const char* key, const char* value)
{
    // A missing key is reported and the option skipped, so building goes on; a missing value is
    // stored as empty text.
    if (key == nullptr) {
        report_error(TypeException{missingKey});
        return;
    }
    document->get_options().push_back(option_t{key, value != nullptr ? value : ""});
}

void DocumentBuilder::query_begin()
{
    // A query that was never ended is dropped.
    currentQuery.emplace();
    // These values stay in a query that gets no expectation; expectation_end overwrites both.
    currentQuery->value_kind = 0;
    currentQuery->status = 0;
}

void DocumentBuilder::query_formula(const char* formula, const char* location)
{
    // The open query is demanded before the null test, so even a null formula throws outside a
    // query. Inside one, a null formula leaves the location untouched too.
    query_t& query = openQuery("query formula");
    if (formula == nullptr)
        return;
    query.formula = formula;
    query.location = location != nullptr ? location : "";
}

void DocumentBuilder::query_comment(const char* comment)
{
    query_t& query = openQuery("query comment");
    if (comment != nullptr)
        query.comment = comment;
}

void DocumentBuilder::query_options(const char* key, const char* value)
{
    query_t& query = openQuery("query option");
    if (key == nullptr) {
        report_error(TypeException{missingKey});
        return;
    }
    // Options are appended in the order they come, so a repeated key gives two entries.
    query.options.push_back(option_t{key, value != nullptr ? value : ""});
}

void DocumentBuilder::query_end()
{
    query_t& query = openQuery("end of query");
    // The query is moved into the document and the optional is then emptied, so any further query
    // call throws until the next query_begin.
    document->add_query(std::move(query));
    currentQuery.reset();
}

// Replaces an unfinished expectation. Whether a query is open is checked only in expectation_end.
void DocumentBuilder::expectation_begin() { currentExpectation.emplace(); }

void DocumentBuilder::expectation_value(const char* result, const char* type, const char* value)
{
    expectation_t& expectation = openExpectation("expected value");
    // Result "success", type "probability" and value "0.5" give status_success, value_probability
    // and the text "0.5", which is not converted to a number. A second call overwrites all three
    // but keeps the resources.
    expectation.status = expectedStatus(result);
    expectation.valueKind = expectedValueKind(type);
    expectation.value = value != nullptr ? value : "";
}

void DocumentBuilder::expect_resource(const char* name, const char* value, const char* unit)
{
    expectation_t& expectation = openExpectation("expected resource");
    if (name == nullptr) {
        report_error(TypeException{"missing name of resource in expectation"});
        return;
    }
    if (value == nullptr) {
        report_error(TypeException{"missing value of resource in expectation"});
        return;
    }
    // The unit is optional: without one the field stays nullopt, which remains distinct from an
    // empty text. A missing name or value has already dropped the resource.
    resource_t resource{name, value, std::nullopt};
    if (unit != nullptr)
        resource.unit = unit;
    expectation.resources.push_back(std::move(resource));
}

void DocumentBuilder::expectation_end()
{
    // The expectation is moved out and closed before openQuery can throw, so a failure there does
    // not leave it open for a later query.
    expectation_t expectation = std::move(openExpectation("end of expectation"));
    currentExpectation.reset();
    query_t& query = openQuery("expectation");
    query.value_kind = expectation.valueKind;
    query.status = expectation.status;
    query.value = std::move(expectation.value);
    // Replaces, rather than extends, the resources of an earlier expectation in the same query.
    query.resources = std::move(expectation.resources);
}

void DocumentBuilder::query_results_begin() {}

void DocumentBuilder::query_results_end() {}

}  // namespace QUILL
