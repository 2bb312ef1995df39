#ifndef ZORVEL_DBM_PACKED_ZONE_H
#define ZORVEL_DBM_PACKED_ZONE_H

// Packed zones: the compact, immutable stored form of a closed non-empty DBM
// that the state storage keeps for every passed state. A packed zone is an
// array of uint32 words (native byte order) starting with one header word:
//
//   bits  0-15  dimension d
//   bit     16  values are 16-bit (two to a word, the first in the low half)
//   bit     17  edges are an index list (else a bit matrix); only with bit 18
//   bit     18  minimal-graph form (else the full form)
//   bits 19-20  index width code k: each index field is 4 << k bits
//   bit     21  the edge count is in the word after the header
//   bits 22-31  the edge count, when it is below 1024
//
// Full form: the d*(d-1) off-diagonal entries in row-major order; in 16-bit
// values 32766 stands for RAW_INF. Minimal-graph form: the header, the count
// word if any, the edge values in increasing position (16-bit values padded
// to whole words), then the bit matrix of the graph or the index list (row in
// the low field, column in the high field, entries packed from the low end of
// each word). Its edges are the minimal graph without the lower bounds <=0;
// d | 0x60000 (no edge) is the zone of all non-negative valuations. Headers 0
// and 1 are the zones of dimension 0 and 1.
//
// Readers trust the counts and indices of the header. A header whose bits
// 16-18 read 2 or 3 is corrupt: every reader then writes one line on the
// standard error stream and ends the process with status 2.

#include "dbm/dbm.h"

#include <cstdint>

namespace dbm {

class zone_t;

/// A packed zone, read-only.
using packed_zone = const uint32_t*;

/// The writers' memory source: allocate(words, context) returns room for that
/// many uint32 words; it is called exactly once per packed zone.
struct word_allocator_t
{
    void* context;
    uint32_t* (*allocate)(uint64_t words, void* context);
};

/// The default allocator: array new (std::bad_array_new_length above
/// 2^61 - 2 words); freeWords releases its blocks (nothing for null).
uint32_t* allocateWords(uint64_t words, void* context);
void freeWords(uint32_t* block);
inline constexpr word_allocator_t DEFAULT_WORD_ALLOCATOR{nullptr, &allocateWords};

inline constexpr uint32_t PACKED_16_BIT = 0x10000;
inline constexpr uint32_t PACKED_INDEX_LIST = 0x20000;
inline constexpr uint32_t PACKED_MINIMAL = 0x40000;
inline constexpr uint32_t PACKED_COUNT_WORD = 0x200000;
/// Header of the zone of all non-negative valuations of a dimension.
constexpr uint32_t packedUnconstrainedHeader(uint32_t dim)
{
    return dim | PACKED_MINIMAL | PACKED_INDEX_LIST;
}

/// OR of the magnitudes (b for b >= 0, -b-1 below) of the entries other than
/// RAW_INF, taken in pairs so that the last entry of an odd d*d (a diagonal
/// one) is left out. 16-bit values are used only when it is below 32766.
uint32_t dbm_magnitude_bits(const raw_bound_t* D, uint32_t dim);

// ---- Writers: D closed and non-empty. They return the block from the
// allocator; the packed zone starts `offset` words into it, and the words
// before belong to the caller. ----

/// Full form (16-bit when try16 and the values fit), or with `minimal` the
/// smallest of the minimal-graph layouts and the full form. Dimensions up to 2
/// always get the small forms.
uint32_t* packZone(const raw_bound_t* D, uint32_t dim, bool minimal, bool try16, const word_allocator_t& allocator,
                   uint32_t offset);

/// The minimal-graph branch of packZone with the caller's graph of D and its
/// edge count (dbm_minimal_graph, or the cache of a stored zone). The graph is
/// only read: the lower bounds <=0 are left out on the way.
uint32_t* packZoneWithGraph(const raw_bound_t* D, uint32_t dim, const uint32_t* bits, uint64_t n, bool try16,
                            const word_allocator_t& allocator, uint32_t offset);

// ---- Readers ----

/// Decodes p into the full matrix D (d*d entries, the caller's) and returns
/// the dimension.
uint32_t unpackZone(raw_matrix D, packed_zone p);

/// The minimal graph of the stored zone, as dbm_minimal_graph gives it for the
/// decoded matrix, and its edge count. Unless haveMatrix, D (d*d entries) is
/// filled with the decoded zone first; with haveMatrix it must hold it.
uint64_t packedMinimalGraph(uint32_t* bits, packed_zone p, bool haveMatrix, raw_matrix D);

/// Whether the valuation with every clock 0 lies in the stored zone.
bool packedContainsOrigin(packed_zone p);

/// Size in words, the header included.
uint64_t packedSize(packed_zone p);

constexpr uint32_t packedDimension(packed_zone p)
{
    return p[0] & 0xffff;
}

/// 0 for the header 1; else by bits 16-18: 1 full 32-bit, 4 full 16-bit,
/// 2 minimal 32-bit bit matrix, 5 minimal 16-bit bit matrix, 3 minimal 32-bit
/// index list, 6 minimal 16-bit index list, 7 invalid.
uint32_t packedKind(packed_zone p);

// ---- Comparisons with a closed matrix D of dimension d ----

/// Whether p holds exactly D.
bool equalsPacked(const raw_bound_t* D, uint32_t dim, packed_zone p);

/// equalsPacked with the graph of D and its edge count at hand, as the store's
/// hash buckets have it: edge counts, then bit matrices word by word, then
/// values, without decoding. The graph is only read.
bool equalsPackedWithGraph(const raw_bound_t* D, uint32_t dim, const uint32_t* bits, uint64_t n, packed_zone p);

/// Equality by decoding a minimal form into scratch (d*d entries); the full
/// forms are compared directly. Needs a p of dimension d >= 2.
bool equalsPackedByUnpacking(const raw_bound_t* D, uint32_t dim, packed_zone p, raw_matrix scratch);

/// Relation of D to the stored zone (D first). The stored zone is decoded into
/// scratch (then scratch[0] is <=0) only when the pass over its edges cannot
/// decide. With a null scratch only inclusion of D is decided: 2 or 0.
relation_t compareWithPacked(const raw_bound_t* D, uint32_t dim, packed_zone p, raw_matrix scratch);

/// As compareWithPacked, but a minimal form that includes D answers 2 without
/// decoding, so 2 then stands for subset or equal.
relation_t compareWithPackedQuick(const raw_bound_t* D, uint32_t dim, packed_zone p, raw_matrix scratch);

/// As compareWithPacked (compareWithPackedQuick when quick) for the matrix of
/// a closed zone, with a scratch: the pass reads every stored edge, so a
/// stored edge above D's entry and one below answer 0 without decoding; when
/// no stored edge is above D's and one is below, the stored zone lies inside
/// D exactly when the stored edges' shortest paths meet every edge of D's
/// minimal graph (computed and kept by the zone) that is neither a stored
/// edge nor a lower bound <=0, which answers 1 or 0 without decoding for
/// stored graphs of up to 128 edges.
relation_t compareZoneWithPacked(const zone_t& zone, packed_zone p, raw_matrix scratch, bool quick);

/// D := convex hull of D and the stored zone (of the same dimension); scratch
/// (d*d entries) receives a decoded minimal form.
void hullMergePacked(raw_matrix D, uint32_t dim, packed_zone p, raw_matrix scratch);

}  // namespace dbm

#endif
