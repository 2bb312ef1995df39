// Loading XML models end to end into a document through the document
// builder: whole models printed back in the document's text forms, errors
// located as element paths, and the results of the three entries.

#include "model/document/document.h"
#include "model/parser/document_builder.h"
#include "model/parser/model_loading.h"
#include "model/parser/parser.h"
#include "xml_test_data.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <sstream>

namespace {

using QUILL::Document;
using zorvel_test::fileText;
using zorvel_test::xmlDataDir;

// Turns each error into its full text, in list order, so that a comparison covers message, element
// path and position at once and a failing test prints the errors instead of a bare count.
std::vector<std::string> located(const std::vector<QUILL::error_t>& list)
{
    std::vector<std::string> result;
    for (const auto& error : list)
        result.push_back(error.str());
    return result;
}

/// The declaration lines every new-syntax document starts with.
const std::set<std::string>& preludeLines()
{
    // Built on the first call and kept for the rest of the run, so the prelude is parsed once
    // however many documents are printed. The returned reference stays valid because the set is
    // static.
    static const std::set<std::string> lines = [] {
        Document document;
        QUILL::DocumentBuilder builder{document, {}};
        // Parses the prelude alone, as declarations with an empty path, into a fresh document.
        // What its globals then print is what a loaded model's globals hold before the model adds
        // its own.
        QUILL::runModelParser(QUILL::getModelPrelude(), builder, true, QUILL::MODE_DECLARATION, "");
        std::set<std::string> result;
        std::istringstream text{document.globals.str()};
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a "starts with" test. Lines of other kinds stay out of the set and therefore still show
        // up in the text forms.
        for (std::string line; std::getline(text, line);)
            if (line.rfind("const ", 0) == 0 || line.rfind("typedef ", 0) == 0)
                result.insert(line);
        return result;
    }();
    return lines;
}

// Drops lines by exact text, wherever they stand and however often they occur. A model declaration
// spelled just like a prelude line would vanish too, so test models should not repeat one. Kept
// lines end in a newline even if the last one had none.
std::string withoutPrelude(const std::string& declarations)
{
    std::string result;
    std::istringstream text{declarations};
    for (std::string line; std::getline(text, line);)
        if (preludeLines().count(line) == 0)
            result += line + '\n';
    return result;
}

// The dash keeps an absent label visible, so a label that got lost in loading changes the output.
std::string labelText(const QUILL::expression_t& label) { return label.empty() ? "-" : label.str(); }

/// The document in its own text forms (declarations, location and edge
/// texts, instance texts), with what those leave out written after them.
std::string textForm(const Document& document)
{
    // The golden files hold this output character for character. A change to the order, the
    // spacing or the words below means changing those files as well.
    std::ostringstream os;
    os << withoutPrelude(document.globals.str());
    for (const QUILL::template_t& t : document.templates) {
        os << (t.is_timed_automaton ? "template " : "chart ") << t.symbol.get_name() << '(' << t.parameters_str()
           << ')';
        if (!t.is_timed_automaton)
            os << " type " << t.type_text << " mode " << t.mode_text << (t.has_prechart ? " prechart" : "");
        os << '\n' << t.str();
        // Urgent and committed are properties of the location's type and not of its printed text,
        // so they are appended here.
        for (const QUILL::location_t& location : t.locations) {
            const QUILL::type_t type = location.symbol.get_type();
            os << location << (type.is(QUILL::URGENT) ? " urgent" : "")
               << (type.is(QUILL::COMMITTED) ? " committed" : "") << '\n';
        }
        for (const QUILL::branchpoint_t& branchpoint : t.branchpoints)
            os << "BRANCHPOINT " << branchpoint.symbol.get_name() << '\n';
        // Charts and templates without an initial location print no INIT line, and the name is
        // asked for only when the symbol is set.
        if (!t.initial_location.empty())
            os << "INIT " << t.initial_location.get_name() << '\n';
        for (const QUILL::edge_t& edge : t.edges) {
            os << edge << "\n\t" << (edge.controllable ? "controllable" : "uncontrollable") << " colour "
               << edge.color << " action \"" << edge.action << "\" probability " << labelText(edge.probability);
            for (const QUILL::symbol_t& select : edge.select)
                os << " select " << select.get_name();
            os << '\n';
        }
        for (const QUILL::instance_line_t& line : t.instance_lines)
            os << "LINE " << line.number << ' ' << line.symbol.get_name() << '\n';
        // Sender and receiver are dereferenced directly, so a message in the document must have
        // both ends resolved. The same holds for the instance line of an update and the template
        // of an instance.
        for (const QUILL::message_t& m : t.messages)
            os << "MESSAGE " << m.location << (m.in_prechart ? " prechart " : " ") << m.sender->symbol.get_name()
               << " -> " << m.receiver->symbol.get_name() << ' ' << labelText(m.label) << '\n';
        for (const QUILL::condition_t& c : t.conditions) {
            os << "CONDITION " << c.location << (c.in_prechart ? " prechart" : "") << (c.hot ? " hot" : " cold");
            // Anchors are printed in stored order, so a change in that order shows as a
            // difference.
            for (const QUILL::instance_line_t* line : c.anchors)
                os << ' ' << line->symbol.get_name();
            os << ' ' << labelText(c.label) << '\n';
        }
        for (const QUILL::update_t& u : t.updates)
            os << "UPDATE " << u.location << (u.in_prechart ? " prechart " : " ")
               << u.instance_line->symbol.get_name() << ' ' << labelText(u.label) << '\n';
    }
    for (const QUILL::instance_t& instance : document.instances)
        os << "instance " << instance.symbol.get_name() << '(' << instance.parameters_str() << ") = "
           << instance.template_ptr->symbol.get_name() << '(' << instance.arguments_str() << ")\n";
    // The priority is not kept with the process but looked up in the document by the process name.
    for (const QUILL::instance_t& process : document.processes)
        os << "process " << process.symbol.get_name() << " priority "
           << document.get_proc_priority(process.symbol.get_name()) << '\n';
    for (const QUILL::option_t& option : document.model_options)
        os << "option " << option.key << " = " << option.value << '\n';
    for (const QUILL::query_t& query : document.queries) {
        os << "query " << query.formula << " @" << query.location << " // " << query.comment << " expect "
           << query.status << '/' << query.value_kind;
        for (const QUILL::option_t& option : query.options)
            os << " option " << option.key << " = " << option.value;
        os << '\n';
    }
    return os.str();
}

TEST(XmlLoading, WholeModelsLoadCleanAndPrintBack)
{
    // The name picks both the model and its expected print. The fatal check on the load leaves the
    // whole test, so if "automata" fails to load, "charts" is not tried.
    for (const char* name : {"automata", "charts"}) {
        SCOPED_TRACE(name);
        Document document;
        ASSERT_EQ(loadModelFromXmlFile((xmlDataDir + name + ".xml").c_str(), &document, true, {}), 0);
        // Comparing with an empty list, where a check for emptiness would do, makes a failure
        // print the texts of the unexpected errors.
        EXPECT_EQ(located(document.errors), std::vector<std::string>{});
        EXPECT_EQ(located(document.warnings), std::vector<std::string>{});
        EXPECT_EQ(textForm(document), fileText(xmlDataDir + name + ".golden"));
    }
}

// Model errors do not change the result of the load: each row returns 0, and the problems are
// found in the document's error list, which must match in number, order and text.
TEST(XmlLoading, ErrorsAreLocatedByElementPathLineAndColumn)
{
    struct Row
    {
        std::string xml;
        std::vector<std::string> errors;
    };
    const std::string system = "<system>system P;</system>";
    const std::vector<Row> table = {
        {"<nta><declaration>int x;\nint y = ;</declaration><template><name>P</name><location id=\"a\"/>"
         "<init ref=\"a\"/></template>" + system + "</nta>",
         {"$syntax_error: $unexpected ';' in /nta/declaration at line 2 column 8 to line 2 column 9"}},
        {"<nta><template><name>P</name><location id=\"a\"><name>s</name></location><location id=\"b\"><name>s</name>"
         "</location><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">"
         "zz &gt; 1</label></transition></template>" + system + "</nta>",
         {"$Duplicate_definition_of s in /nta/template[1]/location[2] at line 1 column 0 to line 1 column 1",
          "$Unknown_identifier: zz in /nta/template[1]/transition[1]/label[1] at line 1 column 0 to line 1 column 2"}},
        {"<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/><transition color=\"red\">"
         "<source ref=\"a\"/><target ref=\"a\"/></transition></template>" + system + "</nta>",
         {"$Invalid_color_attribute_value: red in /nta/template[1]/transition[1] at line 1 column 0 to line 1 column 1"}},
        {"<nta><template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template></nta>",
         {"$Missing_system_tag in /nta at line 1 column 0 to line 1 column 1"}},
    };
    for (const auto& row : table) {
        Document document;
        EXPECT_EQ(loadModelFromXmlText(row.xml.c_str(), &document, true, {}), 0) << row.xml;
        EXPECT_EQ(located(document.errors), row.errors) << row.xml;
    }
}

TEST(XmlLoading, EntriesShareOneResult)
{
    const std::string path = xmlDataDir + "automata.xml";
    // The file entry gives the reference that the other two are compared with, so the test stops
    // if it fails.
    Document fromFile;
    ASSERT_EQ(loadModelFromXmlFile(path.c_str(), &fromFile, true, {}), 0);

    Document fromText;
    EXPECT_EQ(loadModelFromXmlText(fileText(path).c_str(), &fromText, true, {}), 0);
    EXPECT_EQ(textForm(fromText), textForm(fromFile));

    Document fromDescriptor;
    const int fd = ::open(path.c_str(), O_RDONLY);
    // A failed open would hand -1 to the loader and hide the real cause behind a load error.
    ASSERT_GE(fd, 0);
    EXPECT_EQ(loadModelFromXmlDescriptor(fd, &fromDescriptor, true, {}), 0);
    ::close(fd);
    EXPECT_EQ(textForm(fromDescriptor), textForm(fromFile));
}

/// UTF-8 text of code points below U+10000 as UTF-16 with its byte-order mark.
std::string utf16(const std::string& text, bool little)
{
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    // The loop head has no increment: the body moves on by the length of the sequence just
    // decoded, so i stands on a lead byte each time round. Input must be complete UTF-8, since the
    // following bytes are read without a check for the end.
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        uint32_t code = lead;
        std::size_t length = 1;
        // The three-byte case has to be tested first, because its lead bytes also pass the test
        // for two. For C3 A9 the lead gives 3, the next byte gives 29 hex, and 3 shifted by six
        // bits joined with 29 is E9.
        if (lead >= 0xE0) {
            code = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xC0) {
            code = lead & 0x1F;
            length = 2;
        }
        for (std::size_t k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        const char high = static_cast<char>(code >> 8);
        const char low = static_cast<char>(code & 0xFF);
        // The braces make a string of these two characters; parentheses would mean a count and a
        // fill character. E9 becomes E9 00 in little-endian order and 00 E9 in big-endian order.
        out += little ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

TEST(XmlLoading, AUtf16DocumentWithItsByteOrderMarkReadsAsItsText)
{
    // A declaration naming UTF-16, and a character outside ASCII.
    std::string text = fileText(xmlDataDir + "automata.xml");
    // The replacements below rely on this exact opening. If a searched text were absent, replace
    // would throw for a position past the end, which says less than this check.
    ASSERT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
    text.replace(text.find("utf-8"), 5, "UTF-16");
    text.replace(text.find("// Shared by both templates."), 28, "// Shared by both templates: \xC3\xA9.");
    Document fromUtf8;
    // The reference keeps the same text but names the encoding its bytes really have. It can go
    // through the text entry, whereas the UTF-16 form contains zero bytes that would end a C
    // string early.
    std::string utf8 = text;
    utf8.replace(utf8.find("UTF-16"), 6, "UTF-8");
    ASSERT_EQ(loadModelFromXmlText(utf8.c_str(), &fromUtf8, true, {}), 0);
    ASSERT_TRUE(fromUtf8.errors.empty()) << fromUtf8.errors.front().str();
    for (const bool little : {true, false}) {
        SCOPED_TRACE(little ? "little-endian" : "big-endian");
        const std::string wide = utf16(text, little);
        // mkstemp writes the chosen name over the six X characters, so this must be a writable
        // array, made afresh in each round.
        char name[] = "/tmp/zorvel-utf16-XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, wide.data(), wide.size()), static_cast<ssize_t>(wide.size()));
        Document fromFile;
        EXPECT_EQ(loadModelFromXmlFile(name, &fromFile, true, {}), 0);
        EXPECT_TRUE(fromFile.errors.empty()) << fromFile.errors.front().str();
        EXPECT_EQ(textForm(fromFile), textForm(fromUtf8));
        ::lseek(fd, 0, SEEK_SET);
        // The write left the descriptor's offset at the end of the file; without the rewind above,
        // this load would start there.
        Document fromDescriptor;
        EXPECT_EQ(loadModelFromXmlDescriptor(fd, &fromDescriptor, true, {}), 0);
        EXPECT_EQ(textForm(fromDescriptor), textForm(fromUtf8));
        // A last unit cut in half is no UTF-16.
        ASSERT_EQ(::write(fd, "<", 1), 1);
        ::lseek(fd, 0, SEEK_SET);
        // The loader leaves the descriptor open, so one more byte could be written. The mark and
        // the units take two bytes each, so the length is now odd. The load still returns 0, with
        // the failure as the first error in the document.
        Document cut;
        EXPECT_EQ(loadModelFromXmlDescriptor(fd, &cut, true, {}), 0);
        ASSERT_FALSE(cut.errors.empty());
        EXPECT_EQ(cut.errors.front().message, "$Unsupported_encoding");
        ::close(fd);
        ::unlink(name);
    }
}

// One document goes through both failing calls, so the checks at the end cover them together. The
// result -1 means that nothing could be read, unlike a model with errors, which returns 0.
TEST(XmlLoading, WithoutAReaderTheDocumentIsUnchanged)
{
    Document document;
    EXPECT_EQ(loadModelFromXmlFile((xmlDataDir + "no_such_file.xml").c_str(), &document, true, {}), -1);
    EXPECT_EQ(loadModelFromXmlDescriptor(-1, &document, true, {}), -1);
    EXPECT_TRUE(document.errors.empty());
    EXPECT_TRUE(document.positions.empty());
    EXPECT_TRUE(document.templates.empty());
}

TEST(XmlLoading, StructuralFailuresPassThrough)
{
    Document document;
    // The self-closing prechart has no location. That ends the reading with an exception, which
    // the loading entry must let through to its caller instead of turning it into a result code.
    EXPECT_THROW(loadModelFromXmlText(R"(<nta><lsc><name>C</name><prechart/></lsc></nta>)", &document, true, {}),
                 QUILL::XMLDocError);
}

// A dangling reference and a root without content are model errors at their
// elements: the load goes on and no type check runs.
TEST(XmlLoading, ReferencesAndEmptyRootsAreModelErrors)
{
    const struct
    {
        const char* xml;
        std::vector<std::string> errors;
    } cases[] = {
        {R"(<nta><template><name>P</name><location id="a"/><init ref="b"/></template>)"
         R"(<system>system P;</system></nta>)",
         {"Missing reference: b in /nta/template[1]/init at line 1 column 0 to line 1 column 1"}},
        {"<nta/>", {"$Missing_system_tag in /nta at line 1 column 0 to line 1 column 1"}},
        {"<model/>", {"$Missing_nta_or_project_tag in /model at line 1 column 0 to line 1 column 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        Document document;
        // The result stays 0 even for a root of the wrong name; the path in the error then starts
        // with the name actually found, /model.
        EXPECT_EQ(loadModelFromXmlText(c.xml, &document, true, {}), 0);
        std::vector<std::string> errors;
        for (const auto& e : document.errors)
            errors.push_back(e.str());
        EXPECT_EQ(errors, c.errors);
    }
}

}  // namespace
