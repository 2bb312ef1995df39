/*
 * Implements symbols and scopes as light handles onto shared records, so a change made through one
 * handle is seen through its copies. A frame holds its symbols strongly, while the links from
 * symbol to frame and from child to parent are weak; whoever needs an enclosing scope must keep a
 * handle to it. Each frame pairs an ordered symbol list with a name index, and changes go through
 * append to keep the two in step. Lookup by name starts in one frame and climbs the parent links.
 */
#include "model/document/symbol.h"

#include "model/document/exceptions.h"

#include <cassert>
#include <functional>
#include <map>
#include <ostream>
#include <sstream>

namespace QUILL {

struct symbol_t::symbol_data
{
    // Weak, so that a symbol that outlives its frame sees the frame is gone.
    std::weak_ptr<frame_t::frame_data> frame;
    type_t type;
    // Not freed here. ExpressionVisitor reads it as a variable_t for the symbols of block frames.
    void* user;
    std::string name;
    position_t position;
};

struct frame_t::frame_data
{
    // Weak: children do not keep their enclosing scope alive, and a freed
    // parent must be detected rather than followed.
    std::weak_ptr<frame_data> parent;
    // Tells a root frame from one whose parent has been freed; the weak pointer locks to null in
    // both cases.
    bool has_parent{false};
    std::vector<symbol_t> symbols;
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, uint32_t, std::less<>> mapping;

    // Repeated names are allowed and the latest wins: after x, y, x the mapping holds x at 2 and y
    // at 1, while the first x stays reachable by index. Empty and unnamed symbols take a position
    // but get no mapping entry.
    void append(const symbol_t& symbol)
    {
        const auto index = static_cast<uint32_t>(symbols.size());
        symbols.push_back(symbol);
        if (!symbol.empty() && !symbol.get_name().empty())
            mapping.insert_or_assign(symbol.get_name(), index);
    }
};

// symbol_t

bool symbol_t::operator<(const symbol_t& other) const
{
    // std::less gives a total order even for unrelated pointers, which the built-in < does not
    // promise. The order follows addresses, so it can differ between runs.
    return std::less<const symbol_data*>{}(data.get(), other.data.get());
}

type_t symbol_t::get_type() const
{
    assert(data);
    return data->type;
}

void symbol_t::set_type(type_t type)
{
    assert(data);
    data->type = std::move(type);
}

const std::string& symbol_t::get_name() const
{
    assert(data);
    return data->name;
}

void symbol_t::set_name(std::string name)
{
    assert(data);
    data->name = std::move(name);
}

const position_t& symbol_t::get_position() const
{
    assert(data);
    return data->position;
}

void* symbol_t::get_data() const
{
    assert(data);
    return data->user;
}

void symbol_t::set_data(void* user)
{
    assert(data);
    data->user = user;
}

frame_t symbol_t::get_frame() const
{
    assert(data);
    // Locking also makes the returned handle keep the frame alive.
    auto frame = data->frame.lock();
    if (!frame)
        throw NoParentException();
    return frame_t{std::move(frame)};
}

std::ostream& symbol_t::print(std::ostream& os) const
{
    if (!data)
        return os << "unknown";
    return data->type.print(os) << ' ' << data->name;
}

std::string symbol_t::str() const
{
    std::ostringstream os;
    print(os);
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const symbol_t& symbol) { return symbol.print(os); }

// frame_t

frame_t frame_t::create() { return frame_t{std::make_shared<frame_data>()}; }

frame_t frame_t::create(const frame_t& parent)
{
    auto data = std::make_shared<frame_data>();
    data->parent = parent.data;
    // An empty parent handle thus makes a root frame.
    data->has_parent = parent.data != nullptr;
    return frame_t{std::move(data)};
}

uint32_t frame_t::get_size() const { return data ? static_cast<uint32_t>(data->symbols.size()) : 0; }

symbol_t frame_t::get_symbol(uint32_t i) const { return (*this)[i]; }

symbol_t& frame_t::operator[](uint32_t i)
{
    assert(data && i < data->symbols.size());
    return data->symbols[i];
}

const symbol_t& frame_t::operator[](uint32_t i) const
{
    assert(data && i < data->symbols.size());
    return data->symbols[i];
}

frame_t::const_iterator frame_t::begin() const
{
    static const std::vector<symbol_t> none;
    return data ? data->symbols.cbegin() : none.cbegin();
}

frame_t::const_iterator frame_t::end() const
{
    static const std::vector<symbol_t> none;
    return data ? data->symbols.cend() : none.cend();
}

bool frame_t::has_parent() const { return data && data->has_parent; }

frame_t frame_t::get_parent() const
{
    if (!has_parent())
        throw NoParentException();
    auto parent = data->parent.lock();
    if (!parent)
        throw NoParentException();
    return frame_t{std::move(parent)};
}

// Searches this frame only; resolve is the one that climbs to the parents.
std::optional<uint32_t> frame_t::get_index_of(std::string_view name) const
{
    if (!data)
        return std::nullopt;
    const auto it = data->mapping.find(name);
    if (it == data->mapping.end())
        return std::nullopt;
    return it->second;
}

// Compares symbols, not names, so unnamed ones are found too. For a symbol added at 0 and again at
// 2 this gives 0, while the lookup by name gives 2.
std::optional<uint32_t> frame_t::get_index_of(const symbol_t& symbol) const
{
    if (!data)
        return std::nullopt;
    for (size_t i = 0; i < data->symbols.size(); ++i)
        if (data->symbols[i] == symbol)
            return static_cast<uint32_t>(i);
    return std::nullopt;
}

// The innermost match wins. When the name is not found, symbol is left unchanged.
bool frame_t::resolve(std::string_view name, symbol_t& symbol) const
{
    const frame_data* frame = data.get();
    std::shared_ptr<frame_data> hold;  // keeps the frame being searched alive
    while (frame != nullptr) {
        const auto it = frame->mapping.find(name);
        if (it != frame->mapping.end()) {
            symbol = frame->symbols[it->second];
            return true;
        }
        if (!frame->has_parent)
            return false;
        // The assignment may release the last reference to the frame just searched, so frame must
        // not be used again until it is reset below.
        hold = frame->parent.lock();
        // A freed parent throws instead of giving false, which would look like an undeclared name.
        if (!hold)
            throw NoParentException();
        frame = hold.get();
    }
    return false;
}

symbol_t frame_t::add_symbol(const std::string& name, const type_t& type, const position_t& position, void* user)
{
    assert(data);
    auto node = std::make_shared<symbol_t::symbol_data>();
    node->frame = data;
    node->type = type;
    node->user = user;
    node->name = name;
    node->position = position;
    symbol_t symbol{std::move(node)};
    data->append(symbol);
    return symbol;
}

// The symbol keeps its own frame link, so get_frame still leads to where it came from; move_to is
// the call that changes the link.
void frame_t::add(const symbol_t& symbol)
{
    assert(data);
    data->append(symbol);
}

void frame_t::add(const frame_t& frame)
{
    assert(data);
    if (!frame.data)
        return;
    // A copy, so that adding a frame to itself does not walk a growing list.
    const std::vector<symbol_t> symbols = frame.data->symbols;
    for (const symbol_t& s : symbols)
        data->append(s);
}

void frame_t::move_to(frame_t& target)
{
    assert(data && target.data);
    // Otherwise the loop would append to the list it is walking, and the clear would then empty
    // it.
    if (data == target.data)
        return;
    for (const symbol_t& s : data->symbols) {
        target.data->append(s);
        if (s.data)
            s.data->frame = target.data;
    }
    data->symbols.clear();
    data->mapping.clear();
}

void frame_t::remove(const symbol_t& symbol)
{
    assert(data);
    // The mapping stores positions, which shift on removal, so both containers are rebuilt. Taking
    // x2 out of x1, y, x2, where both are named x, makes x resolve to position 0 again. The swap
    // also keeps the argument valid if it refers to an element of this frame.
    std::vector<symbol_t> symbols;
    symbols.swap(data->symbols);
    data->mapping.clear();
    for (const symbol_t& s : symbols) {
        if (s == symbol)
            continue;
        data->append(s);
        if (s.data)
            s.data->frame = data;
    }
}

std::ostream& frame_t::print(std::ostream& os) const
{
    os << '{';
    // Empty for the first symbol only, so a frame without symbols prints as "{}".
    const char* separator = "";
    for (const symbol_t& s : *this) {
        os << separator << s;
        separator = ", ";
    }
    return os << '}';
}

std::string frame_t::str() const
{
    std::ostringstream os;
    print(os);
    return os.str();
}

std::ostream& operator<<(std::ostream& os, const frame_t& frame) { return frame.print(os); }

}  // namespace QUILL
