#ifndef ZORVEL_SYSTEM_EDGE_H
#define ZORVEL_SYSTEM_EDGE_H

// One compiled edge of one process: its locations, the template edges and
// select values it was made from, its compiled guard (an integer condition and
// a clock part), channel expression, update and weight, each beside the model
// expression it came from. Edges are owned by std::shared_ptr (their process
// and the urgent lists of their source location share them); the process and
// the locations are plain pointers. After the process analysis an edge is
// read-only except for its visit count.

#include "model/document/expression.h"
#include "system/interval_list.h"
#include "system/model_element.h"

#include <cstdint>
#include <forward_list>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class ClockExpr;
class EvaluationContext;
class Expression;
class Location;
class Process;
class SymbolicState;
class Variable;

/// One template edge an edge was compiled from, with its select values.
struct EdgeBinding
{
    int32_t edgeNumber = 0;
    std::vector<int32_t> selectValues;
    bool operator==(const EdgeBinding&) const = default;
};

class Edge : public ModelElement, public std::enable_shared_from_this<Edge>
{
public:
    Edge();
    ~Edge() override;

    void accept(ModelVisitor& visitor) override;

    void setGuard(std::shared_ptr<Expression> integer, std::shared_ptr<Expression> clock, QUILL::expression_t source);
    void setSync(std::shared_ptr<Expression> channelExpression, const IntervalList& references,
                 QUILL::expression_t source);
    void setUpdate(std::shared_ptr<Expression> compiled, QUILL::expression_t source);
    void setWeight(std::shared_ptr<Expression> compiled, QUILL::expression_t source);
    void setProcess(Process* p) { process = p; }

    /// Evaluation failures come out as CannotEvaluateExpression positioned at
    /// the guard.
    bool evalIntegerGuard(EvaluationContext& context) const;
    bool evalClockGuard(EvaluationContext& context) const;
    /// evalClockGuard in a plain symbolic context over the state.
    bool evalClockGuard(SymbolicState& state, EvaluationContext& context) const;

    /// "P.src->P.tgt { guard, sync, update }" with `indent` tabs before the
    /// names and after "{ ".
    void print(std::ostream& out, int indent = 0) const;
    std::string getSyncText() const;
    /// The plain trace form: process index, template edge number and select
    /// values of each binding, blank-separated, then "; ".
    void writePlain(std::ostream& out) const;

    QUILL::expression_t guardSource;
    QUILL::expression_t syncSource;
    QUILL::expression_t updateSource;
    QUILL::expression_t weightSource;
    Location* source = nullptr;
    Location* target = nullptr;
    Process* process = nullptr;
    std::forward_list<EdgeBinding> bindings;
    bool controllable = false;
    int32_t tag = 0;
    int32_t action = -2;
    std::shared_ptr<Expression> clockGuard;
    /// The clock guard when it is a conjunction of clock constraints (valid
    /// while it is still the clock guard).
    ClockExpr* clockConstraints = nullptr;
    std::shared_ptr<Expression> integerGuard;
    std::shared_ptr<Expression> channel;
    std::shared_ptr<Expression> update;
    /// The update as stores of constants (or of an integer plus a constant),
    /// once the successor filter has read its code (storesKnown 1; -1: not of
    /// that form), valid while the code's version is storesVersion.
    struct ConstantStore
    {
        const Variable* variable;
        uint32_t slot;  ///< clock index or integer slot
        int32_t value;  ///< the value, or the amount added
        bool clock;
        bool increment;
    };
    std::vector<ConstantStore> constantStores;
    const void* storesCode = nullptr;
    uint64_t storesVersion = 0;
    int8_t storesKnown = 0;
    std::shared_ptr<Expression> weight;
    int32_t branch = 0;
    IntervalList guardClocks;
    IntervalList channelReferences;
    uint64_t visitCount = 0;
    bool writesShared = false;
};

/// One binding entry as a client describes an edge.
struct EdgeReference
{
    int32_t processIndex = 0;
    int32_t edgeNumber = 0;
    std::vector<int32_t> selectValues;
};

#endif
