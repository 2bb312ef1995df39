/*
 * Checks how frames store symbols, look up names and pass symbols on, and how symbols behave as
 * handles. A frame keeps its symbols in insertion order, duplicates included. A name lookup gives
 * the latest holder of the name and turns to the enclosing frame when the frame has none. Copies
 * of a symbol handle share one node, so a change made through one shows through another. A child
 * does not keep its parent frame alive, and reaching for a freed parent throws.
 */
#include "fixtures.h"
#include "model/document/exceptions.h"

#include <gtest/gtest.h>

using namespace QUILL;
using namespace fixtures;

TEST(Frame, EmptyNamesAreCountedButNotFound)
{
    auto frame = frame_t::create();
    // An unnamed symbol can be found by its handle, at index 0, but not by the empty name, neither
    // through the index nor through resolve.
    const symbol_t s = frame.add_symbol("", prim(INT));
    EXPECT_EQ(frame.get_size(), 1u);
    EXPECT_EQ(frame.get_index_of(s), 0u);
    EXPECT_EQ(frame.get_index_of(""), std::nullopt);
    symbol_t found;
    EXPECT_FALSE(frame.resolve("", found));
}

TEST(Frame, LaterDeclarationOfANameHidesTheEarlier)
{
    auto frame = frame_t::create();
    int record = 0;
    const symbol_t first = frame.add_symbol("x", prim(INT), {1, 2});
    const symbol_t second = frame.add_symbol("x", prim(BOOL), {3, 4}, &record);
    EXPECT_EQ(frame.get_size(), 2u);
    symbol_t found;
    ASSERT_TRUE(frame.resolve("x", found));
    EXPECT_EQ(found, second);
    // The index by name follows the later x to 1, while the handle of the hidden one still leads
    // to 0.
    EXPECT_EQ(frame.get_index_of("x"), 1u);
    EXPECT_EQ(frame.get_index_of(first), 0u);
    EXPECT_EQ(second.get_data(), &record);
    EXPECT_EQ(first.get_data(), nullptr);
    EXPECT_EQ(second.get_position(), (position_t{3, 4}));
    EXPECT_EQ(second.get_frame(), frame);

    // Removing the later one makes the name denote the earlier again.
    frame.remove(second);
    EXPECT_EQ(frame.get_size(), 1u);
    ASSERT_TRUE(frame.resolve("x", found));
    EXPECT_EQ(found, first);
    EXPECT_EQ(frame.get_index_of("x"), 0u);
}

TEST(Frame, RemoveReindexesLaterSymbols)
{
    auto frame = frame_t::create();
    const symbol_t a = frame.add_symbol("a", prim(INT));
    const symbol_t b = frame.add_symbol("b", prim(INT));
    const symbol_t c = frame.add_symbol("c", prim(INT));
    // Taking out index 0 moves b from 1 to 0 and c from 2 to 1, so an index noted before a removal
    // no longer fits.
    frame.remove(a);
    EXPECT_EQ(frame.get_index_of("b"), 0u);
    EXPECT_EQ(frame.get_index_of(c), 1u);
    EXPECT_EQ(frame.get_index_of("a"), std::nullopt);
    EXPECT_EQ(frame[0], b);
    frame.remove(a);  // not there: nothing changes
    EXPECT_EQ(frame.get_size(), 2u);
}

TEST(Frame, ResolveSearchesEnclosingFramesWithShadowing)
{
    auto global = frame_t::create();
    auto local = frame_t::create(global);
    auto inner = frame_t::create(local);
    const symbol_t gx = global.add_symbol("x", prim(INT));
    const symbol_t gy = global.add_symbol("y", prim(INT));
    const symbol_t lx = local.add_symbol("x", prim(BOOL));

    struct Case { frame_t frame; const char* name; symbol_t expected; };
    // inner holds no symbols: its x comes from local, which hides the global one, and its y from
    // two levels up.
    const Case cases[] = {
        {inner, "x", lx}, {inner, "y", gy}, {local, "x", lx}, {global, "x", gx}, {local, "y", gy},
    };
    for (const auto& c : cases) {
        symbol_t found;
        ASSERT_TRUE(c.frame.resolve(c.name, found)) << c.name;
        EXPECT_EQ(found, c.expected) << c.name;
    }
    // A failed lookup must leave the out parameter alone; starting from gx makes an overwrite
    // visible.
    symbol_t untouched = gx;
    EXPECT_FALSE(inner.resolve("z", untouched));
    EXPECT_EQ(untouched, gx);

    EXPECT_TRUE(inner.has_parent());
    EXPECT_EQ(inner.get_parent(), local);
    EXPECT_EQ(inner.get_parent().get_parent(), global);
    EXPECT_FALSE(global.has_parent());
    EXPECT_THROW(global.get_parent(), NoParentException);
}

TEST(Frame, FreedParentIsDetectedNotFollowed)
{
    frame_t child;
    symbol_t orphan;
    {
        // Leaving this block drops the last handle that owns the parent; neither child nor orphan
        // keeps it alive.
        auto parent = frame_t::create();
        parent.add_symbol("x", prim(INT));
        child = frame_t::create(parent);
        orphan = parent.add_symbol("y", prim(INT));
    }
    // has_parent stays true for a freed parent, so it does not promise that get_parent succeeds. A
    // frame created without a parent answers false, yet get_parent throws the same exception
    // there.
    EXPECT_TRUE(child.has_parent());
    EXPECT_THROW(child.get_parent(), NoParentException);
    symbol_t found;
    EXPECT_THROW(child.resolve("x", found), NoParentException);
    EXPECT_TRUE(found.empty());
    EXPECT_THROW(orphan.get_frame(), NoParentException);
    // The symbol outlives its frame: its name can still be read when its frame cannot.
    EXPECT_EQ(orphan.get_name(), "y");

    // Names of the child itself are still found.
    child.add_symbol("x", prim(BOOL));
    EXPECT_TRUE(child.resolve("x", found));
}

TEST(Frame, SetNameLeavesTheNameMap)
{
    auto frame = frame_t::create();
    symbol_t s = frame.add_symbol("a", prim(INT));
    // The rename reaches the symbol only; the frame goes on finding it under the name it was added
    // with.
    s.set_name("b");
    symbol_t found;
    EXPECT_TRUE(frame.resolve("a", found));
    EXPECT_EQ(found, s);
    EXPECT_FALSE(frame.resolve("b", found));
    EXPECT_EQ(s.get_name(), "b");
}

TEST(Frame, MoveToAndAddFrame)
{
    auto source = frame_t::create();
    auto target = frame_t::create();
    auto viewer = frame_t::create();
    const symbol_t a = source.add_symbol("a", prim(INT));
    const symbol_t b = source.add_symbol("b", prim(BOOL));

    viewer.add(source);
    EXPECT_EQ(viewer.get_size(), 2u);
    EXPECT_EQ(a.get_frame(), source);  // add does not change the owner

    // Unlike add, a move empties the source, its names included, and makes the target the owner of
    // both symbols.
    source.move_to(target);
    EXPECT_TRUE(source.empty());
    EXPECT_FALSE(source.get_index_of("a").has_value());
    symbol_t found;
    EXPECT_TRUE(target.resolve("b", found));
    EXPECT_EQ(found, b);
    EXPECT_EQ(a.get_frame(), target);
    EXPECT_EQ(b.get_frame(), target);

    // Adding a frame to itself doubles it without running away.
    target.add(target);
    EXPECT_EQ(target.get_size(), 4u);
    // Source and target are the same frame here, so emptying the source afterwards would lose all
    // four entries.
    target.move_to(target);
    EXPECT_EQ(target.get_size(), 4u);
}

TEST(Frame, IterationAndAccessOrder)
{
    auto frame = frame_t::create();
    for (const char* n : {"p", "q", "r"})
        frame.add_symbol(n, prim(INT));
    std::string names;
    for (const symbol_t& s : frame)
        names += s.get_name();
    EXPECT_EQ(names, "pqr");
    EXPECT_EQ(frame.get_symbol(2).get_name(), "r");
    // A default-constructed frame is null but can be read like an empty one: size 0 and nothing to
    // iterate over.
    const frame_t none;
    EXPECT_TRUE(none.is_null());
    EXPECT_EQ(none.get_size(), 0u);
    EXPECT_EQ(none.begin(), none.end());
}

TEST(SymbolText, SymbolsAndFrames)
{
    auto frame = frame_t::create();
    const symbol_t b = frame.add_symbol("b", prim(BOOL));
    frame.add_symbol("x", prim(CLOCK));
    EXPECT_EQ(b.str(), "(bool) b");
    EXPECT_EQ(frame.str(), "{(bool) b, (clock) x}");
    EXPECT_EQ(frame_t::create().str(), "{}");
    std::ostringstream os;
    os << frame << ' ' << b;
    EXPECT_EQ(os.str(), "{(bool) b, (clock) x} (bool) b");
}

TEST(Symbol, OrderAndTypeReplacement)
{
    auto frame = frame_t::create();
    symbol_t a = frame.add_symbol("a", prim(INT));
    const symbol_t b = frame.add_symbol("b", prim(INT));
    // Which of the two comes first is left open; exactly one direction must hold, and a symbol
    // never precedes itself, as an ordered set needs.
    EXPECT_NE(a < b, b < a);
    EXPECT_FALSE(a < a);
    // a is given twice and kept once, while the null handle is an element of its own: a, b and
    // null make three.
    symbol_set_t set{a, b, a, symbol_t{}};
    EXPECT_EQ(set.size(), 3u);
    const type_t t = prim(DOUBLE);
    a.set_type(t);
    EXPECT_EQ(frame[0].get_type(), t);  // handles share the node
    int record = 0;
    a.set_data(&record);
    EXPECT_EQ(frame[0].get_data(), &record);
}
