#ifndef ZORVEL_SYSTEM_FRAGMENT_EXPRESSION_H
#define ZORVEL_SYSTEM_FRAGMENT_EXPRESSION_H

// The system model's view of a run-time expression that runs compiled code:
// the registry ids the code may read and write, as the compiler computed
// them. It counts as constant exactly when it reads nothing. The compiler
// marks a fragment whose value is an affine function of the clocks it reads
// (its extremes along a delay lie at the delay's ends). The byte-code
// machine's ProgramExpression is the one implementation; the system model
// reads the lists (read and write analysis) without knowing the code.

#include "system/expression.h"
#include "system/interval_list.h"

class FragmentExpression : public TrivialExpression
{
public:
    FragmentExpression(IntervalList reads, IntervalList writes);
    ~FragmentExpression() override;

    bool isConstant() const override { return reads.empty(); }

    const IntervalList& getReads() const { return reads; }
    const IntervalList& getWrites() const { return writes; }
    bool isAffineInClocks() const { return affineInClocks; }
    void markAffineInClocks() { affineInClocks = true; }

private:
    IntervalList reads;
    IntervalList writes;
    bool affineInClocks = false;
};

#endif
