#ifndef ZORVEL_SYSTEM_EDGE_VECTOR_H
#define ZORVEL_SYSTEM_EDGE_VECTOR_H

// Transitions: a transition is a null-terminated array of Edge pointers, one
// per process taking part (type Edge* const*). Interned transitions are owned
// by the process-wide EdgeVectorTable, never modified, and compared by
// address: equal arrays intern to one pointer, valid until
// EdgeVectorTable::clear. The empty transition (only the null) is one static
// array that survives clear.

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace QUILL {
class expression_t;
}

class Edge;

/// Operations on transitions.
struct EdgeVector
{
    /// Entries including the terminating null (1 for the empty transition).
    static std::size_t size(Edge* const* transition);
    static bool equal(Edge* const* a, Edge* const* b);
    /// Every edge is controllable.
    static bool isControllable(Edge* const* transition);
    /// Every edge's tag equals the value of one of the formula's agents.
    static bool edgesAmong(Edge* const* transition, const QUILL::expression_t& formula);
    /// Each edge as Edge::print without indentation, each followed by a newline.
    static void print(std::ostream& out, Edge* const* transition);
    /// The shared empty transition.
    static Edge* const* empty();
};

class EdgeVectorTable
{
public:
    /// The table's copy of an equal transition, made on first sight.
    static Edge* const* intern(Edge* const* transition);
    /// Frees every interned transition; pointers handed out become invalid.
    static void clear();
    /// Interned transitions (the empty one not counted).
    static std::size_t size();
    static std::size_t bucketCount();
    /// Chain lengths: histogram[k] is the number of buckets holding k entries
    /// (the last entry counts longer chains too).
    static void chainLengths(std::size_t* histogram, std::size_t n);
};

#endif
