#ifndef ZORVEL_MODEL_DOCUMENT_STATEMENT_H
#define ZORVEL_MODEL_DOCUMENT_STATEMENT_H

// Bodies of model functions. A statement owns its sub-statements
// exclusively; expressions, symbols and frames are shared handles.
// Statements carry no text position.

#include "model/document/declarations.h"
#include "model/document/expression.h"
#include "model/document/symbol.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QUILL {

class StatementVisitor;
class Statement;

using statement_ptr = std::unique_ptr<Statement>;

class Statement
{
public:
    virtual ~Statement() = default;
    /// Calls the visitor's operation for this statement's class; its result.
    virtual int32_t accept(StatementVisitor& visitor) = 0;
    /// Whether execution cannot run past the end of the statement.
    virtual bool returns() const = 0;
    /// Text with `prefix` as the first line's indentation; nested statements
    /// get one more tab.
    virtual std::string str(const std::string& prefix) const = 0;
};

class EmptyStatement : public Statement
{
public:
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

class ExprStatement : public Statement
{
public:
    expression_t expr;

    explicit ExprStatement(expression_t expr);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

class AssertStatement : public Statement
{
public:
    expression_t expr;

    explicit AssertStatement(expression_t expr);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

class ForStatement : public Statement
{
public:
    expression_t init;
    expression_t cond;
    expression_t step;
    statement_ptr body;

    ForStatement(expression_t init, expression_t cond, expression_t step, statement_ptr body);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

/// for (i : T): the loop variable lives in the loop's own frame.
class IterationStatement : public Statement
{
public:
    frame_t frame;
    symbol_t symbol;
    statement_ptr body;  ///< set once by the builder after the body is read

    IterationStatement(frame_t frame, symbol_t symbol);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

class WhileStatement : public Statement
{
public:
    expression_t cond;
    statement_ptr body;

    WhileStatement(expression_t cond, statement_ptr body);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

class DoWhileStatement : public Statement
{
public:
    statement_ptr body;
    expression_t cond;

    DoWhileStatement(statement_ptr body, expression_t cond);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

/// A sequence of statements with its own scope (`frame`). The local variables
/// are symbols of `frame`; their records belong to the enclosing function.
/// The declarations part stays empty.
class BlockStatement : public Statement, public declarations_t
{
public:
    using iterator = std::vector<statement_ptr>::iterator;
    using const_iterator = std::vector<statement_ptr>::const_iterator;

    std::vector<statement_ptr> statements;
    frame_t frame;

    explicit BlockStatement(frame_t frame);
    ~BlockStatement() override;

    /// Appends a statement and takes it over.
    void push(statement_ptr statement);
    /// Takes the last statement out; requires a non-empty block.
    statement_ptr pop();
    /// The last statement; requires a non-empty block.
    Statement* back() const;
    bool empty() const { return statements.empty(); }
    size_t size() const { return statements.size(); }
    iterator begin() { return statements.begin(); }
    iterator end() { return statements.end(); }
    const_iterator begin() const { return statements.begin(); }
    const_iterator end() const { return statements.end(); }

    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    /// Each statement at the same prefix followed by "\n"; no braces.
    std::string str(const std::string& prefix) const override;
};

/// The body of a function that lives in a dynamic library.
class ExternalBlockStatement : public BlockStatement
{
public:
    void* function;  ///< entry point from library_t::get_symbol; not owned
    bool returns_value;

    ExternalBlockStatement(frame_t frame, void* function, bool returns_value);
    bool returns() const override;
};

class SwitchStatement : public BlockStatement
{
public:
    expression_t cond;

    SwitchStatement(frame_t frame, expression_t cond);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

class CaseStatement : public BlockStatement
{
public:
    expression_t cond;

    CaseStatement(frame_t frame, expression_t cond);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

class DefaultStatement : public BlockStatement
{
public:
    explicit DefaultStatement(frame_t frame);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

class IfStatement : public Statement
{
public:
    expression_t cond;
    statement_ptr then_branch;
    statement_ptr else_branch;  ///< null without an else part

    IfStatement(expression_t cond, statement_ptr then_branch, statement_ptr else_branch = nullptr);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

class BreakStatement : public Statement
{
public:
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

class ContinueStatement : public Statement
{
public:
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

class ReturnStatement : public Statement
{
public:
    expression_t value;  ///< empty for a return without a value

    ReturnStatement() = default;
    explicit ReturnStatement(expression_t value);
    int32_t accept(StatementVisitor& visitor) override;
    bool returns() const override;
    std::string str(const std::string& prefix) const override;
};

}  // namespace QUILL

#endif
