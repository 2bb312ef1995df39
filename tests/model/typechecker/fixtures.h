#ifndef ZORVEL_TESTS_MODEL_TYPECHECKER_FIXTURES_H
#define ZORVEL_TESTS_MODEL_TYPECHECKER_FIXTURES_H

// Tiny textual models loaded end to end, and expressions parsed and typed
// against them.

#include "model/document/document.h"
#include "model/parser/expression_builder.h"
#include "model/parser/model_loading.h"
#include "model/parser/parser.h"
#include "model/typechecker/feature_checker.h"
#include "model/typechecker/type_checker.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace typecheck_test {

using namespace QUILL;

/// The messages of a list of errors or warnings, in order.
inline std::vector<std::string> messages(const std::vector<QUILL::error_t>& entries)
{
    std::vector<std::string> result;
    for (const QUILL::error_t& e : entries)
        result.push_back(e.message);
    return result;
}

/// Every entry carries the type checker's context.
inline bool all_from_typechecking(const std::vector<QUILL::error_t>& entries)
{
    for (const QUILL::error_t& e : entries)
        if (e.context != typecheck_context)
            return false;
    return true;
}

/// A model in the new syntax, loaded (and so type-checked) into a new document.
inline std::unique_ptr<Document> load(const std::string& text)
{
    auto document = std::make_unique<Document>();
    loadModelFromText(text.c_str(), document.get(), true);
    return document;
}

/// The declarations, a template P using them and a system line, so that
/// the declarations alone are a whole model.
inline std::string with_system(const std::string& declarations, const std::string& body = "state s; init s;")
{
    return declarations + "\nprocess P() { " + body + " }\nsystem P;\n";
}

/// An expression parsed against a loaded document, not yet typed. Parse
/// errors land in the document's error list.
/// An expression builder that leaves an update on the stack.
class UpdateBuilder : public ExpressionBuilder
{
public:
    using ExpressionBuilder::ExpressionBuilder;
    void proc_update() override {}
};

inline expression_t parse_expression(Document& document, const std::string& text, SyntaxMode mode = MODE_EXPRESSION)
{
    UpdateBuilder builder{document};
    runModelParser(text.c_str(), builder, true, mode, "");
    return builder.expressionStack.empty() ? expression_t{} : builder.expressionStack.back();
}

/// The text of the outermost node of `e` at the position, "?" when none is.
inline std::string text_at(const expression_t& e, const position_t& position)
{
    if (e.empty())
        return "?";
    if (e.get_position() == position)
        return e.str();
    if (e.get_kind() == IDENTIFIER) {
        // A quantifier's variable carries its range, whose bounds are checked too.
        const auto [lower, upper] = e.get_type().get_range();
        for (const expression_t& bound : {lower, upper})
            if (!bound.empty() && bound.get_position() == position)
                return bound.str();
    }
    for (size_t i = 0; i < e.get_size(); ++i) {
        const std::string found = text_at(e[i], position);
        if (found != "?")
            return found;
    }
    return "?";
}

/// "message@text" for every entry, the text being that of the node of `e` where it was recorded.
inline std::vector<std::string> located(const std::vector<QUILL::error_t>& entries, const expression_t& e)
{
    std::vector<std::string> result;
    for (const QUILL::error_t& entry : entries)
        result.push_back(entry.message + "@" + text_at(e, entry.position));
    return result;
}

/// The part of the model text an entry's position covers; "?" when it lies
/// outside that text (an unknown position or another text).
inline std::string snippet(const std::string& text, const QUILL::error_t& entry)
{
    if (entry.position.isUnknown())
        return "?";
    const int64_t begin = entry.start.offset + (int64_t{entry.position.start} - entry.start.position);
    const int64_t end = entry.end.offset + (int64_t{entry.position.end} - entry.end.position);
    if (begin < 0 || end < begin || end > static_cast<int64_t>(text.size()))
        return "?";
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

/// "message@covered text" for every entry.
inline std::vector<std::string> located(const std::vector<QUILL::error_t>& entries, const std::string& text)
{
    std::vector<std::string> result;
    for (const QUILL::error_t& entry : entries)
        result.push_back(entry.message + "@" + snippet(text, entry));
    return result;
}

inline std::string kind_name(kind_t kind)
{
    switch (kind) {
    case UNKNOWN: return "untyped";
    case INT: return "int";
    case BOOL: return "bool";
    case DOUBLE: return "double";
    case CLOCK: return "clock";
    case DIFF: return "diff";
    case INVARIANT: return "invariant";
    case RATE_INVARIANT: return "invariant with rate";
    case GUARD: return "guard";
    case CONSTRAINT: return "constraint";
    case FORMULA: return "formula";
    case RATE: return "rate";
    case FRACTION: return "fraction";
    case STRING: return "string";
    case DYNAMIC_SUM_TYPE: return "dynamic sum";
    default: return "kind " + std::to_string(kind);
    }
}

/// The kind of a type without its prefixes and wrappers.
inline std::string type_name(const type_t& type) { return kind_name(type.strip().get_kind()); }

}  // namespace typecheck_test

#endif
