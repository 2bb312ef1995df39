#ifndef ZORVEL_MODEL_DOCUMENT_SYMBOL_H
#define ZORVEL_MODEL_DOCUMENT_SYMBOL_H

#include "model/document/position.h"
#include "model/document/type.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace QUILL {

class frame_t;

/// Handle to a named symbol: its type, name, position, owning frame and an
/// untyped pointer to the record it stands for. Equality and order are by
/// node identity; the null handle is "no symbol".
class symbol_t
{
public:
    symbol_t() = default;

    bool operator==(const symbol_t& other) const { return data == other.data; }
    bool operator!=(const symbol_t& other) const { return data != other.data; }
    bool operator<(const symbol_t& other) const;

    bool empty() const { return data == nullptr; }

    type_t get_type() const;
    void set_type(type_t type);
    const std::string& get_name() const;
    /// Renames the symbol; the owning frame's name map is not updated.
    void set_name(std::string name);
    const position_t& get_position() const;
    /// The record the symbol stands for (not owned); null when there is none.
    void* get_data() const;
    void set_data(void* user);
    /// The frame that owns the symbol. Throws NoParentException when that
    /// frame no longer exists.
    frame_t get_frame() const;

    /// Structural form of the type, a blank and the name.
    std::ostream& print(std::ostream& os) const;
    std::string str() const;

private:
    friend class frame_t;
    struct symbol_data;
    explicit symbol_t(std::shared_ptr<symbol_data> data): data{std::move(data)} {}

    std::shared_ptr<symbol_data> data;
};

std::ostream& operator<<(std::ostream& os, const symbol_t& symbol);

/// Symbols ordered by node address.
using symbol_set_t = std::set<symbol_t>;

/// Handle to a scope: symbols in the order they were added, a name map to the
/// symbol each name denotes (the one added last), and an optional parent.
/// The parent is not kept alive by its children; following a freed parent
/// throws NoParentException.
class frame_t
{
public:
    using const_iterator = std::vector<symbol_t>::const_iterator;

    /// The null handle; use create() for a frame.
    frame_t() = default;

    static frame_t create();
    static frame_t create(const frame_t& parent);

    bool operator==(const frame_t& other) const { return data == other.data; }
    bool operator!=(const frame_t& other) const { return data != other.data; }

    bool is_null() const { return data == nullptr; }
    uint32_t get_size() const;
    bool empty() const { return get_size() == 0; }
    /// Symbol i; requires i < get_size().
    symbol_t get_symbol(uint32_t i) const;
    symbol_t& operator[](uint32_t i);
    const symbol_t& operator[](uint32_t i) const;
    const_iterator begin() const;
    const_iterator end() const;

    /// True when the frame was made with a parent.
    bool has_parent() const;
    /// Throws NoParentException for a root frame and for a freed parent.
    frame_t get_parent() const;

    /// Index the name denotes in this frame only.
    std::optional<uint32_t> get_index_of(std::string_view name) const;
    /// First index holding this very symbol.
    std::optional<uint32_t> get_index_of(const symbol_t& symbol) const;
    /// Looks the name up here, then in the enclosing frames, so inner names
    /// shadow outer ones. On failure `symbol` is left untouched.
    bool resolve(std::string_view name, symbol_t& symbol) const;

    /// Makes, appends and returns a new symbol owned by this frame.
    symbol_t add_symbol(const std::string& name, const type_t& type, const position_t& position = {},
                        void* user = nullptr);
    /// Appends an existing symbol without changing its owner.
    void add(const symbol_t& symbol);
    /// Appends all symbols of another frame without changing their owner.
    void add(const frame_t& frame);
    /// Hands all symbols over to `target` (which becomes their owner) and empties this frame.
    void move_to(frame_t& target);
    /// Takes one symbol out; later symbols move down and the name map is rebuilt.
    void remove(const symbol_t& symbol);

    /// "{" symbol texts separated by ", " "}".
    std::ostream& print(std::ostream& os) const;
    std::string str() const;

private:
    friend class symbol_t;
    struct frame_data;
    explicit frame_t(std::shared_ptr<frame_data> data): data{std::move(data)} {}

    std::shared_ptr<frame_data> data;
};

std::ostream& operator<<(std::ostream& os, const frame_t& frame);

}  // namespace QUILL

#include "model/document/expression.h"

#endif
