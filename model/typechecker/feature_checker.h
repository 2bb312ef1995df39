#ifndef ZORVEL_MODEL_TYPECHECKER_FEATURE_CHECKER_H
#define ZORVEL_MODEL_TYPECHECKER_FEATURE_CHECKER_H

// Decides which analysis methods a type-checked model supports. Symbolic
// checking is ruled out by floating-point data in clock initialisers,
// guards, invariants and updates, by clock rates other than 0 and 1 and by
// dynamic templates; stochastic checking by channels that are not
// broadcast; stochastic and concrete simulation by priorities. Templates
// that no process instantiates do not count (dynamic templates aside).

#include "model/document/document.h"
#include "model/document/document_visitor.h"
#include "model/document/expression.h"
#include "model/document/statement_visitor.h"
#include "model/document/symbol.h"

namespace QUILL {

class FeatureChecker : public DocumentVisitor, public AbstractStatementVisitor
{
public:
    /// Runs the whole check; the result is then in `supported_methods`.
    explicit FeatureChecker(Document& document);

    bool visit_template_before(template_t& templ) override;
    void visit_variable(variable_t& variable) override;
    void visit_location(location_t& location) override;
    void visit_edge(edge_t& edge) override;

    /// Every assignment of the update, at any depth.
    void check_assignment(const expression_t& update);
    void check_guard(const expression_t& guard);
    /// Some conjunct is a rate equation of an ordinary clock with a
    /// constant other than 0 and 1 (an integer or a floating-point one).
    static bool has_non_unit_clock_rate(const expression_t& invariant);
    /// Clears stochastic for any channel of the frame, or any element of a
    /// channel array, that is not broadcast; symbols of `parameters` are skipped.
    void check_channels(const frame_t& frame, const frame_t& parameters = {});

    supported_methods_t supported_methods;
};

}  // namespace QUILL

#endif
