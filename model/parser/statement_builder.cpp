// Declarations, functions, statements and external functions.

#include "model/parser/statement_builder.h"

#include "model/document/document.h"
#include "model/typechecker/type_errors.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace QUILL {

namespace {

// Initialised constants are followed this deep into each other's initialisers.
constexpr int maxConstantChain = 64;
// and at most this many expression nodes are visited for one value.
constexpr int maxConstantNodes = 10000;

// Named types are the only way a type grows beyond what its text spells out:
// each typedef of a typedef nests one level deeper, and a record with two
// fields of the previous record doubles every walk over it. The walks over
// types recurse and visit each field, so both are bounded.
constexpr uint32_t maxTypeDepth = 256;
// Nodes are counted once per use, as a walk meets them. Counting only records over a one-node
// field type, 19 doublings make 2^20 - 1 nodes and pass, while the 20th makes 2^21 - 1 and is
// refused.
constexpr uint64_t maxTypeNodes = uint64_t{1} << 20;

/// A constant type, looking through child 0 of everything but records,
/// which are constant when any field is.
bool isConstantType(const type_t& type)
{
    switch (type.get_kind()) {
    case CONSTANT: return true;
    case RECORD:
        for (size_t i = 0; i < type.size(); ++i)
            if (isConstantType(type.get_sub(i)))
                return true;
        return false;
    // Child 0 of an array is its element type, so the index type in child 1 has no say. A type
    // without children is not constant.
    default: return type.size() > 0 && isConstantType(type.get_sub(0));
    }
}

/// Whether a variable of the type may have an initialiser (and be local to a function).
bool allowsInitialiser(const type_t& type)
{
    const type_t base = type.strip();
    switch (base.get_kind()) {
    case STRING: return true;
    case RECORD:
        for (size_t i = 0; i < base.size(); ++i)
            if (!allowsInitialiser(base.get_sub(i)))
                return false;
        return true;
    case ARRAY:
        // An array over a scalar set has no initialiser form, whatever its element type is.
        if (base.size() < 2 || base.get_sub(1).is(SCALAR))
            return false;
        return allowsInitialiser(type.get_element_type());
    default:
        return type.is(INT) || type.is(BOOL) || type.is(PROCESS_VAR) || type.is(LOCATION) ||
               type.is(LOCATION_EXPR) || type.is(CLOCK) || type.is(DOUBLE);
    }
}

// Arrays are not listed because struct_field strips them first and passes the kind of the element.
bool isStructFieldKind(kind_t kind)
{
    switch (kind) {
    case RECORD:
    case SCALAR:
    case INT:
    case BOOL:
    case PROCESS_VAR:
    case LOCATION:
    case LOCATION_EXPR:
    case DOUBLE:
    case CLOCK: return true;
    default: return false;
    }
}

bool returnsVoid(const symbol_t& function)
{
    // Child 0 of a function type is its result. A type without children counts as void, so no
    // return value is demanded of it.
    const type_t type = function.get_type();
    return type.size() == 0 || type.get_sub(0).is(VOID_TYPE);
}

}  // namespace

StatementBuilder::StatementBuilder(Document& document, std::vector<std::filesystem::path> libraryPaths):
    ExpressionBuilder{document}, parameters{frame_t::create()}, libraryPaths{std::move(libraryPaths)}
{
    std::error_code error;
    // The error_code overload reports failure through its argument, where the other one would
    // throw out of the constructor.
    const std::filesystem::path workingDirectory = std::filesystem::current_path(error);
    // Without a working directory (it was removed) there is nothing to search there.
    if (!error)
        this->libraryPaths.insert(this->libraryPaths.begin(), workingDirectory);
    // Both insertions go to the front, so libraries are looked for under the name as written, then
    // in the working directory, then in the given paths in their order. The member has to be named
    // through this->, since the parameter of the same name has been moved from.
    this->libraryPaths.insert(this->libraryPaths.begin(), std::filesystem::path{});
}

StatementBuilder::~StatementBuilder() = default;

// Stacks, scopes and the current block.

void StatementBuilder::requireOperands(size_t expressions, size_t types, const char* message) const
{
    // Checked before anything is popped, so a callback that follows a syntax error throws with
    // both stacks as they were.
    if (expressionStack.size() < expressions || typeStack.size() < types)
        throw TypeException{message};
}

void StatementBuilder::popFramesTo(size_t depth)
{
    // The global scope stays whatever the depth asked for.
    while (scopeStack.size() > std::max<size_t>(depth, 1))
        scopeStack.pop_back();
}

// Leaves the scope stack alone. A caller that wants the function's scopes closed has to do so
// first, as closeFunction does, because functionScopeDepth is reset here.
void StatementBuilder::dropCurrentFunction()
{
    currentFunction = nullptr;
    functionScopeDepth = 0;
    blocks.clear();
    blockScopeDepths.clear();
}

// The innermost open block comes first, then the function's own body. Statement callbacks fetch it
// before they pop operands, so the throw outside a function leaves the operands on the stack.
BlockStatement& StatementBuilder::currentBlock()
{
    if (!blocks.empty())
        return *blocks.back();
    if (currentFunction != nullptr && currentFunction->body)
        return *currentFunction->body;
    throw TypeException{incompleteStatement};
}

// Array types, records and typedefs.

void StatementBuilder::type_array_of_size(int32_t depth)
{
    // The element type lies under n other types. The index range pushed below adds one more, which
    // is why the call at the end passes depth + 1.
    const size_t n = fragmentCount(depth);
    requireOperands(1, n + 1);
    // The index range [0, size - 1] is made through the builder's own
    // callbacks, so that subclasses see them.
    const expression_t size = popExpression();
    // The size has to come off first so that 0 lies beneath it. For a size of 5 the stack then
    // goes 0, 5, 1, and MINUS folds the top two into 5 - 1, leaving the bounds 0 and 5 - 1 for the
    // range.
    expr_nat(0);
    pushExpression(size);
    expr_nat(1);
    expr_binary(MINUS);
    type_bounded_int(0);
    type_array_of_type(depth + 1);
}

void StatementBuilder::type_array_of_type(int32_t depth)
{
    const size_t n = fragmentCount(depth);
    // With n of 0 the slot computed below would lie one past the end of the type stack.
    if (n == 0)
        throw TypeException{incompleteConstruct};
    requireOperands(0, n + 1);
    const type_t index = popType();
    // The element type is replaced in its slot, so the types above it keep their places. The
    // reference is taken after popType, since a change to the stack could invalidate it.
    type_t& element = typeStack[typeStack.size() - n];
    element = type_t::create_array(element, index, currentPosition);
    restrictSymbolsOfIndex(index);
    // Reported rather than thrown: the array type stays on the stack and the declaration around it
    // can still be completed.
    if (!(index.is(INT) || index.is(SCALAR)) || !index.is(RANGE))
        report_error(TypeException{"$Array_must_be_defined_over_an_integer_range_or_a_scalar_set"});
}

void StatementBuilder::restrictSymbolsOfIndex(const type_t& index)
{
    if (currentTemplate == nullptr)
        return;
    // Both bounds of a range are handled as well as its base type in child 0, which may be a range
    // itself. Other kinds are searched child by child for ranges nested in them.
    if (index.get_kind() == RANGE) {
        const auto [lower, upper] = index.get_range();
        restrictSymbolsReadBy(lower);
        restrictSymbolsReadBy(upper);
        if (index.size() > 0)
            restrictSymbolsOfIndex(index.get_sub(0));
        return;
    }
    for (size_t i = 0; i < index.size(); ++i)
        restrictSymbolsOfIndex(index.get_sub(i));
}

void StatementBuilder::struct_field(const char* name)
{
    requireOperands(0, 1);
    type_t field = popType();
    if (field.is(CONSTANT))
        report_error(TypeException{"$Constant_fields_not_allowed_in_struct"});
    const kind_t base = field.strip_array().get_kind();
    // The field is kept even when it is refused, and name and type are added together: type_struct
    // takes the last n entries of both lists and relies on equal lengths.
    pendingFieldTypes.push_back(std::move(field));
    pendingFieldNames.emplace_back(name);
    if (!isStructFieldKind(base))
        report_error(TypeException{"$Invalid_type_in_structure"});
}

void StatementBuilder::type_struct(int32_t prefix, int32_t fields)
{
    const size_t n = fragmentCount(fields);
    if (pendingFieldTypes.size() < n)
        throw TypeException{incompleteConstruct};
    // Inner records took their own fields already; these are the last n.
    const auto first = static_cast<std::ptrdiff_t>(pendingFieldTypes.size() - n);
    std::vector<type_t> types{std::make_move_iterator(pendingFieldTypes.begin() + first),
                              std::make_move_iterator(pendingFieldTypes.end())};
    std::vector<std::string> names{std::make_move_iterator(pendingFieldNames.begin() + first),
                                   std::make_move_iterator(pendingFieldNames.end())};
    pendingFieldTypes.erase(pendingFieldTypes.begin() + first, pendingFieldTypes.end());
    pendingFieldNames.erase(pendingFieldNames.begin() + first, pendingFieldNames.end());
    type_t record = type_t::create_record(types, names, currentPosition);
    if (extentOf(record).nodes > maxTypeNodes) {
        // An empty record in its place keeps the walks over what uses it cheap.
        report_error(TypeException{"$Type_too_large"});
        record = type_t::create_record({}, {}, currentPosition);
    }
    pushType(applyPrefix(prefix, record));
}

void StatementBuilder::decl_typedef(const char* name)
{
    requireOperands(0, 1);
    frame_t scope = innermostFrame();
    // Only the innermost frame is searched, so a typedef may hide a name of an outer scope. The
    // answer is used after popType has run, so the throw does not leave the type on the stack.
    const bool duplicate = scope.get_index_of(name).has_value();
    const type_t defined = type_t::create_typedef(name, popType(), currentPosition);
    if (duplicate)
        throw duplicate_definition_error(name);
    // A type nested too deeply never enters the scope, so no later typedef can build on it.
    if (extentOf(defined).depth > maxTypeDepth)
        throw TypeException{"$Type_nested_too_deeply"};
    scope.add_symbol(name, defined, currentPosition, nullptr);
}

// Measures depth and node count, remembering the result per type. Without the memory, a chain of
// records that each use the previous one twice would double the work at every step.
StatementBuilder::TypeExtent StatementBuilder::extentOf(const type_t& type)
{
    if (const auto known = typeExtents.find(type); known != typeExtents.end())
        return known->second;
    // Recurses only into nodes not measured yet: the parts a text spells out
    // (bounded by the grammar's stacks) above named types measured before.
    TypeExtent extent{1, 1};
    for (size_t i = 0; i < type.size(); ++i) {
        const TypeExtent child = extentOf(type.get_sub(i));
        extent.depth = std::max(extent.depth, child.depth + 1);
        // Capped at one above the limit: the sum cannot overflow however many parts are added, and
        // a type that is too large still compares as greater than maxTypeNodes.
        extent.nodes = std::min(extent.nodes + child.nodes, maxTypeNodes + 1);
    }
    typeExtents.emplace(type, extent);
    return extent;
}

// Variables and initialisers.

void StatementBuilder::decl_var(const char* name, bool hasInitialiser)
{
    requireOperands(hasInitialiser ? 1 : 0, 1);
    const expression_t initialiser = hasInitialiser ? popExpression() : expression_t{};
    const type_t type = popType();
    // The errors here are reported without leaving the method, so the variable is still added and
    // later uses of its name find it.
    if (!hasInitialiser) {
        if (isConstantType(type))
            report_error(TypeException{"$Constants_must_have_an_initialiser"});
    } else if (!allowsInitialiser(type)) {
        report_error(TypeException{"$Cannot_have_initialiser"});
    }
    // Applies with or without an initialiser: inside a function, a type that could not take one is
    // refused altogether.
    if (currentFunction != nullptr && !allowsInitialiser(type))
        report_error(TypeException{"$Type_is_not_allowed_in_functions"});
    checkInitialiserLength(type, initialiser);
    addVariable(type, name, initialiser, position_t{});
}

// Folds a constant integer expression, or gives no value when it cannot. The depth grows only when
// a constant's initialiser is entered, which ends cycles between constants; the budget is shared
// by the whole evaluation and bounds wide expressions that reuse the same constants many times.
std::optional<int64_t> StatementBuilder::integerValue(const expression_t& e, int& budget, int depth) const
{
    if (e.empty() || depth > maxConstantChain || --budget < 0)
        return std::nullopt;
    std::optional<int64_t> value;
    switch (e.get_kind()) {
    case CONSTANT:
        if (e.get_type().is(INT))
            value = e.get_value();
        break;
    case IDENTIFIER: {
        const symbol_t symbol = e.get_symbol();
        // Only a variable of constant type is followed. One without an initialiser hands on an
        // empty expression, which yields no value at the top of the call.
        if (!symbol.empty() && symbol.get_type().is(CONSTANT) && isVariableSymbol(symbol))
            value = integerValue(static_cast<const variable_t*>(symbol.get_data())->initialiser, budget, depth + 1);
        break;
    }
    case UNARY_MINUS:
        // Negating -2147483648 gives 2147483648 in 64 bits, which the range test at the end turns
        // into no value.
        if (const auto a = integerValue(e[0], budget, depth))
            value = -*a;
        break;
    case PLUS:
    case MINUS:
    case MULT:
    case DIV:
    case MOD: {
        const auto a = integerValue(e[0], budget, depth);
        const auto b = integerValue(e[1], budget, depth);
        if (!a || !b)
            break;
        switch (e.get_kind()) {
        case PLUS: value = *a + *b; break;
        case MINUS: value = *a - *b; break;
        case MULT: value = *a * *b; break;
        // A zero divisor leaves the value unset, so the expression counts as not computable
        // instead of dividing.
        case DIV: if (*b != 0) value = *a / *b; break;
        default: if (*b != 0) value = *a % *b; break;
        }
        break;
    }
    default: break;
    }
    // Operands stay within 32 bits, so a 64-bit result never overflows first.
    if (value && (*value < std::numeric_limits<int32_t>::min() || *value > std::numeric_limits<int32_t>::max()))
        return std::nullopt;
    return value;
}

// Descends through nested lists along the declared type and reports array lists with more elements
// than the index range holds. An initialiser that is no list is left alone.
void StatementBuilder::checkInitialiserLength(const type_t& type, const expression_t& initialiser)
{
    if (initialiser.empty() || initialiser.get_kind() != LIST)
        return;
    const type_t base = type.strip();
    if (base.get_kind() == ARRAY && base.size() >= 2) {
        const type_t index = base.get_sub(1);
        const auto [lower, upper] = index.get_range();
        int budget = maxConstantNodes;
        const auto low = integerValue(lower, budget);
        const auto high = integerValue(upper, budget);
        // When a bound cannot be computed, or the index is a scalar set, the length goes unchecked
        // but the elements are still descended into.
        if (!index.is(SCALAR) && low && high) {
            // The range [0, 4] gives 5. A range whose upper bound lies below its lower one, such
            // as [3, 1], would give -1 and is raised to 0 before the cast, which would otherwise
            // make it huge.
            const auto capacity = static_cast<size_t>(std::max<int64_t>(0, *high - *low + 1));
            if (initialiser.get_size() > capacity) {
                // At the first element that does not fit, whatever the builder's position is.
                document->add_error(initialiser[capacity].get_position(), "$Too_many_elements_in_initialiser");
                return;
            }
        }
        const type_t element = type.get_element_type();
        for (size_t i = 0; i < initialiser.get_size(); ++i)
            checkInitialiserLength(element, initialiser[i]);
    } else if (base.get_kind() == RECORD) {
        // Fields are matched as the type checker matches them: a name picks
        // its field, a positional element takes the field after the last one.
        const type_t written = initialiser.get_type();
        // For fields a, b, c and the list { b: 1, 2 }, the label sets field to 1, the increment
        // moves it to 2, and the unlabelled 2 is matched with c.
        size_t field = 0;
        for (size_t i = 0; i < initialiser.get_size(); ++i) {
            // The conditional yields a temporary string, whose life the reference extends to the
            // end of the loop body.
            const std::string& label = i < written.size() ? written.get_label(i) : std::string{};
            if (!label.empty()) {
                const auto found = base.find_index_of(label);
                if (!found)
                    return;
                field = *found;
            }
            // Surplus elements and unknown names end the walk without an error from here; this
            // method reports only array lengths.
            if (field >= base.size())
                return;
            checkInitialiserLength(type.get_field_type(field), initialiser[i]);
            ++field;
        }
    }
}

void StatementBuilder::decl_field_init(const char* name)
{
    requireOperands(1, 0);
    expression_t& element = fragment();
    // The field name travels inside the element's type as a label until decl_init_list takes it
    // out again.
    element.set_type(element.get_type().create_label(name, currentPosition));
}

void StatementBuilder::decl_init_list(int32_t count)
{
    const size_t n = fragmentCount(count);
    requireOperands(n, 0);
    std::vector<expression_t> elements = takeFragments(n);
    std::vector<type_t> types;
    std::vector<std::string> names;
    types.reserve(n);
    names.reserve(n);
    for (expression_t& element : elements) {
        const type_t labelled = element.get_type();
        // Labelled elements give up their name and get their plain type back. The others receive
        // an empty name, which checkInitialiserLength reads as positional, so types and names stay
        // the same length.
        if (labelled.get_kind() == LABEL && labelled.size() > 0) {
            types.push_back(labelled.get_sub(0));
            names.push_back(labelled.get_label(0));
            element.set_type(labelled.get_sub(0));
        } else {
            types.push_back(labelled);
            names.emplace_back();
        }
    }
    const type_t record = type_t::create_record(types, names, currentPosition);
    pushExpression(expression_t::create_nary(LIST, std::move(elements), currentPosition, record));
}

void StatementBuilder::decl_parameter(const char* name, bool isReference)
{
    requireOperands(0, 1);
    type_t type = popType();
    if (isReference)
        type = type.create_prefix(REF);
    // Parameters gather here until openFunctionScope moves them into the scope of the function
    // they belong to.
    parameters.add_symbol(name, type, currentPosition, nullptr);
}

// Functions.

void StatementBuilder::parameterList(std::vector<type_t>& types, std::vector<std::string>& names) const
{
    for (const symbol_t& parameter : parameters) {
        types.push_back(parameter.get_type());
        names.push_back(parameter.get_name());
    }
}

frame_t StatementBuilder::openFunctionScope()
{
    frame_t scope = frame_t::create(innermostFrame());
    parameters.move_to(scope);
    pushFrame(scope);
    // Counts the new scope too: opened above the global scope alone this is 2, and closeFunction
    // then cuts the stack back to 1.
    functionScopeDepth = scopeStack.size();
    return scope;
}

// The scopes have to go first, because dropCurrentFunction resets the depth they are cut back to.
void StatementBuilder::closeFunction()
{
    if (functionScopeDepth > 0)
        popFramesTo(functionScopeDepth - 1);
    dropCurrentFunction();
}

void StatementBuilder::decl_func_begin(const char* name)
{
    requireOperands(0, 1);
    // A function whose end never came (a syntax error) is left as it stands.
    if (currentFunction != nullptr)
        dropCurrentFunction();
    const type_t result = popType();
    std::vector<type_t> types;
    std::vector<std::string> names;
    // Has to run before openFunctionScope, which moves the parameters out of the frame read here.
    parameterList(types, names);
    const type_t type = type_t::create_function(result, types, names, currentPosition);
    if (!addFunction(type, name, position_t{}))
        report_error(duplicate_definition_error(name));
    const frame_t scope = openFunctionScope();
    if (currentFunction != nullptr)
        currentFunction->body = std::make_unique<BlockStatement>(scope);
}

void StatementBuilder::decl_func_end()
{
    blocks.clear();
    blockScopeDepths.clear();
    if (currentFunction == nullptr)
        return;
    // Asked before closeFunction, which clears currentFunction and with it the way to the body and
    // the result type.
    const bool returns = currentFunction->body && currentFunction->body->returns();
    if (!returnsVoid(currentFunction->symbol) && !returns)
        report_error(TypeException{"$Return_statement_expected"});
    closeFunction();
}

void StatementBuilder::dynamic_load_lib(const char* name)
{
    const std::string quoted = name != nullptr ? name : "";
    // The name arrives with its quotes, so a length of 2 is an empty path. A name of six
    // characters, quotes included, yields the four between them.
    if (quoted.size() < 3) {
        report_error(TypeException{"Cannot_load_empty_library_path"});
        return;
    }
    const std::filesystem::path library{quoted.substr(1, quoted.size() - 2)};
    std::vector<std::string> failures;
    // The first directory that works ends the search and the earlier failures are forgotten. When
    // none does, one error is reported for each directory tried.
    for (const std::filesystem::path& directory : libraryPaths) {
        // An empty directory leaves the name as written (absolute, or for the system's own search).
        const std::string candidate = (directory / library).string();
        try {
            document->add_library(library_t::open(candidate));
            return;
        } catch (const std::runtime_error& failure) {
            failures.emplace_back(failure.what());
        }
    }
    for (const std::string& failure : failures)
        report_error(TypeException{failure});
}

void StatementBuilder::decl_external_func(const char* libraryName, const char* modelName)
{
    requireOperands(0, 1);
    const type_t result = popType();
    std::vector<type_t> types;
    std::vector<std::string> names;
    parameterList(types, names);
    // Not a model error: a missing library or symbol ends the reading.
    void* const address = document->last_library().get_symbol(libraryName);
    const type_t type = type_t::create_external_function(result, types, names, currentPosition);
    if (currentFunction != nullptr)
        dropCurrentFunction();
    if (!addFunction(type, modelName, position_t{}))
        report_error(duplicate_definition_error(modelName));
    const frame_t scope = openFunctionScope();
    if (currentFunction != nullptr)
        currentFunction->body = std::make_unique<ExternalBlockStatement>(scope, address, !result.is(VOID_TYPE));
    // What follows the import is declared where the import stands.
    closeFunction();
}

// Statements.

void StatementBuilder::block_begin()
{
    currentBlock();  // outside a function there is nothing to open a block in
    frame_t scope = frame_t::create(innermostFrame());
    pushFrame(scope);
    blocks.push_back(std::make_unique<BlockStatement>(std::move(scope)));
    // Taken after the push: if the block's scope is the third, 3 is stored, and block_end cuts the
    // stack back to 2.
    blockScopeDepths.push_back(scopeStack.size());
}

void StatementBuilder::block_end()
{
    if (blocks.empty())
        throw TypeException{incompleteStatement};
    std::unique_ptr<BlockStatement> block = std::move(blocks.back());
    const size_t depth = blockScopeDepths.back();
    // The block has to leave the list before currentBlock is asked below, which then finds the
    // enclosing block or the function body rather than the block itself.
    blocks.pop_back();
    blockScopeDepths.pop_back();
    // Scopes a syntax error left open inside the block close with it.
    popFramesTo(depth - 1);
    currentBlock().push(std::move(block));
}

void StatementBuilder::empty_statement() { currentBlock().push(std::make_unique<EmptyStatement>()); }

void StatementBuilder::expr_statement()
{
    BlockStatement& block = currentBlock();
    requireOperands(1, 0, incompleteStatement);
    block.push(std::make_unique<ExprStatement>(popExpression()));
}

void StatementBuilder::assert_statement()
{
    BlockStatement& block = currentBlock();
    requireOperands(1, 0, incompleteStatement);
    block.push(std::make_unique<AssertStatement>(popExpression()));
}

// Nothing needs doing until the matching end callback: by then the header expressions lie on the
// expression stack and the body is the last statement of the current block.
void StatementBuilder::for_begin() {}
void StatementBuilder::while_begin() {}
void StatementBuilder::do_while_begin() {}
void StatementBuilder::if_begin() {}
void StatementBuilder::if_condition() {}
void StatementBuilder::if_then() {}

statement_ptr StatementBuilder::takeBody(BlockStatement& block, size_t expressions, size_t statements)
{
    // Both counts are checked before the pop, so a throw leaves the block and the expression stack
    // unchanged.
    requireOperands(expressions, 0, incompleteStatement);
    if (block.size() < statements)
        throw TypeException{incompleteStatement};
    return block.pop();
}

void StatementBuilder::for_end()
{
    BlockStatement& block = currentBlock();
    statement_ptr body = takeBody(block, 3);
    // fragment(0) is the top of the stack, so 2, 1, 0 passes the three header expressions in the
    // order they were pushed. They are removed only after the statement has been built from them.
    block.push(std::make_unique<ForStatement>(fragment(2), fragment(1), fragment(0), std::move(body)));
    popExpressions(3);
}

void StatementBuilder::while_end()
{
    BlockStatement& block = currentBlock();
    statement_ptr body = takeBody(block, 1);
    block.push(std::make_unique<WhileStatement>(popExpression(), std::move(body)));
}

void StatementBuilder::do_while_end()
{
    BlockStatement& block = currentBlock();
    statement_ptr body = takeBody(block, 1);
    block.push(std::make_unique<DoWhileStatement>(std::move(body), popExpression()));
}

void StatementBuilder::if_end(bool hasElse)
{
    BlockStatement& block = currentBlock();
    // After "if (" and a syntax error the condition was never reported.
    statement_ptr last = takeBody(block, 1, hasElse ? 2 : 1);
    // With an else the last statement is the else branch and the one before it the then branch.
    // takeBody has asked for two statements in that case, so the second pop finds one.
    statement_ptr elseBranch = hasElse ? std::move(last) : nullptr;
    statement_ptr thenBranch = hasElse ? block.pop() : std::move(last);
    block.push(std::make_unique<IfStatement>(popExpression(), std::move(thenBranch), std::move(elseBranch)));
}

void StatementBuilder::iteration_begin(const char* name)
{
    BlockStatement& block = currentBlock();
    requireOperands(0, 1, incompleteStatement);
    type_t type = popType();
    // The loop variable is read-only.
    if (!type.is(CONSTANT))
        type = type.create_prefix(CONSTANT);
    frame_t scope = frame_t::create(innermostFrame());
    // Pushed before addVariable is called, so that the loop variable is declared with the loop's
    // own scope innermost.
    pushFrame(scope);
    const variable_t* variable = addVariable(type, name, expression_t{}, position_t{});
    // Unlike the other loops, this one enters the block before its body does; iteration_end finds
    // it directly beneath the body and attaches the body there.
    block.push(std::make_unique<IterationStatement>(std::move(scope), variable->symbol));
}

void StatementBuilder::iteration_end(const char* name)
{
    BlockStatement& block = currentBlock();
    if (block.empty())
        throw TypeException{incompleteStatement};
    statement_ptr body = block.pop();
    if (block.empty()) {
        popFramesTo(scopeStack.size() - 1);
        return;
    }
    auto* iteration = dynamic_cast<IterationStatement*>(block.back());
    if (iteration == nullptr) {
        // The statement below is no iteration, so the popped one goes back and the block is as it
        // was before the throw.
        block.push(std::move(body));
        throw TypeException{incompleteStatement};
    }
    iteration->body = std::move(body);
    // The loop's scope closes, with whatever a syntax error left open above it.
    const auto open = std::find(scopeStack.rbegin(), scopeStack.rend(), iteration->frame);
    // For a loop frame at index 2 of four scopes, rend - open is 3, so the stack is cut back to 2
    // and the frames at 3 and 2 go. If the frame is no longer on the stack, nothing is popped.
    if (open != scopeStack.rend())
        popFramesTo(static_cast<size_t>(scopeStack.rend() - open) - 1);
}

void StatementBuilder::return_statement(bool hasValue)
{
    if (currentFunction == nullptr) {
        // The value would be left over for whatever takes the next fragment.
        if (hasValue && !expressionStack.empty())
            popExpression();
        report_error(TypeException{"$Cannot_return_outside_of_function_declaration"});
        return;
    }
    BlockStatement& block = currentBlock();
    requireOperands(hasValue ? 1 : 0, 0, incompleteStatement);
    const bool isVoid = returnsVoid(currentFunction->symbol);
    if (isVoid && hasValue)
        report_error(TypeException{"$return_with_a_value_in_function_returning_void"});
    if (!isVoid && !hasValue)
        report_error(TypeException{"$return_with_no_value_in_function_returning_non-void"});
    // After a mismatch reported above, the statement is still added and a written value still
    // leaves the stack.
    if (hasValue)
        block.push(std::make_unique<ReturnStatement>(popExpression()));
    else
        block.push(std::make_unique<ReturnStatement>());
}

void StatementBuilder::expr_call_begin()
{
    // The base call comes first because the check below reads the called function from the top of
    // the stack. A recursive call is reported, and reading goes on.
    ExpressionBuilder::expr_call_begin();
    // Only a function calling itself directly is caught here.
    if (currentFunction != nullptr && !expressionStack.empty() &&
        fragment().get_symbol() == currentFunction->symbol)
        report_error(TypeException{"$Recursion_is_not_allowed"});
}

}  // namespace QUILL
