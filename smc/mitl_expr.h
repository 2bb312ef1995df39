#ifndef ZORVEL_SMC_MITL_EXPR_H
#define ZORVEL_SMC_MITL_EXPR_H

// MITL formulas at run time: a tree of MitlExpr nodes (conjunction,
// disjunction, timed until and release, next, atoms over compiled
// conditions, true, false, and the quantifiers over the running instances of
// a dynamic template). Nodes are made by std::make_shared, shared freely and
// never change after construction, except the instance lists of instantiated
// quantifiers, which the progression (smc/mitl_monitor.h) updates in place.
// The Expression operations are inert (evaluate gives 0, negate the node
// itself); the MITL ones are print, collectAtoms, isTrue, isFalse (each node
// alone, operands not consulted), containsNext and accept(MitlVisitor&).

#include "model/document/expression.h"
#include "system/expression.h"

#include <cstdint>
#include <memory>
#include <vector>

class MitlVisitor;
class Variable;
class MitlConj;
class MitlDisj;
class MitlUntil;
class MitlRelease;
class MitlAtom;
class MitlNext;
class MitlTrue;
class MitlFalse;
class MitlExists;
class MitlForall;

class MitlExpr : public Expression
{
public:
    MitlExpr(): Expression{false, false, false} {}
    ~MitlExpr() override;

    using Expression::accept;
    void accept(::ExpressionVisitor& visitor) override;
    std::shared_ptr<Expression> negate() override;
    int32_t evaluate(EvaluationContext& context) override;

    /// Appends the conditions of the atoms outside quantifiers, depth first, left before right.
    virtual void collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const = 0;
    virtual bool isTrue() const { return false; }
    virtual bool isFalse() const { return false; }
    virtual void accept(MitlVisitor& visitor) = 0;
    /// Whether a next occurs outside quantifier bodies.
    virtual bool containsNext() const = 0;

    std::shared_ptr<MitlExpr> self();
};

using MitlPtr = std::shared_ptr<MitlExpr>;

class MitlVisitor
{
public:
    virtual ~MitlVisitor();
    virtual void visitConj(MitlConj& node) = 0;
    virtual void visitDisj(MitlDisj& node) = 0;
    virtual void visitUntil(MitlUntil& node) = 0;
    virtual void visitRelease(MitlRelease& node) = 0;
    virtual void visitAtom(MitlAtom& node) = 0;
    virtual void visitNext(MitlNext& node) = 0;
    virtual void visitTrue(MitlTrue& node) = 0;
    virtual void visitFalse(MitlFalse& node) = 0;
    virtual void visitExists(MitlExists& node) = 0;
    virtual void visitForall(MitlForall& node) = 0;
};

/// Conjunction and disjunction share their layout.
class MitlBinary : public MitlExpr
{
public:
    MitlBinary(MitlPtr left, MitlPtr right): left{std::move(left)}, right{std::move(right)} {}
    void collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const override;
    bool containsNext() const override;

    const MitlPtr left;
    const MitlPtr right;
};

class MitlConj : public MitlBinary
{
public:
    using MitlBinary::MitlBinary;
    std::ostream& print(std::ostream& out) const override;
    void accept(MitlVisitor& visitor) override { visitor.visitConj(*this); }
};

class MitlDisj : public MitlBinary
{
public:
    using MitlBinary::MitlBinary;
    std::ostream& print(std::ostream& out) const override;
    void accept(MitlVisitor& visitor) override { visitor.visitDisj(*this); }
};

/// Until and release over the interval [lower, upper], relative to now.
class MitlTimed : public MitlBinary
{
public:
    MitlTimed(MitlPtr left, MitlPtr right, double lower, double upper):
        MitlBinary{std::move(left), std::move(right)}, lower{lower}, upper{upper}
    {}

    const double lower;
    const double upper;

protected:
    std::ostream& printWith(std::ostream& out, const char* sign) const;
};

class MitlUntil : public MitlTimed
{
public:
    using MitlTimed::MitlTimed;
    std::ostream& print(std::ostream& out) const override { return printWith(out, "U["); }
    void accept(MitlVisitor& visitor) override { visitor.visitUntil(*this); }
};

class MitlRelease : public MitlTimed
{
public:
    using MitlTimed::MitlTimed;
    std::ostream& print(std::ostream& out) const override { return printWith(out, "R["); }
    void accept(MitlVisitor& visitor) override { visitor.visitRelease(*this); }
};

class MitlAtom : public MitlExpr
{
public:
    MitlAtom(std::shared_ptr<Expression> condition, QUILL::expression_t source);
    std::ostream& print(std::ostream& out) const override;
    void collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const override;
    bool containsNext() const override { return false; }
    void accept(MitlVisitor& visitor) override { visitor.visitAtom(*this); }

    const std::shared_ptr<Expression> condition;
    const QUILL::expression_t source;
};

class MitlNext : public MitlExpr
{
public:
    /// A weak next also holds after the last observation of a run.
    explicit MitlNext(MitlPtr child, bool weak = false): child{std::move(child)}, weak{weak} {}
    std::ostream& print(std::ostream& out) const override;
    void collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const override;
    bool containsNext() const override { return true; }
    void accept(MitlVisitor& visitor) override { visitor.visitNext(*this); }

    const MitlPtr child;
    const bool weak;
};

class MitlTrue : public MitlExpr
{
public:
    MitlTrue() { setFlags(true, false, false); }
    std::ostream& print(std::ostream& out) const override;
    void collectAtoms(std::vector<std::shared_ptr<Expression>>&) const override {}
    bool isTrue() const override { return true; }
    bool containsNext() const override { return false; }
    void accept(MitlVisitor& visitor) override { visitor.visitTrue(*this); }
};

class MitlFalse : public MitlExpr
{
public:
    MitlFalse() { setFlags(true, false, false); }
    std::ostream& print(std::ostream& out) const override;
    void collectAtoms(std::vector<std::shared_ptr<Expression>>&) const override {}
    bool isFalse() const override { return true; }
    bool containsNext() const override { return false; }
    void accept(MitlVisitor& visitor) override { visitor.visitFalse(*this); }
};

/// A quantifier over the running instances of dynamic template `templateId`;
/// `variable` names the instance (its process slot) inside `body`. Made
/// uninstantiated; the progression makes instantiated copies whose parallel
/// lists hold, per undecided instance, its progressed body and its slot.
class MitlQuantifier : public MitlExpr
{
public:
    MitlQuantifier(std::shared_ptr<Variable> variable, MitlPtr body, int32_t templateId);
    void collectAtoms(std::vector<std::shared_ptr<Expression>>&) const override {}
    bool containsNext() const override { return false; }
    void addInstance(int32_t processSlot, MitlPtr formula);

    bool instantiated = false;
    const std::shared_ptr<Variable> variable;
    const MitlPtr body;
    const int32_t templateId;
    std::vector<MitlPtr> instances;
    std::vector<int32_t> instanceIds;

protected:
    std::ostream& printWith(std::ostream& out, const char* name, const char* join, const char* empty) const;
};

class MitlExists : public MitlQuantifier
{
public:
    using MitlQuantifier::MitlQuantifier;
    std::ostream& print(std::ostream& out) const override { return printWith(out, "exists", "||", "(false)"); }
    bool isFalse() const override { return instantiated && instances.empty(); }
    void accept(MitlVisitor& visitor) override { visitor.visitExists(*this); }
};

class MitlForall : public MitlQuantifier
{
public:
    using MitlQuantifier::MitlQuantifier;
    std::ostream& print(std::ostream& out) const override { return printWith(out, "forall", "&&", "(true)"); }
    bool isTrue() const override { return instantiated && instances.empty(); }
    void accept(MitlVisitor& visitor) override { visitor.visitForall(*this); }
};

/// Removes the entries at `positions` (ascending, possibly empty) from both
/// lists, keeping the order of the others.
void eraseInstances(const std::vector<std::size_t>& positions, std::vector<MitlPtr>& instances,
                    std::vector<int32_t>& instanceIds);

#endif
