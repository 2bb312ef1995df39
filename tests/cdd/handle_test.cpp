/*
 * Checks that a handle owns exactly one count on the node it refers to, through construction,
 * copying, assignment and destruction. The tests keep a raw cdd_ref beside the handles and read
 * its count with countOf; the raw reference adds no count, so the numbers expected are the numbers
 * of live handles. Saturated terminals and null references are the exceptions to that sum.
 */
#include "cdd/handle.h"

#include "cdd/apply.h"
#include "cdd/conversions.h"
#include "tests/cdd/support/diagram_oracle.h"

#include <gtest/gtest.h>

namespace cdd::testing {
namespace {

class HandleTest : public PackageTest
{
protected:
    HandleTest(): PackageTest(3) {}
};

TEST_F(HandleTest, CopiesTakeTheirOwnCount)
{
    CDDHandle* first = new CDDHandle(cdd_clock_upper(1, 0, le(3)));
    const cdd_ref node = first->reference();
    EXPECT_EQ(countOf(node), 1u);
    CDDHandle copy(*first);
    EXPECT_EQ(countOf(node), 2u);
    delete first;
    EXPECT_EQ(countOf(node), 1u);
    EXPECT_EQ(copy.reference(), node);
    EXPECT_EQ(cdd_clock_upper(1, 0, le(3)), node) << "still held, so still found";
}

TEST_F(HandleTest, AssignmentKeepsOneCount)
{
    CDDHandle a(cdd_clock_upper(1, 0, le(3)));
    CDDHandle b(cdd_clock_upper(2, 0, le(5)));
    const cdd_ref na = a.reference();
    const cdd_ref nb = b.reference();
    CDDHandle& self = a;
    // The alias makes this a real self-assignment: the handle must end with the one count it had,
    // not give up the node it still refers to.
    a = self;
    EXPECT_EQ(countOf(na), 1u);
    a = na;
    EXPECT_EQ(countOf(na), 1u) << "an equal reference changes nothing";
    a = b;
    EXPECT_EQ(countOf(na), 0u);
    EXPECT_EQ(countOf(nb), 2u);
    {
        // The node of na has count 0 here but can still be taken up again: a moves its count from
        // nb to na, and the copy in further makes two.
        CDDHandle further = (a = na);
        EXPECT_EQ(further.reference(), na);
        EXPECT_EQ(countOf(na), 2u) << "the returned handle holds its own count";
        EXPECT_EQ(countOf(nb), 1u);
    }
    EXPECT_EQ(countOf(na), 1u);
}

TEST_F(HandleTest, TerminalsStaySaturated)
{
    {
        CDDHandle t(cdd_true);
        CDDHandle f(cdd_false);
        CDDHandle copy(t);
        EXPECT_EQ(countOf(cdd_true), 1023u);
    }
    EXPECT_EQ(countOf(cdd_false), 1023u);
}

TEST_F(HandleTest, AZoneHandleIsTheDiagramOfTheZone)
{
    const Matrix D = zoneOf(3, {{1, 0, le(4)}, {2, 1, ls(2)}, {0, 2, le(-1)}});
    CDDHandle fromZone(D.data(), 3);
    CDDHandle adopted(cdd_from_zone(D.data(), 3));
    EXPECT_EQ(fromZone.reference(), adopted.reference());
    // cdd_from_zone leaves no count of its own on its result, so two handles on the shared node
    // make exactly two.
    EXPECT_EQ(countOf(adopted.reference()), 2u);
}

TEST_F(HandleTest, NullHandlesAreSafe)
{
    CDDHandle null(nullptr);
    CDDHandle copy(null);
    EXPECT_EQ(copy.reference(), nullptr);
    CDDHandle held(cdd_clock_upper(1, 0, le(1)));
    const cdd_ref node = held.reference();
    held = null;
    EXPECT_EQ(countOf(node), 0u);
    EXPECT_EQ(held.reference(), nullptr);
    null = node;
    EXPECT_EQ(countOf(node), 1u);
    {
        // Nothing is expected of the reference itself; the point is that a handle on this result
        // can be built and destroyed.
        CDDHandle* failed = new CDDHandle(cdd_combine(nullptr, cdd_true, CDD_AND));
        delete failed;
    }
}

}  // namespace
}  // namespace cdd::testing
