#ifndef ZORVEL_MODEL_DOCUMENT_QUERY_H
#define ZORVEL_MODEL_DOCUMENT_QUERY_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace QUILL {

/// A key-value option of a query or of the model.
struct option_t
{
    std::string key;
    std::string value;
};

/// Expected resource use of a query.
struct resource_t
{
    std::string name;
    std::string value;
    std::optional<std::string> unit;
};

/// A query stored in the model with its options and expectation.
struct query_t
{
    // Kinds of expected value.
    static constexpr int32_t value_numeric = 0;
    static constexpr int32_t value_probability = 1;
    static constexpr int32_t value_symbolic = 2;
    static constexpr int32_t value_none = 3;
    // Expected outcomes.
    static constexpr int32_t status_success = 0;
    static constexpr int32_t status_failure = 1;
    static constexpr int32_t status_maybe_true = 2;
    static constexpr int32_t status_maybe_false = 3;
    static constexpr int32_t status_none = 4;

    std::string formula;
    std::string comment;
    std::vector<option_t> options;
    int32_t value_kind{value_none};
    int32_t status{status_none};
    std::string value;
    std::vector<resource_t> resources;
    /// Element path of the formula in the model's XML; empty for other sources.
    std::string location;
};

}  // namespace QUILL

#endif
