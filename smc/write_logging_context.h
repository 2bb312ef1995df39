#ifndef ZORVEL_SMC_WRITE_LOGGING_CONTEXT_H
#define ZORVEL_SMC_WRITE_LOGGING_CONTEXT_H

// A concrete evaluation context that also records what the evaluations wrote:
// the integer and double slots whose value changed, every clock set (also to
// its current value), and the system-meta writes that reached its hooks. The
// run loop applies a transition's updates through one and the observers
// compare the record with the regions their expressions read
// (MemoryRegionVisitor), re-evaluating only on a match. Writes of meta
// variables are not recorded. One context is made per transition; it does
// not own the state.

#include "base/range_set.h"
#include "system/evaluation_contexts.h"

#include <cstddef>
#include <cstdint>

class ConcreteDWLogCtx : public ConcreteEvalContext
{
public:
    explicit ConcreteDWLogCtx(ConcreteState* state);
    ~ConcreteDWLogCtx() override;

    void setClock(uint32_t i, int32_t value) override;
    void copyClock(uint32_t i, uint32_t j) override;
    void setClockDouble(uint32_t i, double value, QUILL::position_t position) override;
    /// Writes and records only a value different from the current one.
    int32_t setInt(std::size_t i, int32_t value) override;
    /// Writes and records only a value that does not compare equal to the
    /// current one (NaN never does).
    double setDouble(std::size_t i, double value, QUILL::position_t position) override;
    void onSystemMetaWrite(int32_t variableId) override;
    void onSystemMetaFPWrite(int32_t variableId) override;

    base::IntRangeSet writtenInts;
    base::IntRangeSet writtenDoubles;
    base::IntRangeSet writtenClocks;
    base::IntRangeSet metaHooks;
};

#endif
