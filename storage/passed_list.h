#ifndef ZORVEL_STORAGE_PASSED_LIST_H
#define ZORVEL_STORAGE_PASSED_LIST_H

// Passed lists: the memory of explored states for searches that keep their
// own waiting structure (the nested depth-first liveness search). A passed
// list is a filter over Successor items: put lets a state through only when
// no remembered state covers it (taking out the zones that remembered states
// cover) and never remembers anything; add remembers a state. A refused state
// goes back to its System's pool; add leaves the state to its caller, though
// it may take zones out of its federation.
//
// CSSPassedList keeps each zone as a node of the shared hashed store (one
// colour of its own, taken when it is given the store by
// "verifier:COLOR_STATE_SET", a `CSS*` held by std::shared_ptr); CHPassedList
// keeps one convex hull per discrete part; BitStatePassedList keeps one bit
// per (discrete part, zone) hash in a table of 2^n bits ("verifier:PASSEDSIZE",
// a `uint32_t*`, default 27, at least 5 and at most 32), made by initialize.
// The bit-state list under-approximates: a state whose zones all collide with
// remembered bits counts as explored.
//
// The CSS lists need the store before their first put or add. Nothing here
// allocates per put or add beyond the nodes the store keeps.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "storage/color_set.h"
#include "storage/state_keys.h"

#include <cstdint>
#include <memory>
#include <vector>

class SymbolicState;

namespace storage {

class CSS;

class PassedList : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    /// Forgets every remembered state.
    virtual void clear() = 0;
    /// Remembers the state; the caller keeps it.
    virtual void add(SymbolicState* state) = 0;
};

class CSSPassedList : public PassedList
{
public:
    CSSPassedList();
    ~CSSPassedList() override;

    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;
    void clear() override;
    void add(SymbolicState* state) override;

    uint32_t color() const { return color_; }
    const std::shared_ptr<CSS>& store() const { return store_; }

protected:
    std::shared_ptr<CSS> store_;
    ColorSet colors_;
    uint32_t color_ = 0;
    StateKeys keys_;
    const ColorSet none_{};
};

class CHPassedList : public CSSPassedList
{
public:
    bool put(Successor* item) override;
    void add(SymbolicState* state) override;
};

class BitStatePassedList : public PassedList
{
public:
    static constexpr uint32_t defaultBits = 27;

    void setProperty(const char* key, const void* value) override;
    void initialize() override;
    bool put(Successor* item) override;
    void clear() override;
    void add(SymbolicState* state) override;

    uint32_t bits() const { return bits_; }
    const std::vector<uint32_t>& table() const { return table_; }

private:
    uint32_t bits_ = defaultBits;
    std::vector<uint32_t> table_;
    StateKeys keys_;
};

}  // namespace storage

#endif
