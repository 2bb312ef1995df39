#ifndef ZORVEL_SMC_MEMORY_REGION_VISITOR_H
#define ZORVEL_SMC_MEMORY_REGION_VISITOR_H

// Which parts of a state a set of variables occupies. Every variable that
// accepts the visitor adds its storage index to the set of its kind of
// storage; constants add nothing. The observers of expectation and simulation
// runs compare these sets with what a transition wrote (ConcreteDWLogCtx) to
// re-evaluate an expression only when something it reads may have changed.
// The visitor owns its sets and keeps no pointer to the variables.

#include "base/range_set.h"
#include "system/visitors.h"

class MemoryRegionVisitor : public VariableVisitor
{
public:
    ~MemoryRegionVisitor() override;

    void visitVariable(Variable& variable) override;
    void visitConstantVariable(ConstantVariable& variable) override;
    void visitConstantFPVariable(ConstantFPVariable& variable) override;
    void visitStateVariable(StateVariable& variable) override;
    void visitStateBitVariable(StateBitVariable& variable) override;
    void visitFPVariable(FPVariable& variable) override;
    void visitStateMetaVariable(StateMetaVariable& variable) override;
    void visitStateMetaBitVariable(StateMetaBitVariable& variable) override;
    void visitSystemMetaFPVariable(SystemMetaFPVariable& variable) override;
    void visitSystemMetaVariable(SystemMetaVariable& variable) override;
    void visitLocationVariable(LocationVariable& variable) override;
    void visitClockVariable(ClockVariable& variable) override;

    base::IntRangeSet integers;     ///< slots of the integer vector (bit variables: their word)
    base::IntRangeSet doubles;      ///< slots of the double vector
    base::IntRangeSet metas;        ///< slots of the meta vector
    base::IntRangeSet systemMetas;  ///< registry ids of values kept in the system
    base::IntRangeSet clocks;       ///< clock indices
    base::IntRangeSet processes;    ///< process slots whose location is tested
    base::IntRangeSet locations;    ///< global ids of the locations tested
};

#endif
