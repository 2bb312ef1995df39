/*
 * Adds locations, branchpoints, edges and functions to a template and checks the records this
 * creates. Records are numbered by their place in their own list, and a symbol's data leads back
 * to its record, which is how an edge finds its ends. A duplicate is stored first and reported
 * afterwards: by an exception for locations and branchpoints, by a false result for functions.
 */
#include "fixtures.h"

#include "model/document/document.h"

#include <gtest/gtest.h>

#include <functional>

using namespace QUILL;
using namespace fixtures;

namespace {

struct Template : ::testing::Test
{
    Document document;
    // Must stay below document: members are initialised in order of declaration, and the template
    // is created through the document.
    template_t* t = document.add_template("T", frame_t::create(), {}, true, "", "");

    // Turns both outcomes into a string, the exception's text or a fixed marker, so one comparison
    // covers either. Exceptions other than TypeException pass through.
    static std::string duplicate_message(const std::function<void()>& add)
    {
        try {
            add();
        } catch (const TypeException& e) {
            return e.what();
        }
        return "(no error)";
    }
};

}  // namespace

TEST_F(Template, LocationsAreNumberedByIndexAndDuplicatesStay)
{
    location_t* a = t->add_location("A", bin(LT, num(1), num(2)), expression_t{}, {3, 4});
    EXPECT_EQ(a->number, 0);
    EXPECT_EQ(a->symbol.get_data(), a);
    EXPECT_TRUE(a->symbol.get_type().is(LOCATION));
    EXPECT_EQ(a->symbol.get_position(), (position_t{3, 4}));
    EXPECT_EQ(a->invariant.str(), "1 < 2");

    EXPECT_EQ(duplicate_message([&] { t->add_location("A", num(5), expression_t{}, {}); }),
              "$Duplicate_definition_of A");
    // The second A was in the list before the exception left the call, and the name now leads to
    // it, not to the first.
    ASSERT_EQ(t->locations.size(), 2u);
    EXPECT_EQ(t->locations[1].number, 1);
    EXPECT_EQ(t->locations[1].invariant.str(), "5");
    symbol_t found;
    ASSERT_TRUE(t->frame.resolve("A", found));
    EXPECT_EQ(found.get_data(), &t->locations[1]);

    // Branchpoints have their own count, which starts at 0 although two locations exist.
    EXPECT_EQ(t->add_branchpoint("B", {})->number, 0);
    EXPECT_EQ(duplicate_message([&] { t->add_branchpoint("B", {}); }), "$Duplicate_definition_of B");
    EXPECT_EQ(t->branchpoints.size(), 2u);
    // Only the template's own frame counts: a global of the same name is no duplicate.
    document.globals.frame.add_symbol("G", plain_int());
    EXPECT_EQ(duplicate_message([&] { t->add_location("G", {}, {}, {}); }), "(no error)");
}

TEST_F(Template, EdgeEndsFollowTheKindOfTheirSymbol)
{
    location_t* l = t->add_location("L", {}, {}, {});
    branchpoint_t* b = t->add_branchpoint("B", {});
    variable_t* v = document.add_variable(*t, plain_int(), "v", {}, {});

    // Each end fills one pointer of its pair and leaves the other null: here the source is a
    // branchpoint and the target a location.
    edge_t* first = t->add_edge(b->symbol, l->symbol, true, "act");
    EXPECT_EQ(first->number, 0);
    EXPECT_EQ(first->source_location, nullptr);
    EXPECT_EQ(first->source_branchpoint, b);
    EXPECT_EQ(first->target_location, l);
    EXPECT_EQ(first->target_branchpoint, nullptr);
    EXPECT_TRUE(first->controllable);
    EXPECT_EQ(first->action, "act");

    std::string action = "moved";
    edge_t* second = t->add_edge(l->symbol, b->symbol, false, std::move(action));
    EXPECT_EQ(second->number, 1);
    EXPECT_EQ(second->target_branchpoint, b);
    EXPECT_FALSE(second->controllable);
    EXPECT_EQ(second->action, "moved");

    // A variable's record is never taken for a branchpoint.
    edge_t* odd = t->add_edge(v->symbol, symbol_t{}, true, "");
    // A variable and a null symbol leave all four pointers null, yet the edge is stored and takes
    // the next number, 2.
    EXPECT_EQ(odd->source_location, nullptr);
    EXPECT_EQ(odd->source_branchpoint, nullptr);
    EXPECT_EQ(odd->target_location, nullptr);
    EXPECT_EQ(odd->target_branchpoint, nullptr);
    EXPECT_EQ(odd->number, 2);
    // The first edge still stands where it was.
    EXPECT_EQ(&t->edges[0], first);
}

TEST_F(Template, FunctionsReportDuplicatesByResult)
{
    function_t* f = nullptr;
    const type_t type = type_t::create_function(plain_int(), {}, {});
    EXPECT_TRUE(t->add_function(type, "f", {}, f));
    // The out parameter is set even when the call returns false, so the first record must be kept
    // aside before f moves on to the duplicate.
    function_t* first = f;
    EXPECT_EQ(f->symbol.get_data(), f);
    EXPECT_FALSE(t->add_function(type, "f", {}, f));
    EXPECT_NE(f, first);
    EXPECT_EQ(t->functions.size(), 2u);
}
