// Dynamic processes: spawn, exit, numOf and the quantifiers over the live
// processes of a dynamic template. The grammar pushes the template's name as
// an identifier (the template fragment) before spawn, numOf and the begin
// callbacks of the quantifiers.

#include "model/parser/expression_builder.h"

#include "model/document/document.h"
#include "model/typechecker/type_errors.h"

namespace QUILL {

// Turns operations on dynamic templates into expression nodes, with each quantifier split into a
// begin and an end call. Begin opens a scope holding the variable and binds its name to the
// template's frame in `dynamicScopes`; end takes the template fragment and the body off the stack,
// pushes one node for them, and undoes scope and binding. Pairs must nest properly, as both are
// unwound last in, first out. A begin that throws over its template has already opened the scope
// and saved the hidden binding, so its end must still be called.
void ExpressionBuilder::expr_spawn(int32_t arguments)
{
    // One more than the argument count, for the template fragment below the arguments: two
    // arguments take three fragments, with the template at index 0.
    std::vector<expression_t> operands = takeFragments(fragmentCount(arguments) + 1);
    // Read before the operands are moved into the node; the spawn takes the type of its template
    // fragment.
    const type_t type = operands[0].empty() ? type_t{} : operands[0].get_type();
    pushExpression(expression_t::create_nary(SPAWN, std::move(operands), currentPosition, type));
}

void ExpressionBuilder::expr_exit() { pushExpression(expression_t::create_exit(currentPosition)); }

void ExpressionBuilder::expr_numof()
{
    // A reference to the top slot, which is overwritten in place, so the stack keeps its depth.
    expression_t& dynamicTemplate = fragment();
    dynamicTemplate = expression_t::create_unary(NUMOF, dynamicTemplate, currentPosition,
                                                 type_t::create_primitive(INT, currentPosition));
}

// The pointer must not be null; openDynamicQuantifier tests it before calling. A throw leaves any
// earlier binding of the name as it was.
void ExpressionBuilder::bindDynamicVariable(template_t* dynamicTemplate, const std::string& name)
{
    if (!dynamicTemplate->is_defined)
        throw TypeException{"Template referenced before used"};
    dynamicScopes[name] = dynamicTemplate->frame;
}

void ExpressionBuilder::openDynamicQuantifier(const char* name, const char* templateName)
{
    // The scope opens before anything can fail, so the end callback always has one to close.
    frame_t frame = frame_t::create(innermostFrame());
    frame.add_symbol(name, type_t::create_primitive(PROCESS_VAR, currentPosition), currentPosition);
    pushFrame(std::move(frame));
    const auto hidden = dynamicScopes.find(name);
    // Saved before the binding is overwritten. If two nested quantifiers both use p, the inner one
    // stores the outer frame here; nullopt records that there was nothing to hide.
    hiddenDynamicScopes.push_back(hidden == dynamicScopes.end() ? std::nullopt : std::optional{hidden->second});
    template_t* dynamicTemplate = document->find_dynamic_template(templateName);
    if (dynamicTemplate == nullptr)
        throw unknown_dynamic_template_error(templateName);
    bindDynamicVariable(dynamicTemplate, name);
}

void ExpressionBuilder::closeDynamicQuantifier(kind_t kind, const char* name)
{
    // Tested before any fragment is taken, so a stray end call changes nothing.
    if (scopeStack.size() <= 1 || innermostFrame().empty())
        throw std::logic_error{"Quantifier closed without its scope"};
    // The symbol must be fetched now, while the quantifier's frame is still the innermost one.
    const expression_t variable = expression_t::create_identifier(innermostFrame()[0], currentPosition);
    std::vector<expression_t> parts = takeFragments(2);  // template fragment, body
    const expression_t& dynamicTemplate = parts[0];
    expression_t& body = parts[1];

    type_t type;
    switch (kind) {
    case FORALL_DYNAMIC:
    case EXISTS_DYNAMIC:
        // A FORALL_DYNAMIC over an atom keeps its kind and takes the atom's operand as body; over
        // any other MITL body it becomes MITL_FORALL_DYNAMIC.
        if (isMitl(body)) {
            if (body.get_kind() == MITL_ATOM)
                body = body[0].clone();  // an atom needs no MITL quantifier
            else
                kind = kind == FORALL_DYNAMIC ? MITL_FORALL_DYNAMIC : MITL_EXISTS_DYNAMIC;
        }
        type = type_t::create_primitive(BOOL, currentPosition);
        break;
    case SUM_DYNAMIC: type = body.empty() ? type_t{} : body.get_type(); break;
    // FOREACH_DYNAMIC lands here and is typed INT, whatever its body is.
    default: type = type_t::create_primitive(INT, currentPosition); break;
    }
    pushExpression(expression_t::create_ternary(kind, variable, dynamicTemplate, body, currentPosition, type));
    popFrame();
    // An outer quantifier of the same name gets its binding back.
    if (!hiddenDynamicScopes.empty()) {
        if (hiddenDynamicScopes.back())
            dynamicScopes[name] = *hiddenDynamicScopes.back();
        else
            dynamicScopes.erase(name);
        hiddenDynamicScopes.pop_back();
    } else {
        dynamicScopes.erase(name);
    }
}

void ExpressionBuilder::expr_forall_dynamic_begin(const char* name, const char* templateName)
{
    openDynamicQuantifier(name, templateName);
}

void ExpressionBuilder::expr_exists_dynamic_begin(const char* name, const char* templateName)
{
    openDynamicQuantifier(name, templateName);
}

void ExpressionBuilder::expr_sum_dynamic_begin(const char* name, const char* templateName)
{
    openDynamicQuantifier(name, templateName);
}

void ExpressionBuilder::expr_foreach_dynamic_begin(const char* name, const char* templateName)
{
    openDynamicQuantifier(name, templateName);
}

void ExpressionBuilder::expr_forall_dynamic_end(const char* name) { closeDynamicQuantifier(FORALL_DYNAMIC, name); }

void ExpressionBuilder::expr_exists_dynamic_end(const char* name) { closeDynamicQuantifier(EXISTS_DYNAMIC, name); }

void ExpressionBuilder::expr_sum_dynamic_end(const char* name) { closeDynamicQuantifier(SUM_DYNAMIC, name); }

void ExpressionBuilder::expr_foreach_dynamic_end(const char* name)
{
    closeDynamicQuantifier(FOREACH_DYNAMIC, name);
}

}  // namespace QUILL
