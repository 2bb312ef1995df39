#ifndef ZORVEL_MODEL_PARSER_EXPECTATION_H
#define ZORVEL_MODEL_PARSER_EXPECTATION_H

// What a query is expected to yield and how much it may use, as written after
// "EXPECT:" in a comment: a comma-separated list of a status word or a
// number, and amounts of time and memory with their units.

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace QUILL {

struct expectation_t
{
    // Expected statuses, numbered like the engine's query status.
    static constexpr int32_t status_satisfied = 2;
    static constexpr int32_t status_not_satisfied = 3;
    static constexpr int32_t status_maybe_satisfied = 4;
    static constexpr int32_t status_maybe_not_satisfied = 5;
    static constexpr int32_t status_error = 6;

    // Kinds of the expected value.
    static constexpr uint8_t value_status = 0;
    static constexpr uint8_t value_number = 1;

    union {
        int32_t status;
        double number;
    } value{0};
    uint8_t value_kind{value_status};
    uint64_t time_limit{0};    ///< milliseconds; 0 when none was given
    uint64_t memory_limit{0};  ///< kibibytes; 0 when none was given

    static expectation_t of_status(int32_t status);
    static expectation_t of_number(double number);

    bool is_status() const { return value_kind == value_status; }
    bool is_number() const { return value_kind == value_number; }
    /// The status; meaningful only when is_status().
    int32_t get_status() const { return value.status; }
    /// The number; meaningful only when is_number().
    double get_number() const { return value.number; }

    /// Store a limit in the slot's expectation, first making a zeroed one
    /// (status 0, no limits) when the slot is empty; the other fields stay.
    static void set_time_limit(std::optional<expectation_t>& slot, uint64_t milliseconds);
    static void set_memory_limit(std::optional<expectation_t>& slot, uint64_t kibibytes);
};

/// Reads an "EXPECT:" text into the slot. The text is upper-cased and split
/// at every comma; each piece is taken as it stands (blanks included). A
/// status word or a plain number replaces the whole expectation; a number
/// with a time unit (MS, S, M, H, D) or a memory unit (B, KB, MB, GB, TB)
/// sets that limit, truncated to whole milliseconds or kibibytes. A piece
/// that is none of these, or whose amount is negative or too large for a
/// limit, changes nothing and is reported on `diagnostics` as
/// "Could not parse EXPECT token: " and the piece, one line each.
void parse_expectation(std::string_view text, std::optional<expectation_t>& slot, std::ostream& diagnostics);

/// The same, reporting on the standard error stream.
void parse_expectation(std::string_view text, std::optional<expectation_t>& slot);

}  // namespace QUILL

#endif
