#ifndef ZORVEL_SYSTEM_FRAGMENT_EXPRESSION_H
#define ZORVEL_SYSTEM_FRAGMENT_EXPRESSION_H

// The system model's view of a run-time expression that runs compiled code:
// the registry ids the code may read and write, as the compiler computed
// them. It counts as constant exactly when it reads nothing. The byte-code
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

private:
    IntervalList reads;
    IntervalList writes;
};

#endif
