#ifndef ZORVEL_SYSTEM_EVALUATION_ERRORS_H
#define ZORVEL_SYSTEM_EVALUATION_ERRORS_H

// Failures of evaluating the compiled model that the model's author must see
// with a position: the CannotEvaluateExpression family. Each error carries the
// position of the expression at fault, a detail text (a variable's or clock's
// name, or empty) and a state reference (the store handle of the symbolic
// state in which the evaluation failed, -1 when unknown). They are thrown by
// value and caught by reference to the base; copies keep all fields. The front
// ends turn them into positioned errors. InitialStateUndefinedException and
// UndefinedRangeException live with the other engine exceptions.

#include "base/exceptions.h"
#include "model/document/position.h"

#include <cstdint>
#include <stdexcept>
#include <string>

class CannotEvaluateExpression : public std::logic_error
{
public:
    CannotEvaluateExpression(const std::string& message, QUILL::position_t position, std::string detail = {},
                             int32_t stateReference = -1);
    ~CannotEvaluateExpression() override;

    QUILL::position_t getPosition() const { return position; }
    void setPosition(QUILL::position_t p) { position = p; }
    const std::string& getDetail() const { return detail; }
    int32_t getStateReference() const { return stateReference; }
    void setStateReference(int32_t reference) { stateReference = reference; }

private:
    QUILL::position_t position;
    std::string detail;
    int32_t stateReference;
};

/// A symbolic evaluation met a value only concrete semantics can handle
/// (doubles, non-integral clock values).
class SymbolicEvaluationError : public CannotEvaluateExpression
{
public:
    SymbolicEvaluationError(const std::string& message, QUILL::position_t position, std::string detail = {}):
        CannotEvaluateExpression{message, position, std::move(detail), -1}
    {}
    ~SymbolicEvaluationError() override;
};

class NonDeterministicInputs : public CannotEvaluateExpression
{
public:
    NonDeterministicInputs(QUILL::position_t position, std::string detail);
    ~NonDeterministicInputs() override;
};

class ViolatedInvariantError : public CannotEvaluateExpression
{
public:
    ViolatedInvariantError(QUILL::position_t position, std::string detail, int32_t stateReference);
    ~ViolatedInvariantError() override;
};

class MissingInvariantAndRate : public CannotEvaluateExpression
{
public:
    MissingInvariantAndRate(QUILL::position_t position, std::string detail);
    ~MissingInvariantAndRate() override;
};

class NegativeExponentialRate : public CannotEvaluateExpression
{
public:
    NegativeExponentialRate(QUILL::position_t position, std::string detail);
    ~NegativeExponentialRate() override;
};

class NonPositiveSumOfWeights : public CannotEvaluateExpression
{
public:
    explicit NonPositiveSumOfWeights(QUILL::position_t position);
    ~NonPositiveSumOfWeights() override;
};

/// A branch of a branch point weighted below 0, at the weight.
class NegativeBranchWeight : public CannotEvaluateExpression
{
public:
    NegativeBranchWeight(QUILL::position_t position, std::string detail);
    ~NegativeBranchWeight() override;
};

#endif
