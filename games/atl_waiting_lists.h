#ifndef ZORVEL_GAMES_ATL_WAITING_LISTS_H
#define ZORVEL_GAMES_ATL_WAITING_LISTS_H

// The two lists of the ATL engine (nodes to expand, nodes to update). The
// lists hold borrowed node pointers; the node storage owns the nodes.
// Breadth-first, depth-first, and randomised depth-first, which takes the
// nodes added since the last get (one expansion's or one propagation's) in
// an order drawn from the C library's rand, so a run is reproduced by srand.

#include "pipeline/connectable.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace atl {

struct AtlNode;

class AtlWaitingList : public pipeline::Buffer<AtlNode*, AtlNode*>
{
public:
    /// Reorders the entries added since the last get (randomised list only).
    virtual void shuffleRecent() {}
};

class AtlBFSWaitingList final : public AtlWaitingList
{
public:
    bool put(AtlNode** item) override;
    bool get(AtlNode*& out) override;
    std::size_t size() override { return entries.size(); }
    void clear() override { entries.clear(); }

private:
    std::deque<AtlNode*> entries;
};

class AtlDFSWaitingList final : public AtlWaitingList
{
public:
    bool put(AtlNode** item) override;
    bool get(AtlNode*& out) override;
    std::size_t size() override { return entries.size(); }
    void clear() override { entries.clear(); }

private:
    std::vector<AtlNode*> entries;
};

class AtlRDFSWaitingList final : public AtlWaitingList
{
public:
    bool put(AtlNode** item) override;
    bool get(AtlNode*& out) override;
    std::size_t size() override { return entries.size(); }
    void clear() override;
    void shuffleRecent() override;

private:
    std::vector<AtlNode*> entries;
    uint64_t recent{0};
};

/// Null or "RDFS": randomised depth-first; "DFS": depth-first; anything
/// else: breadth-first.
std::unique_ptr<AtlWaitingList> makeWaitingList(const char* kind);

}  // namespace atl

#endif
