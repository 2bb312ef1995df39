/*
 * Writes zones in their packed forms and holds the packed readers to the answers that the plain
 * matrix functions give. pack stores a matrix through one of six writers into a block from
 * RecordingAllocator and returns a copy of the packed words. PackedZoneTest::checkReaders then
 * runs decoding, graph, equality, origin, relation and hull on those words, against the stored
 * matrix D and a second matrix E. The fixture tests differ in how they choose D and E, while the
 * remaining tests cover headers by hand, corrupt input and the word allocator.
 */
#include "dbm/packed_zone.h"

#include "dbm/minimal_graph.h"
#include "dbm/transform.h"
#include "dbm/zone.h"
#include "tests/dbm/support/oracle.h"
#include "tests/dbm/support/zone_samples.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace dbm {
namespace {

using namespace testing;

// Words the caller keeps for itself in front of the packed zone; pack checks that the writers
// leave them alone.
constexpr uint32_t OFFSET = 3;
constexpr uint32_t CALLER_WORD = 0xcafef00d;

/// Keeps every block it hands out, filled with a marker, and the size asked for.
class RecordingAllocator
{
public:
    // The returned pair carries a pointer to this object, so the recorder must stay alive and in
    // place for as long as the pair is used.
    word_allocator_t allocator() { return {this, &RecordingAllocator::allocate}; }

    uint64_t lastSize() const { return lastSize_; }

private:
    // Static because the allocator takes a plain function pointer; the recorder comes back through
    // context.
    static uint32_t* allocate(uint64_t words, void* context)
    {
        auto* self = static_cast<RecordingAllocator*>(context);
        self->lastSize_ = words;
        self->blocks_.push_back(std::make_unique<uint32_t[]>(words));
        // A word the writer forgets keeps the marker and not a harmless-looking 0, so it shows up
        // when the zone is read back.
        std::fill_n(self->blocks_.back().get(), words, CALLER_WORD);
        return self->blocks_.back().get();
    }

    // The recorder owns the blocks and releases them with itself, so nobody calls a free function
    // on them.
    std::vector<std::unique_ptr<uint32_t[]>> blocks_;
    uint64_t lastSize_ = 0;
};

/// How a zone is written.
enum class Writer
{
    full,
    full16,
    minimal,
    minimal16,
    // The two withGraph writers hand over a minimal graph computed beforehand; the other four
    // leave the choice of form to the flags of packZone.
    withGraph,
    withGraph16,
};

constexpr Writer WRITERS[] = {Writer::full,    Writer::full16,    Writer::minimal,
                              Writer::minimal16, Writer::withGraph, Writer::withGraph16};

/// Writes D, checks the block against the packed size and the caller's words
/// before the offset, and returns the packed zone.
std::vector<uint32_t> pack(const Matrix& D, uint32_t dim, Writer writer)
{
    RecordingAllocator recorder;
    const bool try16 = writer == Writer::full16 || writer == Writer::minimal16 || writer == Writer::withGraph16;
    uint32_t* block;
    if (writer == Writer::withGraph || writer == Writer::withGraph16) {
        // Left without a marker, since dbm_minimal_graph fills it before the writer reads it.
        std::vector<uint32_t> bits(graphWords(dim));
        const uint64_t n = dbm_minimal_graph(D.data(), dim, bits.data());
        // The graph is an input that the caller may go on using, so the writer has to leave it, or
        // put it back, as it was.
        const std::vector<uint32_t> before = bits;
        block = packZoneWithGraph(D.data(), dim, bits.data(), n, try16, recorder.allocator(), OFFSET);
        EXPECT_EQ(bits, before) << "the caller's graph was changed";
    } else {
        const bool minimal = writer == Writer::minimal || writer == Writer::minimal16;
        block = packZone(D.data(), dim, minimal, try16, recorder.allocator(), OFFSET);
    }
    for (uint32_t k = 0; k < OFFSET; ++k) {
        EXPECT_EQ(block[k], CALLER_WORD);
    }
    const packed_zone p = block + OFFSET;
    // The size read from the packed words alone must equal what the writer asked for, less the
    // caller's words; a mismatch either way means a reader and the writer disagree on the layout.
    EXPECT_EQ(packedSize(p) + OFFSET, recorder.lastSize());
    // Copied out because the block goes away with the recorder at the end of this function.
    return std::vector<uint32_t>(p, p + packedSize(p));
}

// The unpacked answer that packedContainsOrigin is compared with: the point with each clock at 0,
// tested against the full matrix.
bool containsOrigin(const Matrix& D, uint32_t dim)
{
    const std::vector<int32_t> origin(dim, 0);
    return dbm_contains_int_point(origin.data(), D.data(), dim);
}

// In a minimal form only the graph's bounds are at hand without unpacking, which is why
// checkReaders accepts SUBSET for equal zones from some readers here.
bool isMinimalForm(const std::vector<uint32_t>& p)
{
    return (p[0] & PACKED_MINIMAL) != 0;
}

class PackedZoneTest : public ::testing::Test
{
protected:
    /// Every reader agrees with the matrix D it was written from, and with
    /// the unpacked relations to another zone E of the same dimension.
    void checkReaders(const Matrix& D, const Matrix& E, uint32_t dim, const std::vector<uint32_t>& p)
    {
        // Gathered over the calls, so that a test can require at its end that the intended kinds
        // were really produced.
        kinds.insert(packedKind(p.data()));
        ASSERT_EQ(packedDimension(p.data()), dim);
        // The filler is no entry of a sample, so an entry that unpacking leaves out, the diagonal
        // included, breaks the comparison with D.
        Matrix decoded(D.size(), 0x5a5a5a5a);
        ASSERT_EQ(unpackZone(decoded.data(), p.data()), dim);
        ASSERT_EQ(decoded, D) << "kind " << packedKind(p.data()) << show(D, dim);

        std::vector<uint32_t> graph(graphWords(dim));
        const uint64_t count = dbm_minimal_graph(D.data(), dim, graph.data());
        // With the flag set, scratch already holds the zone; without it, the reader has to fill it
        // in. Both ways must end with the same graph and with D in scratch. The bits start as all
        // ones to catch a graph written without clearing.
        for (bool haveMatrix : {false, true}) {
            std::vector<uint32_t> bits(graphWords(dim), 0xffffffff);
            Matrix scratch = haveMatrix ? D : Matrix(D.size(), 0);
            EXPECT_EQ(packedMinimalGraph(bits.data(), p.data(), haveMatrix, scratch.data()), count);
            EXPECT_EQ(bits, graph);
            EXPECT_EQ(scratch, D);
        }

        EXPECT_TRUE(equalsPacked(D.data(), dim, p.data()));
        const std::vector<uint32_t> graphBefore = graph;
        EXPECT_TRUE(equalsPackedWithGraph(D.data(), dim, graph.data(), count, p.data()));
        EXPECT_EQ(graph, graphBefore) << "the caller's graph was changed";
        Matrix scratch(D.size(), 0);
        // This reader is exercised from dimension 2 up.
        if (dim >= 2) {
            EXPECT_TRUE(equalsPackedByUnpacking(D.data(), dim, p.data(), scratch.data()));
            // Closed matrices of non-empty zones are equal exactly when the zones are, so
            // comparing the matrices gives the expected answer.
            EXPECT_EQ(equalsPackedByUnpacking(E.data(), dim, p.data(), scratch.data()), E == D);
        }
        EXPECT_EQ(equalsPacked(E.data(), dim, p.data()), E == D);
        EXPECT_EQ(packedContainsOrigin(p.data()), containsOrigin(D, dim));

        EXPECT_EQ(compareWithPacked(D.data(), dim, p.data(), scratch.data()), RELATION_EQUAL);
        // Without scratch space the relation is only a test for inclusion: an equal zone is
        // reported as SUBSET, and one not included as DIFFERENT even if it is a superset.
        EXPECT_EQ(compareWithPacked(D.data(), dim, p.data(), nullptr), RELATION_SUBSET);
        const relation_t expected = dbm_compare(E.data(), D.data(), dim);
        // The relation is that of the first argument to the packed zone, so the expected value
        // compares E with D in this order.
        EXPECT_EQ(compareWithPacked(E.data(), dim, p.data(), scratch.data()), expected) << show(E, dim) << show(D, dim);
        EXPECT_EQ(compareWithPacked(E.data(), dim, p.data(), nullptr),
                  dbm_included_in(E.data(), D.data(), dim) ? RELATION_SUBSET : RELATION_DIFFERENT);
        const relation_t quick = compareWithPackedQuick(E.data(), dim, p.data(), scratch.data());
        // The quick comparison may stop once it knows that E lies inside a zone in minimal form,
        // without finding out that they are equal. In the other cases it owes the exact relation.
        if (expected == RELATION_EQUAL && isMinimalForm(p)) {
            EXPECT_TRUE(quick == RELATION_SUBSET || quick == RELATION_EQUAL);
        } else {
            EXPECT_EQ(quick, expected);
        }

        // The same through the zone, whose minimal graph may settle it.
        zone_t zoneE(newZoneRep(dim));
        // The closed matrix is copied straight into the representation, so zoneE holds exactly E.
        std::copy(E.begin(), E.end(), zoneE.rep()->matrix());
        // With subsetSuffices the caller does not care about equal against subset, so just that
        // case is relaxed; SUPERSET and DIFFERENT must still be exact.
        for (bool subsetSuffices : {false, true}) {
            const relation_t r = compareZoneWithPacked(zoneE, p.data(), scratch.data(), subsetSuffices);
            if (subsetSuffices && expected == RELATION_EQUAL && isMinimalForm(p)) {
                EXPECT_TRUE(r == RELATION_SUBSET || r == RELATION_EQUAL);
            } else {
                EXPECT_EQ(r, expected) << show(E, dim) << show(D, dim);
            }
        }

        Matrix hull = E;
        Matrix expectedHull = E;
        // Merging from the packed words must give the same matrix as merging the unpacked D into a
        // copy of E.
        dbm_hull_merge(expectedHull.data(), D.data(), dim);
        hullMergePacked(hull.data(), dim, p.data(), scratch.data());
        EXPECT_EQ(hull, expectedHull);
    }

    std::set<uint32_t> kinds;
};

TEST_F(PackedZoneTest, EveryFormReadsBackItsZone)
{
    ZoneSamples samples(3);
    for (uint32_t dim : {1u, 2u, 3u, 4u, 5u, 6u, 8u, 12u, 20u}) {
        for (int round = 0; round < 40; ++round) {
            const Matrix D = samples.next(dim);
            // E is often close to D, so that the relations are not all 0.
            Matrix E = samples.next(dim);
            if (samples.random.chance(0.5)) {
                Matrix closer = D;
                const bool delay = samples.random.chance(0.5);
                if (delay) {
                    dbm_delay(closer.data(), dim);
                }
                // A delayed D contains D, and D cut with E lies inside it, so both directions of
                // inclusion turn up. An empty intersection is no zone to compare with, and E then
                // stays the independent sample.
                if (delay || dbm_intersect(closer.data(), E.data(), dim)) {
                    E = closer;
                }
            }
            for (Writer writer : WRITERS) {
                SCOPED_TRACE(::testing::Message() << "dimension " << dim << ", writer " << static_cast<int>(writer));
                checkReaders(D, E, dim, pack(D, dim, writer));
                // A failed ASSERT in checkReaders only returns from that helper, so the test has
                // to stop by itself.
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
    // Kinds 0 to 6 are the valid ones; kind 7 stands for a header that cannot be read. Should a
    // change in the writers make one of them unreachable, this fails even though the readers still
    // agree.
    EXPECT_EQ(kinds, (std::set<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST_F(PackedZoneTest, ZonesAroundAStoredOneOfAnotherShape)
{
    // E is the stored zone D with bounds loosened (so it holds D, mostly
    // with other edges in its graph), then at times cut below D somewhere:
    // the relation to D's stored forms must be the closed matrices' one.
    // By hand: D is x1 <= 5 and x2 >= 3, E is x1 <= 5 and x1 - x2 <= 2, an
    // edge that D implies only through its lower bound on x2.
    {
        const Matrix D = zoneOf(6, {{1, 0, le(5)}, {0, 2, le(-3)}});
        const Matrix E = zoneOf(6, {{1, 0, le(5)}, {1, 2, le(2)}});
        // From x1 <= 5 and x2 >= 3 follows x1 - x2 <= 5 - 3 = 2, so D lies in E, which also holds
        // points with x2 below 3.
        ASSERT_EQ(dbm_compare(E.data(), D.data(), 6), RELATION_SUPERSET);
        // With the bound strict, the point x1 = 5, x2 = 3 of D falls out, while x1 = x2 = 0 is
        // still outside D: neither zone contains the other.
        const Matrix tighter = zoneOf(6, {{1, 0, le(5)}, {1, 2, ls(2)}});
        for (Writer writer : {Writer::minimal, Writer::minimal16}) {
            ASSERT_TRUE(isMinimalForm(pack(D, 6, writer)));
            checkReaders(D, E, 6, pack(D, 6, writer));
            checkReaders(D, tighter, 6, pack(D, 6, writer));
        }
    }
    ZoneSamples samples(11);
    std::set<relation_t> seen;
    for (uint32_t dim : {3u, 5u, 8u, 10u, 17u}) {
        for (int round = 0; round < 60; ++round) {
            const Matrix D = samples.next(dim);
            Matrix E = D;
            for (uint32_t i = 0; i < dim; ++i) {
                for (uint32_t j = 0; j < dim; ++j) {
                    raw_bound_t& b = E[entryIndex(dim, i, j)];
                    // Row 0 is left alone, so E keeps the lower bounds of D. Adding 2 to a raw
                    // bound raises its constant by 1 and keeps its strictness, because the lowest
                    // bit tells < from <=.
                    if (i != j && i != 0 && b != RAW_INF && samples.random.chance(0.3)) {
                        b = samples.random.chance(0.5) ? RAW_INF : b + 2 * samples.random.uniform(1, 4);
                    }
                }
            }
            // Loosening may leave entries that a path now beats, and the comparisons need closed
            // matrices. The close cannot find E empty, as E still contains D.
            ASSERT_TRUE(dbm_close_all(E.data(), dim));
            if (samples.random.chance(0.4)) {
                const uint32_t i = samples.clock(dim);
                // Subtracting 2 from the raw bound takes 1 off the constant: if D has x <= 5, the
                // cut is x <= 4 and D's points at 5 are lost. Where D has no upper bound, any
                // finite one cuts it.
                const diff_constraint_t cut{i, 0, D[entryIndex(dim, i, 0)] == RAW_INF
                                                      ? le(samples.random.uniform(0, 6))
                                                      : D[entryIndex(dim, i, 0)] - 2};
                Matrix closer = E;
                // Applied to a copy, since the cut may leave nothing; E then stays as it was.
                if (dbm_apply_constraints(closer.data(), dim, &cut, 1)) {
                    E = closer;
                }
            }
            seen.insert(dbm_compare(E.data(), D.data(), dim));
            for (Writer writer : {Writer::minimal, Writer::minimal16, Writer::withGraph16}) {
                SCOPED_TRACE(::testing::Message() << "dimension " << dim << ", writer " << static_cast<int>(writer));
                checkReaders(D, E, dim, pack(D, dim, writer));
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
    // Guards against a vacuous run: both the loosened zones and the cut ones must have come up.
    EXPECT_TRUE(seen.count(RELATION_SUPERSET) == 1 && seen.count(RELATION_DIFFERENT) == 1);
}

TEST_F(PackedZoneTest, ChosenLayouts)
{
    // Bounds p_i - p_j + 1 on the kept pairs of clocks, p_i + 2 above and p_i
    // below: no kept bound is implied by the others (every path adds at least
    // 2), and every other difference is.
    const auto pairZone = [](const std::vector<int32_t>& point, auto keep) {
        const uint32_t dim = static_cast<uint32_t>(point.size());
        std::vector<diff_constraint_t> bounds;
        for (uint32_t i = 1; i < dim; ++i) {
            // Example with points 3 and 6 for clocks 1 and 2: x1 <= 5 and x2 >= 6 give x1 - x2 <=
            // -1 through clock 0, and the kept pair bound is 3 - 6 + 1 = -2, which is tighter and
            // so needs its own edge.
            bounds.push_back({0, i, le(-point[i])});
            bounds.push_back({i, 0, le(point[i] + 2)});
            for (uint32_t j = 1; j < dim; ++j) {
                if (i != j && keep(i, j)) {
                    bounds.push_back({i, j, le(point[i] - point[j] + 1)});
                }
            }
        }
        return zoneOf(dim, bounds);
    };
    std::vector<int32_t> wide(40);
    for (uint32_t i = 1; i < wide.size(); ++i) {
        wide[i] = static_cast<int32_t>(3 * i);
    }
    // The filter drops a pair when i + j is a multiple of 4, leaving 1120 of the 1482 ordered
    // pairs. With 39 lower and 39 upper bounds that makes 1198 edges, past the 1023 that fit in
    // the header.
    const Matrix manyEdges = pairZone(wide, [](uint32_t i, uint32_t j) { return (7 * i + 3 * j) % 4 != 0; });
    // Clocks 35 and 38 start at 0: their lower bounds <=0 leave the stored
    // graph from the second word of the bit matrix.
    std::vector<int32_t> wideFromZero = wide;
    // Edge (0,35) is bit 35 of the matrix, which is bit 3 of the second word, and (0,38) is bit 6
    // of that word.
    wideFromZero[35] = 0;
    wideFromZero[38] = 0;
    const Matrix zeroLowerPastFirstWord =
        pairZone(wideFromZero, [](uint32_t i, uint32_t j) { return (7 * i + 3 * j) % 4 != 0; });
    // Six bounds, less the lower bound <=0 of x1, which is not stored: five edges.
    const Matrix allPairs = pairZone({0, 0, 4}, [](uint32_t, uint32_t) { return true; });
    // x1, x2 in [1,2] and x3 <= 5: five edges kept in dimension 8.
    const std::vector<diff_constraint_t> twoBoxes = {{0, 1, le(-1)}, {1, 0, le(2)}, {0, 2, le(-1)}, {2, 0, le(2)}};
    // The 8 by 8 bit matrix takes two words. An index list of four edges is still smaller, while a
    // fifth edge brings it level, so this one bound changes the form.
    std::vector<diff_constraint_t> twoBoxesAndBound = twoBoxes;
    twoBoxesAndBound.push_back({3, 0, le(5)});

    struct Case
    {
        const char* what;
        Matrix D;
        Writer writer;
        uint32_t header;  // the header word with the edge-count bits masked out
        uint32_t kind;
    };
    // In the expected headers the low bits are the dimension, 0x10000 means 16-bit bounds, 0x20000
    // an index list, 0x40000 a minimal graph and 0x200000 a count in its own word. Bits 19 and 20
    // give the width of the index entries. So 20 | 0x70000 | (1 << 19) is dimension 20 with 16-bit
    // bounds and an index list of 16-bit entries.
    const Case cases[] = {
        {"no constraint, dimension 5", zoneOf(5, {}), Writer::minimal16, 5 | 0x60000, 3},
        {"small constants, 16 bits", zoneOf(3, {{1, 0, le(3)}, {2, 1, ls(2)}}), Writer::full16, 3 | 0x10000, 4},
        {"small constants, 32 bits", zoneOf(3, {{1, 0, le(3)}, {2, 1, ls(2)}}), Writer::full, 3, 1},
        {"dimension 2 fits 16 bits whatever asked", zoneOf(2, {{1, 0, le(7)}}), Writer::minimal, 2 | 0x10000, 4},
        {"dimension 2 beyond 16 bits", zoneOf(2, {{1, 0, le(20000)}}), Writer::full16, 2, 1},
        {"dimension 2 without constraint", zoneOf(2, {}), Writer::full, 0x60002, 3},
        // 0 < x1 leaves bit 0 of the magnitudes clear, so only the bound on
        // x1 decides; 32766 would read back as INF.
        {"dimension 2 at the largest 16-bit magnitude", zoneOf(2, {{0, 1, ls(0)}, {1, 0, le(16382)}}), Writer::full,
         2 | 0x10000, 4},
        {"dimension 2 one past it", zoneOf(2, {{0, 1, ls(0)}, {1, 0, ls(16383)}}), Writer::full16, 2, 1},
        {"a bound of raw value 32766", zoneOf(3, {{1, 0, ls(16383)}}), Writer::full16, 3, 1},
        {"over 1023 edges: the count moves to its own word", manyEdges, Writer::minimal, 40 | 0x240000, 2},
        {"sparse in dimension 20: index list of 16-bit entries", zoneOf(20, {{0, 1, le(-1)}, {1, 0, le(2)}}),
         Writer::minimal16, 20 | 0x70000 | (1 << 19), 6},
        {"four edges in dimension 8: index list", zoneOf(8, twoBoxes), Writer::minimal16, 8 | 0x70000, 6},
        {"five edges in dimension 8: the tie goes to the bit matrix", zoneOf(8, twoBoxesAndBound),
         Writer::minimal16, 8 | 0x50000, 5},
        {"five edges in dimension 3: the tie goes to the full form", allPairs, Writer::minimal, 3, 1},
        {"lower bounds <=0 beyond the first word of the bit matrix", zeroLowerPastFirstWord, Writer::withGraph,
         40 | 0x240000, 2},
        {"sparse in dimension 300: index list of 32-bit entries",
         zoneOf(300, {{0, 1, le(-1)}, {1, 0, le(2)}, {0, 280, le(-2)}, {299, 0, le(3)}}), Writer::minimal16,
         300 | 0x70000 | (2 << 19), 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t dim = dimensionOf(c.D);
        const std::vector<uint32_t> p = pack(c.D, dim, c.writer);
        // The top ten bits hold the edge count, up to 1023, but only in a minimal form without a
        // separate count word. They are masked just there, so a stray high bit in another form
        // still fails.
        const uint32_t countBits = (p[0] & PACKED_MINIMAL) != 0 && (p[0] & PACKED_COUNT_WORD) == 0 ? 0xffc00000 : 0;
        EXPECT_EQ(p[0] & ~countBits, c.header);
        EXPECT_EQ(packedKind(p.data()), c.kind);
        checkReaders(c.D, c.D, dim, p);
    }
    // Zones equal to a stored index list on its edges but with one edge more
    // (four and five edges), or with as many edges elsewhere (x1 <= 5, x2 <= 7
    // against x1 <= 5, x2 - x1 <= 2): the readers tell them apart.
    const std::pair<Matrix, Matrix> neighbours[] = {
        {zoneOf(8, twoBoxes), zoneOf(8, twoBoxesAndBound)},
        {zoneOf(8, {{1, 0, le(5)}, {2, 0, le(7)}}), zoneOf(8, {{1, 0, le(5)}, {2, 1, le(2)}})},
    };
    // Each zone of a pair takes its turn as the stored one, so the extra edge is once missing from
    // the packed words and once present in them.
    for (const auto& [stored, other] : neighbours) {
        for (Writer writer : {Writer::minimal, Writer::minimal16}) {
            checkReaders(stored, other, 8, pack(stored, 8, writer));
            checkReaders(other, stored, 8, pack(other, 8, writer));
        }
    }
    // The header is all there is: lower bounds <=0 are not stored, and there are no others.
    EXPECT_EQ(pack(zoneOf(5, {}), 5, Writer::minimal).size(), 1u);
    std::vector<uint32_t> bits(graphWords(40));
    const uint64_t edges = dbm_minimal_graph(manyEdges.data(), 40, bits.data());
    // Makes sure the zone really has more edges than the header can count; otherwise the word
    // after the header would not be the count.
    EXPECT_GE(edges, 1024u);
    EXPECT_EQ(pack(manyEdges, 40, Writer::minimal)[1], edges);
}

TEST(PackedHeaderTest, KindsAndTheZonesOfNoClock)
{
    const struct
    {
        uint32_t header;
        uint32_t kind;
    } kinds[] = {{1, 0}, {0, 1}, {3, 1}, {3 | 0x10000, 4}, {3 | 0x20000, 7}, {3 | 0x30000, 7}, {3 | 0x40000, 2},
                 {3 | 0x50000, 5}, {3 | 0x60000, 3}, {3 | 0x70000, 6}, {0x60001, 3}};
    for (const auto& k : kinds) {
        // The pointer leads to a single word, so the kind has to come from the header alone.
        EXPECT_EQ(packedKind(&k.header), k.kind) << std::hex << k.header;
    }
    // The zone of dimension 1 holds the origin in both of its headers.
    for (uint32_t header : {1u, 0x60001u}) {
        EXPECT_TRUE(packedContainsOrigin(&header)) << std::hex << header;
        raw_bound_t D[1] = {LE_ZERO};
        // Here too only one word lies behind the pointer: in dimension 1 the readers must finish
        // without touching a word after the header.
        EXPECT_TRUE(equalsPacked(D, 1, &header));
        Matrix scratch(1, 0);
        EXPECT_EQ(compareWithPacked(D, 1, &header, scratch.data()), RELATION_EQUAL);
        raw_bound_t decoded[1] = {0};
        EXPECT_EQ(unpackZone(decoded, &header), 1u);
        EXPECT_EQ(decoded[0], LE_ZERO);
    }
}

TEST(PackedZoneDeathTest, CorruptHeaderEndsTheProcess)
{
    // Bits 16-18 equal to 2: an index list without the minimal-graph bit.
    const uint32_t corrupt[4] = {3 | 0x20000, 0, 0, 0};
    Matrix D = zoneOf(3, {});
    std::vector<uint32_t> bits(graphWords(3));
    // EXPECT_EXIT runs the call in a child process, so D and bits are unchanged for the checks
    // after it. This pattern also covers the prefix and the line end; the others match only the
    // message, which names the operation that failed.
    EXPECT_EXIT(unpackZone(D.data(), corrupt), ::testing::ExitedWithCode(2), "  fatal error: invalid encoded DBM to read\n");
    EXPECT_EXIT(packedMinimalGraph(bits.data(), corrupt, false, D.data()), ::testing::ExitedWithCode(2),
                "invalid encoded DBM to read");
    EXPECT_EXIT(packedContainsOrigin(corrupt), ::testing::ExitedWithCode(2), "invalid encoded DBM to test");
    EXPECT_EXIT(compareWithPacked(D.data(), 3, corrupt, nullptr), ::testing::ExitedWithCode(2),
                "invalid encoded DBM to compute relation with");
    EXPECT_EXIT(equalsPacked(D.data(), 3, corrupt), ::testing::ExitedWithCode(2),
                "invalid encoded DBM to compare with");
}

TEST(WordAllocatorTest, DefaultPair)
{
    uint32_t* block = allocateWords(5, nullptr);
    // Writes the last of the five words, which a block sized in bytes by mistake would not have.
    block[4] = 1;
    freeWords(block);
    // Null has to be accepted, as with delete[].
    freeWords(nullptr);
    // 2^62 words of 4 bytes are 2^64 bytes, which wraps to 0 in 64 bits. The request must throw,
    // not come back as a tiny block.
    EXPECT_THROW(allocateWords(uint64_t{1} << 62, nullptr), std::bad_array_new_length);
}

TEST(WordAllocatorTest, NullFromTheAllocatorIsOutOfMemory)
{
    // The lambda captures nothing and names its return type, so it converts to the function
    // pointer the pair expects.
    const word_allocator_t refusing{nullptr, [](uint64_t, void*) -> uint32_t* { return nullptr; }};
    const Matrix D = zoneOf(3, {{1, 0, le(2)}});
    // The writer has to turn the null into an exception before it adds the offset or writes the
    // header.
    EXPECT_THROW(packZone(D.data(), 3, true, true, refusing, 0), std::bad_alloc);
}

}  // namespace
}  // namespace dbm
