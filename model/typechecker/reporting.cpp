/*
 * Small adapters take an expression, a type or a bare position and record an error or warning in
 * the document, with one shared context text; a helper words the messages that quote an
 * expression's type.
 */
#include "model/typechecker/reporting.h"

#include "model/document/document.h"

namespace QUILL {

namespace {

const position_t& position_of(const expression_t& expression)
{
    // Static because the function returns a reference: a local object would be gone by the time
    // the caller reads it.
    static const position_t unknown{};
    return expression.empty() ? unknown : expression.get_position();
}

}  // namespace

void add_typecheck_error(Document& document, const expression_t& expression, const std::string& message)
{
    document.add_error(position_of(expression), message, typecheck_context);
}

void add_typecheck_error(Document& document, const type_t& type, const std::string& message)
{
    document.add_error(type.get_position(), message, typecheck_context);
}

void add_typecheck_error(Document& document, const position_t& position, const std::string& message)
{
    document.add_error(position, message, typecheck_context);
}

void add_typecheck_warning(Document& document, const expression_t& expression, const std::string& message)
{
    document.add_warning(position_of(expression), message, typecheck_context);
}

void add_typecheck_warning(Document& document, const position_t& position, const std::string& message)
{
    document.add_warning(position, message, typecheck_context);
}

std::string expression_of_type_message(const expression_t& expression, const char* ending)
{
    // The empty expression is never asked for its type; the text of a default type_t goes into the
    // message instead.
    const type_t type = expression.empty() ? type_t{} : expression.get_type();
    return "$Expression_of_type " + type.str() + ending;
}

}  // namespace QUILL
