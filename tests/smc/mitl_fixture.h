/*
 * Supplies the tests with a small compiled model, a state whose integers can be set at will, and
 * short builders for formula trees. Atoms come from MitlModel, since they must be parsed and
 * compiled against its document, and the free functions combine them into larger formulas. Because
 * formulas hold shared pointers, one atom may appear in several of them.
 */
#ifndef ZORVEL_TESTS_SMC_MITL_FIXTURE_H
#define ZORVEL_TESTS_SMC_MITL_FIXTURE_H

// MITL formulas over the integers p, q and r of a one-process model, with
// the observed state's values set by hand.

#include "smc_fixture.h"

#include "model/parser/model_loading.h"
#include "smc/mitl_expr.h"
#include "smc/mitl_monitor.h"

#include <sstream>

namespace smc_test {

struct MitlModel
{
    SimulatedModel model{"int p, q, r;\nprocess P() { state a; init a; }\nsystem P;"};
    ConcreteState state{*model.initial};

    // The node kinds are registered before a test can parse or compile a formula through this
    // object.
    MitlModel() { registerMitlNodes(); }

    QUILL::expression_t parse(const std::string& text) const
    {
        return parseSingleExpression(text.c_str(), model.document.get(), true);
    }
    MitlPtr atom(const std::string& text) const
    {
        const QUILL::expression_t e = parse(text);
        return std::make_shared<MitlAtom>(model.compiler->compileCondition(e), e);
    }
    /// The values of p, q and r in the observed state.
    ConcreteState& at(int32_t p, int32_t q = 0, int32_t r = 0)
    {
        // The slots follow the order of declaration in the model text. Each call overwrites the
        // same state and returns a reference to it, so an earlier result shows the later values.
        state.integers()[0] = p;
        state.integers()[1] = q;
        state.integers()[2] = r;
        return state;
    }
};

// Tests compare formulas by this printed form, which covers structure and bounds in one string.
inline std::string text(const MitlExpr& formula)
{
    std::ostringstream out;
    formula.print(out);
    return out.str();
}

inline MitlPtr conj(MitlPtr a, MitlPtr b)
{
    return std::make_shared<MitlConj>(std::move(a), std::move(b));
}
inline MitlPtr disj(MitlPtr a, MitlPtr b)
{
    return std::make_shared<MitlDisj>(std::move(a), std::move(b));
}
inline MitlPtr until(MitlPtr a, MitlPtr b, double lower, double upper)
{
    return std::make_shared<MitlUntil>(std::move(a), std::move(b), lower, upper);
}
inline MitlPtr release(MitlPtr a, MitlPtr b, double lower, double upper)
{
    return std::make_shared<MitlRelease>(std::move(a), std::move(b), lower, upper);
}
inline MitlPtr next(MitlPtr a)
{
    return std::make_shared<MitlNext>(std::move(a));
}
inline MitlPtr yes()
{
    return std::make_shared<MitlTrue>();
}
inline MitlPtr no()
{
    return std::make_shared<MitlFalse>();
}

}  // namespace smc_test

#endif
