#ifndef ZORVEL_COMPILER_MITL_NODES_H
#define ZORVEL_COMPILER_MITL_NODES_H

// The MITL formula nodes are the statistical checker's (smc/mitl_expr.h),
// which sits above the compiler: SystemCompiler::compileMitl builds them
// through the factory that library registers here once at start-up. Without
// one, MITL formulas are refused as not supported by the build.

#include "model/document/expression.h"

#include <cstdint>
#include <memory>

class Expression;
class Variable;

class MitlNodeFactory
{
public:
    virtual ~MitlNodeFactory();

    using Node = std::shared_ptr<Expression>;

    virtual Node conj(Node left, Node right) const = 0;
    virtual Node disj(Node left, Node right) const = 0;
    virtual Node until(Node left, Node right, double lower, double upper) const = 0;
    virtual Node release(Node left, Node right, double lower, double upper) const = 0;
    /// A weak next also holds where no observation follows (the dual of next).
    virtual Node next(Node child, bool weak) const = 0;
    /// `condition` is the compiled boolean condition of `source`.
    virtual Node atom(std::shared_ptr<Expression> condition, QUILL::expression_t source) const = 0;
    virtual Node exists(std::shared_ptr<Variable> variable, Node body, int32_t templateId) const = 0;
    virtual Node forall(std::shared_ptr<Variable> variable, Node body, int32_t templateId) const = 0;
};

/// The factory must outlive every compilation; null unregisters it.
void setMitlNodeFactory(const MitlNodeFactory* factory);
const MitlNodeFactory* mitlNodeFactory();

#endif
