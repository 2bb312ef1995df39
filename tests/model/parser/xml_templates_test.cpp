// Templates, locations, branchpoints, transitions, labels, instantiation and
// system of the XML model reader, against a recording builder (old syntax, so
// that no prelude is read).

#include "xml_recording_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace zorvel_test;

// A macro rather than a constant, because adjacent string literals are joined at compile time and
// the rows place it in the middle of a document. It supplies the smallest system that reads
// without an error.
#define SYSTEM R"(<system>system P;</system>)"
// What SYSTEM produces, together with the done() that closes the reading, so it can only stand at
// the end of a row's callbacks. It has no leading separator: the text before it must end in "; ".
// A change to SYSTEM has to be matched here. Rows whose system is never reached spell out their
// ending instead.
#define SYSTEM_CALLS R"(process("P"); process_list_end(); done())"

// The callbacks follow the order in which the builder needs them. Parameters are parsed before
// proc_begin and local declarations after it. A location's labels are parsed before proc_location,
// since that call says whether an invariant or a rate was found. A transition works the other way
// round: proc_edge_begin comes first, then each label's expression with the call that takes it,
// such as proc_guard, and proc_edge_end last.
TEST(XmlTemplates, ElementsAndTheirCallbacks)
{
    // Elements refer to each other by id, but callbacks carry names. In the first row l1 is named
    // A and l2 has no name, so the edge from l1 to l2 becomes proc_edge_begin("A", "_l2", ...).
    // Attributes left out show up as their defaults: controllable true, colour "#000000" and
    // action "SKIP". A template without a name begins with an empty one. A rate label sets the
    // last flag, as in proc_location("_a", false, true). Only the last row expects a finding.
    expectReadings({
        // Every child in its order; labels parsed in the mode of their kind.
        {R"(<nta><template><name>P</name><parameter>int a</parameter><declaration>clock c;</declaration>)"
         R"(<location id="l1"><name>A</name><label kind="invariant">c</label></location><location id="l2"/>)"
         R"(<init ref="l1"/><transition><source ref="l1"/><target ref="l2"/><label kind="guard">g</label>)"
         R"(<label kind="synchronisation">s!</label><label kind="assignment">v</label><nail x="1" y="2"/>)"
         R"(</transition></template>)" SYSTEM "</nta>",
         R"(type_int(0); type_duplicate(); decl_parameter("a", true); type_pop(); proc_begin("P", true, "", ""); )"
         R"(type_clock(0); type_duplicate(); decl_var("c", false); type_pop(); expr_identifier("c"); )"
         R"(proc_location("A", true, false); proc_location("_l2", false, false); proc_location_init("A"); )"
         R"(proc_edge_begin("A", "_l2", true, "#000000", "SKIP"); expr_identifier("g"); proc_guard(); )"
         R"(expr_identifier("s"); proc_sync(1); expr_identifier("v"); proc_update(); proc_edge_end("A", "_l2"); )"
         R"(proc_end(); )" SYSTEM_CALLS,
         ""},
        // A location parses only invariant and rate labels, a transition no rate;
        // other kinds pass without error. Branchpoints are named "_" + id.
        {R"(<nta><template><name>P</name><location id="a"><label kind="guard">g</label>)"
         R"(<label kind="exponentialrate">2</label></location><branchpoint id="b"/><init ref="a"/>)"
         R"(<transition controllable="false" color="#0000ff" action="go"><source ref="a"/><target ref="b"/>)"
         R"(<label kind="exponentialrate">3</label><label kind="comments">anything</label></transition>)"
         R"(</template>)" SYSTEM "</nta>",
         R"(proc_begin("P", true, "", ""); expr_nat(2); proc_location("_a", false, true); proc_branchpoint("_b"); )"
         R"(proc_location_init("_a"); proc_edge_begin("_a", "_b", false, "#0000ff", "go"); )"
         R"(proc_edge_end("_a", "_b"); proc_end(); )" SYSTEM_CALLS,
         ""},
        // Committed before urgent, whatever the order of the calls.
        {R"(<nta><template><name>P</name><location id="a"/><location id="b"><urgent/><committed/></location>)"
         R"(<init ref="b"/></template>)" SYSTEM "</nta>",
         R"(proc_begin("P", true, "", ""); proc_location("_a", false, false); proc_location("_b", false, false); )"
         R"(proc_location_commit("_b"); proc_location_urgent("_b"); proc_location_init("_b"); proc_end(); )" SYSTEM_CALLS,
         ""},
        // controllable is true only when absent or exactly "true".
        {R"(<nta><template><location id="a"/><init ref="a"/>)"
         R"(<transition controllable="true"><source ref="a"/><target ref="a"/></transition>)"
         R"(<transition controllable="True"><source ref="a"/><target ref="a"/></transition>)"
         R"(<transition controllable="1"><source ref="a"/><target ref="a"/></transition>)"
         R"(</template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location_init("_a"); )"
         R"(proc_edge_begin("_a", "_a", true, "#000000", "SKIP"); proc_edge_end("_a", "_a"); )"
         R"(proc_edge_begin("_a", "_a", false, "#000000", "SKIP"); proc_edge_end("_a", "_a"); )"
         R"(proc_edge_begin("_a", "_a", false, "#000000", "SKIP"); proc_edge_end("_a", "_a"); proc_end(); )" SYSTEM_CALLS,
         ""},
        // An empty instantiation parses nothing; the system is still found.
        {R"(<nta><template><location id="a"/><init ref="a"/></template><instantiation/>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location_init("_a"); proc_end(); )"
         SYSTEM_CALLS,
         ""},
        {R"(<nta><template><name>P</name><location id="a"/><init ref="a"/></template>)"
         R"(<instantiation>Q = P();</instantiation><system>system Q;</system></nta>)",
         R"(proc_begin("P", true, "", ""); proc_location("_a", false, false); proc_location_init("_a"); proc_end(); )"
         R"(instantiation_begin("Q", 0, "P"); instantiation_end("Q", 0, "P", 0); process("Q"); process_list_end(); done())",
         ""},
        // Ids are one table: an init may name a location of an earlier template.
        {R"(<nta><template><name>P</name><location id="a"><name>A</name></location><init ref="a"/></template>)"
         R"(<template><name>Q</name><location id="b"/><init ref="a"/></template>)" SYSTEM "</nta>",
         R"(proc_begin("P", true, "", ""); proc_location("A", false, false); proc_location_init("A"); proc_end(); )"
         R"(proc_begin("Q", true, "", ""); proc_location("_b", false, false); proc_location_init("A"); proc_end(); )"
         SYSTEM_CALLS,
         ""},
        // A project root: paths begin with "/project".
        {R"(<project><template><location id="a"/></template>)" SYSTEM "</project>",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); error("$Missing_initial_location"); )"
         R"(proc_end(); )" SYSTEM_CALLS,
         "$Missing_initial_location @/project/template[1]:1:0"},
    });
}

// A name that cannot be used costs a location its name, not its place in the model: the error is
// reported at the name element, and the location follows under "_" and its id. References are not
// affected, because they go through the id.
TEST(XmlTemplates, NamesAreIdentifiers)
{
    // "x y" and "1x" are refused with different messages, and the keywords init and deadlock with
    // a third. "a#$" and select are accepted here. Surrounding blanks are cut, so "  q  " becomes
    // q and init ref="g" yields proc_location_init("q"). A name of blanks alone counts as no name:
    // location h falls back to "_h" without an error, which is why eight locations give only four
    // findings.
    expectReadings({
        {R"(<nta><template><location id="a"><name>x y</name></location><location id="b"><name>1x</name></location>)"
         R"(<location id="c"><name>a#$</name></location><location id="d"><name>init</name></location>)"
         R"(<location id="e"><name>deadlock</name></location><location id="f"><name>select</name></location>)"
         R"(<location id="g"><name>  q  </name></location><location id="h"><name> </name></location>)"
         R"(<init ref="g"/></template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); error("Invalid identifier"); proc_location("_a", false, false); )"
         R"(error("Identifier expected"); proc_location("_b", false, false); proc_location("a#$", false, false); )"
         R"(error("$Keywords_are_not_allowed_here"); proc_location("_d", false, false); )"
         R"(error("$Keywords_are_not_allowed_here"); proc_location("_e", false, false); )"
         R"(proc_location("select", false, false); proc_location("q", false, false); )"
         R"(proc_location("_h", false, false); proc_location_init("q"); proc_end(); )" SYSTEM_CALLS,
         "Invalid identifier @/nta/template[1]/location[1]/name:1:0; "
         "Identifier expected @/nta/template[1]/location[2]/name:1:0; "
         "$Keywords_are_not_allowed_here @/nta/template[1]/location[4]/name:1:0; "
         "$Keywords_are_not_allowed_here @/nta/template[1]/location[5]/name:1:0"},
    });
}

// None of these errors ends the reading: every row but the self-closing cases aside still has
// result 0, no exception and a closing done(). An error is logged at the point where the reader
// meets it, so its place among the callbacks is part of the expectation, as is the position in the
// findings.
TEST(XmlTemplates, ModelErrorsAreReportedAndReadingGoesOn)
{
    // The largest colour accepted is #7fffffff; #80000000 is one too many. A refused colour gives
    // its error just before proc_edge_begin, which then carries "#000000". A label that fails to
    // parse loses its effect but not its owner: after "x <" the location has no invariant flag,
    // and after "y >" no proc_guard follows, though the edge is still ended. Column 2 in both is
    // the offset of the operator in the label's text. A blank system gives its error and done(),
    // with no process_list_end.
    expectReadings({
        // A blank or absent id: one error each, the location is left out.
        {R"(<nta><template><location id=" "/><location/><location id="a"/><init/></template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); error("Every location must have a unique id attribute value"); )"
         R"(error("Every location must have a unique id attribute value"); proc_location("_a", false, false); )"
         R"(error("$Missing_initial_location"); proc_end(); )" SYSTEM_CALLS,
         "Every location must have a unique id attribute value @/nta/template[1]:1:0; "
         "Every location must have a unique id attribute value @/nta/template[1]:1:0; "
         "$Missing_initial_location @/nta/template[1]:1:0"},
        // Ids are one table: the later element wins, with a warning.
        {R"(<nta><template><location id="a"/><init ref="a"/></template><template><branchpoint id="a"/>)"
         R"(<init ref="a"/><transition><source ref="a"/><target ref="a"/></transition></template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location_init("_a"); proc_end(); )"
         R"(proc_begin("", true, "", ""); warning("$Non-unique_id_attribute_value: a"); proc_branchpoint("_a"); )"
         R"(proc_location_init("_a"); proc_edge_begin("_a", "_a", true, "#000000", "SKIP"); proc_edge_end("_a", "_a"); )"
         R"(proc_end(); )" SYSTEM_CALLS,
         "warning: $Non-unique_id_attribute_value: a @/nta/template[2]:1:0"},
        // A colour the builder cannot convert is a positioned error; the edge keeps the default.
        {R"(<nta><template><location id="a"/><init ref="a"/>)"
         R"(<transition color="red"><source ref="a"/><target ref="a"/></transition>)"
         R"(<transition color="#80000000"><source ref="a"/><target ref="a"/></transition>)"
         R"(<transition color="#"><source ref="a"/><target ref="a"/></transition>)"
         R"(<transition color="#7fffffff"><source ref="a"/><target ref="a"/></transition>)"
         R"(<transition color="#0123456789"><source ref="a"/><target ref="a"/></transition>)"
         R"(</template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location_init("_a"); )"
         R"(error("$Invalid_color_attribute_value: red"); proc_edge_begin("_a", "_a", true, "#000000", "SKIP"); )"
         R"(proc_edge_end("_a", "_a"); error("$Invalid_color_attribute_value: #80000000"); )"
         R"(proc_edge_begin("_a", "_a", true, "#000000", "SKIP"); proc_edge_end("_a", "_a"); )"
         R"(error("$Invalid_color_attribute_value: #"); proc_edge_begin("_a", "_a", true, "#000000", "SKIP"); )"
         R"(proc_edge_end("_a", "_a"); proc_edge_begin("_a", "_a", true, "#7fffffff", "SKIP"); )"
         R"(proc_edge_end("_a", "_a"); error("$Invalid_color_attribute_value: #0123456789"); )"
         R"(proc_edge_begin("_a", "_a", true, "#000000", "SKIP"); proc_edge_end("_a", "_a"); proc_end(); )" SYSTEM_CALLS,
         "$Invalid_color_attribute_value: red @/nta/template[1]/transition[1]:1:0; "
         "$Invalid_color_attribute_value: #80000000 @/nta/template[1]/transition[2]:1:0; "
         "$Invalid_color_attribute_value: # @/nta/template[1]/transition[3]:1:0; "
         "$Invalid_color_attribute_value: #0123456789 @/nta/template[1]/transition[5]:1:0"},
        // Errors inside label texts are located within the label.
        {R"(<nta><template><location id="a"><label kind="invariant">x &lt;</label></location><init ref="a"/>)"
         R"(<transition><source ref="a"/><target ref="a"/><label kind="guard">y &gt;</label></transition>)"
         R"(</template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); expr_identifier("x"); error("$syntax_error: $unexpected end of file"); )"
         R"(proc_location("_a", false, false); proc_location_init("_a"); )"
         R"(proc_edge_begin("_a", "_a", true, "#000000", "SKIP"); expr_identifier("y"); )"
         R"(error("$syntax_error: $unexpected end of file"); proc_edge_end("_a", "_a"); proc_end(); )" SYSTEM_CALLS,
         "$syntax_error: $unexpected end of file @/nta/template[1]/location[1]/label[1]:1:2; "
         "$syntax_error: $unexpected end of file @/nta/template[1]/transition[1]/label[1]:1:2"},
        // A blank system text.
        {R"(<nta><template><location id="a"/><init ref="a"/></template><system> </system></nta>)",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location_init("_a"); proc_end(); )"
         R"(error("$syntax_error: $unexpected $end"); done())",
         "$syntax_error: $unexpected $end @/nta/system:1:0"},
        // A self-closing system reports the same, and the queries after it are still read.
        {R"(<nta><system/><queries><query><formula>f</formula></query></queries></nta>)",
         R"(error("$syntax_error: $unexpected $end"); query_begin(); )"
         R"(query_formula("f", "/nta/queries/query[1]/formula"); query_end(); done())",
         "$syntax_error: $unexpected $end @/nta/system:1:0"},
        // No system at all: a positioned error at the root, not the end of the input.
        {R"(<nta><template><location id="a"/><init ref="a"/></template></nta>)",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location_init("_a"); proc_end(); )"
         R"(error("$Missing_system_tag"); done())",
         "$Missing_system_tag @/nta:1:0"},
        // imports is recognised but never read: it stops every search.
        {R"(<nta><imports/><declaration>int x;</declaration><template><location id="a"/><init ref="a"/>)"
         R"(</template>)" SYSTEM "</nta>",
         R"(error("$Missing_system_tag"); done())", "$Missing_system_tag @/nta:1:0"},
    });
}

// The reader looks for children in a fixed order, and an element it knows but does not expect at
// that point stops the search instead of being skipped. What follows it then goes unread, so a
// single misplaced element can bring further errors about elements that are present in the
// document. Elements that are merely incomplete are reported or passed over, and the reading
// continues behind them.
TEST(XmlTemplates, ChildrenOutOfOrderStopTheSearches)
{
    // In the first row urgent stands where the location should end. The search for locations stops
    // there, so b is never read, the init is not found, and the system is missed as well: two
    // errors from one element. By contrast, an init with an unknown reference is reported once, as
    // "Missing reference: b", without a second error about a missing initial location. Errors for
    // branchpoints without an id are placed at location[1], the element recorded just before them.
    expectReadings({
        // urgent after committed is not read, and stops the search for locations.
        {R"(<nta><template><location id="a"><committed/><urgent/></location><location id="b"/><init ref="a"/>)"
         R"(</template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location_commit("_a"); )"
         R"(error("$Missing_initial_location"); proc_end(); error("$Missing_system_tag"); done())",
         "$Missing_initial_location @/nta/template[1]:1:0; $Missing_system_tag @/nta:1:0"},
        // Self-closing transitions are passed over; labels after nails are not
        // read and close the template after their transition.
        {R"(<nta><template><location id="a"/><init ref="a"/><transition/><transition><source ref="a"/>)"
         R"(<target ref="a"/><nail/><nail></nail><label kind="guard">g</label></transition>)"
         R"(<transition><source ref="a"/><target ref="a"/></transition></template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location_init("_a"); )"
         R"(proc_edge_begin("_a", "_a", true, "#000000", "SKIP"); proc_edge_end("_a", "_a"); proc_end(); )"
         R"(error("$Missing_system_tag"); done())",
         "$Missing_system_tag @/nta:1:0"},
        // A label without kind: reported at the label, which is passed over.
        {R"(<nta><template><location id="a"/><init ref="a"/><transition><source ref="a"/><target ref="a"/>)"
         R"(<label>g</label><label kind="guard">true</label></transition></template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location_init("_a"); )"
         R"(proc_edge_begin("_a", "_a", true, "#000000", "SKIP"); error("A label must have a "kind" attribute"); )"
         R"(expr_true(); proc_guard(); proc_edge_end("_a", "_a"); proc_end(); )" SYSTEM_CALLS,
         R"(A label must have a "kind" attribute @/nta/template[1]/transition[1]/label[1]:1:0)"},
        {R"(<nta><template><location id="a"><name>n</name><label>x</label><label kind="invariant">true</label>)"
         R"(</location><init ref="a"/></template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); error("A label must have a "kind" attribute"); expr_true(); )"
         R"(proc_location("n", true, false); proc_location_init("n"); proc_end(); )" SYSTEM_CALLS,
         R"(A label must have a "kind" attribute @/nta/template[1]/location[1]/label[1]:1:0)"},
        // Blank branchpoint ids, a transition without source: reported, no edge.
        {R"(<nta><template><location id="a"/><branchpoint/><branchpoint id=""/><init ref="a"/>)"
         R"(<transition><target ref="a"/></transition></template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); )"
         R"(error("Branchpoint must have a unique "id" attribute"); )"
         R"(error("Branchpoint must have a unique "id" attribute"); proc_location_init("_a"); )"
         R"(error("Missing source element"); proc_end(); )" SYSTEM_CALLS,
         R"(Branchpoint must have a unique "id" attribute @/nta/template[1]/location[1]:1:0; )"
         R"(Branchpoint must have a unique "id" attribute @/nta/template[1]/location[1]:1:0; )"
         R"(Missing source element @/nta/template[1]:1:0)"},
        // References to ids that are not registered: reported at the referring
        // element, which is dropped.
        {R"(<nta><template><location id="a"/><init ref="b"/><transition><source ref="a"/><target ref="c"/>)"
         R"(</transition><transition><source ref="a"/><target ref="a"/></transition></template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); error("Missing reference: b"); )"
         R"(error("Missing reference: c"); proc_edge_begin("_a", "_a", true, "#000000", "SKIP"); )"
         R"(proc_edge_end("_a", "_a"); proc_end(); )" SYSTEM_CALLS,
         "Missing reference: b @/nta/template[1]/init:1:0; "
         "Missing reference: c @/nta/template[1]/transition[1]/target:1:0"},
        {R"(<nta><template><location id="a"/><init ref="a"/><transition><source ref="a"/></transition>)"
         R"(</template>)" SYSTEM "</nta>",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location_init("_a"); )"
         R"(error("Missing target element"); proc_end(); )" SYSTEM_CALLS,
         "Missing target element @/nta/template[1]:1:0"},
    });
}

// The builder may refuse an operation by throwing a model error. The reader has to catch it,
// report it through the error callback and go on, and how much is skipped depends on the
// operation. The document is the same for every row, so the differences between the expected
// callbacks come from the throwing operation alone.
TEST(XmlTemplates, BuilderModelErrorsSkipTheRestOfTheirElement)
{
    struct Row
    {
        // Must be spelled exactly as the name that the recording builder checks for this
        // operation; with any other text nothing would throw.
        std::string throwing;
        // The refused operation is missing from this list, because the builder throws before it
        // records the call. The error stands in its place.
        std::string calls;
    };
    const std::string xml = R"(<nta><template><location id="a"/><location id="b"/><init ref="a"/>)"
                            R"(<transition><source ref="a"/><target ref="b"/><label kind="guard">g</label>)"
                            R"(</transition></template>)" SYSTEM "</nta>";
    // A refused proc_location gives two errors, one for each location, yet both ids stay
    // registered: the init and the edge still resolve to "_a" and "_b". After a refused
    // proc_edge_begin the guard is left unread, so proc_end still comes but the system is not
    // found. A refused proc_edge_end or proc_end comes when the content has already been read, and
    // the system follows as usual.
    const std::vector<Row> table = {
        // The rest of the template is not read where it stands, and stops the searches after it.
        {"proc_begin", R"(error("thrown by proc_begin"); error("$Missing_system_tag"); done())"},
        {"proc_location",
         R"(proc_begin("", true, "", ""); error("thrown by proc_location"); error("thrown by proc_location"); )"
         R"(proc_location_init("_a"); proc_edge_begin("_a", "_b", true, "#000000", "SKIP"); expr_identifier("g"); )"
         R"(proc_guard(); proc_edge_end("_a", "_b"); proc_end(); )" SYSTEM_CALLS},
        {"proc_location_init",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location("_b", false, false); )"
         R"(error("thrown by proc_location_init"); proc_edge_begin("_a", "_b", true, "#000000", "SKIP"); )"
         R"(expr_identifier("g"); proc_guard(); proc_edge_end("_a", "_b"); proc_end(); )" SYSTEM_CALLS},
        // A failed edge gets neither its labels nor its end.
        {"proc_edge_begin",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location("_b", false, false); )"
         R"(proc_location_init("_a"); error("thrown by proc_edge_begin"); proc_end(); error("$Missing_system_tag"); )"
         R"(done())"},
        {"proc_edge_end",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location("_b", false, false); )"
         R"(proc_location_init("_a"); proc_edge_begin("_a", "_b", true, "#000000", "SKIP"); expr_identifier("g"); )"
         R"(proc_guard(); error("thrown by proc_edge_end"); proc_end(); )" SYSTEM_CALLS},
        {"proc_end",
         R"(proc_begin("", true, "", ""); proc_location("_a", false, false); proc_location("_b", false, false); )"
         R"(proc_location_init("_a"); proc_edge_begin("_a", "_b", true, "#000000", "SKIP"); expr_identifier("g"); )"
         R"(proc_guard(); proc_edge_end("_a", "_b"); error("thrown by proc_end"); )" SYSTEM_CALLS},
    };
    for (const auto& row : table) {
        // Each row gets a fresh builder from readXml, so an operation that throws in one row does
        // not throw in the next.
        const XmlOutcome outcome = readXml(xml, false, {row.throwing});
        // An empty failure shows that the model error was caught inside the reader and did not
        // escape to the caller.
        EXPECT_EQ(outcome.failure, "") << row.throwing;
        EXPECT_EQ(outcome.calls, row.calls) << row.throwing;
    }
}

// The same document is read twice, and only the flag differs. The text "g, h" is valid as a list
// of two conditions but not as a single expression, so it tells the two guard rules apart.
TEST(XmlTemplates, GuardSyntaxFollowsTheSyntaxFlag)
{
    // The old guard rule takes a list of conditions; the new one one expression.
    const std::string xml = R"(<nta><template><location id="a"/><init ref="a"/><transition><source ref="a"/>)"
                            R"(<target ref="a"/><label kind="guard">g, h</label></transition></template>)" SYSTEM
                            "</nta>";
    const XmlOutcome oldSyntax = readXml(xml, false);
    // No finding at all means that the comma was accepted as a separator.
    EXPECT_EQ(oldSyntax.findings, "");
    const XmlOutcome newSyntax = readXml(xml, true);
    // Searched for rather than compared as a whole, so the rest of the message may change without
    // breaking the test. The findings are printed on failure to show what was reported instead.
    EXPECT_NE(newSyntax.findings.find("$syntax_error"), std::string::npos) << newSyntax.findings;
    // The pattern stops after the line number: the error has to lie in the first line of the guard
    // label, at whatever column the parser gives up.
    EXPECT_NE(newSyntax.findings.find("@/nta/template[1]/transition[1]/label[1]:1:"), std::string::npos);
}

}  // namespace
