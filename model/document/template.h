#ifndef ZORVEL_MODEL_DOCUMENT_TEMPLATE_H
#define ZORVEL_MODEL_DOCUMENT_TEMPLATE_H

// Templates (timed automata, dynamic templates, live sequence charts) with
// their locations, branchpoints, edges and chart elements. Elements live in
// double-ended queues appended at the back only, so pointers to them stay
// valid while more are added.

#include "model/document/chart.h"
#include "model/document/declarations.h"
#include "model/document/expression.h"
#include "model/document/instance.h"
#include "model/document/position.h"
#include "model/document/stringify.h"
#include "model/document/symbol.h"

#include <cstdint>
#include <deque>
#include <iosfwd>
#include <list>
#include <string>
#include <vector>

namespace QUILL {

struct location_t : stringify_t<location_t>
{
    symbol_t symbol;  ///< type LOCATION
    expression_t invariant;
    expression_t exponential_rate;
    expression_t cost_rate;  ///< empty when made; the type checker moves the cost-rate part here
    int32_t number{0};

    /// "LOCATION (name, invariant, rate)".
    std::ostream& print(std::ostream& os) const;
};

struct branchpoint_t
{
    symbol_t symbol;  ///< type BRANCHPOINT
    int32_t number{0};
};

/// An edge; exactly one of the two pointers of each end is set when the end
/// symbol was a location or a branchpoint.
struct edge_t : stringify_t<edge_t>
{
    int32_t number{0};
    bool controllable{true};
    int32_t color{0};
    std::string action;
    location_t* source_location{nullptr};
    branchpoint_t* source_branchpoint{nullptr};
    location_t* target_location{nullptr};
    branchpoint_t* target_branchpoint{nullptr};
    frame_t select;
    expression_t guard;
    expression_t assign;
    expression_t sync;
    expression_t probability;
    std::list<int32_t> select_values;

    /// "EDGE (source target)\n\tguard, sync, assign".
    std::ostream& print(std::ostream& os) const;
};

struct template_t : instance_t, declarations_t
{
    symbol_t initial_location;
    std::deque<location_t> locations;
    std::deque<branchpoint_t> branchpoints;
    std::deque<edge_t> edges;
    /// Inner expressions of the DYNAMIC_DOT reads from processes of this
    /// dynamic template, appended by the model compiler; the index is the
    /// one the compiled code uses.
    std::vector<expression_t> dynamic_dot_expressions;
    bool is_timed_automaton{true};
    bool is_instantiated{false};
    std::deque<instance_line_t> instance_lines;
    std::deque<message_t> messages;
    std::deque<update_t> updates;
    std::deque<condition_t> conditions;
    std::string type_text;
    std::string mode_text;
    bool has_prechart{false};
    bool is_dynamic{false};
    int32_t dynamic_index{0};
    bool is_defined{false};

    /// Appends a location with a LOCATION symbol in the template's frame. A
    /// name already in that frame throws the duplicate-definition type error
    /// after the location has been added (the name then leads to the new one).
    location_t* add_location(const std::string& name, expression_t invariant, expression_t exponential_rate,
                             const position_t& position);
    /// The same for a branchpoint.
    branchpoint_t* add_branchpoint(const std::string& name, const position_t& position);
    /// Appends an edge; each end is taken from the symbol's user data when the
    /// symbol is a location or a branchpoint, and left null otherwise.
    edge_t* add_edge(const symbol_t& from, const symbol_t& to, bool controllable, std::string action);

    /// Appends an instance line with an empty instance part.
    instance_line_t* add_instance_line();
    /// Chart elements; a line symbol contributes its user data only when it
    /// is an INSTANCE_LINE, null otherwise.
    message_t* add_message(const symbol_t& sender, const symbol_t& receiver, int32_t location, bool in_prechart);
    update_t* add_update(const symbol_t& line, int32_t location, bool in_prechart);
    condition_t* add_condition(const std::vector<symbol_t>& lines, int32_t location, bool in_prechart, bool hot);

    /// A chart whose mode text is "invariant"; never a timed automaton.
    bool is_invariant() const;
    /// Groups the chart's elements into simultaneous regions.
    std::vector<simregion_t> get_simregions();

    /// First condition at `location` anchored on a line with `line`'s number.
    bool find_condition_at(const instance_line_t& line, int32_t location, condition_t*& out);
    /// First update at `location` on a line with `line`'s number.
    bool find_update_at(const instance_line_t& line, int32_t location, update_t*& out);
    /// find_update_at for each line in order; the first hit wins.
    bool find_update_at_any(const std::vector<instance_line_t*>& lines, int32_t location, update_t*& out);
};

std::ostream& operator<<(std::ostream& os, const location_t& location);
std::ostream& operator<<(std::ostream& os, const edge_t& edge);

}  // namespace QUILL

#endif
