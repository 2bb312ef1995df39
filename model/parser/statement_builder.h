#ifndef ZORVEL_MODEL_PARSER_STATEMENT_BUILDER_H
#define ZORVEL_MODEL_PARSER_STATEMENT_BUILDER_H

#include "model/document/statement.h"
#include "model/parser/expression_builder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QUILL {

/// Builds declarations, functions, statements and external functions on top
/// of the expression builder. Where a variable or function lands is left to
/// the subclass (`addVariable`, `addFunction`).
///
/// Stack discipline: a callback checks that the stacks hold what it takes
/// before it changes anything; when they do not (only after a syntax error
/// the grammar recovered from), it throws a TypeException and leaves the
/// stacks and the statement tree as they were.
///
/// External functions: `dynamic_load_lib` opens the library a model names
/// while the model is read, trying the search paths in order; loading runs
/// the library's initialisation code, and the engine later calls its
/// functions as native code. Nothing goes through a shell.
class StatementBuilder : public ExpressionBuilder
{
public:
    /// The search paths become: an empty path (the name as written), the
    /// current working directory, then `libraryPaths` in order.
    StatementBuilder(Document& document, std::vector<std::filesystem::path> libraryPaths);
    ~StatementBuilder() override;

    // Types and declarations.
    void type_array_of_size(int32_t depth) override;
    void type_array_of_type(int32_t depth) override;
    void type_struct(int32_t prefix, int32_t fields) override;
    void struct_field(const char* name) override;
    void decl_typedef(const char* name) override;
    void decl_var(const char* name, bool hasInitialiser) override;
    void decl_init_list(int32_t count) override;
    void decl_field_init(const char* name) override;
    void decl_parameter(const char* name, bool isReference) override;

    // Functions and external functions.
    void decl_func_begin(const char* name) override;
    void decl_func_end() override;
    void dynamic_load_lib(const char* name) override;
    void decl_external_func(const char* libraryName, const char* modelName) override;

    // Statements.
    void block_begin() override;
    void block_end() override;
    void empty_statement() override;
    void for_begin() override;
    void for_end() override;
    void iteration_begin(const char* name) override;
    void iteration_end(const char* name) override;
    void while_begin() override;
    void while_end() override;
    void do_while_begin() override;
    void do_while_end() override;
    void if_begin() override;
    void if_condition() override;
    void if_then() override;
    void if_end(bool hasElse) override;
    void expr_statement() override;
    void return_statement(bool hasValue) override;
    void assert_statement() override;
    void expr_call_begin() override;

    /// Declares a variable where the builder stands and returns its record.
    virtual variable_t* addVariable(const type_t& type, const std::string& name, const expression_t& initialiser,
                                    const position_t& position) = 0;
    /// Declares a function where the builder stands and makes it the current
    /// function; false when the name was already declared there (the
    /// function is added all the same).
    virtual bool addFunction(const type_t& type, const std::string& name, const position_t& position) = 0;

    /// Directories tried in order for the libraries a model imports.
    const std::vector<std::filesystem::path>& librarySearchPaths() const { return libraryPaths; }

protected:
    /// Parameters reported since the last function, template or instantiation took them.
    frame_t parameters;
    /// The function whose body is being built; set by addFunction.
    function_t* currentFunction{nullptr};
    /// Open nested blocks of the current body, innermost last.
    std::vector<std::unique_ptr<BlockStatement>> blocks;
    /// Scope-stack depth right after each open block's scope was pushed.
    std::vector<size_t> blockScopeDepths;
    /// Scope-stack depth right after the current function's scope was pushed.
    size_t functionScopeDepth{0};
    /// Fields reported by struct_field and not yet taken by type_struct.
    std::vector<type_t> pendingFieldTypes;
    std::vector<std::string> pendingFieldNames;
    std::vector<std::filesystem::path> libraryPaths;

    /// Messages of callbacks whose operands are missing, which happens only
    /// after a syntax error the grammar recovered from.
    static constexpr const char* incompleteConstruct = "$Incomplete_construct";
    static constexpr const char* incompleteStatement = "$Incomplete_statement";

    /// Throws a TypeException unless the stacks hold at least that many.
    void requireOperands(size_t expressions, size_t types, const char* message = incompleteConstruct) const;
    /// Closes scopes until the stack is `depth` deep (never below the global one).
    void popFramesTo(size_t depth);
    /// Forgets the current function and its open blocks; its scopes stay.
    void dropCurrentFunction();
    /// The block statements go into: the innermost open block, else the body
    /// of the current function. Throws a TypeException outside any function.
    BlockStatement& currentBlock();

private:
    /// Types and names of the parameter frame, in order.
    void parameterList(std::vector<type_t>& types, std::vector<std::string>& names) const;
    /// Pushes a new scope for the current function and moves the parameters into it.
    frame_t openFunctionScope();
    /// Closes the current function's scope and forgets the function.
    void closeFunction();
    /// The body of a loop or conditional, taken out of the block once the
    /// block holds `statements` and the expression stack `expressions`.
    statement_ptr takeBody(BlockStatement& block, size_t expressions, size_t statements = 1);
    /// Restricts the symbols an array's index type reads (through its bounds).
    void restrictSymbolsOfIndex(const type_t& index);
    /// Reports initialiser lists with more elements than their arrays hold,
    /// where the array size is known from constants.
    void checkInitialiserLength(const type_t& type, const expression_t& initialiser);
    /// The value of an integer expression over literals and initialised
    /// constants; none when it cannot be told without evaluating the model,
    /// or when telling it would visit more than `budget` nodes (constants
    /// naming earlier constants twice double the walk at each level).
    std::optional<int64_t> integerValue(const expression_t& expression, int& budget, int depth = 0) const;

    /// How deep a type nests and how many nodes a walk over it visits
    /// (shared parts once per path to them, capped).
    struct TypeExtent
    {
        uint32_t depth;
        uint64_t nodes;
    };
    TypeExtent extentOf(const type_t& type);
    /// Extents of the type nodes met so far, so that each is measured once.
    std::map<type_t, TypeExtent> typeExtents;
};

}  // namespace QUILL

#endif
