#ifndef ZORVEL_MODEL_TYPECHECKER_COMPILE_TIME_VALUES_H
#define ZORVEL_MODEL_TYPECHECKER_COMPILE_TIME_VALUES_H

// The symbols whose values are known before the model runs: constants of
// every scope and the constant value parameters of templates and instances.
// Filled by one walk over the document; the type checker adds the bound
// variables of quantifiers as it meets them. The set only grows.

#include "model/document/document_visitor.h"
#include "model/document/expression.h"
#include "model/document/symbol.h"

namespace QUILL {

class CompileTimeComputableValues : public DocumentVisitor
{
public:
    /// Adds the variable's symbol when its type is constant.
    void visit_variable(variable_t& variable) override;
    /// Adds every constant parameter that is neither a reference nor a double.
    void visit_instance(instance_t& instance) override;

    void add(const symbol_t& symbol) { symbols.insert(symbol); }
    bool contains(const symbol_t& symbol) const { return symbols.count(symbol) != 0; }

    /// Every symbol the expression may read (through calls, the read sets of
    /// the called functions) is a function or in the set, and the expression
    /// draws no random number anywhere. One walk over the expression.
    bool is_computable(const expression_t& expression) const;

    symbol_set_t symbols;
};

}  // namespace QUILL

#endif
