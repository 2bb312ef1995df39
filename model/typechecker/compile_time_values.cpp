/*
 * Collects the symbols whose values are fixed before a run and decides whether an expression
 * depends on nothing else. The two visit methods fill the shared symbol set during the document
 * walk, and is_computable looks up each possible read in it. The set must therefore be filled
 * before an expression using those symbols is tested, or a constant is taken for a run-time value.
 */
#include "model/typechecker/compile_time_values.h"

#include "model/document/declarations.h"
#include "model/document/instance.h"
#include "model/typechecker/expression_walk.h"

namespace QUILL {

namespace {

// A random draw anywhere below: the reads of the document only mark one at the top.
bool draws_random(const expression_t& e)
{
    return contains_node(e, [](const expression_t& n) { return is_random_builtin(n.get_kind()); });
}

}  // namespace

void CompileTimeComputableValues::visit_variable(variable_t& variable)
{
    if (!variable.symbol.empty() && variable.symbol.get_type().is_constant())
        symbols.insert(variable.symbol);
}

void CompileTimeComputableValues::visit_instance(instance_t& instance)
{
    for (uint32_t i = 0; i < instance.parameters.get_size(); ++i) {
        const symbol_t parameter = instance.parameters[i];
        if (parameter.empty())
            continue;
        const type_t type = parameter.get_type();
        if (type.is_constant() && !type.is(REF) && !type.is(DOUBLE))
            symbols.insert(parameter);
    }
}

bool CompileTimeComputableValues::is_computable(const expression_t& expression) const
{
    symbol_set_t reads;
    expression.collect_possible_reads(reads, true);
    for (const symbol_t& symbol : reads) {
        // An empty symbol cannot be looked up, so the answer falls to the cautious side.
        if (symbol.empty())
            return false;
        const type_t type = symbol.get_type();
        // Functions are not values in the set; skipping them leaves the decision to the variables
        // they read.
        if (type.is(FUNCTION) || type.is(FUNCTION_EXTERNAL))
            continue;
        if (symbols.count(symbol) == 0)
            return false;
    }
    return !draws_random(expression);
}

}  // namespace QUILL
