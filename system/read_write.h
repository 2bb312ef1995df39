#ifndef ZORVEL_SYSTEM_READ_WRITE_H
#define ZORVEL_SYSTEM_READ_WRITE_H

// Syntactic read and write analysis of run-time expressions: which state
// variables and clocks an expression may read or write and which process
// locations it tests, by registry id, without evaluating anything. Byte-code
// fragments contribute the lists the compiler computed for them. A visitor is
// a short-lived value on the caller's stack; the System is not owned.

#include "system/interval_list.h"
#include "system/visitors.h"

class Edge;
class Expression;
class System;

class ReadWriteVisitor : public ExpressionVisitorDefault
{
public:
    explicit ReadWriteVisitor(const System& system);
    ~ReadWriteVisitor() override;

    /// Empties the lists (stopEarly is kept).
    void clear();
    /// Clock guard, integer guard, channel and (withUpdate) the update.
    void visitEdge(const Edge& edge, bool withUpdate);
    /// Whether the expression reads a clock, also one of a dynamic instance
    /// (stops at the first one found).
    bool analyse(Expression& expression);
    IntervalList collectClocksRead(Expression& expression);
    /// The indices of the processes whose locations are tested.
    const IntervalList& locationIntervals();
    /// Records the locations of the location variables among the ids.
    void addReadLocations(const IntervalList& ids);
    /// The contribution of a byte-code fragment with the registry ids it may
    /// read and write.
    void visitFragment(const IntervalList& reads, const IntervalList& writes);

    void visitVariable(Variable& variable) override;
    void visitLocationVariable(LocationVariable& variable) override;
    void visitClockExpr(ClockExpr& expression) override;
    void visitSimpleConstraintExpr(SimpleConstraintExpr& expression) override;
    void visitClockSupExpr(ClockSupExpr& expression) override;
    void visitClockInfExpr(ClockInfExpr& expression) override;
    void visitClockBoundsExpr(ClockBoundsExpr& expression) override;
    void visitDoubleClockExpr(DoubleClockExpr& expression) override;
    void visitProgramExpression(FragmentExpression& expression) override;

    IntervalList variablesRead;
    IntervalList clocksRead;
    IntervalList variablesWritten;
    IntervalList clocksWritten;
    IntervalList readLocations;
    /// A fragment read clocks of dynamic instances, which have no ids in the lists.
    bool instanceClocksRead = false;

private:
    void recordClockIndex(int64_t index);
    void visitClockIntervals(const IntervalList& clockIndices);

    const System& system;
    bool stopEarly = false;
    IntervalList readProcesses;
    bool readProcessesValid = false;
};

#endif
