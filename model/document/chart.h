#ifndef ZORVEL_MODEL_DOCUMENT_CHART_H
#define ZORVEL_MODEL_DOCUMENT_CHART_H

// Elements of live sequence charts and their grouping into simultaneous
// regions and cuts. Instance lines are compared by number, never by address.

#include "model/document/expression.h"
#include "model/document/instance.h"
#include "model/document/stringify.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <vector>

namespace QUILL {

struct simregion_t;

/// A vertical line of a chart: an instance of a template, numbered by index.
struct instance_line_t : instance_t
{
    int32_t number{0};

    /// The simregions of `simregions` that involve this line, by location.
    std::vector<simregion_t> get_simregions(const std::vector<simregion_t>& simregions) const;
};

struct message_t
{
    int32_t number{0};
    int32_t location{-1};
    bool in_prechart{false};
    instance_line_t* sender{nullptr};
    instance_line_t* receiver{nullptr};
    expression_t label;
};

struct update_t
{
    int32_t number{0};
    int32_t location{-1};
    bool in_prechart{false};
    instance_line_t* instance_line{nullptr};
    expression_t label;
};

struct condition_t
{
    int32_t number{0};
    int32_t location{-1};
    bool in_prechart{false};
    std::vector<instance_line_t*> anchors;  ///< in the order given
    expression_t label;
    bool hot{false};
};

/// The elements of one chart location that happen together; each pointer may
/// be null.
struct simregion_t : stringify_t<simregion_t>
{
    int32_t number{0};  ///< index in the list it was made for
    message_t* message{nullptr};
    condition_t* condition{nullptr};
    update_t* update{nullptr};

    /// Location of the message, else the condition, else the update; -1 for none.
    int32_t location() const;
    /// Prechart flag of the message, else the condition, else the update; false for none.
    bool is_in_prechart() const;
    /// Orders by location.
    bool operator<(const simregion_t& other) const;

    /// Sets the element to the first one with that number; unchanged when none has it.
    void set_message(std::deque<message_t>& messages, int32_t number);
    void set_condition(std::deque<condition_t>& conditions, int32_t number);
    void set_update(std::deque<update_t>& updates, int32_t number);

    /// "s(m:label c: HOT label u:label)" with the parts present.
    std::ostream& print(std::ostream& os) const;
};

struct cut_t : stringify_t<cut_t>
{
    int32_t number{0};
    std::vector<simregion_t> simregions;

    explicit cut_t(int32_t number = 0): number{number} {}

    /// Every simregion is in the prechart (true for an empty cut).
    bool is_in_prechart() const;
    bool is_in_prechart_with(const simregion_t& simregion) const;
    /// Removes every entry with the simregion's number.
    void erase(const simregion_t& simregion);
    /// The same simregion numbers, in any order.
    bool equals(const cut_t& other) const;
    bool contains(const simregion_t& simregion) const;

    /// "CUT(" simregion texts separated by blanks ")".
    std::ostream& print(std::ostream& os) const;
};

std::ostream& operator<<(std::ostream& os, const simregion_t& simregion);
std::ostream& operator<<(std::ostream& os, const cut_t& cut);

}  // namespace QUILL

#endif
