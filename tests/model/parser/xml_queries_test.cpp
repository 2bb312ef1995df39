// Queries, options, expectations and live sequence charts of the XML model
// reader, against a recording builder (old syntax, so no prelude is read).

#include "xml_recording_builder.h"

#include <gtest/gtest.h>

namespace {

using namespace zorvel_test;

// A macro and not a constant, because the rows join it with neighbouring string literals at
// compile time.
#define SYSTEM R"(<system>system P;</system>)"
// The calls that the SYSTEM element leads to. There is no separator at the end, so a row that goes
// on after it starts its next literal with "; ".
#define SYSTEM_CALLS R"(process("P"); process_list_end())"

// Each row holds a model, the builder calls expected from it in order, joined by "; ", and the
// expected errors, empty in this test. The closing done() in a row shows that the reading came to
// its normal end, also where part of the queries was passed over, as with f2 after the option
// between two queries. Entities are resolved before the builder sees a formula: E&lt;&gt; x
// arrives as E<> x.
TEST(XmlQueries, OptionsQueriesAndExpectations)
{
    // Query indexes in the paths count the elements in the model, not the calls made. In the third
    // row the first query is self-closing and gives no call, the second has self-closing children
    // and gives just query_begin and query_end, and the formula of the third is reported under
    // query[3]. Its formula has an opening and a closing tag with nothing between, which is not
    // the same as self-closing: query_formula is called, with null as the text. An expect with
    // content is bracketed by expectation_begin and expectation_end, with its value first and its
    // resources after that.
    expectReadings({
        // Model options first, then the queries; absent attributes are null.
        {"<nta>" SYSTEM R"(<queries><option key="k1" value="v1"/><option key="k2" value="v2"></option>)"
         R"(<query><formula>A[] true</formula><comment>c1</comment></query>)"
         R"(<query><formula>E&lt;&gt; x</formula><option key="q" value="w"/><option key="r"/></query>)"
         R"(</queries></nta>)",
         SYSTEM_CALLS R"(; model_option("k1", "v1"); model_option("k2", "v2"); query_begin(); )"
         R"(query_formula("A[] true", "/nta/queries/query[1]/formula"); query_comment("c1"); query_end(); )"
         R"(query_begin(); query_formula("E<> x", "/nta/queries/query[2]/formula"); query_options("q", "w"); )"
         R"(query_options("r", null); query_end(); done())",
         ""},
        // An option between queries ends the queries there.
        {"<nta>" SYSTEM R"(<queries><query><formula>f1</formula></query><option key="k"/>)"
         R"(<query><formula>f2</formula></query></queries></nta>)",
         SYSTEM_CALLS R"(; query_begin(); query_formula("f1", "/nta/queries/query[1]/formula"); query_end(); done())",
         ""},
        // Self-closing queries, formulas, comments and expects give no call;
        // resources in order, a missing unit is null; results are passed over.
        {"<nta>" SYSTEM R"(<queries><query/><query><formula/><comment/><expect/></query><query><formula></formula>)"
         R"(<expect outcome="success" type="symbolic" value="1"><resource type="time" value="3" unit="s"/>)"
         R"(<resource type="memory" value="4"></resource></expect><result outcome="success"><details>x</details>)"
         R"(<plot><series/></plot><samples/></result><result/></query></queries></nta>)",
         SYSTEM_CALLS R"(; query_begin(); query_end(); query_begin(); )"
         R"(query_formula(null, "/nta/queries/query[3]/formula"); expectation_begin(); )"
         R"(expectation_value("success", "symbolic", "1"); expect_resource("time", "3", "s"); )"
         R"(expect_resource("memory", "4", null); expectation_end(); query_end(); done())",
         ""},
        // Elements outside the format are walked into.
        {"<nta>" SYSTEM R"(<queries><group><option key="k" value="v"/></group><query><formula>f</formula></query>)"
         R"(</queries></nta>)",
         SYSTEM_CALLS R"(; model_option("k", "v"); query_begin(); query_formula("f", "/nta/queries/query[1]/formula"); )"
         R"(query_end(); done())",
         ""},
        // A self-closing queries element, options without queries and blank
        // queries end the reading normally.
        {"<nta>" SYSTEM "<queries/></nta>", SYSTEM_CALLS "; done()", ""},
        {"<nta>" SYSTEM R"(<queries><option key="k" value="v"/></queries></nta>)",
         SYSTEM_CALLS R"(; model_option("k", "v"); done())", ""},
        {"<nta>" SYSTEM "<queries>  </queries></nta>", SYSTEM_CALLS "; done()", ""},
    });
}

// Chart items reach the builder in two steps: a call with the instances, the location and the
// prechart flag, then the label's expression, then a short call that completes the item. Where the
// label is missing, the error stands in place of the last two. The chart's parameters are parsed
// before proc_begin, its declarations after it. Error paths name a chart lscTemplate with an index
// from 1, although the element is called lsc. Where a chart has no prechart element,
// prechart_set(false) follows the instances and comes before the first message, condition or
// update.
TEST(XmlCharts, ChartElementsAndTheirCallbacks)
{
    // An item is in the prechart when its location is strictly below the prechart's own. With the
    // prechart at 5, the message at 3 and the update at 1 are flagged true, while the message at 5
    // and the condition at 6 are flagged false. Without a prechart the bound is -1, so -2 gives
    // true and 0 gives false. The flag is the last argument for messages and updates; for
    // conditions it is the third, followed by hot. A prechart whose location text is no number, or
    // too large as 99999999999 is, still leads to prechart_set(true) after the error.
    expectReadings({
        // A full chart: instances by id, the prechart splits by lsclocation,
        // "hot" exactly makes a condition hot.
        {R"(<nta><lsc><name>C</name><parameter>int p</parameter><type>Universal</type><mode>invariant</mode>)"
         R"(<declaration>int v;</declaration><yloccoord number="0" y="10"/><yloccoord number="1"></yloccoord>)"
         R"(<instance id="i1"><name>A</name></instance><instance id="i2"><name>B</name></instance>)"
         R"(<prechart><lsclocation>5</lsclocation></prechart>)"
         R"(<message><source ref="i1"/><target ref="i2"/><lsclocation>3</lsclocation><label kind="message">m</label></message>)"
         R"(<message><source ref="i2"/><target ref="i1"/><lsclocation>5</lsclocation><label kind="message">n</label></message>)"
         R"(<condition><anchor instanceid="i1"/><anchor instanceid="i2"/><lsclocation>6</lsclocation>)"
         R"(<temperature>hot</temperature><label kind="condition">c</label></condition>)"
         R"(<condition><anchor instanceid="i1"/><lsclocation>7</lsclocation><temperature>HOT</temperature>)"
         R"(<label kind="condition">d</label></condition>)"
         R"(<update><anchor instanceid="i2"/><lsclocation>1</lsclocation><label kind="update">u</label></update>)"
         R"(</lsc><system>system C;</system></nta>)",
         R"(type_int(0); type_duplicate(); decl_parameter("p", true); type_pop(); )"
         R"(proc_begin("C", false, "Universal", "invariant"); type_int(0); type_duplicate(); decl_var("v", false); )"
         R"(type_pop(); proc_instance_line(); instance_name("A", false); proc_instance_line(); instance_name("B", false); )"
         R"(prechart_set(true); proc_message("A", "B", 3, true); expr_identifier("m"); proc_message(0); )"
         R"(proc_message("B", "A", 5, false); expr_identifier("n"); proc_message(0); )"
         R"(proc_condition(["A", "B"], 6, false, true); expr_identifier("c"); proc_condition(); )"
         R"(proc_condition(["A"], 7, false, false); expr_identifier("d"); proc_condition(); )"
         R"(proc_LSC_update("B", 1, true); expr_identifier("u"); proc_LSC_update(); proc_end(); )"
         R"(process("C"); process_list_end(); done())",
         ""},
        // Without prechart only locations below -1 are in it; a missing label
        // is reported at its element; an existential chart must not have a prechart.
        {R"(<nta><lsc><name>C</name><type>existential</type><instance id="i1"><name>A</name></instance>)"
         R"(<message><source ref="i1"/><target ref="i1"/><lsclocation>-2</lsclocation><label kind="message">m</label></message>)"
         R"(<message><source ref="i1"/><target ref="i1"/><lsclocation>0</lsclocation></message></lsc>)"
         R"(<lsc><name>D</name><type>Existential</type><prechart><lsclocation>2</lsclocation></prechart></lsc>)"
         R"(<system>system C;</system></nta>)",
         R"(proc_begin("C", false, "existential", ""); proc_instance_line(); instance_name("A", false); )"
         R"(prechart_set(false); proc_message("A", "A", -2, true); expr_identifier("m"); proc_message(0); )"
         R"(proc_message("A", "A", 0, false); error("$Message_label_is_required"); proc_end(); )"
         R"(proc_begin("D", false, "Existential", ""); error("$Existential_charts_must_not_have_prechart"); )"
         R"(prechart_set(true); proc_end(); process("C"); process_list_end(); done())",
         "$Message_label_is_required @/nta/lscTemplate[1]/message[2]:1:0; "
         "$Existential_charts_must_not_have_prechart @/nta/lscTemplate[2]/prechart:1:0"},
        // An instance without name is still added; one without id is not.
        {R"(<nta><lsc><name>C</name><instance id="i1"/><instance><name>B</name></instance></lsc>)"
         R"(<system>system C;</system></nta>)",
         R"(proc_begin("C", false, "", ""); error("$Instance_name_is_required"); proc_instance_line(); )"
         R"(error("$syntax_error: $unexpected end of file"); error("Instance tag must have a unique "id" attribute"); )"
         R"(prechart_set(false); proc_end(); error("$Missing_system_tag"); done())",
         R"($Instance_name_is_required @/nta/lscTemplate[1]/instance[1]:1:0; )"
         R"($syntax_error: $unexpected end of file @/nta/lscTemplate[1]/instance[2]:1:0; )"
         R"(Instance tag must have a unique "id" attribute @/nta/lscTemplate[1]/instance[2]:1:0; )"
         R"($Missing_system_tag @/nta:1:0)"},
        // Conditions without temperature, updates without anchor: reported, not
        // added, and the reading goes on after them.
        {R"(<nta><lsc><name>C</name><instance id="i1"><name>A</name></instance>)"
         R"(<condition><anchor instanceid="i1"/><lsclocation>1</lsclocation></condition>)"
         R"(<update><lsclocation>2</lsclocation></update></lsc><system>system C;</system></nta>)",
         R"(proc_begin("C", false, "", ""); proc_instance_line(); instance_name("A", false); prechart_set(false); )"
         R"(error("Missing temperature"); error("Missing anchor element"); proc_end(); process("C"); )"
         R"(process_list_end(); done())",
         "Missing temperature @/nta/lscTemplate[1]/condition[1]:1:0; "
         "Missing anchor element @/nta/lscTemplate[1]/condition[1]:1:0"},
        // A message after a condition is not read and closes the chart.
        {R"(<nta><lsc><name>C</name><instance id="i1"><name>A</name></instance>)"
         R"(<condition><anchor instanceid="i1"/><lsclocation>1</lsclocation><temperature>cold</temperature>)"
         R"(<label kind="condition">c</label></condition><message><source ref="i1"/><target ref="i1"/>)"
         R"(<lsclocation>2</lsclocation><label kind="message">m</label></message></lsc><system>system C;</system></nta>)",
         R"(proc_begin("C", false, "", ""); proc_instance_line(); instance_name("A", false); prechart_set(false); )"
         R"(proc_condition(["A"], 1, false, false); expr_identifier("c"); proc_condition(); proc_end(); )"
         R"(error("$Missing_system_tag"); done())",
         "$Missing_system_tag @/nta:1:0"},
        // lsclocation texts: digits then letters read as the digits; anything
        // else that is no int32 is a positioned error, not the end of the reading.
        {R"(<nta><lsc><name>C</name><instance id="i1"><name>A</name></instance>)"
         R"(<message><source ref="i1"/><target ref="i1"/><lsclocation>12abc</lsclocation><label kind="message">m</label></message>)"
         R"(<message><source ref="i1"/><target ref="i1"/><lsclocation>abc</lsclocation></message>)"
         R"(</lsc><system>system C;</system></nta>)",
         R"(proc_begin("C", false, "", ""); proc_instance_line(); instance_name("A", false); prechart_set(false); )"
         R"(proc_message("A", "A", 12, false); expr_identifier("m"); proc_message(0); error("Invalid LSC location"); )"
         R"(proc_end(); process("C"); process_list_end(); done())",
         "Invalid LSC location @/nta/lscTemplate[1]/message[2]/lsclocation:1:0"},
        {R"(<nta><lsc><name>C</name><prechart><lsclocation> 1</lsclocation></prechart></lsc>)"
         R"(<lsc><name>D</name><prechart><lsclocation>99999999999</lsclocation></prechart></lsc>)"
         R"(<system>system C;</system></nta>)",
         R"(proc_begin("C", false, "", ""); error("Invalid LSC location"); prechart_set(true); proc_end(); )"
         R"(proc_begin("D", false, "", ""); error("Invalid LSC location"); prechart_set(true); proc_end(); )"
         R"(process("C"); process_list_end(); done())",
         "Invalid LSC location @/nta/lscTemplate[1]/prechart/lsclocation:1:0; "
         "Invalid LSC location @/nta/lscTemplate[2]/prechart/lsclocation:1:0"},
    });
}

// A builder may look at the list of chart names while a template is being opened, so a chart's own
// name has to be in the list by then, not just after the chart has been read.
TEST(XmlCharts, ChartNamesAreListedBeforeTheirTemplateOpens)
{
    XmlRecordingBuilder builder;
    // Calls the reader directly, since the test looks at fields of the builder and not at the
    // recorded calls. The last argument, false, selects the old syntax.
    QUILL::readXmlModelFromMemory(R"(<nta><template><name>T</name><location id="a"/><init ref="a"/></template>)"
                                  R"(<lsc><name>C</name></lsc><lsc><name>D</name></lsc>)" SYSTEM "</nta>",
                                  builder, false);
    // One entry for each template opened, holding the names known at that moment: none when T
    // opens, C when chart C opens, and both when D opens.
    EXPECT_EQ(builder.chartNamesAtBegin, (std::vector<std::string>{"", "C", "C,D"}));
    // T is missing here because the list takes charts, not ordinary templates; the charts keep
    // their order in the model.
    EXPECT_EQ(builder.lsc_template_names, (std::vector<std::string>{"C", "D"}));
}

// A reference to an unknown instance drops the item it belongs to but not the chart: no
// proc_message or proc_LSC_update is recorded, and the reading goes on to the system element.
TEST(XmlCharts, MissingReferencesAreReportedAtTheirElement)
{
    // The chart is left open so that each row can put its faulty element inside. Its single
    // instance i1, named A, is the one id that resolves.
    const std::string chart = R"(<nta><lsc><name>C</name><instance id="i1"><name>A</name></instance>)";
    const std::string system = R"(</lsc><system>system C;</system></nta>)";
    // The calls made before the faulty element. The prechart_set(false) belongs here because none
    // of the rows has a prechart.
    const std::string opened = R"(proc_begin("C", false, "", ""); proc_instance_line(); instance_name("A", false); )"
                               R"(prechart_set(false); )";
    // The calls after the error. They would be cut short if a missing reference ended the reading.
    const std::string closed = R"(proc_end(); process("C"); process_list_end(); done())";
    // An id that is not known is named in the message; a source without a ref attribute gives the
    // bare text. The items here have no label either, yet the reference is the single error
    // expected, so a missing label is not reported on top of it. The path points to the source or
    // anchor and not to the message or update around it; anchors carry an index, as a condition
    // may have several.
    expectReadings({
        {chart + R"(<message><source ref="i2"/><target ref="i1"/><lsclocation>1</lsclocation></message>)" + system,
         opened + R"(error("Missing reference: i2"); )" + closed,
         "Missing reference: i2 @/nta/lscTemplate[1]/message[1]/source:1:0"},
        {chart + R"(<message><source/><target ref="i1"/><lsclocation>1</lsclocation></message>)" + system,
         opened + R"(error("Missing reference"); )" + closed,
         "Missing reference @/nta/lscTemplate[1]/message[1]/source:1:0"},
        {chart + R"(<update><anchor instanceid="x"/><lsclocation>1</lsclocation></update>)" + system,
         opened + R"(error("Missing reference: x"); )" + closed,
         "Missing reference: x @/nta/lscTemplate[1]/update[1]/anchor[1]:1:0"},
    });
}

// Unlike a bad reference or an unreadable number, which are reported and passed over, a missing
// location stops the reading. The failure therefore comes back in the result of readXml and not as
// an error given to the builder.
TEST(XmlCharts, MissingLocationsEndTheReading)
{
    struct Row
    {
        // The chart content placed after the instance, and the text the reading must fail with.
        const char* body;
        const char* failure;
    };
    // A location of -1 is treated as if it were not given, so the second row fails like the first,
    // which has no lsclocation at all. Other negative numbers do count as locations: -2 is
    // accepted in the chart test above. A self-closing prechart has no place for a location and
    // fails in the same way.
    const Row table[] = {
        {R"(<message><source ref="i1"/><target ref="i1"/><label kind="message">m</label></message>)",
         "Missing LSC location"},
        {R"(<message><source ref="i1"/><target ref="i1"/><lsclocation>-1</lsclocation></message>)",
         "Missing LSC location"},
        {R"(<prechart/>)", "Missing LSC location"},
    };
    for (const auto& row : table) {
        // The first piece is made a std::string because two character pointers cannot be added;
        // the rest of the text is then appended to it. The system element is complete, so the
        // missing location is the one fault in the model.
        const std::string xml = std::string{R"(<nta><lsc><name>C</name><instance id="i1"><name>A</name></instance>)"} +
                                row.body + "</lsc><system>system C;</system></nta>";
        // Compares the failure text alone. The calls recorded before the stop are not checked, and
        // the body is printed on a mismatch to show which row it was.
        EXPECT_EQ(readXml(xml).failure, row.failure) << row.body;
    }
}

}  // namespace
