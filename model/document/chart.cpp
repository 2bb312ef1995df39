/*
 * Builds the numbered elements of a live sequence chart, groups those that share a location into
 * simultaneous regions, and compares and prints sets of such regions. Symbols become line pointers
 * when an element is added, and may become null. Grouping starts from the messages, attaches a
 * condition and an update found at the same place on their lines, and gives the leftovers regions
 * of their own. Regions point into the template's queues, so they are usable only while those
 * elements exist. Cuts identify regions by number alone.
 */
#include "model/document/chart.h"

#include "model/document/template.h"

#include <algorithm>
#include <ostream>

namespace QUILL {

namespace {

// A null line matches no number, so callers may pass a sender, receiver or anchor whose symbol was
// not an instance line.
bool on_line(const instance_line_t* line, int32_t number) { return line != nullptr && line->number == number; }

bool anchored_on(const condition_t& condition, int32_t number)
{
    return std::any_of(condition.anchors.begin(), condition.anchors.end(),
                       [number](const instance_line_t* anchor) { return on_line(anchor, number); });
}

template <typename Element>
Element* first_numbered(std::deque<Element>& queue, int32_t number)
{
    const auto it = std::find_if(queue.begin(), queue.end(), [number](const Element& e) { return e.number == number; });
    return it == queue.end() ? nullptr : &*it;
}

// Does nothing when the number is absent. Two messages may find the same condition or update, and
// the second removal then has nothing left to take out.
void remove_number(std::vector<int32_t>& numbers, int32_t number)
{
    const auto it = std::find(numbers.begin(), numbers.end(), number);
    if (it != numbers.end())
        numbers.erase(it);
}

template <typename Element>
std::vector<int32_t> numbers_of(const std::deque<Element>& queue)
{
    std::vector<int32_t> numbers;
    numbers.reserve(queue.size());
    for (const Element& element : queue)
        numbers.push_back(element.number);
    return numbers;
}

// Numbered one above the last element, 0 for the first.
template <typename Element>
Element& append_numbered(std::deque<Element>& queue)
{
    // Read before appending, since back() would then be the new element itself. Growing a deque at
    // its end keeps pointers to its other elements valid, so results of earlier add calls still
    // hold.
    const int32_t number = queue.empty() ? 0 : queue.back().number + 1;
    Element& element = queue.emplace_back();
    element.number = number;
    return element;
}

// A symbol's record is taken as an instance line only when the symbol is one.
instance_line_t* line_of(const symbol_t& symbol)
{
    // The type is checked before the cast because the user data is untyped: for another kind of
    // symbol it would be a different record.
    if (symbol.empty() || !symbol.get_type().is(INSTANCE_LINE))
        return nullptr;
    return static_cast<instance_line_t*>(symbol.get_data());
}

}  // namespace

// Template operations on charts

instance_line_t* template_t::add_instance_line()
{
    instance_line_t& line = instance_lines.emplace_back();
    line.number = static_cast<int32_t>(instance_lines.size()) - 1;
    return &line;
}

message_t* template_t::add_message(const symbol_t& sender, const symbol_t& receiver, int32_t location,
                                   bool in_prechart)
{
    message_t& message = append_numbered(messages);
    message.location = location;
    message.in_prechart = in_prechart;
    message.sender = line_of(sender);
    message.receiver = line_of(receiver);
    return &message;
}

update_t* template_t::add_update(const symbol_t& line, int32_t location, bool in_prechart)
{
    update_t& update = append_numbered(updates);
    update.location = location;
    update.in_prechart = in_prechart;
    update.instance_line = line_of(line);
    return &update;
}

condition_t* template_t::add_condition(const std::vector<symbol_t>& lines, int32_t location, bool in_prechart,
                                       bool hot)
{
    condition_t& condition = append_numbered(conditions);
    condition.location = location;
    condition.in_prechart = in_prechart;
    condition.hot = hot;
    // One anchor per given symbol, null where the symbol is no instance line, so anchors[i]
    // belongs to lines[i].
    condition.anchors.reserve(lines.size());
    for (const symbol_t& line : lines)
        condition.anchors.push_back(line_of(line));
    return &condition;
}

// The earliest added match wins, and `out` is written only on success.
bool template_t::find_condition_at(const instance_line_t& line, int32_t location, condition_t*& out)
{
    for (condition_t& condition : conditions) {
        if (condition.location == location && anchored_on(condition, line.number)) {
            out = &condition;
            return true;
        }
    }
    return false;
}

bool template_t::find_update_at(const instance_line_t& line, int32_t location, update_t*& out)
{
    for (update_t& update : updates) {
        if (update.location == location && on_line(update.instance_line, line.number)) {
            out = &update;
            return true;
        }
    }
    return false;
}

// The order of `lines` decides, not that of the updates: if the first line has update 3 here and
// the second has update 1, update 3 is returned.
bool template_t::find_update_at_any(const std::vector<instance_line_t*>& lines, int32_t location, update_t*& out)
{
    for (const instance_line_t* line : lines)
        if (line != nullptr && find_update_at(*line, location, out))
            return true;
    return false;
}

std::vector<simregion_t> template_t::get_simregions()
{
    // These lists hold the conditions and updates that no region has taken yet; what remains after
    // the messages gets regions further down.
    std::vector<int32_t> condition_numbers = numbers_of(conditions);
    std::vector<int32_t> update_numbers = numbers_of(updates);
    std::vector<simregion_t> result;
    result.reserve(messages.size());

    // A line that is missing (null) matches nothing.
    const auto condition_on = [this](const instance_line_t* line, int32_t location, condition_t*& out) {
        return line != nullptr && find_condition_at(*line, location, out);
    };
    const auto update_on = [this](const instance_line_t* line, int32_t location, update_t*& out) {
        return line != nullptr && find_update_at(*line, location, out);
    };
    // The number is the index in the result, so it is set before the push: 0 for the first region.
    const auto append = [&result](simregion_t& simregion) {
        simregion.number = static_cast<int32_t>(result.size());
        result.push_back(simregion);
    };

    // Searches run over every element, also those already grouped.
    for (message_t& message : messages) {
        simregion_t simregion;
        simregion.message = &message;
        const int32_t location = message.location;
        condition_t* condition = nullptr;
        // The receiver is asked first, so a condition on the sender counts only when the receiver
        // has none here. For a message from A to B at location 2, a condition anchored on B at 2
        // joins the region, while one at 5 stays in the list.
        if (condition_on(message.receiver, location, condition) || condition_on(message.sender, location, condition)) {
            simregion.condition = condition;
            remove_number(condition_numbers, condition->number);
        }
        update_t* update = nullptr;
        if (update_on(message.receiver, location, update) || update_on(message.sender, location, update)) {
            simregion.update = update;
            remove_number(update_numbers, update->number);
        }
        append(simregion);
    }

    for (const int32_t number : condition_numbers) {
        simregion_t simregion;
        simregion.set_condition(conditions, number);
        if (simregion.condition != nullptr) {
            update_t* update = nullptr;
            // All anchors are searched in their order. An update found here must leave its list,
            // or the last loop would give it a second region. The list being iterated is not
            // changed.
            if (find_update_at_any(simregion.condition->anchors, simregion.condition->location, update)) {
                simregion.update = update;
                remove_number(update_numbers, update->number);
            }
        }
        append(simregion);
    }

    // By now only updates that joined neither a message nor a condition are left.
    for (const int32_t number : update_numbers) {
        simregion_t simregion;
        simregion.set_update(updates, number);
        append(simregion);
    }
    return result;
}

// instance_line_t

std::vector<simregion_t> instance_line_t::get_simregions(const std::vector<simregion_t>& simregions) const
{
    std::vector<simregion_t> result;
    for (const simregion_t& simregion : simregions) {
        // One matching part is enough, so a message's region also belongs to a line that is merely
        // an anchor of its condition.
        const bool involved =
            (simregion.message != nullptr &&
             (on_line(simregion.message->sender, number) || on_line(simregion.message->receiver, number))) ||
            (simregion.update != nullptr && on_line(simregion.update->instance_line, number)) ||
            (simregion.condition != nullptr && anchored_on(*simregion.condition, number));
        if (involved)
            result.push_back(simregion);
    }
    // The order looks at locations alone; the stable sort keeps regions at equal locations in the
    // order of the input.
    std::stable_sort(result.begin(), result.end());
    return result;
}

// simregion_t

int32_t simregion_t::location() const
{
    // The parts of a region made by get_simregions share one location, so the first one present
    // speaks for all.
    if (message != nullptr)
        return message->location;
    if (condition != nullptr)
        return condition->location;
    if (update != nullptr)
        return update->location;
    return -1;
}

bool simregion_t::is_in_prechart() const
{
    // The flags of the parts are not compared: the message's flag decides even if the condition's
    // differs.
    if (message != nullptr)
        return message->in_prechart;
    if (condition != nullptr)
        return condition->in_prechart;
    if (update != nullptr)
        return update->in_prechart;
    return false;
}

// A region without elements has location -1 and so sorts before those at location 0 or later.
bool simregion_t::operator<(const simregion_t& other) const { return location() < other.location(); }

void simregion_t::set_message(std::deque<message_t>& messages, int32_t number)
{
    // The number is the element's, not the region's own `number`. A pointer into the queue is
    // kept, so the element must outlive its use here.
    if (message_t* found = first_numbered(messages, number))
        message = found;
}

void simregion_t::set_condition(std::deque<condition_t>& conditions, int32_t number)
{
    if (condition_t* found = first_numbered(conditions, number))
        condition = found;
}

void simregion_t::set_update(std::deque<update_t>& updates, int32_t number)
{
    if (update_t* found = first_numbered(updates, number))
        update = found;
}

std::ostream& simregion_t::print(std::ostream& os) const
{
    os << "s(";
    // Stays empty until a part has been written, so blanks stand only between parts; an update
    // alone gives "s(u:label)".
    const char* separator = "";
    if (message != nullptr) {
        os << "m:" << message->label;
        separator = " ";
    }
    if (condition != nullptr) {
        os << separator << "c:" << (condition->hot ? " HOT " : "") << condition->label;
        separator = " ";
    }
    if (update != nullptr)
        os << separator << "u:" << update->label;
    return os << ')';
}

std::ostream& operator<<(std::ostream& os, const simregion_t& simregion) { return simregion.print(os); }

// cut_t

bool cut_t::is_in_prechart() const
{
    return std::all_of(simregions.begin(), simregions.end(), [](const simregion_t& s) { return s.is_in_prechart(); });
}

bool cut_t::is_in_prechart_with(const simregion_t& simregion) const
{
    return is_in_prechart() && simregion.is_in_prechart();
}

void cut_t::erase(const simregion_t& simregion)
{
    std::erase_if(simregions, [&](const simregion_t& s) { return s.number == simregion.number; });
}

bool cut_t::equals(const cut_t& other) const
{
    if (simregions.size() != other.simregions.size())
        return false;
    // Emptying a copy leaves `other` as it was. The size test comes first because erasing an
    // absent number does nothing: without it {1, 2} would equal {1}.
    cut_t rest = other;
    for (const simregion_t& simregion : simregions)
        rest.erase(simregion);
    return rest.simregions.empty();
}

bool cut_t::contains(const simregion_t& simregion) const
{
    return std::any_of(simregions.begin(), simregions.end(),
                       [&](const simregion_t& s) { return s.number == simregion.number; });
}

std::ostream& cut_t::print(std::ostream& os) const
{
    os << "CUT(";
    const char* separator = "";
    for (const simregion_t& simregion : simregions) {
        os << separator << simregion;
        separator = " ";
    }
    return os << ')';
}

std::ostream& operator<<(std::ostream& os, const cut_t& cut) { return cut.print(os); }

}  // namespace QUILL
