#ifndef ZORVEL_MODEL_TYPECHECKER_INVARIANT_DECOMPOSER_H
#define ZORVEL_MODEL_TYPECHECKER_INVARIANT_DECOMPOSER_H

#include "model/document/expression.h"

namespace QUILL {

/// Takes a typed location invariant apart: the cost rate leaves the
/// invariant, clock bounds and clock-rate equations stay in it. Filled by
/// one call of `decompose`; records nothing itself.
struct InvariantDecomposer
{
    expression_t cost_rate = expression_t::create_constant(1);
    expression_t invariant;  ///< conjunction of what stays; null when nothing does
    bool strict{false};      ///< some conjunct bounds strictly
    bool has_rates{false};   ///< a clock-rate equation was met
    int cost_rate_count{0};

    /// `in_rate` is set below an expression with rates that stays whole in
    /// the invariant: only cost rates and the flags are collected there.
    void decompose(const expression_t& e, bool in_rate = false);

private:
    void add(const expression_t& e, kind_t conjunction_type);
};

}  // namespace QUILL

#endif
