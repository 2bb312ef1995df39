/*
 * Declares the interfaces through which code acts on each concrete class of expression node and
 * variable. The expression interface extends the variable interface, so one visitor object can
 * receive both the operators of an expression and the variables used in it. The operations return
 * nothing, so a visitor that computes something has to keep the result in its own members. Forward
 * declarations are enough here because the classes appear only as reference parameters.
 */
#ifndef ZORVEL_SYSTEM_VISITORS_H
#define ZORVEL_SYSTEM_VISITORS_H

// Visitors over run-time expressions and variables. Expressions walk their
// children first and then call the operation of their own class; variables
// call the operation of their class, whose default forwards to visitVariable.
// ExpressionVisitorDefault gives the operators empty bodies and leaves the
// clock-constraint and byte-code operations to the derived visitor. Byte-code
// fragments are visited as their FragmentExpression part.

class Variable;
class ConstantVariable;
class ConstantFPVariable;
class StateVariable;
class StateBitVariable;
class FPVariable;
class StateMetaVariable;
class StateMetaBitVariable;
class SystemMetaFPVariable;
class SystemMetaVariable;
class LocationVariable;
class ClockVariable;

class Product;
class CommaExpression;
class Constant;
class NotExpression;
class DeadlockExpr;
class NotDeadlockExpr;
class ClockExpr;
class AndExpr;
class OrExpr;
class SumExpr;
class SimpleConstraintExpr;
class ClockSupExpr;
class ClockInfExpr;
class ClockBoundsExpr;
class DoubleClockExpr;
class FragmentExpression;

// visitVariable is the one operation a derived visitor must supply. The typed ones are virtual but
// not pure, so a visitor overrides just the kinds it has to tell apart: with visitClockVariable
// overridden, clocks arrive there and the other kinds in visitVariable.
class VariableVisitor
{
public:
    virtual ~VariableVisitor();

    virtual void visitVariable(Variable& variable) = 0;
    virtual void visitConstantVariable(ConstantVariable& variable);
    virtual void visitConstantFPVariable(ConstantFPVariable& variable);
    virtual void visitStateVariable(StateVariable& variable);
    virtual void visitStateBitVariable(StateBitVariable& variable);
    virtual void visitFPVariable(FPVariable& variable);
    virtual void visitStateMetaVariable(StateMetaVariable& variable);
    virtual void visitStateMetaBitVariable(StateMetaBitVariable& variable);
    virtual void visitSystemMetaFPVariable(SystemMetaFPVariable& variable);
    virtual void visitSystemMetaVariable(SystemMetaVariable& variable);
    virtual void visitLocationVariable(LocationVariable& variable);
    virtual void visitClockVariable(ClockVariable& variable);
};

// The expression operations are pure, so a new one added here stops concrete visitors from
// compiling until they, or a base such as ExpressionVisitorDefault, handle it. Because children
// come before their parent, a visitor can stack operand results and pop them in the parent's
// operation.
class ExpressionVisitor : public VariableVisitor
{
public:
    ~ExpressionVisitor() override;

    virtual void visitProduct(Product& expression) = 0;
    virtual void visitCommaExpression(CommaExpression& expression) = 0;
    virtual void visitConstant(Constant& expression) = 0;
    virtual void visitNotExpression(NotExpression& expression) = 0;
    virtual void visitDeadlockExpr(DeadlockExpr& expression) = 0;
    virtual void visitNotDeadlockExpr(NotDeadlockExpr& expression) = 0;
    virtual void visitClockExpr(ClockExpr& expression) = 0;
    virtual void visitAndExpr(AndExpr& expression) = 0;
    virtual void visitOrExpr(OrExpr& expression) = 0;
    virtual void visitSumExpr(SumExpr& expression) = 0;
    virtual void visitSimpleConstraintExpr(SimpleConstraintExpr& expression) = 0;
    virtual void visitClockSupExpr(ClockSupExpr& expression) = 0;
    virtual void visitClockInfExpr(ClockInfExpr& expression) = 0;
    virtual void visitClockBoundsExpr(ClockBoundsExpr& expression) = 0;
    virtual void visitDoubleClockExpr(DoubleClockExpr& expression) = 0;
    virtual void visitProgramExpression(FragmentExpression& expression) = 0;
};

// Still abstract: seven operations stay pure, the six on clocks and constraints and
// visitProgramExpression. The empty visitVariable also absorbs typed variable operations that are
// not overridden.
class ExpressionVisitorDefault : public ::ExpressionVisitor
{
public:
    ~ExpressionVisitorDefault() override;

    void visitVariable(Variable&) override {}
    void visitProduct(Product&) override {}
    void visitCommaExpression(CommaExpression&) override {}
    void visitConstant(Constant&) override {}
    void visitNotExpression(NotExpression&) override {}
    void visitDeadlockExpr(DeadlockExpr&) override {}
    void visitNotDeadlockExpr(NotDeadlockExpr&) override {}
    void visitAndExpr(AndExpr&) override {}
    void visitOrExpr(OrExpr&) override {}
    void visitSumExpr(SumExpr&) override {}
};

#endif
