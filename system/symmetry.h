#ifndef ZORVEL_SYSTEM_SYMMETRY_H
#define ZORVEL_SYSTEM_SYMMETRY_H

// Scalar-set symmetry. The compiler fills a ScalarsetCollector while it lays
// the model out: per scalar-set type, the variables holding its elements and,
// per element, the processes, variables and clocks indexed by it (the lists
// of all elements correspond position by position). ScalarsetSymmetry brings
// a symbolic state into the canonical form of its symmetry class by sorting
// the elements of each scalar set and permuting the state accordingly; the
// pipeline's symmetry filter applies it to every successor. The records hold
// plain pointers to variables owned by the System; the collector's list never
// moves its records while scopes point at them.

#include "model/document/expression.h"
#include "model/document/type.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <vector>

class SymbolicState;
class System;
class Variable;

struct ScalarsetElement
{
    int32_t value = 0;
    std::vector<int32_t> processes;
    std::vector<Variable*> variables;
    std::vector<int32_t> clocks;
};

struct ScalarsetInfo
{
    uint64_t size = 0;
    QUILL::type_t type;
    std::vector<Variable*> data;           ///< variables of this type, in id order
    std::vector<ScalarsetElement> elements;
};

class ScalarsetCollector
{
public:
    /// Evaluates a range bound at compile time (the compiler's evaluator).
    using Evaluator = std::function<int32_t(const QUILL::expression_t&)>;

    explicit ScalarsetCollector(Evaluator evaluator);

    void pushScope(const QUILL::type_t& type);
    void pushIndex(int64_t value);
    void popIndex();
    void addVariable(const QUILL::type_t& type, Variable* variable);
    void addClock(int32_t clockIndex);
    void addProcess(int32_t processIndex);
    void popScope();
    bool empty() const { return scalarsets.empty(); }

    const std::list<ScalarsetInfo>& getScalarsets() const { return scalarsets; }

    static bool isScalarset(const QUILL::type_t& type);
    /// Both are named scalar-set types of one name, wrappers looked through.
    static bool sameScalarset(const QUILL::type_t& a, const QUILL::type_t& b);

private:
    ScalarsetInfo& findOrCreate(const QUILL::type_t& type);
    template <class F>
    void record(F&& add);

    std::vector<int64_t> indexStack;
    std::vector<ScalarsetInfo*> scopeStack;
    std::vector<std::map<int32_t, ScalarsetElement>> scopeMaps;
    std::list<ScalarsetInfo> scalarsets;
    Evaluator evaluator;
};

/// The canonical form of symbolic states under scalar-set symmetry. The
/// permutations are scratch, allocated by initialize and identity between
/// two canonicalisations.
class ScalarsetSymmetry
{
public:
    enum class Order { inOrder, outOfOrder, equal };

    ScalarsetSymmetry() = default;
    ScalarsetSymmetry(std::vector<ScalarsetInfo> table, System* system);

    void setTable(std::vector<ScalarsetInfo> newTable) { table = std::move(newTable); }
    void setSystem(System* s) { system = s; }
    void initialize();
    /// Sorts the elements of every scalar set (in table order) and permutes
    /// the state; the state holds one zone.
    void canonicalise(SymbolicState& state);

    Order compare(const ScalarsetInfo& set, const ScalarsetElement& a, const ScalarsetElement& b,
                  SymbolicState& state) const;
    void swap(const ScalarsetInfo& set, const ScalarsetElement& a, const ScalarsetElement& b,
              SymbolicState& state) const;

    const std::vector<ScalarsetInfo>& getTable() const { return table; }

private:
    std::vector<ScalarsetInfo> table;
    std::vector<std::vector<uint64_t>> permutations;
    System* system = nullptr;
};

#endif
