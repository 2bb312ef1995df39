#ifndef ZORVEL_MODEL_TYPECHECKER_REPORTING_H
#define ZORVEL_MODEL_TYPECHECKER_REPORTING_H

// Errors and warnings of the type checker: recorded in the document at a
// position, with the context "(typechecking)". Messages are "$" keys, never
// translated here.

#include "model/document/expression.h"
#include "model/document/position.h"
#include "model/document/type.h"

#include <string>

namespace QUILL {

class Document;

/// The context text of every type-checker entry.
inline constexpr const char* typecheck_context = "(typechecking)";

/// At the expression's position; the unknown position for the empty expression.
void add_typecheck_error(Document& document, const expression_t& expression, const std::string& message);
/// At the type's position (declared types carry the position of their text).
void add_typecheck_error(Document& document, const type_t& type, const std::string& message);
void add_typecheck_error(Document& document, const position_t& position, const std::string& message);
void add_typecheck_warning(Document& document, const expression_t& expression, const std::string& message);
void add_typecheck_warning(Document& document, const position_t& position, const std::string& message);

/// "$Expression_of_type " and the text of the expression's type, then the ending.
std::string expression_of_type_message(const expression_t& expression, const char* ending);

}  // namespace QUILL

#endif
