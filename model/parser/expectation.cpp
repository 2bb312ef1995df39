/*
 * Turns a comma-separated text into an optional expectation: a status or a number, with limits on
 * time and memory. The text is put in upper case and cut at the commas, and each piece is tried as
 * a status word, then as a plain number, then as a number with a unit. All pieces work on the same
 * slot from left to right. A status or plain number replaces the whole expectation, while a limit
 * sets one field and keeps the rest, so a limit lasts only if it follows them. A piece that fits
 * nothing is named on the diagnostics stream, and reading goes on.
 */
#include "model/parser/expectation.h"

#include <array>
#include <cctype>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>

namespace QUILL {

expectation_t expectation_t::of_status(int32_t status)
{
    expectation_t expectation;
    expectation.value.status = status;
    // The kind records which member of `value` was set, so the two must be written together.
    expectation.value_kind = value_status;
    return expectation;
}

expectation_t expectation_t::of_number(double number)
{
    expectation_t expectation;
    expectation.value.number = number;
    expectation.value_kind = value_number;
    return expectation;
}

// Creates the expectation when the slot is empty, so a limit can stand alone. An existing one
// keeps its status, number and other limit.
void expectation_t::set_time_limit(std::optional<expectation_t>& slot, uint64_t milliseconds)
{
    if (!slot)
        slot.emplace();
    slot->time_limit = milliseconds;
}

void expectation_t::set_memory_limit(std::optional<expectation_t>& slot, uint64_t kibibytes)
{
    if (!slot)
        slot.emplace();
    slot->memory_limit = kibibytes;
}

namespace {

struct StatusWord
{
    std::string_view word;
    int32_t status;
};

// The words are in upper case because parse_expectation converts the text before readToken
// compares it.
constexpr std::array<StatusWord, 19> statusWords{{
    {"T", expectation_t::status_satisfied},
    {"TRUE", expectation_t::status_satisfied},
    {"SAT", expectation_t::status_satisfied},
    {"SATISFIED", expectation_t::status_satisfied},
    {"F", expectation_t::status_not_satisfied},
    {"FALSE", expectation_t::status_not_satisfied},
    {"UNSAT", expectation_t::status_not_satisfied},
    {"UNSATISFIED", expectation_t::status_not_satisfied},
    {"MT", expectation_t::status_maybe_satisfied},
    {"MSAT", expectation_t::status_maybe_satisfied},
    {"MAYBE_TRUE", expectation_t::status_maybe_satisfied},
    {"MAYBE_SATISFIED", expectation_t::status_maybe_satisfied},
    {"MF", expectation_t::status_maybe_not_satisfied},
    {"MUNSAT", expectation_t::status_maybe_not_satisfied},
    {"MAYBE_FALSE", expectation_t::status_maybe_not_satisfied},
    {"MAYBE_UNSATISFIED", expectation_t::status_maybe_not_satisfied},
    {"E", expectation_t::status_error},
    {"ERR", expectation_t::status_error},
    {"ERROR", expectation_t::status_error},
}};

enum class Limit { time, memory };

struct Unit
{
    std::string_view word;
    Limit limit;
    double factor;  ///< milliseconds or kibibytes per unit
};

// Factors lead to the unit the limit is stored in: 2 GB is 2 * 1048576 = 2097152 kibibytes, and
// 1.5 S is 1500 milliseconds. "M" means minutes; memory needs "MB".
constexpr std::array<Unit, 10> units{{
    {"B", Limit::memory, 1.0 / 1024},
    {"KB", Limit::memory, 1},
    {"MB", Limit::memory, 1024},
    {"GB", Limit::memory, 1024.0 * 1024},
    {"TB", Limit::memory, 1024.0 * 1024 * 1024},
    {"MS", Limit::time, 1},
    {"S", Limit::time, 1000},
    {"M", Limit::time, 1000.0 * 60},
    {"H", Limit::time, 1000.0 * 60 * 60},
    {"D", Limit::time, 1000.0 * 60 * 60 * 24},
}};

// 2^64: amounts from here on do not fit a limit.
constexpr double limitCeiling = 18446744073709551616.0;

void reject(std::ostream& diagnostics, std::string_view token)
{
    diagnostics << "Could not parse EXPECT token: " << token << '\n';
}

void readToken(std::string_view token, std::optional<expectation_t>& slot, std::ostream& diagnostics)
{
    // Status words are tried first and must equal the whole token.
    for (const StatusWord& entry : statusWords) {
        if (entry.word == token) {
            slot = expectation_t::of_status(entry.status);
            return;
        }
    }
    std::istringstream in{std::string{token}};
    double number = 0;
    if (!(in >> number)) {
        reject(diagnostics, token);
        return;
    }
    std::string word;
    // Nothing after the number means a plain value rather than a limit.
    if (!(in >> word)) {
        slot = expectation_t::of_number(number);
        return;
    }
    for (const Unit& unit : units) {
        if (unit.word != word)
            continue;
        // The range test is written as a negated "inside the range" so that NaN, for which both
        // comparisons are false, is rejected too. It must precede the cast, which is undefined for
        // values that do not fit.
        const double amount = number * unit.factor;
        // A negative, infinite or huge amount has no unsigned 64-bit value.
        if (!(amount >= 0 && amount < limitCeiling)) {
            reject(diagnostics, token);
            return;
        }
        // The fraction is cut off, so 1000 B, about 0.98 kibibytes, becomes a limit of 0.
        const auto truncated = static_cast<uint64_t>(amount);
        if (unit.limit == Limit::time)
            expectation_t::set_time_limit(slot, truncated);
        else
            expectation_t::set_memory_limit(slot, truncated);
        return;
    }
    // Reached when the number is followed by a word that is no known unit.
    reject(diagnostics, token);
}

}  // namespace

void parse_expectation(std::string_view text, std::optional<expectation_t>& slot, std::ostream& diagnostics)
{
    std::string upper{text};
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A view into `upper`, which must therefore stay alive and unchanged during the loop.
    std::string_view rest{upper};
    while (true) {
        const size_t comma = rest.find(',');
        // "sat,2 gb" is read as "SAT" and then "2 GB". Without a further comma, substr takes all
        // that is left. The end is tested after reading, so the last piece is handled, and an
        // empty text still yields one empty token, which is rejected.
        readToken(rest.substr(0, comma), slot, diagnostics);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
}

void parse_expectation(std::string_view text, std::optional<expectation_t>& slot)
{
    parse_expectation(text, slot, std::cerr);
}

}  // namespace QUILL
