// Operators, calls, subscripts, members and bounded quantifiers of the
// expression builder.

#include "model/parser/expression_builder.h"

#include "model/document/document.h"
#include "model/typechecker/type_errors.h"

namespace QUILL {

namespace {

// Member index of the dot node built by expr_location. It is the largest int32_t, far past any
// position find_index_of gives for a real member, so code that reads the index of a dot has to
// tell it apart before looking up a field with it.
constexpr int32_t locationField = 0x7fffffff;

// Gives an empty expression an empty type, so the builders below can pass a type on without
// testing their operand first.
type_t typeOf(const expression_t& e) { return e.empty() ? type_t{} : e.get_type(); }

}  // namespace

// Decides by kind alone, looking through negations: NOT over NOT over an MITL_UNTIL is MITL, NOT
// over a plain comparison is not.
bool ExpressionBuilder::isMitl(const expression_t& expression)
{
    if (expression.empty())
        return false;
    const kind_t k = expression.get_kind();
    // A negated formula stays one; the compiler pushes the negation inwards.
    if (k == NOT)
        return expression.get_size() == 1 && isMitl(expression[0]);
    // Relies on the order of kind_t: the MITL kinds have to stay together between these two
    // enumerators. A new one placed outside the range would be taken for a plain expression and
    // wrapped as an atom by asMitl.
    return k >= MITL_FORMULA && k <= MITL_FORALL_DYNAMIC;
}

// Wraps without looking at the operand. Use asMitl where the operand may already be a formula, or
// it ends up as an atom inside an atom.
expression_t ExpressionBuilder::makeMitlAtom(const expression_t& expression)
{
    return expression_t::create_unary(MITL_ATOM, expression);
}

expression_t ExpressionBuilder::asMitl(const expression_t& expression)
{
    return isMitl(expression) ? expression : makeMitlAtom(expression);
}

void ExpressionBuilder::expr_unary(int32_t kind)
{
    // Unary plus adds no node; the operand stays on the stack as it is.
    if (kind == PLUS)
        return;
    expression_t& a = fragment();
    // The caller passes the same MINUS as for subtraction, so it is turned into the unary kind
    // here; other kinds are used unchanged.
    const kind_t k = kind == MINUS ? UNARY_MINUS : static_cast<kind_t>(kind);
    a = expression_t::create_unary(k, a, currentPosition, typeOf(a));
}

void ExpressionBuilder::expr_binary(int32_t kind)
{
    // The count is checked before anything is popped. The right operand lies on top; once it is
    // popped, fragment() is the left one, which the result then replaces in place.
    requireFragments(2);
    expression_t b = popExpression();
    expression_t& a = fragment();
    kind_t k = static_cast<kind_t>(kind);
    // Only the logical connectives have MITL counterparts; any other operator
    // over an MITL operand stays what it is and is refused by the type checker.
    if ((k == AND || k == OR) && (isMitl(a) || isMitl(b))) {
        // Both sides are raised, since one of them may still be plain: p && f with only f in MITL
        // becomes MITL_CONJ(MITL_ATOM(p), f).
        k = k == AND ? MITL_CONJ : MITL_DISJ;
        a = asMitl(a);
        b = asMitl(b);
    }
    a = expression_t::create_binary(k, a, b, currentPosition);
}

void ExpressionBuilder::expr_nary(int32_t kind, int32_t count)
{
    // Operands come back in the order they were pushed, so the oldest fragment becomes the first
    // child.
    std::vector<expression_t> operands = takeFragments(fragmentCount(count));
    pushExpression(expression_t::create_nary(static_cast<kind_t>(kind), std::move(operands), currentPosition));
}

void ExpressionBuilder::expr_ternary(int32_t kind, bool firstIsConstantOne)
{
    // With firstIsConstantOne the stack holds just the second and third operands, and the first is
    // supplied as the constant 1.
    requireFragments(firstIsConstantOne ? 2 : 3);
    expression_t c = popExpression();
    expression_t b = popExpression();
    expression_t a = firstIsConstantOne ? makeConstant(1) : popExpression();
    pushExpression(expression_t::create_ternary(static_cast<kind_t>(kind), a, b, c, currentPosition));
}

void ExpressionBuilder::expr_inline_if()
{
    // The stack holds condition, then-value and else-value, with the else-value on top. Thus b is
    // the else branch and the fragment left after two pops is the condition.
    requireFragments(3);
    expression_t b = popExpression();
    expression_t a = popExpression();
    expression_t& c = fragment();
    c = expression_t::create_ternary(INLINE_IF, c, a, b, currentPosition);
}

void ExpressionBuilder::expr_comma()
{
    requireFragments(2);
    expression_t b = popExpression();
    expression_t& a = fragment();
    // A comma expression has the value of its right side, hence the type of b.
    a = expression_t::create_binary(COMMA, a, b, currentPosition, typeOf(b));
}

void ExpressionBuilder::expr_assignment(int32_t kind)
{
    requireFragments(2);
    expression_t value = popExpression();
    expression_t& target = fragment();
    // The node takes the type of the target, not that of the value assigned.
    target = expression_t::create_binary(static_cast<kind_t>(kind), target, value, currentPosition, typeOf(target));
}

void ExpressionBuilder::expr_pre_increment()
{
    // The prefix forms hand the operand's type on to the node; the postfix forms below create
    // theirs without one.
    expression_t& a = fragment();
    a = expression_t::create_unary(PRE_INCREMENT, a, currentPosition, typeOf(a));
}

void ExpressionBuilder::expr_pre_decrement()
{
    expression_t& a = fragment();
    a = expression_t::create_unary(PRE_DECREMENT, a, currentPosition, typeOf(a));
}

void ExpressionBuilder::expr_post_increment()
{
    expression_t& a = fragment();
    a = expression_t::create_unary(POST_INCREMENT, a, currentPosition);
}

void ExpressionBuilder::expr_post_decrement()
{
    expression_t& a = fragment();
    a = expression_t::create_unary(POST_DECREMENT, a, currentPosition);
}

void ExpressionBuilder::expr_array()
{
    // Handles one subscript, so a[i][j] takes two calls, each peeling one array level off the
    // type. A base that is not an array gets an empty type and no error is raised here.
    requireFragments(2);
    expression_t index = popExpression();
    expression_t& base = fragment();
    const type_t t = typeOf(base);
    base = expression_t::create_binary(ARRAY, base, index, currentPosition,
                                       t.is(ARRAY) ? t.get_element_type() : type_t{});
}

void ExpressionBuilder::expr_builtin_function1(int32_t kind)
{
    expression_t& a = fragment();
    a = expression_t::create_unary(static_cast<kind_t>(kind), a, currentPosition);
}

void ExpressionBuilder::expr_builtin_function2(int32_t kind)
{
    requireFragments(2);
    expression_t b = popExpression();
    expression_t& a = fragment();
    // Functions of two or three arguments take the type of their first argument; those of one
    // argument are built without a type.
    a = expression_t::create_binary(static_cast<kind_t>(kind), a, b, currentPosition, typeOf(a));
}

void ExpressionBuilder::expr_builtin_function3(int32_t kind)
{
    requireFragments(3);
    expression_t c = popExpression();
    expression_t b = popExpression();
    expression_t& a = fragment();
    a = expression_t::create_ternary(static_cast<kind_t>(kind), a, b, c, currentPosition, typeOf(a));
}

void ExpressionBuilder::expr_deadlock() { pushExpression(expression_t::create_deadlock(currentPosition)); }

// Calls and process subscripts.

void ExpressionBuilder::expr_call_begin() {}

void ExpressionBuilder::expr_call_end(int32_t arguments)
{
    const size_t n = fragmentCount(arguments);
    // The callee was pushed before its arguments, so one more fragment than the argument count is
    // taken: operands[0] is the callee and operands[1] to operands[n] are the arguments.
    std::vector<expression_t> operands = takeFragments(n + 1);
    expression_t& callee = operands[0];
    // Only a name can be called: an operator over a function or process set
    // keeps its operand's type but stands for no symbol.
    const type_t type = !callee.empty() && callee.get_kind() == IDENTIFIER ? typeOf(callee) : type_t{};

    // Each branch pushes exactly one expression, also after an error, so the stack depth stays
    // what the caller expects.
    switch (type.get_kind()) {
    case FUNCTION:
    case FUNCTION_EXTERNAL: {
        // Children: the return type, then the parameters.
        if (type.size() != n + 1)
            report_error(TypeException{"$Wrong_number_of_arguments"});
        const kind_t call = type.get_kind() == FUNCTION ? FUNCALL : FUNCALL_EXT;
        // The return type is child 0. A call f(a, b) has n = 2 and needs a type of size 3; with
        // another size the error is reported and the node is built all the same.
        const type_t result = type.size() > 0 ? type.get_sub(0) : type_t{};
        pushExpression(expression_t::create_nary(call, std::move(operands), currentPosition, result));
        return;
    }
    case PROCESS_SET: {
        // Children: the process's unbound parameters.
        if (type.size() != n)
            report_error(TypeException{"$Wrong_number_of_arguments"});
        const auto* process = static_cast<const instance_t*>(callee.get_symbol().get_data());
        // Stays empty when the symbol carries no instance or the instance no template; the array
        // levels are then built around an empty type.
        type_t levels;
        if (process != nullptr && process->template_ptr != nullptr)
            levels = type_t::create_process(process->template_ptr->frame);
        // The first unbound parameter indexes the outermost array.
        for (size_t i = type.size(); i-- > 0;)
            levels = type_t::create_array(levels, type.get_sub(i));
        // The callee is retyped from process set to nested array, so that the ARRAY nodes built
        // below have a base of matching type.
        callee.set_type(levels);
        expression_t subscript = callee;
        for (size_t i = 1; i <= n; ++i) {
            // Each argument removes one level; after as many arguments as parameters the type is
            // the process itself. Surplus arguments get an empty type instead of reading an
            // element type that is not there.
            levels = levels.is(ARRAY) ? levels.get_element_type() : type_t{};
            subscript = expression_t::create_binary(ARRAY, subscript, operands[i], currentPosition, levels);
        }
        pushExpression(std::move(subscript));
        return;
    }
    default:
        // A placeholder callee raises no second error. In both cases a placeholder replaces the
        // callee and arguments already taken off the stack.
        if (!holdsPlaceholder(callee))
            report_error(TypeException{"$Function_expected"});
        pushPlaceholder(makeConstant(0));
        return;
    }
}

// Members and locations.

void ExpressionBuilder::expr_dot(const char* name)
{
    // The result replaces the fragment in place. Where a member is unknown or the operand has
    // none, the error is reported and the fragment is left unchanged, which keeps the stack depth.
    expression_t& e = fragment();
    const type_t type = typeOf(e);
    const std::string member{name};

    if (type.is(RECORD)) {
        if (const auto index = type.find_index_of(member)) {
            e = expression_t::create_dot(e, static_cast<int32_t>(*index), currentPosition,
                                         type.get_field_type(*index));
        } else {
            report_error(has_no_member_named_error(member));
        }
    } else if (type.is(PROCESS)) {
        processMember(e, type, member);
    } else if (type.is(PROCESS_VAR)) {
        dynamicProcessMember(e, member);
    } else if (!holdsPlaceholder(e)) {
        report_error(is_not_a_structure_error(e.str()));
    }
}

void ExpressionBuilder::processMember(expression_t& process, const type_t& type, const std::string& member)
{
    const auto index = type.find_index_of(member);
    if (!index) {
        report_error(has_no_member_named_error(member));
        return;
    }
    const int32_t field = static_cast<int32_t>(*index);
    type_t memberType = type.get_field_type(*index);
    if (memberType.is(LOCATION)) {
        // P.l tests whether P is in location l.
        process = expression_t::create_dot(process, field, currentPosition, type_t::create_primitive(BOOL));
        return;
    }
    // Scalar sets declared in the template are labelled "T::"; each process gets its own.
    const symbol_t symbol = process.get_symbol();
    const auto* record = symbol.empty() ? nullptr : static_cast<const instance_t*>(symbol.get_data());
    if (record != nullptr && record->template_ptr != nullptr) {
        // For a process P1 of template T, a label starting with "T::" becomes one starting with
        // "P1::", so the scalar sets of two processes of T do not mix.
        memberType = memberType.rename(record->template_ptr->symbol.get_name() + "::", symbol.get_name() + "::");
        // Replaces template parameters by the arguments of this process: a range bounded by
        // parameter N gets the argument given for N.
        for (const auto& [parameter, argument] : record->argument_map)
            memberType = memberType.subst(parameter, argument);
    }
    process = expression_t::create_dot(process, field, currentPosition, memberType);
}

void ExpressionBuilder::dynamicProcessMember(expression_t& variable, const std::string& member)
{
    // The variable's name selects the frame registered in dynamicScopes. Unlike processMember, a
    // failure here throws instead of being reported.
    const symbol_t bound = variable.get_symbol();
    const std::string boundName = bound.empty() ? std::string{} : bound.get_name();
    const auto scope = dynamicScopes.find(boundName);
    if (scope == dynamicScopes.end())
        throw unknown_identifier_error(boundName);

    symbol_t symbol;
    pushFrame(scope->second);
    const bool found = lookupSymbol(member, symbol);
    // The frame is popped before the result is tested, so the throw below leaves the scope stack
    // as it was.
    popFrame();
    if (!found)
        throw unknown_identifier_error(member);

    const expression_t identifier = expression_t::create_identifier(symbol, currentPosition);
    const type_t memberType = symbol.get_type();
    const type_t type = memberType.is(LOCATION) ? type_t::create_primitive(BOOL, currentPosition) : memberType;
    // The member comes first and the process variable second, the reverse of the written order.
    variable = expression_t::create_binary(DYNAMIC_DOT, identifier, variable, currentPosition, type);
}

void ExpressionBuilder::expr_location()
{
    expression_t& e = fragment();
    if (typeOf(e).is(PROCESS)) {
        e = expression_t::create_dot(e, locationField, currentPosition, type_t::create_primitive(LOCATION_EXPR));
    } else if (!holdsPlaceholder(e)) {
        report_error(is_not_a_process_error(e.str()));
    }
}

// Bounded quantifiers.

void ExpressionBuilder::expr_forall_begin(const char* name)
{
    // Opens the scope that closeQuantifier pops, and serves all three quantifiers. The CONSTANT
    // prefix makes the bound variable read-only in the body.
    type_t type = popType();
    if (!type.is(CONSTANT))
        type = type.create_prefix(CONSTANT);
    // The new frame holds the bound variable as its first symbol, which is where closeQuantifier
    // looks for it.
    frame_t frame = frame_t::create(innermostFrame());
    frame.add_symbol(name, type, currentPosition);
    pushFrame(std::move(frame));
    // Checked after the frame is pushed, so a wrong type is reported while the body can still name
    // the variable and the end call still finds its scope.
    if (!type.is(INT) && !type.is(SCALAR))
        report_error(TypeException{"$Quantifier_must_range_over_integer_or_scalar_set"});
}

void ExpressionBuilder::expr_exists_begin(const char* name) { expr_forall_begin(name); }

void ExpressionBuilder::expr_sum_begin(const char* name) { expr_forall_begin(name); }

void ExpressionBuilder::closeQuantifier(kind_t kind)
{
    // The outermost frame does not belong to a quantifier and must not be popped. Getting here
    // with it means the begin and end calls were not paired, hence a logic_error and not a type
    // error.
    if (scopeStack.size() <= 1 || innermostFrame().empty())
        throw std::logic_error{"Quantifier closed without its scope"};
    expression_t& body = fragment();
    // The variable is read from the innermost frame, so this has to come before popFrame. The name
    // passed to the end methods is not needed.
    const expression_t variable = expression_t::create_identifier(innermostFrame()[0], currentPosition);
    body = expression_t::create_binary(kind, variable, body, currentPosition);
    popFrame();
}

void ExpressionBuilder::expr_forall_end(const char*) { closeQuantifier(FORALL); }

void ExpressionBuilder::expr_exists_end(const char*) { closeQuantifier(EXISTS); }

void ExpressionBuilder::expr_sum_end(const char*) { closeQuantifier(SUM); }

}  // namespace QUILL
