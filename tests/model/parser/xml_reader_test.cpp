// The XML model reader as a whole: the document's root and order, element
// paths, positions, the prelude, structural failures, the three reading
// entries and xpathText.

#include "model/document/exceptions.h"
#include "model/parser/scanner.h"
#include "xml_recording_builder.h"
#include "xml_test_data.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace {

using namespace zorvel_test;

/// The paths of the line records, in order, without repeats in a row.
std::vector<std::string> recordPaths(const XmlRecordingBuilder& builder)
{
    // Only neighbouring repeats collapse. A path that comes back later is listed again, as a
    // template's path is after that of its location, so the result keeps the order of the reading.
    std::vector<std::string> paths;
    for (const auto& line : builder.lines)
        if (line.rfind("add_line_record(", 0) == 0) {
            // Position, offset and line are plain numbers, so the first quote in a record opens
            // the path and the last one closes it: add_line_record(1, 0, 1, "/nta") gives /nta.
            const auto start = line.find('"') + 1;
            std::string path = line.substr(start, line.rfind('"') - start);
            if (paths.empty() || paths.back() != path)
                paths.push_back(std::move(path));
        }
    return paths;
}

// Has the signature of libxml2's generic error callback and drops the message. The handler
// outlives the test that installs it, so a test that sets this one must put the default back.
void silentXmlErrors(void*, const char*, ...) {}

// A structural failure leaves the reader as an exception, unlike a model error, which reaches the
// builder as an error callback while the reading goes on. readXml catches the exception and keeps
// its text in failure.
TEST(XmlReader, StructuralFailuresEndTheReading)
{
    // libxml2 reports broken documents on its own; keep the test output clean.
    xmlSetGenericErrorFunc(nullptr, silentXmlErrors);
    struct Row
    {
        const char* xml;
        const char* failure;
    };
    const Row table[] = {
        {R"(<nta><lsc><name>C</name><prechart/></lsc></nta>)", "Missing LSC location"},
    };
    for (const auto& row : table)
        EXPECT_EQ(readXml(row.xml).failure, row.failure) << row.xml;
    // A null handler brings back libxml2's default output. With the silent one left in place, a
    // later check that nothing reaches standard error would pass whatever the reader did.
    xmlSetGenericErrorFunc(nullptr, nullptr);
}

// Documents without a root to read, and what libxml2 finds wrong with a
// document, are errors at their places: the document's root element, or the
// line and column in the document itself.
TEST(XmlReader, RootsAndBrokenDocumentsAreReportedWhereTheyStand)
{
    expectReadings({
        {R"(<template><location id="a"/></template>)", R"(error("$Missing_nta_or_project_tag"))",
         "$Missing_nta_or_project_tag @/template:1:0"},
        {R"(<nta/>)", R"(error("$Missing_system_tag"))", "$Missing_system_tag @/nta:1:0"},
        {R"(<?xml version="1.0"?><!-- a comment --><project/>)", R"(error("$Missing_system_tag"))",
         "$Missing_system_tag @/project:1:0"},
        {R"(<nta></nta>)", R"(error("$Missing_system_tag"); done())", "$Missing_system_tag @/nta:1:0"},
        {R"(<nta><declaration>int x;</declaration>)", R"(error("Extra content at the end of the document"))",
         "Extra content at the end of the document @:1:38"},
        {"<nta>\n<system>system P;</system>\n<b>x</c></nta>",
         R"(error("Opening and ending tag mismatch: b line 3 and c"))",
         "Opening and ending tag mismatch: b line 3 and c @:3:8"},
    });
    // libxml2 leaves the standard error stream alone.
    XmlRecordingBuilder builder;
    testing::internal::CaptureStderr();
    QUILL::readXmlModelFromMemory("<nta><b></c></nta>", builder, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // An empty stream alone would also fit an error that was lost; the finding shows that it went
    // to the builder instead.
    EXPECT_FALSE(builder.findings.empty());
}

TEST(XmlReader, EndOfInputIsItsOwnErrorCode)
{
    // Two error codes are equal when value and category both match. The category is shared here,
    // so the enumerators themselves have to differ.
    const std::error_code end{static_cast<int>(QUILL::XmlReadFailure::endOfInput), QUILL::xmlReaderCategory()};
    const std::error_code malformed{static_cast<int>(QUILL::XmlReadFailure::malformed), QUILL::xmlReaderCategory()};
    EXPECT_NE(end, malformed);
    EXPECT_EQ(end.message(), "end of document");
    EXPECT_EQ(malformed.message(), "the XML cannot be parsed");
}

TEST(XmlReader, ElementPaths)
{
    XmlRecordingBuilder builder;
    // The label of kind "x" stands between the guard and the select. It gets no line record but
    // still counts, so the select is label[3] and label[2] must not occur. An lsc element appears
    // in paths as lscTemplate, numbered separately from the templates.
    QUILL::readXmlModelFromMemory(
        R"(<nta><template><location id="a"/><init ref="a"/></template><template><location id="b"/><init ref="b"/>)"
        R"(<transition><source ref="b"/><target ref="b"/><label kind="guard">g</label><label kind="x">y</label>)"
        R"(<label kind="select">i : int[0,1]</label></transition></template><lsc><name>C</name></lsc>)"
        R"(<lsc><name>D</name></lsc><system>system P;</system></nta>)",
        builder, false);
    const auto paths = recordPaths(builder);
    for (const char* path : {"/nta/template[2]/transition[1]/label[1]", "/nta/template[2]/transition[1]/label[3]",
                             "/nta/lscTemplate[2]/name", "/nta/lscTemplate[2]", "/nta/system"})
        EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << path;
    EXPECT_EQ(std::find(paths.begin(), paths.end(), "/nta/template[2]/transition[1]/label[2]"), paths.end());
}

TEST(XmlReader, ElementsOutsideTheFormatAreTransparentAndNamedInPaths)
{
    XmlRecordingBuilder builder;
    QUILL::readXmlModelFromMemory(R"(<nta><editor><view/><declaration>int x;</declaration></editor>)"
                                  R"(<editor><template><name>P</name><location id="a"/><init ref="a"/></template>)"
                                  R"(</editor><system>system P;</system></nta>)",
                                  builder, false);
    // Each editor is numbered among its siblings, and numbering starts afresh inside it, so the
    // template in editor[2] is template[1]. The view element leaves no record. The template's path
    // returns after the location for the init and the end of the template, two records that
    // recordPaths merges into one.
    EXPECT_EQ(recordPaths(builder),
              (std::vector<std::string>{"/nta/editor[1]/declaration", "/nta/editor[2]/template[1]/name",
                                        "/nta/editor[2]/template[1]", "/nta/editor[2]/template[1]/location[1]",
                                        "/nta/editor[2]/template[1]", "/nta/system"}));
    EXPECT_EQ(joinTexts(builder.calls()),
              R"(type_int(0); type_duplicate(); decl_var("x", false); type_pop(); proc_begin("P", true, "", ""); )"
              R"(proc_location("_a", false, false); proc_location_init("_a"); proc_end(); process("P"); )"
              R"(process_list_end(); done())");
}

TEST(XmlReader, PositionsOfMarksTextsAndLineRecords)
{
    XmlRecordingBuilder builder;
    // A leftover value that the reading has to discard; if it were kept, the first record would
    // not be at position 1.
    QUILL::scannerState().position = 1000;
    QUILL::readXmlModelFromMemory(R"(<nta><template><name>Pq</name><location id="a"/><init ref="a"/></template>)"
                                  R"(<system>system P;</system></nta>)",
                                  builder, false);
    // Each reading starts a new position space: a record takes one position,
    // a mark one more, a text its length.
    std::vector<std::string> lines(builder.lines.begin(), builder.lines.begin() + 12);
    // Traced from the start: the record takes 1 and "Pq" covers 1 to 3, so the next record is at 4
    // and its mark covers 4 to 5. The location then gets 6, the init 8 and the end of the template
    // 10, whose mark leaves the counter at 11 and the system's record at 12.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         R"(add_line_record(1, 0, 1, "/nta/template[1]/name"))", "set_token_range(1, 3)",
                         R"(add_line_record(4, 0, 1, "/nta/template[1]"))", "set_token_range(4, 5)",
                         R"(proc_begin("Pq", true, "", ""))",
                         R"(add_line_record(6, 0, 1, "/nta/template[1]/location[1]"))", "set_token_range(6, 7)",
                         R"(proc_location("_a", false, false))",
                         R"(add_line_record(8, 0, 1, "/nta/template[1]"))", "set_token_range(8, 9)",
                         R"(proc_location_init("_a"))", R"(add_line_record(10, 0, 1, "/nta/template[1]"))"}));
    // The system text starts at 12 and is 9 bytes long; the counter stays after it.
    EXPECT_NE(std::find(builder.lines.begin(), builder.lines.end(), R"(add_line_record(12, 0, 1, "/nta/system"))"),
              builder.lines.end());
    EXPECT_EQ(QUILL::scannerState().position, 12u + 9u);
}

TEST(XmlReader, PreludeInTheNewSyntaxOnly)
{
    for (const char* root : {"nta", "project"}) {
        const std::string xml = std::string{"<"} + root + "><system>system P;</system></" + root + ">";
        XmlRecordingBuilder newBuilder;
        QUILL::readXmlModelFromMemory(xml.c_str(), newBuilder, true);
        // Asserted rather than expected, because front() on an empty vector is undefined.
        ASSERT_FALSE(newBuilder.lines.empty());
        // The prelude is recorded under the root element's own path and comes before anything from
        // the document. The old syntax has no such record.
        EXPECT_EQ(newBuilder.lines.front(), std::string{R"(add_line_record(1, 0, 1, "/)"} + root + "\")");
        EXPECT_EQ(recordPaths(newBuilder), (std::vector<std::string>{std::string{"/"} + root,
                                                                      std::string{"/"} + root + "/system"}));
        XmlRecordingBuilder oldBuilder;
        QUILL::readXmlModelFromMemory(xml.c_str(), oldBuilder, false);
        EXPECT_EQ(recordPaths(oldBuilder), (std::vector<std::string>{std::string{"/"} + root + "/system"}));
    }
}

TEST(XmlReader, NamespacePrefixesAreIgnored)
{
    const XmlOutcome outcome =
        readXml(R"(<m:nta xmlns:m="urn:m"><m:system>system P;</m:system></m:nta>)");
    EXPECT_EQ(outcome.calls, R"(process("P"); process_list_end(); done())");
}

TEST(XmlReader, EntriesReadTheSameFromMemoryDescriptorAndFile)
{
    const std::string path = xmlDataDir + "two_templates.xml";
    XmlRecordingBuilder memory;
    // The temporary string lives until the whole expression ends, so the pointer stays valid
    // during the reading.
    ASSERT_EQ(QUILL::readXmlModelFromMemory(fileText(path).c_str(), memory, true), 0);
    EXPECT_EQ(memory.findings, std::vector<std::string>{});
    const auto calls = memory.calls();
    // Comparing the three readings with each other would also succeed if all of them were empty,
    // so a few known callbacks are checked first.
    EXPECT_NE(std::find(calls.begin(), calls.end(), R"(proc_location("wait", true, false))"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), R"(proc_edge_begin("wait", "_id2", true, "#000000", "SKIP"))"),
              calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), R"(query_comment("no deadlock"))"), calls.end());

    XmlRecordingBuilder file;
    EXPECT_EQ(QUILL::readXmlModelFromFile(path.c_str(), file, true), 0);
    EXPECT_EQ(file.calls(), calls);

    XmlRecordingBuilder descriptor;
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(QUILL::readXmlModelFromDescriptor(fd, descriptor, true), 0);
    EXPECT_EQ(descriptor.calls(), calls);
    // fcntl fails with -1 on a closed descriptor. Ownership stays with the caller, which closes it
    // below.
    EXPECT_NE(::fcntl(fd, F_GETFD), -1) << "the descriptor stays open";
    ::close(fd);
}

TEST(XmlReader, EntriesWithoutAReaderCallNothing)
{
    XmlRecordingBuilder builder;
    // Input that cannot be opened gives -1, while a malformed document gives 0 and a finding. One
    // builder serves all three calls, so the final check covers each of them.
    EXPECT_EQ(QUILL::readXmlModelFromFile((xmlDataDir + "no_such_file.xml").c_str(), builder, true), -1);
    EXPECT_EQ(QUILL::readXmlModelFromDescriptor(-1, builder, true), -1);
    EXPECT_EQ(QUILL::readXmlModelFromMemory(nullptr, builder, true), -1);
    EXPECT_TRUE(builder.lines.empty());
}

TEST(XmlReader, XpathTextShowsTheElementsText)
{
    const std::string text = fileText(xmlDataDir + "two_templates.xml");
    xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    ASSERT_NE(document, nullptr);
    struct Row
    {
        const char* path;
        const char* text;
    };
    // Operators come back as plain characters, not as XML escapes. Paths that yield no text and an
    // expression that is not valid XPath both give an empty string rather than a failure.
    const Row table[] = {
        {"/nta/template[2]/location[1]/label[1]", "t <= 5"},
        {"/nta/template[2]/transition[1]/label[1]", "t > 1 && n < 3"},
        {"/nta/system", "system First, Second;"},
        {"/nta/template[3]", ""},
        {"/nta/lscTemplate[1]", ""},
        {"/nta/lscTemplate[1]/ylocoord[1]", ""},
        {"not an xpath ((", ""},
    };
    xmlSetGenericErrorFunc(nullptr, silentXmlErrors);
    for (const auto& row : table)
        EXPECT_EQ(QUILL::xpathText(document, row.path), row.text) << row.path;
    xmlSetGenericErrorFunc(nullptr, nullptr);
    // The document belongs to this test and is freed only after the last lookup; xpathText merely
    // reads it.
    xmlFreeDoc(document);
}

}  // namespace
