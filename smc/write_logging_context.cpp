/*
 * The overrides note the index of a write in one of the range sets and leave the writing to
 * ConcreteEvalContext. Clock writes are recorded without a comparison, while integer and double
 * writes return early when the value stays the same. The two meta hooks only record.
 */
#include "smc/write_logging_context.h"

#include <cassert>
#include <limits>

namespace {

// The set stores int32 ranges, so a single index goes in as the range from itself to itself.
void record(base::IntRangeSet& set, uint64_t index)
{
    assert(index <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()));
    const auto value = static_cast<int32_t>(index);
    set.insert(value, value);
}

}  // namespace

ConcreteDWLogCtx::ConcreteDWLogCtx(ConcreteState* state): ConcreteEvalContext{state} {}

ConcreteDWLogCtx::~ConcreteDWLogCtx() = default;

void ConcreteDWLogCtx::setClock(uint32_t i, int32_t value)
{
    record(writtenClocks, i);
    ConcreteEvalContext::setClock(i, value);
}

// An assignment of one clock to another is a clock write too.
void ConcreteDWLogCtx::copyClock(uint32_t i, uint32_t j)
{
    record(writtenClocks, i);
    ConcreteEvalContext::copyClock(i, j);
}

void ConcreteDWLogCtx::setClockDouble(uint32_t i, double value, QUILL::position_t position)
{
    record(writtenClocks, i);
    ConcreteEvalContext::setClockDouble(i, value, position);
}

int32_t ConcreteDWLogCtx::setInt(std::size_t i, int32_t value)
{
    if (value == getInt(i)) {
        return value;
    }
    ConcreteEvalContext::setInt(i, value);
    record(writtenInts, i);
    return value;
}

double ConcreteDWLogCtx::setDouble(std::size_t i, double value, QUILL::position_t position)
{
    // Since 0.0 == -0.0, writing -0.0 over 0.0 is neither stored nor recorded.
    if (value == getDouble(i, position)) {
        return value;
    }
    ConcreteEvalContext::setDouble(i, value, position);
    record(writtenDoubles, i);
    return value;
}

void ConcreteDWLogCtx::onSystemMetaWrite(int32_t variableId)
{
    record(metaHooks, static_cast<uint64_t>(variableId));
}

void ConcreteDWLogCtx::onSystemMetaFPWrite(int32_t variableId)
{
    record(metaHooks, static_cast<uint64_t>(variableId));
}
