/*
 * Builds the failures that evaluating the model can raise, each as a fixed message plus data about
 * where it happened. Every constructor here ends in the CannotEvaluateExpression one, which hands
 * the message to std::logic_error, so what() returns it, and keeps the rest in its own fields. A
 * handler for the base can therefore read position, detail and state reference whichever subclass
 * was thrown.
 */
#include "system/evaluation_errors.h"

#include <utility>

CannotEvaluateExpression::CannotEvaluateExpression(const std::string& message, QUILL::position_t position,
                                                   std::string detail, int32_t stateReference):
    std::logic_error{message}, position{position}, detail{std::move(detail)}, stateReference{stateReference}
{}

CannotEvaluateExpression::~CannotEvaluateExpression() = default;
SymbolicEvaluationError::~SymbolicEvaluationError() = default;

NonDeterministicInputs::NonDeterministicInputs(QUILL::position_t position, std::string detail):
    CannotEvaluateExpression{"$Non_deterministic_input_is_not_supported_by_SMC", position, std::move(detail)}
{}
NonDeterministicInputs::~NonDeterministicInputs() = default;

// The one subclass whose constructor takes the state reference; the others leave it at -1 until
// setStateReference is called.
ViolatedInvariantError::ViolatedInvariantError(QUILL::position_t position, std::string detail,
                                               int32_t stateReference):
    CannotEvaluateExpression{"Reached state with invalid invariant", position, std::move(detail), stateReference}
{}
ViolatedInvariantError::~ViolatedInvariantError() = default;

MissingInvariantAndRate::MissingInvariantAndRate(QUILL::position_t position, std::string detail):
    CannotEvaluateExpression{"$Unspecified_delay_due_to_missing_invariant_and_exponential_rate", position,
                             std::move(detail)}
{}
MissingInvariantAndRate::~MissingInvariantAndRate() = default;

NegativeExponentialRate::NegativeExponentialRate(QUILL::position_t position, std::string detail):
    CannotEvaluateExpression{"$Exponential_rate_is_negative", position, std::move(detail)}
{}
NegativeExponentialRate::~NegativeExponentialRate() = default;

// No detail is accepted, so getDetail() returns an empty string and the position alone tells where
// the failure lies.
NonPositiveSumOfWeights::NonPositiveSumOfWeights(QUILL::position_t position):
    CannotEvaluateExpression{"$Sum_of_branch_weights_must_be_greater_than_0", position}
{}
NonPositiveSumOfWeights::~NonPositiveSumOfWeights() = default;

NegativeBranchWeight::NegativeBranchWeight(QUILL::position_t position, std::string detail):
    CannotEvaluateExpression{"Branch weight is negative", position, std::move(detail)}
{}
NegativeBranchWeight::~NegativeBranchWeight() = default;
