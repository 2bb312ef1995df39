// The system description after an upload, and the JSON forms of query results.
#include "server/system_description.h"

#include "model/document/document.h"
#include "server/protocol/json_writer.h"
#include "server/result_json.h"
#include "system/process.h"
#include "system/system.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

namespace {

// The fields a writer writes, inside braces.
template <class WriteFields>
std::string objectOf(WriteFields&& writeFields)
{
    // The braces are written by hand, so the writer has to be told through its first flag that no
    // comma precedes the next field. Ending the reply adds the newline that closes the expected
    // texts.
    std::ostringstream out;
    json_writer writer{out};
    writer.stream() << '{';
    writer.first = true;
    writeFields(writer);
    writer.stream() << '}';
    writer.endReply();
    return out.str();
}

// Processes join the system in the order of the calls, and the description lists them in that
// order.
std::shared_ptr<Process> process(System& system, const std::string& name, const std::string& templateName,
                                 std::vector<ProcessParameter> parameters)
{
    auto p = std::make_shared<Process>();
    p->name = name;
    p->templateName = templateName;
    p->parameters = std::move(parameters);
    system.addProcess(p, false);
    return p;
}

}  // namespace

// Variables are declared in mixed order to show that the description groups them by kind. Names
// starting with # are listed like the others, and clocks keep their order of creation.
TEST(SystemDescription, NamesProcessesAndCharts)
{
    auto system = std::make_shared<System>();
    system->setClockIndexLimit(8);
    system->makeClock("#t(0)", 0, false, false);
    system->makeClock("#time", 0, false, false);
    // Declared meta, double, integer: listed integer, double, meta.
    system->makeMetaVariable("#depth", 0, 100, 0);
    system->makeFPVariable("d", 0.5, false);
    system->makeStateVariable("n", 0, 3, 0, false);
    system->makeStateVariable("#hidden", 0, 1, 0, false);
    system->makeClock("P.x", 0, false, false);
    system->makeClock("h", 0, false, true);
    process(*system, "P", "T", {});
    // A parameter is listed when at least one of its two flags is set: id and c have one each and
    // appear, while plain has neither and is left out.
    process(*system, "Q", "U",
            {{"id", "2", false, true}, {"plain", "7", false, false}, {"c", "ch[1]", true, false}});
    // An empty slot is written as null and not skipped, so positions in the list still match those
    // in the system.
    system->processes.push_back(nullptr);
    // The quotes in the label check that strings are escaped on output.
    system->ganttCharts.push_back(GanttChart{"Usage \"a\"", 0, {}});

    QUILL::Document document;
    // The middle flag is the one for stochastic, the only method reported as false below.
    document.supported_methods = {true, false, true};
    document.add_position(0, 0, 1, std::make_shared<std::string>("/nta/declaration"));
    document.add_warning(QUILL::position_t{2, 4}, "$Unused", "n");

    const std::string text = objectOf([&](json_writer& w) { writeSystemDescription(document, *system, w); });
    EXPECT_EQ(text,
              "{\"warnings\":[{\"path\":\"/nta/declaration\",\"begln\":1,\"begcol\":3,\"endln\":1,\"endcol\":5,"
              "\"msg\":\"$Unused\",\"ctx\":\"n\"}],"
              "\"supportedMethods\":{\"stochastic\":false,\"concrete\":true,\"symbolic\":true},"
              "\"vars\":[\"n\",\"#hidden\",\"d\",\"#depth\"],"
              "\"clocks\":[\"#t(0)\",\"#time\",\"P.x\",\"h\"],"
              "\"procs\":[{\"name\":\"P\",\"templ\":\"T\",\"args\":[]},"
              "{\"name\":\"Q\",\"templ\":\"U\",\"args\":[{\"par\":\"id\",\"v\":\"2\"},{\"par\":\"c\",\"v\":\"ch[1]\"}]},"
              "null],"
              "\"gantt\":[{\"label\":\"Usage \\\"a\\\"\"}]}\n");
}

// Lists without entries are written as [], never omitted. A document that was not touched reports
// all three methods as supported.
TEST(SystemDescription, EmptyLists)
{
    auto system = std::make_shared<System>();
    system->makeClock("#t(0)", 0, false, false);
    system->makeClock("#time", 0, false, false);
    QUILL::Document document;
    const std::string text = objectOf([&](json_writer& w) { writeSystemDescription(document, *system, w); });
    EXPECT_EQ(text, "{\"warnings\":[],\"supportedMethods\":{\"stochastic\":true,\"concrete\":true,\"symbolic\":true},"
                    "\"vars\":[],\"clocks\":[\"#t(0)\",\"#time\"],\"procs\":[],\"gantt\":[]}\n");
}

// Each alternative of the result has its own set of keys: a statistical result has plots and no
// cyclelen, and an error replaces message and result with an error object.
TEST(ResultJson, Forms)
{
    // Left at its defaults, which must come out as status I, empty texts and a cyclelen of -1.
    symbolic_result noProperty;
    // Status 0 is written as T and the 3 as cyclelen. The strategy_decl key appears only because a
    // strategy text is set; the default result above has no such key.
    symbolic_result satisfied{0, "msg", "res", std::string{"S"}, 3, {}};
    statistical_result statistical;
    statistical.status = 1;
    // The line break must be escaped in the output, because the reply itself ends with a newline.
    statistical.message = "m\n2";
    error_result error{error_record{"/q", 1, 2, 3, 4, "$Bad", "E<> x"}, {}, {}};

    struct Case
    {
        const char* name;
        query_result result;
        const char* text;
    };
    Case cases[] = {
        {"no property", noProperty,
         "{\"status\":\"I\",\"message\":\"\",\"result\":\"\",\"stat\":false,\"cyclelen\":-1,\"trace\":null}\n"},
        {"strategy declaration", satisfied,
         "{\"status\":\"T\",\"message\":\"msg\",\"result\":\"res\",\"strategy_decl\":\"S\",\"stat\":false,"
         "\"cyclelen\":3,\"trace\":null}\n"},
        {"statistical", std::move(statistical),
         "{\"status\":\"F\",\"message\":\"m\\n2\",\"result\":\"\",\"stat\":true,\"plots\":[],\"trace\":null}\n"},
        {"error", std::move(error),
         "{\"status\":\"E\",\"error\":{\"path\":\"/q\",\"begln\":1,\"begcol\":2,\"endln\":3,\"endcol\":4,"
         "\"msg\":\"$Bad\",\"ctx\":\"E<> x\"},\"stat\":false,\"trace\":null}\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(objectOf([&](json_writer& w) { writeResult(w, c.result); }), c.text) << c.name;
    }
    // The position in this string is the numeric status, so 0 is T, 1 is F and 5 is I, in line
    // with the results above.
    const char* letters = "TFMNEI";
    for (int32_t status = 0; status < 6; ++status) {
        EXPECT_EQ(statusLetter(status), letters[status]);
    }
}
