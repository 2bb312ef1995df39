/*
 * Supplies the behaviour that expressions and variable visitors get when they override nothing.
 * Queries answer false or return a stored flag, iterator operations throw Bug, and the variable
 * hooks fall back to visitVariable. Text output has one source, the subclass's print, which both
 * toString and operator<< call.
 */
#include "system/expression.h"

#include "base/exceptions.h"
#include "system/basic_expressions.h"
#include "system/variable.h"

#include <ostream>
#include <sstream>

VariableVisitor::~VariableVisitor() = default;
// A visitor that overrides only visitVariable receives this kind and those below; overriding one
// hook takes just that kind out of the fallback.
void VariableVisitor::visitConstantVariable(ConstantVariable& v) { visitVariable(v); }
void VariableVisitor::visitConstantFPVariable(ConstantFPVariable& v) { visitVariable(v); }
void VariableVisitor::visitStateVariable(StateVariable& v) { visitVariable(v); }
void VariableVisitor::visitStateBitVariable(StateBitVariable& v) { visitVariable(v); }
void VariableVisitor::visitFPVariable(FPVariable& v) { visitVariable(v); }
void VariableVisitor::visitStateMetaVariable(StateMetaVariable& v) { visitVariable(v); }
void VariableVisitor::visitStateMetaBitVariable(StateMetaBitVariable& v) { visitVariable(v); }
void VariableVisitor::visitSystemMetaFPVariable(SystemMetaFPVariable& v) { visitVariable(v); }
void VariableVisitor::visitSystemMetaVariable(SystemMetaVariable& v) { visitVariable(v); }
void VariableVisitor::visitLocationVariable(LocationVariable& v) { visitVariable(v); }
void VariableVisitor::visitClockVariable(ClockVariable& v) { visitVariable(v); }

ExpressionVisitor::~ExpressionVisitor() = default;
ExpressionVisitorDefault::~ExpressionVisitorDefault() = default;

Expression::~Expression() = default;

bool Expression::isConstant() const
{
    return false;
}

bool Expression::isSolvable() const
{
    return false;
}

bool Expression::hasClocks() const
{
    return clocks;
}

// A class that overrides this to return true still inherits the throwing setVal,
// getIterationVariable and getIteratedTemplate until it overrides them as well.
bool Expression::isIterator() const
{
    return false;
}

void Expression::setVal(int32_t)
{
    throw Bug("Should not be called on normal expressions");
}

Variable* Expression::getIterationVariable() const
{
    throw Bug("Should not be called on normal expressions");
}

int32_t Expression::getIteratedTemplate() const
{
    throw Bug("Should not be called on normal expressions");
}

std::string Expression::toString() const
{
    std::ostringstream out;
    print(out);
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const Expression& expression)
{
    return expression.print(out);
}

TrivialExpression::~TrivialExpression() = default;

// The new node gets shared ownership of this expression, not a copy; calling this from a
// constructor, before a shared_ptr exists, throws.
std::shared_ptr<Expression> TrivialExpression::negate()
{
    return std::make_shared<NotExpression>(shared_from_this());
}
