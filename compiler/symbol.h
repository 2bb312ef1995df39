#ifndef ZORVEL_COMPILER_SYMBOL_H
#define ZORVEL_COMPILER_SYMBOL_H

// The variable layout tree: the compiler's map from the declarations of a
// model to the entries of the System's variable registry. The root stands for
// the global scope; below it the global declarations, under a process its
// parameters and locals, under a function its result, parameters and locals,
// under a record its fields and under an array its one element node.
//
// Nodes are always owned by std::shared_ptr (a node hands out a shared
// pointer to itself when it becomes the compiler's current scope). A node owns
// its children through the first/last-child and sibling links; the parent
// pointer does not own. A node's absolute offset (the sum of the offsets along
// its parent chain) is the registry id of its first variable once the
// declaration is compiled; sizes and offsets are filled in by the compiler.
//
// Look-ups by model symbol go through a per-node index, so resolving a name
// costs O(depth · log width) rather than a scan of every sibling.

#include "model/document/statement_visitor.h"
#include "model/document/symbol.h"
#include "model/document/type.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>

namespace QUILL {
struct instance_t;
struct template_t;
}

class Symbol : public QUILL::AbstractStatementVisitor, public std::enable_shared_from_this<Symbol>
{
public:
    std::string name;              ///< empty for array elements and dynamic instances
    QUILL::type_t type;            ///< for a reference child: the referenced type
    QUILL::expression_t initialiser;  ///< a variable's initialiser, a process parameter's argument
    bool hasValue{false};          ///< a model variable whose type holds values, or a process parameter
    bool parameter{false};         ///< process or function parameter, loop variable
    bool reference{false};         ///< the single child describes the referenced type
    int32_t arrayLow{0};
    int32_t arrayHigh{0};
    int32_t returnVariable{0};     ///< function nodes: registry id of the "return" variable
    int32_t size{0};               ///< registry entries covered
    int32_t frameIndex{-1};        ///< index in the declaring scope, field index for record fields
    int32_t offset{0};             ///< relative to the parent's absolute offset
    void* data{nullptr};           ///< the model record behind the symbol; not owned

    Symbol() = default;
    Symbol(std::string name, QUILL::type_t type);
    Symbol(const Symbol&) = delete;
    Symbol& operator=(const Symbol&) = delete;
    ~Symbol() override;

    const QUILL::symbol_t& modelSymbol() const { return symbol; }
    /// Sets the model symbol and enters the node in its parent's look-up index
    /// (a parent keeps the first child it saw for a symbol).
    void setModelSymbol(const QUILL::symbol_t& modelSymbol);

    Symbol* parent() const { return parentNode; }
    const std::shared_ptr<Symbol>& firstChild() const { return first; }
    const std::shared_ptr<Symbol>& lastChild() const { return last; }
    const std::shared_ptr<Symbol>& nextSibling() const { return next; }

    /// A new node with the name and type, appended as the last child.
    Symbol* addChild(const std::string& name, const QUILL::type_t& type);

    /// Adds the node (and the nodes below it) for one declaration; null when
    /// the type adds nothing or adds a void node. The position is not used.
    Symbol* declare(const std::string& name, const QUILL::type_t& type, void* data, const QUILL::position_t& position);
    /// Declares every symbol of the scope in order; each node made gets the
    /// symbol's index as frame index and the symbol as model symbol. Returns
    /// the number of symbols.
    uint32_t declareFrame(const QUILL::frame_t& frame, const QUILL::position_t& position);
    /// An unnamed child for one instance of a dynamic template, with the
    /// template's parameters and locals below it.
    Symbol* addInstance(QUILL::template_t& dynamicTemplate);

    /// The first child of this node with the model symbol; failing that, the
    /// same search from the parent, and so on up to the root. Null when none.
    Symbol* lookup(const QUILL::symbol_t& modelSymbol) const;
    /// Name used by the byte-code helpers for the same search.
    Symbol* find(const QUILL::symbol_t& modelSymbol) const { return lookup(modelSymbol); }
    /// The first child with that frame index (record fields).
    Symbol* childByIndex(int32_t frameIndex) const;

    int32_t absoluteOffset() const;
    /// Sets the own offset so that the absolute offset becomes `value`.
    void setAbsoluteOffset(int32_t value);

    bool isFunction() const;

    /// One line for the node, then every child with four more blanks of indent.
    void dump(const std::string& indent) const;
    void dump(std::ostream& os, const std::string& indent) const;
    /// Dumps the whole tree from the root.
    void dumpTree() const;

    /// Declares the block's scope on this node, then visits its statements.
    int32_t visit_block_statement(QUILL::BlockStatement& statement) override;
    /// Declares the loop variable on this node, then visits the body.
    int32_t visit_iteration_statement(QUILL::IterationStatement& statement) override;

private:
    /// The parameters and locals of an instance, as below a process node.
    void declareInstanceScope(const QUILL::instance_t& instance);
    void markValue(Symbol* node, const QUILL::type_t& type, void* data);

    QUILL::symbol_t symbol;
    Symbol* parentNode{nullptr};
    std::shared_ptr<Symbol> first;
    std::shared_ptr<Symbol> last;
    std::shared_ptr<Symbol> next;
    std::map<QUILL::symbol_t, Symbol*> childIndex;
};

/// Whether a variable of the type holds values: clock, int, double, string
/// and bool do; a record when a field does; processes, instances and
/// functions never; wrappers and arrays as their first child.
bool holdsValues(const QUILL::type_t& type);

#endif
