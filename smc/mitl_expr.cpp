/*
 * Implements the nodes of a formula tree that print themselves and hand out the conditions at
 * their leaves. Inner nodes pass these requests on to their children, left before right. A
 * quantifier starts with a body only and receives its instances one by one, which changes how it
 * prints. Seen as plain expressions the nodes are inert: evaluation gives 0 and negation returns
 * the node itself.
 */
#include "smc/mitl_expr.h"

#include <ostream>

MitlExpr::~MitlExpr() = default;

void MitlExpr::accept(ExpressionVisitor&) {}

std::shared_ptr<Expression> MitlExpr::negate()
{
    return shared_from_this();
}

int32_t MitlExpr::evaluate(EvaluationContext&)
{
    return 0;
}

std::shared_ptr<MitlExpr> MitlExpr::self()
{
    // Requires that a shared_ptr already owns the node; otherwise shared_from_this throws
    // std::bad_weak_ptr.
    return std::static_pointer_cast<MitlExpr>(shared_from_this());
}

MitlVisitor::~MitlVisitor() = default;

void MitlBinary::collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const
{
    left->collectAtoms(atoms);
    right->collectAtoms(atoms);
}

bool MitlBinary::containsNext() const
{
    return left->containsNext() || right->containsNext();
}

std::ostream& MitlConj::print(std::ostream& out) const
{
    out << "(";
    left->print(out) << "/\\";
    return right->print(out) << ")";
}

std::ostream& MitlDisj::print(std::ostream& out) const
{
    out << "(";
    left->print(out) << "\\/";
    return right->print(out) << ")";
}

std::ostream& MitlTimed::printWith(std::ostream& out, const char* sign) const
{
    out << "(";
    // The sign must bring its own opening bracket: with "U[" and the bounds 2 and 5 this writes
    // "U[2;5]" between the operands.
    left->print(out) << sign << lower << ";" << upper << "]";
    return right->print(out) << ")";
}

MitlAtom::MitlAtom(std::shared_ptr<Expression> condition, QUILL::expression_t source):
    condition{std::move(condition)}, source{std::move(source)}
{
    // The parameter of the same name has been moved from, so the member must be named through
    // this.
    if (this->condition) {
        setFlags(this->condition->isTrivial(), this->condition->isConvex(), false);
    }
}

std::ostream& MitlAtom::print(std::ostream& out) const
{
    return out << source.str(false);
}

void MitlAtom::collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const
{
    // Nothing is filtered: a condition used by two atoms is listed twice.
    atoms.push_back(condition);
}

std::ostream& MitlNext::print(std::ostream& out) const
{
    // A weak next is the negation of a next of the negated child.
    out << (weak ? "(!X!" : "(X");
    return child->print(out) << ")";
}

void MitlNext::collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms) const
{
    child->collectAtoms(atoms);
}

std::ostream& MitlTrue::print(std::ostream& out) const
{
    return out << "(true)";
}

std::ostream& MitlFalse::print(std::ostream& out) const
{
    return out << "(false)";
}

MitlQuantifier::MitlQuantifier(std::shared_ptr<Variable> variable, MitlPtr body, int32_t templateId):
    variable{std::move(variable)}, body{std::move(body)}, templateId{templateId}
{}

void MitlQuantifier::addInstance(int32_t processSlot, MitlPtr formula)
{
    // Both lists grow together, so position i names the same instance in each.
    instances.push_back(std::move(formula));
    instanceIds.push_back(processSlot);
    instantiated = true;
}

std::ostream& MitlQuantifier::printWith(std::ostream& out, const char* name, const char* join,
                                        const char* empty) const
{
    // Until the first instance is added, the body is printed once behind the name and template id.
    if (!instantiated) {
        out << "(" << name << "[" << templateId << "]";
        return body->print(out) << ")";
    }
    if (instances.empty()) {
        return out << empty;
    }
    out << "(";
    for (std::size_t i = 0; i < instances.size(); ++i) {
        if (i > 0) {
            out << join;
        }
        instances[i]->print(out);
    }
    return out << ")";
}

void eraseInstances(const std::vector<std::size_t>& positions, std::vector<MitlPtr>& instances,
                    std::vector<int32_t>& instanceIds)
{
    // Positions must be ascending and distinct. Going from the back keeps the remaining ones
    // valid: erasing 1 and 3 from a, b, c, d, e removes d, then b. From the front, the second step
    // would hit e.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
        instances.erase(instances.begin() + static_cast<std::ptrdiff_t>(*it));
        instanceIds.erase(instanceIds.begin() + static_cast<std::ptrdiff_t>(*it));
    }
}
