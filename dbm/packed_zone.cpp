/*
 * Stores a closed, non-empty DBM as one block of 32-bit words, and decodes, compares and merges
 * such blocks. A block is a header word, an optional edge count, the values and, for a minimal
 * form, the positions of its edges as a bit matrix or an index list. The writers choose the layout
 * by size and the readers take it back from the header, so both sides must agree on every field.
 * Minimal forms leave out lower bounds <=0, which are put back from the decoded matrix. Relation
 * tests try the stored edges first and unpack into the caller's scratch matrix when these do not
 * decide.
 */
#include "dbm/packed_zone.h"

#include "dbm/minimal_graph.h"
#include "dbm/row_loops.h"
#include "dbm/scratch.h"
#include "dbm/zone.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace dbm {

namespace {

/// RAW_INF in the 16-bit full form.
constexpr int32_t INF_16 = 32766;
// Limits the OR of all magnitudes. No single value exceeds that OR, so 32766 stays free to mean
// infinity. The test is conservative: 32764 and 3 would each fit, but their OR is 32767 and
// selects 32-bit values.
constexpr uint32_t MAX_16_MAGNITUDE = 32765;
// Counts up to 1023 fit in header bits 22 to 31; from 1024 on the count takes a word of its own
// after the header.
constexpr uint32_t INLINE_COUNT_LIMIT = 1024;

constexpr const char* READ_FAILURE = "  fatal error: invalid encoded DBM to read\n";
constexpr const char* TEST_FAILURE = "  fatal error: invalid encoded DBM to test\n";
constexpr const char* RELATION_FAILURE = "  fatal error: invalid encoded DBM to compute relation with\n";
constexpr const char* EQUALITY_FAILURE = "  fatal error: invalid encoded DBM to compare with\n";

[[noreturn]] void corruptPackedZone(const char* message)
{
    std::fputs(message, stderr);
    std::fflush(stderr);
    std::exit(2);
}

/// The fields of a header word.
struct Header
{
    uint32_t word;

    uint32_t dim() const { return word & 0xffff; }
    /// Bits 16-18 as a number: the body's layout.
    uint32_t layout() const { return (word >> 16) & 7; }
    bool values16() const { return (word & PACKED_16_BIT) != 0; }
    bool indexList() const { return (word & PACKED_INDEX_LIST) != 0; }
    bool minimal() const { return (word & PACKED_MINIMAL) != 0; }
    uint32_t widthCode() const { return (word >> 19) & 3; }
    bool countWord() const { return (word & PACKED_COUNT_WORD) != 0; }
    /// An index list without the minimal-graph bit.
    bool corrupt() const { return layout() == 2 || layout() == 3; }
};

Header validHeader(packed_zone p, const char* failure)
{
    const Header header{p[0]};
    if (header.corrupt()) {
        corruptPackedZone(failure);
    }
    return header;
}

uint64_t storedEdgeCount(packed_zone p, Header header)
{
    return header.countWord() ? p[1] : header.word >> 22;
}

const uint32_t* storedValues(packed_zone p, Header header)
{
    return p + 1 + (header.countWord() ? 1 : 0);
}

uint64_t valueWords(uint64_t n, bool values16)
{
    return values16 ? (n + 1) >> 1 : n;
}

// Even k sits in the lower half of its word, odd k in the upper one. The cast through int16_t
// restores the sign, so a half of 0xFFFB reads as -5 and not as 65531.
int32_t value16(const uint32_t* values, uint64_t k)
{
    const uint32_t word = values[k >> 1];
    return static_cast<int16_t>(static_cast<uint16_t>((k & 1) != 0 ? word >> 16 : word));
}

/// Value k of a full form: RAW_INF is coded as INF_16 in 16 bits.
raw_bound_t fullValue(const uint32_t* values, uint64_t k, bool values16)
{
    if (!values16) {
        return static_cast<raw_bound_t>(values[k]);
    }
    const int32_t v = value16(values, k);
    return v == INF_16 ? RAW_INF : v;
}

/// Value k of a minimal form (always finite).
raw_bound_t edgeValue(const uint32_t* values, uint64_t k, bool values16)
{
    return values16 ? value16(values, k) : static_cast<raw_bound_t>(values[k]);
}

// Codes 0, 1 and 2 stand for index fields of 4, 8 and 16 bits. The largest index is dim - 1, so
// dimension 16 still fits 4 bits and dimension 256 still fits 8.
uint32_t indexWidthCode(uint32_t dim)
{
    return dim <= 16 ? 0 : dim <= 256 ? 1 : 2;
}

/// Calls visit(i, j, value) for every stored edge of a minimal form in order,
/// while visit returns true; returns false when it stopped early.
template <typename Visit>
bool forEachStoredEdge(packed_zone p, Header header, Visit&& visit)
{
    const uint32_t dim = header.dim();
    const uint64_t n = storedEdgeCount(p, header);
    const uint32_t* values = storedValues(p, header);
    const bool values16 = header.values16();
    const uint32_t* layout = values + valueWords(n, values16);
    if (header.indexList()) {
        const uint32_t widthCode = header.widthCode();
        assert(widthCode < 3);
        const uint32_t field = 4u << widthCode;
        const uint32_t fieldMask = (1u << field) - 1;
        // 32 / (2 * field) entries to a word, a power of two.
        const uint32_t perWordShift = 2 - widthCode;
        const uint32_t perWordMask = (1u << perWordShift) - 1;
        for (uint64_t k = 0; k < n; ++k) {
            // The row is in the lower field, the column in the upper one. With width code 1 an
            // entry has 16 bits, two to a word: entry 5 is in word 2, shifted down by 16.
            const uint32_t entry = layout[k >> perWordShift] >> ((k & perWordMask) * 2 * field);
            if (!visit(entry & fieldMask, (entry >> field) & fieldMask, edgeValue(values, k, values16))) {
                return false;
            }
        }
        return true;
    }
    const std::size_t total = std::size_t{dim} * dim;
    uint64_t k = 0;
    // Positions come in increasing order: the row follows them without a division.
    uint32_t row = 0;
    std::size_t rowStart = 0;
    for (std::size_t w = 0; w * 32 < total; ++w) {
        for (uint32_t word = layout[w]; word != 0; word &= word - 1) {
            const std::size_t position = w * 32 + static_cast<std::size_t>(__builtin_ctz(word));
            // A loop, because rows without edges are passed over: in dimension 10, going from
            // position 3 to position 47 moves from row 0 to row 4, column 7.
            while (position >= rowStart + dim) {
                rowStart += dim;
                ++row;
            }
            if (!visit(row, static_cast<uint32_t>(position - rowStart), edgeValue(values, k++, values16))) {
                return false;
            }
        }
    }
    return true;
}

/// Calls visit(flat position, value) for the off-diagonal entries of a full
/// form in order, while visit returns true.
template <typename Visit>
bool forEachFullValue(packed_zone p, Header header, Visit&& visit)
{
    const uint32_t dim = header.dim();
    const uint32_t* values = p + 1;
    const bool values16 = header.values16();
    uint64_t k = 0;
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            // k advances for off-diagonal entries alone, as the diagonal is not stored. In
            // dimension 3 value 2 is entry (1,0), at flat position 3.
            if (i != j && !visit(entryIndex(dim, i, j), fullValue(values, k++, values16))) {
                return false;
            }
        }
    }
    return true;
}

// Turns a null result into an exception, so the writers can use the block unchecked. The words are
// not assumed to be zero, which is why the writers set every word from the header on.
uint32_t* allocateBlock(const word_allocator_t& allocator, uint64_t words)
{
    uint32_t* block = allocator.allocate(words, allocator.context);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

/// Appends values to a body, two to a word in 16 bits.
class ValueWriter
{
public:
    ValueWriter(uint32_t* out, bool values16): out_(out), values16_(values16), half_(false) {}

    // In 16 bits the first value of a pair assigns the whole word, which clears the upper half,
    // and the second is ORed into it. The cast to uint16_t keeps the sign bits of a negative value
    // out of the other half.
    void put(raw_bound_t value)
    {
        if (!values16_) {
            *out_++ = static_cast<uint32_t>(value);
        } else if (!half_) {
            *out_ = static_cast<uint16_t>(value);
            half_ = true;
        } else {
            *out_++ |= static_cast<uint32_t>(static_cast<uint16_t>(value)) << 16;
            half_ = false;
        }
    }

    /// The word after the last value (a half-filled word is kept, its upper
    /// half zero).
    uint32_t* end() const { return half_ ? out_ + 1 : out_; }

private:
    uint32_t* out_;
    bool values16_;
    bool half_;
};

uint32_t* writeFullForm(const raw_bound_t* D, uint32_t dim, bool values16, const word_allocator_t& allocator,
                        uint32_t offset)
{
    // The product of two neighbouring numbers is even, so count / 2 words hold the 16-bit values
    // with none half filled: dimension 3 has 6 values in 3 words.
    const uint64_t count = uint64_t{dim} * (dim - 1);
    uint32_t* block = allocateBlock(allocator, offset + 1 + (values16 ? count / 2 : count));
    uint32_t* p = block + offset;
    p[0] = dim | (values16 ? PACKED_16_BIT : 0);
    ValueWriter values(p + 1, values16);
    for (uint32_t i = 0; i < dim; ++i) {
        const raw_bound_t* row = D + entryIndex(dim, i, 0);
        for (uint32_t j = 0; j < dim; ++j) {
            if (i != j) {
                values.put(values16 && row[j] == RAW_INF ? INF_16 : row[j]);
            }
        }
    }
    return block;
}

uint32_t* writeHeaderOnly(uint32_t header, const word_allocator_t& allocator, uint32_t offset)
{
    uint32_t* block = allocateBlock(allocator, offset + 1);
    block[offset] = header;
    return block;
}

uint32_t magnitude(raw_bound_t b)
{
    return static_cast<uint32_t>(b ^ (b >> 31));
}

/// Dimensions 0 to 2.
uint32_t* writeSmallZone(const raw_bound_t* D, uint32_t dim, const word_allocator_t& allocator, uint32_t offset)
{
    if (dim < 2) {
        return writeHeaderOnly(dim, allocator, offset);
    }
    const raw_bound_t lower = D[1];
    const raw_bound_t upper = D[2];
    if (lower == LE_ZERO && upper == RAW_INF) {
        return writeHeaderOnly(packedUnconstrainedHeader(2), allocator, offset);
    }
    // Raw bounds -5 and 21 have magnitudes 4 and 21, whose OR is 21, so 16 bits are enough. An
    // infinite upper bound counts as 0 because it has a 16-bit code of its own.
    const uint32_t magnitudes = magnitude(lower) | (upper == RAW_INF ? 0 : magnitude(upper));
    return writeFullForm(D, 2, magnitudes <= MAX_16_MAGNITUDE, allocator, offset);
}

bool fits16(const raw_bound_t* D, uint32_t dim, bool try16)
{
    return try16 && dbm_magnitude_bits(D, dim) <= MAX_16_MAGNITUDE;
}

/// The minimal-graph form (dimension >= 3, n >= 1 kept edges) in the smallest
/// layout, or the full form when that is no larger.
uint32_t* writeMinimalForm(const raw_bound_t* D, uint32_t dim, const uint32_t* bits, uint64_t n, bool values16,
                           const word_allocator_t& allocator, uint32_t offset)
{
    const uint32_t s = values16 ? 1 : 0;
    const uint64_t squares = uint64_t{dim} * dim;
    const uint64_t base = 1 + (n >= INLINE_COUNT_LIMIT ? 1 : 0) + ((n + s) >> s);
    const uint64_t matrixSize = base + (squares + 31) / 32;
    const uint32_t widthCode = indexWidthCode(dim);
    const uint64_t entryBits = uint64_t{8} << widthCode;
    const uint64_t listSize = base + (n * entryBits + 31) / 32;
    const uint64_t fullSize = 1 + ((uint64_t{dim} * (dim - 1) + s) >> s);
    // For dimension 10 with 12 edges in 16 bits, base is 1 + 0 + 6 = 7, the bit matrix makes 7 + 4
    // = 11 words, the list 7 + 3 = 10 and the full form 1 + 45 = 46, so the list is taken. On a
    // tie the matrix is preferred to the list, and the full form to both.
    const bool useList = listSize < matrixSize && listSize < fullSize;
    if (!useList && matrixSize >= fullSize) {
        return writeFullForm(D, dim, values16, allocator, offset);
    }

    uint32_t* block = allocateBlock(allocator, offset + (useList ? listSize : matrixSize));
    uint32_t* p = block + offset;
    uint32_t header = dim | PACKED_MINIMAL | (values16 ? PACKED_16_BIT : 0);
    if (useList) {
        header |= PACKED_INDEX_LIST | (widthCode << 19);
    }
    uint32_t* body = p + 1;
    if (n < INLINE_COUNT_LIMIT) {
        header |= static_cast<uint32_t>(n) << 22;
    } else {
        header |= PACKED_COUNT_WORD;
        *body++ = static_cast<uint32_t>(n);
    }
    p[0] = header;

    ValueWriter values(body, values16);
    // Values and positions are filled side by side, so the start of the layout is fixed beforehand
    // from n. n must be the number of edges that pass the filter below, or the two regions would
    // overlap or leave a gap.
    uint32_t* layout = body + valueWords(n, values16);
    // An edge of row 0 sits at the position of its column.
    if (useList) {
        const uint32_t field = 4u << widthCode;
        // Entries of 2 * field bits, 32 / (2 * field) of them to a word.
        const uint32_t perWordShift = 2 - widthCode;
        const uint32_t perWordMask = (1u << perWordShift) - 1;
        const uint64_t words = (n * entryBits + 31) / 32;
        std::fill_n(layout, words, 0u);
        uint64_t k = 0;
        forEachEdgePosition(bits, dim, [&](std::size_t position, uint32_t i, uint32_t j) {
            // Rows from 1 on keep every edge. In row 0 a raw bound above 0 is the implied <=0 and
            // is dropped, while one of 0 or less is a real constraint and is stored.
            if (position >= dim || D[position] <= 0) {
                values.put(D[position]);
                layout[k >> perWordShift] |= (i | (j << field)) << ((k & perWordMask) * 2 * field);
                ++k;
            }
        });
        assert(k == n);
    } else {
        forEachEdgePosition(bits, dim, [&](std::size_t position, uint32_t, uint32_t) {
            if (position >= dim || D[position] <= 0) {
                values.put(D[position]);
            }
        });
        const uint64_t words = (squares + 31) / 32;
        for (uint64_t w = 0; w < words; ++w) {
            // Clears the same bits that the value pass skipped. Dropped edges lie in row 0, so
            // words that start at position dim or later are copied unchanged.
            layout[w] = w * 32 < dim ? bits[w] & ~zeroLowerBits(D, dim, w) : bits[w];
        }
    }
    assert(values.end() == layout);
    assert(packedSize(p) == (useList ? listSize : matrixSize));
    return block;
}

/// The graph writer behind packZone and packZoneWithGraph, for dimension >= 3.
uint32_t* packGraph(const raw_bound_t* D, uint32_t dim, const uint32_t* bits, uint64_t n, bool try16,
                    const word_allocator_t& allocator, uint32_t offset)
{
    // n must be the full edge count of bits, including the lower bounds discounted here. Returning
    // early when nothing is kept also gives writeMinimalForm its n >= 1.
    const uint64_t kept = n - countZeroLowerEdges(D, dim, bits);
    if (kept == 0) {
        return writeHeaderOnly(packedUnconstrainedHeader(dim), allocator, offset);
    }
    return writeMinimalForm(D, dim, bits, kept, fits16(D, dim, try16), allocator, offset);
}

/// Every stored value of a full form equals D's entry.
bool fullFormEquals(const raw_bound_t* D, packed_zone p, Header header)
{
    return forEachFullValue(p, header, [D](std::size_t k, raw_bound_t v) { return D[k] == v; });
}

constexpr int UNDECIDED = -1;

/// The answer of the equality tests that needs no graph (0 or 1), or
/// UNDECIDED for a minimal form of D's dimension.
int equalityWithoutGraph(const raw_bound_t* D, uint32_t dim, packed_zone p, Header header)
{
    if (header.word == 1) {
        return dim == 1 && D[0] == LE_ZERO;
    }
    if (header.dim() != dim) {
        return 0;
    }
    return header.minimal() ? UNDECIDED : fullFormEquals(D, p, header);
}

// A null scratch asks only whether D lies in the stored zone: the answer is then RELATION_SUBSET,
// equality included, or RELATION_DIFFERENT, even when D is the larger zone. With a scratch matrix
// and quick off the result is exact.
relation_t relationWithPacked(const raw_bound_t* D, uint32_t dim, packed_zone p, raw_matrix scratch, bool quick)
{
    const Header header = validHeader(p, RELATION_FAILURE);
    if (header.word == 1 || header.dim() != dim) {
        if (header.word == 1 && dim == 1 && D[0] == LE_ZERO) {
            return scratch != nullptr ? RELATION_EQUAL : RELATION_SUBSET;
        }
        return RELATION_DIFFERENT;
    }
    if (!header.minimal()) {
        if (scratch == nullptr) {
            const bool included = forEachFullValue(p, header, [D](std::size_t k, raw_bound_t v) { return v >= D[k]; });
            return included ? RELATION_SUBSET : RELATION_DIFFERENT;
        }
        relation_t relation = RELATION_EQUAL;
        const bool decided = !forEachFullValue(p, header, [&](std::size_t k, raw_bound_t v) {
            if (v == D[k]) {
                return true;
            }
            const relation_t here = v > D[k] ? RELATION_SUBSET : RELATION_SUPERSET;
            if (relation != RELATION_EQUAL && relation != here) {
                return false;
            }
            relation = here;
            return true;
        });
        return decided ? RELATION_DIFFERENT : relation;
    }
    bool tighter = false;
    // D is closed, so it lies in the stored zone when no stored bound is below D's own entry;
    // entries that are not stored follow from these and need no test.
    const bool included = forEachStoredEdge(p, header, [&](uint32_t i, uint32_t j, raw_bound_t v) {
        const raw_bound_t mine = D[entryIndex(dim, i, j)];
        tighter |= v > mine;
        return v >= mine;
    });
    const relation_t relation = included ? RELATION_SUBSET : RELATION_DIFFERENT;
    // A stored bound above D's is conclusive: with inclusion D is a proper subset, without it
    // neither zone contains the other. Otherwise the edges seen leave the relation open and the
    // closed matrix must decide, unless quick accepts plain inclusion.
    if (scratch == nullptr || tighter || (quick && included)) {
        return relation;
    }
    unpackZone(scratch, p);
    return dbm_compare(D, scratch, dim);
}

}  // namespace

// The words come uninitialised and the context is ignored. The limit of 2^61 - 2 words keeps the
// size in bytes below 2^63.
uint32_t* allocateWords(uint64_t words, void*)
{
    if (words > (uint64_t{1} << 61) - 2) {
        throw std::bad_array_new_length();
    }
    return new uint32_t[words];
}

void freeWords(uint32_t* block)
{
    delete[] block;
}

uint32_t dbm_magnitude_bits(const raw_bound_t* D, uint32_t dim)
{
    // Rounds the entry count down to even. In odd dimensions this leaves out the last entry, which
    // is on the diagonal and is not stored: dimension 3 reads 8 of its 9 entries.
    const std::size_t n = (std::size_t{dim} * dim) & ~std::size_t{1};
    uint32_t bits = 0;
    for (std::size_t k = 0; k < n; ++k) {
        bits |= D[k] == RAW_INF ? 0u : magnitude(D[k]);
    }
    return bits;
}

uint32_t* packZone(const raw_bound_t* D, uint32_t dim, bool minimal, bool try16, const word_allocator_t& allocator,
                   uint32_t offset)
{
    // The header keeps the dimension in its low 16 bits; a larger one would run into the layout
    // bits.
    assert(dim <= 0xffff);
    if (dim <= 2) {
        return writeSmallZone(D, dim, allocator, offset);
    }
    if (!minimal) {
        return writeFullForm(D, dim, fits16(D, dim, try16), allocator, offset);
    }
    detail::ScratchArray<uint32_t, 64> bits(graphWords(dim));
    const uint64_t n = dbm_minimal_graph(D, dim, bits.data());
    return packGraph(D, dim, bits.data(), n, try16, allocator, offset);
}

// The graph must be the one dbm_minimal_graph gives for D, with n its edge count. It is read and
// not changed, as implied lower bounds are masked out during writing.
uint32_t* packZoneWithGraph(const raw_bound_t* D, uint32_t dim, const uint32_t* bits, uint64_t n, bool try16,
                            const word_allocator_t& allocator, uint32_t offset)
{
    assert(dim <= 0xffff);
    if (dim <= 1) {
        return n != 0 ? writeSmallZone(D, dim, allocator, offset)
                      : writeHeaderOnly(packedUnconstrainedHeader(dim), allocator, offset);
    }
    if (dim == 2) {
        if (n == countZeroLowerEdges(D, dim, bits)) {
            return writeHeaderOnly(packedUnconstrainedHeader(dim), allocator, offset);
        }
        return writeSmallZone(D, dim, allocator, offset);
    }
    return packGraph(D, dim, bits, n, try16, allocator, offset);
}

uint32_t unpackZone(raw_matrix D, packed_zone p)
{
    const Header header = validHeader(p, READ_FAILURE);
    const uint32_t dim = header.dim();
    if (dim == 0) {
        return 0;
    }
    if (!header.minimal()) {
        const uint32_t* values = p + 1;
        const bool values16 = header.values16();
        uint64_t k = 0;
        for (uint32_t i = 0; i < dim; ++i) {
            raw_bound_t* row = D + entryIndex(dim, i, 0);
            for (uint32_t j = 0; j < dim; ++j) {
                row[j] = i == j ? LE_ZERO : fullValue(values, k++, values16);
            }
        }
        return dim;
    }
    // The stored edges are written over the zone of all non-negative valuations, which supplies
    // the lower bounds that packing dropped and infinity for the other missing entries.
    dbm_set_unconstrained(D, dim);
    detail::ClockMarks marks(dim);
    bool touched = false;
    forEachStoredEdge(p, header, [&](uint32_t i, uint32_t j, raw_bound_t v) {
        D[entryIndex(dim, i, j)] = v;
        // An edge of row 0 only tightens the lower bound of a clock, and as long as no other row
        // has a finite bound the matrix stays closed. An edge from another row opens new paths
        // through its two ends, so these are marked for closing.
        if (i != 0) {
            markClock(marks.words, i);
            markClock(marks.words, j);
            touched = true;
        }
        return true;
    });
    if (touched) {
        // A stored zone is never empty, so the result needs no test.
        dbm_close_marked_nonempty(D, dim, marks.words);
    }
    return dim;
}

// With haveMatrix set, D must already be the decoded matrix of p; otherwise it is filled here. D
// is needed even when the graph itself is stored, as restoreZeroLowerEdges finds the dropped lower
// bounds in it.
uint64_t packedMinimalGraph(uint32_t* bits, packed_zone p, bool haveMatrix, raw_matrix D)
{
    const Header header = validHeader(p, READ_FAILURE);
    const uint32_t dim = header.dim();
    if (dim < 2) {
        bits[0] = 0;
        if (!haveMatrix) {
            unpackZone(D, p);
        }
        return 0;
    }
    if (!haveMatrix) {
        unpackZone(D, p);
    }
    if (!header.minimal()) {
        return dbm_minimal_graph(D, dim, bits);
    }
    const uint64_t n = storedEdgeCount(p, header);
    if (header.indexList()) {
        std::fill_n(bits, graphWords(dim), 0u);
        // Without stored edges the zone is unconstrained, and its minimal graph is the lower bound
        // of each clock: dimension 4 gives (0,1), (0,2) and (0,3) and returns 3.
        if (n == 0) {
            for (uint32_t i = 1; i < dim; ++i) {
                graphSetEdge(bits, dim, 0, i);
            }
            return dim - 1;
        }
        forEachStoredEdge(p, header, [&](uint32_t i, uint32_t j, raw_bound_t) {
            graphSetEdge(bits, dim, i, j);
            return true;
        });
    } else {
        const uint32_t* stored = storedValues(p, header) + valueWords(n, header.values16());
        std::copy_n(stored, graphWords(dim), bits);
    }
    return restoreZeroLowerEdges(bits, D, dim, n);
}

// At the origin every difference is 0, so it meets a bound when the raw value is above 0. In a
// full form row 0 is enough to tell: the matrix is closed and (0,i) is at most <=0, so an entry
// (i,j) below <=0 pulls (0,j) below it too.
bool packedContainsOrigin(packed_zone p)
{
    const Header header = validHeader(p, TEST_FAILURE);
    const uint32_t dim = header.dim();
    if (dim < 2) {
        // The zones of no clock hold exactly the origin, in every header.
        return true;
    }
    if (!header.minimal()) {
        const uint32_t* values = p + 1;
        for (uint32_t k = 0; k < dim; ++k) {
            if (fullValue(values, k, header.values16()) <= 0) {
                return false;
            }
        }
        return true;
    }
    // The stored edges are not closed, so a strict or negative bound in another row may not show
    // in row 0, and each edge is tested.
    return forEachStoredEdge(p, header, [](uint32_t, uint32_t, raw_bound_t v) { return v > 0; });
}

// Recomputes from the header the size the writers allocate, without the offset, so a change to
// either side must be made in both. The layout bits are taken as they are, without the check of
// validHeader.
uint64_t packedSize(packed_zone p)
{
    const Header header{p[0]};
    const uint64_t dim = header.dim();
    const uint32_t s = header.values16() ? 1 : 0;
    if (!header.minimal()) {
        const uint64_t offDiagonal = dim == 0 ? 0 : dim * (dim - 1);
        return 1 + ((offDiagonal + s) >> s);
    }
    const uint64_t n = storedEdgeCount(p, header);
    const uint64_t base = 1 + (header.countWord() ? 1 : 0) + ((n + s) >> s);
    if (header.indexList()) {
        return base + (n * (uint64_t{8} << header.widthCode()) + 31) / 32;
    }
    return base + (dim * dim + 31) / 32;
}

uint32_t packedKind(packed_zone p)
{
    // Indexed by the layout bits: 1 is a full form, 2 a bit matrix and 3 an index list, with 3
    // added for 16-bit values. 7 reports a corrupt layout without ending the process. Layout 6, an
    // index list in 32 bits, gives 3.
    static constexpr uint32_t kinds[8] = {1, 4, 7, 7, 2, 5, 3, 6};
    return p[0] == 1 ? 0 : kinds[Header{p[0]}.layout()];
}

bool equalsPacked(const raw_bound_t* D, uint32_t dim, packed_zone p)
{
    const Header header = validHeader(p, EQUALITY_FAILURE);
    const int answer = equalityWithoutGraph(D, dim, p, header);
    if (answer != UNDECIDED) {
        return answer != 0;
    }
    detail::ScratchArray<uint32_t, 64> bits(graphWords(dim));
    const uint64_t n = dbm_minimal_graph(D, dim, bits.data());
    return equalsPackedWithGraph(D, dim, bits.data(), n, p);
}

// Equal closed zones have the same minimal graph, so edges and bounds are compared without closing
// the stored form. bits and n must come from dbm_minimal_graph on this D, including the lower
// bounds <=0 that are discounted here.
bool equalsPackedWithGraph(const raw_bound_t* D, uint32_t dim, const uint32_t* bits, uint64_t n, packed_zone p)
{
    const Header header = validHeader(p, EQUALITY_FAILURE);
    const int answer = equalityWithoutGraph(D, dim, p, header);
    if (answer != UNDECIDED) {
        return answer != 0;
    }
    const uint64_t stored = storedEdgeCount(p, header);
    if (stored != n - countZeroLowerEdges(D, dim, bits)) {
        return false;
    }
    if (stored == 0) {
        // D's graph holds lower bounds <=0 only, so D is the zone of all
        // non-negative valuations too.
        return true;
    }
    if (header.indexList()) {
        // The counts already agree, so finding each stored edge in D's graph makes the two edge
        // sets the same.
        return forEachStoredEdge(p, header, [&](uint32_t i, uint32_t j, raw_bound_t v) {
            return graphHasEdge(bits, dim, i, j) && D[entryIndex(dim, i, j)] == v;
        });
    }
    const uint32_t* values = storedValues(p, header);
    const bool values16 = header.values16();
    const uint32_t* storedBits = values + valueWords(stored, values16);
    const std::size_t words = graphWords(dim);
    // All positions are matched before any bound, so the loop over the values can read D at the
    // stored positions and compare bounds alone.
    for (std::size_t w = 0; w < words; ++w) {
        const uint32_t expected = w * 32 < dim ? bits[w] & ~zeroLowerBits(D, dim, w) : bits[w];
        if (storedBits[w] != expected) {
            return false;
        }
    }
    // The stored edges in bit order, by their positions in D.
    uint64_t k = 0;
    for (std::size_t w = 0; w < words; ++w) {
        for (uint32_t word = storedBits[w]; word != 0; word &= word - 1) {
            if (D[w * 32 + static_cast<std::size_t>(__builtin_ctz(word))] != edgeValue(values, k++, values16)) {
                return false;
            }
        }
    }
    return true;
}

// The dimensions must match beforehand, as the final comparison reads dim * dim entries of both
// matrices. scratch is overwritten for a minimal form and left alone for a full one.
bool equalsPackedByUnpacking(const raw_bound_t* D, uint32_t dim, packed_zone p, raw_matrix scratch)
{
    const Header header = validHeader(p, EQUALITY_FAILURE);
    assert(header.dim() == dim && dim >= 2);
    if (!header.minimal()) {
        return fullFormEquals(D, p, header);
    }
    unpackZone(scratch, p);
    return std::equal(D, D + std::size_t{dim} * dim, scratch);
}

relation_t compareWithPacked(const raw_bound_t* D, uint32_t dim, packed_zone p, raw_matrix scratch)
{
    return relationWithPacked(D, dim, p, scratch, false);
}

// May report RELATION_SUBSET for equal zones when p is a minimal form, as inclusion shown by the
// stored edges ends the test before any unpacking.
relation_t compareWithPackedQuick(const raw_bound_t* D, uint32_t dim, packed_zone p, raw_matrix scratch)
{
    return relationWithPacked(D, dim, p, scratch, true);
}

/// Edges of a stored graph that storedPathsCover takes; larger graphs are closed.
constexpr uint32_t MAX_PATH_EDGES = 128;

/// For a stored minimal form all of whose edges lie within the closed D: 1
/// when the stored zone's shortest paths meet every edge of `missing` (bits
/// of D's graph), so that the stored zone lies in D; 0 when one does not; -1
/// when the graph is too large to tell. Paths run over the stored edges and
/// the lower bounds <=0 of non-negative clocks, from each row that a missing
/// edge leaves (Bellman-Ford: a stored zone has no negative cycle). A row is
/// done as soon as paths meet its edges; only a failing row waits until no
/// distance changes.
int storedPathsCover(const raw_bound_t* D, uint32_t dim, packed_zone p, Header header, const uint32_t* missing,
                     std::size_t words)
{
    struct PathEdge
    {
        uint32_t from;
        uint32_t to;
        int64_t bound;
    };
    if (storedEdgeCount(p, header) > MAX_PATH_EDGES) {
        return -1;
    }
    assert(dim <= 64);
    PathEdge edges[MAX_PATH_EDGES];
    uint32_t count = 0;
    forEachStoredEdge(p, header, [&](uint32_t i, uint32_t j, raw_bound_t v) {
        edges[count++] = PathEdge{i, j, v};
        return true;
    });
    constexpr int64_t NONE = INT64_MAX;
    int64_t distance[64];
    uint32_t targets[64];
    uint32_t targetCount = 0;
    const auto settle = [&](uint32_t row) {
        std::fill_n(distance, dim, NONE);
        distance[row] = LE_ZERO;
        const raw_bound_t* bounds = D + entryIndex(dim, row, 0);
        // Without negative cycles every shortest path has fewer than dim
        // edges, so dim rounds settle every distance.
        for (uint32_t round = 0; round < dim; ++round) {
            bool changed = false;
            for (uint32_t e = 0; e < count; ++e) {
                const int64_t a = distance[edges[e].from];
                // A clock not reached yet must be skipped, since adding a bound to INT64_MAX could
                // overflow.
                if (a == NONE) {
                    continue;
                }
                const int64_t b = edges[e].bound;
                // The lowest bit of a raw bound is set for <= and clear for <, and the sum is
                // strict unless both bounds are not. 7 (<=3) and 4 (<2) give 7 + 4 - 1 = 10 (<5),
                // while 7 and 5 (<=2) give 11 (<=5).
                const int64_t sum = a + b - ((a | b) & 1);
                if (sum < distance[edges[e].to]) {
                    distance[edges[e].to] = sum;
                    changed = true;
                }
            }
            // x_0 - x_j <= 0 for every clock: a path at the reference clock
            // reaches each clock at the same bound.
            const int64_t zero = distance[0];
            if (zero != NONE) {
                for (uint32_t j = 1; j < dim; ++j) {
                    if (zero < distance[j]) {
                        distance[j] = zero;
                        changed = true;
                    }
                }
            }
            // Distances only fall, so a target met in one round stays met and the row can end
            // before its distances settle.
            bool met = true;
            for (uint32_t t = 0; t < targetCount && met; ++t) {
                met = distance[targets[t]] <= bounds[targets[t]];
            }
            if (met) {
                return 1;
            }
            if (!changed) {
                return 0;
            }
        }
        return -1;
    };
    // The missing bits come row by row.
    uint32_t row = 0;
    for (std::size_t w = 0; w < words; ++w) {
        for (uint32_t bits = missing[w]; bits != 0; bits &= bits - 1) {
            const auto k = static_cast<uint32_t>(w * 32 + static_cast<std::size_t>(__builtin_ctz(bits)));
            // In dimension 4 bit 6 is entry (1,2). The targets of one row are gathered and settled
            // in a single run when the next row starts; the last row is settled after the loop. A
            // row adds at most dim targets, which the array of 64 holds.
            const uint32_t i = k / dim;
            if (i != row && targetCount != 0) {
                const int answer = settle(row);
                if (answer != 1) {
                    return answer;
                }
                targetCount = 0;
            }
            row = i;
            targets[targetCount++] = k - i * dim;
        }
    }
    return targetCount == 0 ? 1 : settle(row);
}

// Settles many supersets from the zone's own minimal graph, without closing the stored form; what
// does not qualify goes to relationWithPacked. scratch needs room for dim * dim entries, as
// undecided cases are unpacked into it.
relation_t compareZoneWithPacked(const zone_t& zone, packed_zone p, raw_matrix scratch, bool quick)
{
    const raw_bound_t* D = zone.getMatrix();
    const uint32_t dim = zone.getDimension();
    const Header header = validHeader(p, RELATION_FAILURE);
    // The edge bits of the stored form live on the stack up to this dimension.
    constexpr uint32_t MAX_GRAPH_DIMENSION = 64;
    if (header.word == 1 || header.dim() != dim || !header.minimal() || dim > MAX_GRAPH_DIMENSION) {
        return relationWithPacked(D, dim, p, scratch, quick);
    }
    const std::size_t words = graphWords(dim);
    uint32_t stored[graphWords(MAX_GRAPH_DIMENSION)];
    std::fill_n(stored, words, 0u);
    bool tighter = false;
    bool looser = false;
    forEachStoredEdge(p, header, [&](uint32_t i, uint32_t j, raw_bound_t v) {
        const std::size_t k = entryIndex(dim, i, j);
        const raw_bound_t mine = D[k];
        tighter |= v > mine;
        looser |= v < mine;
        stored[k >> 5] |= 1u << (k & 31);
        return true;
    });
    // Here D is below some stored bound, so it cannot contain the stored zone. If no stored bound
    // is below D's in turn, D lies inside it, and properly so.
    if (tighter) {
        return looser ? RELATION_DIFFERENT : RELATION_SUBSET;
    }
    // Every stored bound equals D's, so D lies in the stored zone. With quick off, the comparison
    // at the end still has to tell equal from smaller.
    if (!looser && quick) {
        return RELATION_SUBSET;
    }
    if (looser) {
        // Every stored edge is within D: the stored zone is inside D when
        // its edges imply each edge of D's minimal graph.
        uint64_t count;
        const uint32_t* graph = zone.minGraph(count);
        uint32_t lacking[graphWords(MAX_GRAPH_DIMENSION)];
        uint32_t missing = 0;
        for (std::size_t w = 0; w < words; ++w) {
            // Stored edges are at or below D's bounds already, and lower bounds <=0 hold for
            // non-negative clocks. What remains are the edges of D's graph that the stored zone
            // must imply through paths.
            lacking[w] = graph[w] & ~stored[w] & ~zeroLowerBits(D, dim, w);
            missing |= lacking[w];
        }
        if (missing == 0) {
            return RELATION_SUPERSET;
        }
        // Some stored edge is below D's, so the zones differ: the stored
        // zone's paths for the edges it lacks decide, without closing it.
        const int covered = storedPathsCover(D, dim, p, header, lacking, words);
        if (covered >= 0) {
            return covered != 0 ? RELATION_SUPERSET : RELATION_DIFFERENT;
        }
    }
    // Reached when all stored bounds equal D's, or when storedPathsCover could not tell.
    unpackZone(scratch, p);
    return dbm_compare(D, scratch, dim);
}

// The hull is the entrywise maximum of two matrices of the same dimension. A full form merges
// straight from its values, while a minimal form is closed into scratch first, as entries it does
// not store may still be finite.
void hullMergePacked(raw_matrix D, uint32_t dim, packed_zone p, raw_matrix scratch)
{
    const Header header = validHeader(p, READ_FAILURE);
    assert(header.dim() == dim);
    if (dim <= 1) {
        return;
    }
    if (!header.minimal()) {
        forEachFullValue(p, header, [D](std::size_t k, raw_bound_t v) {
            D[k] = std::max(D[k], v);
            return true;
        });
        return;
    }
    if (storedEdgeCount(p, header) == 0) {
        dbm_set_unconstrained(D, dim);
        return;
    }
    unpackZone(scratch, p);
    dbm_hull_merge(D, scratch, dim);
}

}  // namespace dbm
