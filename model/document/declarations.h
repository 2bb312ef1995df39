#ifndef ZORVEL_MODEL_DOCUMENT_DECLARATIONS_H
#define ZORVEL_MODEL_DOCUMENT_DECLARATIONS_H

// The records of one scope: variables, functions, progress measures, gantt
// charts and IO declarations. Records live in lists, so they never move once
// appended and symbols may point at them through their user data.

#include "model/document/exceptions.h"
#include "model/document/expression.h"
#include "model/document/position.h"
#include "model/document/stringify.h"
#include "model/document/symbol.h"
#include "model/document/type.h"

#include <iosfwd>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace QUILL {

class BlockStatement;

/// A variable or constant: its symbol (whose user data points here) and its
/// initialiser (empty when none was written).
struct variable_t : stringify_t<variable_t>
{
    symbol_t symbol;
    expression_t initialiser;

    /// "int x = 3", "int a[3]": the declaration form of the type around the name.
    std::ostream& print(std::ostream& os) const;
};

/// A model function. `changes` and `depends` are filled by the type checker.
struct function_t : stringify_t<function_t>
{
    symbol_t symbol;                      ///< FUNCTION or FUNCTION_EXTERNAL type
    symbol_set_t changes;                 ///< what the function may write
    symbol_set_t depends;                 ///< what the function may read
    std::list<variable_t> variables;      ///< local variables in declaration order
    std::unique_ptr<BlockStatement> body; ///< null until the builder sets it

    function_t();
    function_t(function_t&&) noexcept;
    function_t& operator=(function_t&&) noexcept;
    ~function_t();

    /// The function as model text that the parser reads back.
    std::ostream& print(std::ostream& os) const;
};

struct progress_t
{
    expression_t guard;  ///< empty when the measure has none
    expression_t measure;
};

struct gantt_map_t
{
    frame_t select;
    expression_t predicate;
    expression_t mapping;
};

struct gantt_t
{
    std::string name;
    frame_t parameters;
    std::list<gantt_map_t> entries;
};

/// An IO declaration: a process name with arguments and its input, output
/// and CSP channels.
struct iodecl_t
{
    std::string name;
    std::vector<expression_t> arguments;
    std::list<expression_t> inputs;
    std::list<expression_t> outputs;
    std::list<expression_t> csp;
};

/// The declarations of one scope (global, template, or block).
struct declarations_t : stringify_t<declarations_t>
{
    frame_t frame;  ///< the scope's symbols in declaration order
    std::list<variable_t> variables;
    std::list<function_t> functions;
    std::list<progress_t> progress;
    std::list<iodecl_t> io_decls;
    std::list<gantt_t> gantt_charts;

    declarations_t();
    declarations_t(declarations_t&&) noexcept;
    declarations_t& operator=(declarations_t&&) noexcept;
    ~declarations_t();

    /// Appends an empty function and its symbol (user data = the function) to
    /// the frame; `out` receives the function. False when the name was already
    /// in this frame (not its parents); the caller reports the duplicate.
    bool add_function(const type_t& type, const std::string& name, const position_t& position, function_t*& out);
    void add_progress(expression_t guard, expression_t measure);
    void add_gantt(gantt_t gantt);

    /// Sections of constants, type definitions, variables and functions.
    std::ostream& print(std::ostream& os) const;
    using stringify_t<declarations_t>::str;
    /// The same text; the flag (global scope or not) does not change it.
    std::string str(bool global) const;
};

/// The append step shared by the variable operations of the document: a new
/// variable in `variables` with a symbol in `frame` (user data = the
/// variable). When the name was already in `frame` itself, throws the
/// duplicate-definition type error after the variable has been added.
variable_t* append_variable(std::list<variable_t>& variables, frame_t& frame, const type_t& type,
                            const std::string& name, const position_t& position);

std::ostream& operator<<(std::ostream& os, const variable_t& variable);
std::ostream& operator<<(std::ostream& os, const function_t& function);
std::ostream& operator<<(std::ostream& os, const declarations_t& declarations);

}  // namespace QUILL

#endif
