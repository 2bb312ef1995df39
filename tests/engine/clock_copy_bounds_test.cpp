// The extrapolation bounds of models with clock copies, compiled from text:
// a bound of the clock a copy writes becomes a bound of the clock it reads,
// at the copy's source location (per-location bounds) and in the global
// bounds, across processes and along chains of copies.

#include "compiled_fixture.h"
#include "compiler/system_compiler.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "system/clock_copies.h"
#include "system/extrapolation_info.h"
#include "system/location.h"
#include "system/process.h"
#include "system/system.h"
#include "system/variable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Marks a missing bound in the case table, so a row can demand that no bound reached a clock as
// well as that the right one did.
constexpr int32_t absent = ExtrapolationInfo::absent;

/// A compiled model with its locations and clocks by name.
struct Compiled : enginetest::CompiledText
{
    using CompiledText::CompiledText;

    // Hides both location overloads of the base, and unlike them throws when nothing matches, so
    // callers get a plain reference without a null check. The reference points into the compiled
    // system and is good only while this object lives.
    const Location& location(const std::string& process, const std::string& name) const
    {
        for (const auto& p : system->processes) {
            for (const Location* l : p->locations) {
                if (p->name == process && l->name == name) {
                    return *l;
                }
            }
        }
        throw std::runtime_error("no location " + process + "." + name);
    }

    // Turns a source name into the index that the bounds and the clock sets are keyed by. An array
    // element goes by its full name, such as "a[1]". Indices belong to one compiled system, so
    // never carry one over to another model.
    uint32_t clock(const std::string& name) const
    {
        for (const ClockVariable* c : system->zoneClocks) {
            if (c->getName() == name) {
                return c->getIndex();
            }
        }
        throw std::runtime_error("no clock " + name);
    }

    /// The bounds of the guards and invariants, carried through the copies.
    ExtrapolationInfo global() const
    {
        ExtrapolationInfo info;
        // This has to come before the copies are followed: they can only pass on bounds that are
        // already in the record.
        system->accept(info);
        followClockCopies(info, findClockCopies(*system));
        return info;
    }
};

// Compiles each row's model and compares the bounds of one clock at one location, and then over
// the whole system. In the chain rows, z > 5 gives z the lower bound 5, z = y hands it to y, and y
// = x hands it on to x, although the three edges sit in three processes.
TEST(ClockCopyBounds, TheCopiedClockTakesTheBoundsOfItsCopy)
{
    struct Case
    {
        const char* name;
        const char* model;
        const char* process;
        const char* location;
        const char* clock;
        // Strictness is not part of these numbers: z > 5 is expected as lower 5 and y < 7 as upper
        // 7, just as z >= 5 and y <= 7 would be.
        int32_t lower, upper;              // at that location
        // Can be wider than the local pair, because global bounds ignore the order of edges. In "a
        // copy no guard reads", y is reset on b -> d before d tests y >= 3, so x has no lower
        // bound at a but 3 globally.
        int32_t globalLower, globalUpper;  // in the global bounds
    };
    const Case cases[] = {
        {"another process compares the copy",
         "clock x, y;\n"
         "process A() { state a, b; init a; trans a -> b { guard y >= 1; }; }\n"
         "process B() { state c; init c; trans c -> c { assign y = x; }; }\n"
         "system A, B;\n",
         "B", "c", "x", 1, absent, 1, absent},
        {"the same process compares the copy",
         "clock x, y;\n"
         "process P() { state a, b, d; init a; trans a -> b { assign y = x; }, b -> d { guard y <= 4; }; }\n"
         "system P;\n",
         "P", "a", "x", absent, 4, absent, 4},
        // Nothing after the copy reads y, so a's own edges add nothing.
        {"a copy no guard reads",
         "clock x, y;\n"
         "process P() { state a, b, d; init a; trans a -> b { assign y = x; }, b -> d { assign y = 0; }, "
         "d -> a { guard y >= 3; }; }\n"
         "system P;\n",
         "P", "a", "x", absent, absent, 3, absent},
        {"an invariant of another process",
         "clock x, y, z;\n"
         "process A() { state a { z <= 1 }, b; init a; trans a -> b { guard y >= 2; }; }\n"
         "process B() { state c; init c; trans c -> c { assign y = x; }; }\n"
         "system A, B;\n",
         "B", "c", "x", 2, absent, 2, absent},
        {"a chain over three processes",
         "clock x, y, z;\n"
         "process A() { state a, b; init a; trans a -> b { guard z > 5; }; }\n"
         "process B() { state c; init c; trans c -> c { assign y = x; }; }\n"
         "process C() { state d; init d; trans d -> d { assign z = y; }; }\n"
         "system A, B, C;\n",
         "B", "c", "x", 5, absent, 5, absent},
        {"the middle of that chain",
         "clock x, y, z;\n"
         "process A() { state a, b; init a; trans a -> b { guard z > 5; }; }\n"
         "process B() { state c; init c; trans c -> c { assign y = x; }; }\n"
         "process C() { state d; init d; trans d -> d { assign z = y; }; }\n"
         "system A, B, C;\n",
         "C", "d", "y", 5, absent, 5, absent},
        // The bound flows back along B's edges to where B waits before it.
        {"before the copying edge",
         "clock x, y;\n"
         "process A() { state a, b; init a; trans a -> b { guard y < 7; }; }\n"
         "process B() { state c, e; init e; trans e -> c { }, c -> c { assign y = x; }; }\n"
         "system A, B;\n",
         "B", "e", "x", absent, 7, absent, 7},
        {"an element of a copied array",
         "clock a[2], b[2];\n"
         "process A() { state s, t; init s; trans s -> t { guard b[1] >= 3; }; }\n"
         "process B() { state c; init c; trans c -> c { assign b = a; }; }\n"
         "system A, B;\n",
         "B", "c", "a[1]", 3, absent, 3, absent},
        {"a copy inside a function",
         "clock x, y;\n"
         "void copy() { y = x; }\n"
         "process A() { state a, b; init a; trans a -> b { guard y <= 2; }; }\n"
         "process B() { state c; init c; trans c -> c { assign copy(); }; }\n"
         "system A, B;\n",
         "B", "c", "x", absent, 2, absent, 2},
        {"a copy in the system's after update",
         "clock x, y;\n"
         "after_update { y = x }\n"
         "process A() { state a, b; init a; trans a -> b { guard y >= 1; }; }\n"
         "process B() { state c; init c; trans c -> c { }; }\n"
         "system A, B;\n",
         "B", "c", "x", 1, absent, 1, absent},
        // Without a copy nothing is carried.
        {"a reset is no copy",
         "clock x, y;\n"
         "process A() { state a, b; init a; trans a -> b { guard y >= 1; }; }\n"
         "process B() { state c; init c; trans c -> c { guard x <= 9; assign y = 0; }; }\n"
         "system A, B;\n",
         "B", "c", "x", absent, 9, absent, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Compiled compiled{c.model};
        // These bounds were computed while the model was compiled, copies included, whereas the
        // global ones below are collected afresh by global(). The two checks therefore cover
        // separate computations.
        const ExtrapolationInfo& local = compiled.location(c.process, c.location).localBounds;
        const uint32_t clock = compiled.clock(c.clock);
        EXPECT_EQ(local.lower(clock), c.lower);
        EXPECT_EQ(local.upper(clock), c.upper);
        const ExtrapolationInfo global = compiled.global();
        EXPECT_EQ(global.lower(clock), c.globalLower);
        EXPECT_EQ(global.upper(clock), c.globalUpper);
    }
}

// Pins down which edges count as copies and what is recorded for them: an update has to read a
// clock, and everything else written on that edge is recorded along with it.
TEST(ClockCopyBounds, CopiesAreTheUpdatesThatReadAClockInASystemWithCopies)
{
    // The first edge only resets y, so it must not be listed. The second one reads x, which makes
    // it a copy.
    const Compiled copying{"clock x, y, z;\n"
                           "process P() { state a; init a; trans a -> a { guard z >= 1; assign y = 0; }, "
                           "a -> a { assign y = x, z = 0; }; }\n"
                           "system P;\n"};
    const auto copies = findClockCopies(*copying.system);
    // Stops the test here if the count is wrong, since the lines below index the first entry.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].process, 0u);
    // Compared by address, so the record has to point at the system's own edge object, the second
    // in declaration order.
    EXPECT_EQ(copies[0].edge, copying.system->processes[0]->edges[1].get());
    EXPECT_TRUE(copies[0].read.contains(static_cast<int32_t>(copying.clock("x"))));
    EXPECT_TRUE(copies[0].written.contains(static_cast<int32_t>(copying.clock("y"))));
    // z only receives the constant 0, yet it belongs to the written set because the set covers the
    // whole edge and not just the clock that takes x.
    EXPECT_TRUE(copies[0].written.contains(static_cast<int32_t>(copying.clock("z"))));

    // Several resets on one edge copy nothing.
    const Compiled resetting{"clock x, y;\n"
                             "process P() { state a; init a; trans a -> a { guard y >= 1; assign x = 0, y = 0; }; }\n"
                             "system P;\n"};
    EXPECT_TRUE(findClockCopies(*resetting.system).empty());
    // x and y are reset together and y has the lower bound 1. If sharing an edge were taken for a
    // copy, x would show that 1 here.
    EXPECT_EQ(resetting.location("P", "a").localBounds.lower(resetting.clock("x")), absent);
}

}  // namespace
