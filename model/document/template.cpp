/*
 * Appends locations, branchpoints and edges to a template and writes locations and edges as text.
 * A new location or branchpoint gets a symbol in the template's frame whose user data points back
 * at the queue element, and add_edge follows that pointer from the symbol to find its ends. Ends
 * therefore have to be added before the edge that joins them, and must stay at the same address
 * while symbols and edges point at them.
 */
#include "model/document/template.h"

#include "model/typechecker/type_errors.h"

#include <ostream>
#include <utility>

namespace QUILL {

namespace {

// Numbers by index: the queue's length after the append, minus 1.
template <typename Queue>
int32_t index_number(const Queue& queue)
{
    return static_cast<int32_t>(queue.size()) - 1;
}

// Appends an element with a symbol of the given type kind in the frame;
// also says whether the name was in the frame already.
template <typename Element>
std::pair<Element*, bool> append_named(std::deque<Element>& queue, frame_t& frame, const std::string& name,
                                       kind_t kind, const position_t& position)
{
    // Asked before add_symbol, because afterwards the name is in the frame either way. Only this
    // frame counts, so reusing a name from an enclosing frame is no duplicate.
    const bool duplicate = frame.get_index_of(name).has_value();
    Element& element = queue.emplace_back();
    element.symbol = frame.add_symbol(name, type_t::create_primitive(kind), position, &element);
    element.number = index_number(queue);
    return {&element, duplicate};
}

// Gives the symbol's user data as a Record, or null when the symbol is empty or of another kind.
// The cast from void* is unchecked, so Record has to be the type that append_named stored for that
// kind.
template <typename Record>
Record* data_if(const symbol_t& symbol, kind_t kind)
{
    if (symbol.empty() || !symbol.get_type().is(kind))
        return nullptr;
    return static_cast<Record*>(symbol.get_data());
}

}  // namespace

location_t* template_t::add_location(const std::string& name, expression_t invariant, expression_t exponential_rate,
                                     const position_t& position)
{
    // The duplicate error comes after the append, so the element stays.
    auto [location, duplicate] = append_named(locations, frame, name, LOCATION, position);
    // Both expressions are stored before the throw, so a duplicate location that stays behind is
    // complete.
    location->invariant = std::move(invariant);
    location->exponential_rate = std::move(exponential_rate);
    if (duplicate)
        throw duplicate_definition_error(name);
    return location;
}

branchpoint_t* template_t::add_branchpoint(const std::string& name, const position_t& position)
{
    auto [branchpoint, duplicate] = append_named(branchpoints, frame, name, BRANCHPOINT, position);
    if (duplicate)
        throw duplicate_definition_error(name);
    return branchpoint;
}

edge_t* template_t::add_edge(const symbol_t& from, const symbol_t& to, bool controllable, std::string action)
{
    // Counts on from the last edge's number, not the queue length: after edges numbered 0, 1 and 4
    // the next is 5, where index_number would give 3.
    const int32_t number = edges.empty() ? 0 : edges.back().number + 1;
    edge_t& edge = edges.emplace_back();
    edge.number = number;
    // The user data is untyped: an end is taken only for the kind the symbol really has.
    edge.source_location = data_if<location_t>(from, LOCATION);
    edge.source_branchpoint = edge.source_location ? nullptr : data_if<branchpoint_t>(from, BRANCHPOINT);
    edge.target_location = data_if<location_t>(to, LOCATION);
    edge.target_branchpoint = edge.target_location ? nullptr : data_if<branchpoint_t>(to, BRANCHPOINT);
    edge.controllable = controllable;
    edge.action = std::move(action);
    return &edge;
}

bool template_t::is_invariant() const { return !is_timed_automaton && mode_text == "invariant"; }

// Text forms

std::ostream& location_t::print(std::ostream& os) const
{
    return os << "LOCATION (" << (symbol.empty() ? std::string{} : symbol.get_name()) << ", " << invariant << ", "
              << exponential_rate << ')';
}

std::ostream& operator<<(std::ostream& os, const location_t& location) { return location.print(os); }

namespace {

// An end with both pointers null, as add_edge leaves it for a symbol of neither kind, prints as
// "(none)".
void print_end(std::ostream& os, const location_t* location, const branchpoint_t* branchpoint)
{
    if (location != nullptr)
        os << *location;
    else if (branchpoint != nullptr)
        os << "BRANCHPOINT (" << (branchpoint->symbol.empty() ? std::string{} : branchpoint->symbol.get_name())
           << ')';
    else
        os << "(none)";
}

}  // namespace

std::ostream& edge_t::print(std::ostream& os) const
{
    os << "EDGE (";
    print_end(os, source_location, source_branchpoint);
    os << ' ';
    print_end(os, target_location, target_branchpoint);
    return os << ")\n\t" << guard << ", " << sync << ", " << assign;
}

std::ostream& operator<<(std::ostream& os, const edge_t& edge) { return edge.print(os); }

}  // namespace QUILL
