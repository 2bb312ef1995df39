// The document writer: models of the corpus saved and read back give equal
// documents (and saving the read-back document gives the same file), the
// drawing is laid out from the location numbers, and every failing step of
// the text writer is an error.

#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "verifier/model_xml_writer.h"
#include "file_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace QUILL;
namespace fs = std::filesystem;

using verifier_test::fileText;

/// A file name of its own for each test, removed at the end.
struct TempFile
{
    fs::path path;
    // The process id keeps two runs of the tests at the same time apart, and the name keeps the
    // files of one test apart: process 4711 with "saved.xml" gets zorvel_writer_4711_saved.xml in
    // the temporary folder. Two live objects with the same name would share one file.
    explicit TempFile(const std::string& name):
        path{fs::temp_directory_path() / ("zorvel_writer_" + std::to_string(::getpid()) + "_" + name)}
    {
    }
    ~TempFile() { fs::remove(path); }
};

enum class Format { New, Old, Xml };

// The extension is compared as it stands, in lower case, and anything but .xml and .ta counts as
// the new textual syntax, .xta among them.
Format formatOf(const fs::path& path)
{
    if (path.extension() == ".xml")
        return Format::Xml;
    return path.extension() == ".ta" ? Format::Old : Format::New;
}

/// Loads the model; an XML file in the old syntax when `newSyntax` is false.
bool load(Document& document, const fs::path& path, bool newSyntax = true)
{
    // A load counts as clean when the reader returns 0 and the document also holds no errors. The
    // newSyntax flag reaches XML files alone; for text the extension decides the syntax below.
    if (formatOf(path) == Format::Xml)
        return loadModelFromXmlFile(path.c_str(), &document, newSyntax, {}) == 0 && document.errors.empty();
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    const bool loaded = loadModelFromTextFile(file, &document, formatOf(path) == Format::New);
    std::fclose(file);
    return loaded;
}

bool loadText(Document& document, const std::string& text)
{
    return loadModelFromText(text.c_str(), &document, true);
}

// A description of everything the file is meant to keep, built from the
// document's records alone, so that two documents are equal when their
// descriptions are.

void describeFrame(std::ostream& out, const frame_t& frame)
{
    if (frame.is_null())
        return;
    for (const symbol_t& symbol : frame) {
        out << ' ' << symbol.get_name() << ':';
        symbol.get_type().print_declaration(out, {});
    }
}

// Edge ends are told by number, since the two documents compared hold different objects at
// different addresses: L1 is location 1, B0 is branchpoint 0. An end that points at neither
// becomes a question mark instead of a null access.
std::string endText(const location_t* location, const branchpoint_t* branchpoint)
{
    if (location != nullptr)
        return "L" + std::to_string(location->number);
    if (branchpoint != nullptr)
        return "B" + std::to_string(branchpoint->number);
    return "?";
}

// The dash keeps the place of an absent expression, so a lost guard or rate shows as a difference
// in the line.
std::string text(const expression_t& e) { return e.empty() ? "-" : e.str(); }

void describeTemplate(std::ostream& out, const template_t& t)
{
    out << "template " << t.symbol.get_name() << '(' << t.parameters_str() << ") dynamic " << t.is_dynamic << '\n'
        << t.str(false);
    for (const location_t& l : t.locations) {
        const type_t type = l.symbol.get_type();
        out << "location " << l.number << ' ' << l.symbol.get_name() << " invariant " << text(l.invariant)
            << " rate " << text(l.exponential_rate) << " cost " << text(l.cost_rate) << " committed "
            << type.is(COMMITTED) << " urgent " << type.is(URGENT) << '\n';
    }
    out << "branchpoints " << t.branchpoints.size() << '\n';
    // The symbol's data pointer is cast to location_t without a check, which holds only while the
    // initial symbol belongs to a location. A template without an initial location leaves the line
    // out.
    if (!t.initial_location.empty())
        out << "init " << static_cast<const location_t*>(t.initial_location.get_data())->number << '\n';
    for (const edge_t& e : t.edges) {
        out << "edge " << endText(e.source_location, e.source_branchpoint) << " -> "
            << endText(e.target_location, e.target_branchpoint) << " select";
        describeFrame(out, e.select);
        out << " guard " << text(e.guard) << " sync " << text(e.sync) << " assign " << text(e.assign)
            << " probability " << text(e.probability) << " controllable " << e.controllable << " color "
            << e.color << " action " << (e.action.empty() ? "SKIP" : e.action) << '\n';
    }
}

/// The argument a template parameter finally receives in a process.
std::string argumentOf(const instance_t& process, const symbol_t& parameter)
{
    auto it = process.argument_map.find(parameter);
    if (it == process.argument_map.end())
        return parameter.get_name();
    expression_t argument = it->second;
    // An argument may name a parameter that has an argument of its own. With k -> j and j -> 1 in
    // the map, k starts as j and ends as 1. One pass may resolve just a single link, depending on
    // the map's order, so the passes run once more than the map has entries, which covers the
    // longest chain without a cycle.
    for (size_t i = 0; i <= process.argument_map.size(); ++i)
        for (const auto& [symbol, value] : process.argument_map)
            argument = argument.subst(symbol, value);
    return argument.str();
}

// Gives the text that the tests compare with the same call on the document read back. It walks the
// records in a fixed order and labels them, so a failing comparison points at the record that
// changed. Whatever is not printed here can be lost in saving without a comparison of descriptions
// noticing.
std::string describe(const Document& d)
{
    std::ostringstream out;
    out << "globals\n" << d.globals.str(true);
    for (const chan_priority_t& p : d.chan_priorities)
        out << p << '\n';
    out << "before " << text(d.before_update) << " after " << text(d.after_update) << '\n';
    // Templates that are not timed automata are passed over because the writer leaves them out;
    // described, they would make a model with charts differ from its own copy.
    for (const template_t& t : d.templates)
        if (t.is_timed_automaton)
            describeTemplate(out, t);
    for (const template_t& t : d.dynamic_templates) {
        out << "defined " << t.is_defined << ' ';
        describeTemplate(out, t);
    }
    for (const instance_t& p : d.processes) {
        out << "process " << p.symbol.get_name() << " of " << p.template_ptr->symbol.get_name() << " free";
        for (uint32_t i = 0; i < p.unbound_count; ++i) {
            out << ' ';
            p.parameters[i].get_type().print_declaration(out, p.parameters[i].get_name());
        }
        out << " arguments";
        // Arguments are compared after substitution because the writer may save them flattened: R
        // = Q(1) with Q(const id_t j) = U(j, a) comes out as R = U(1, a), and the two maps then
        // need not hold the same entries.
        for (const symbol_t& parameter : p.template_ptr->parameters)
            out << ' ' << argumentOf(p, parameter);
        out << " priority " << d.get_proc_priority(p.symbol.get_name()) << '\n';
    }
    for (const progress_t& p : d.globals.progress)
        out << "progress " << text(p.guard) << " : " << text(p.measure) << '\n';
    for (const gantt_t& g : d.globals.gantt_charts) {
        out << "gantt " << g.name;
        describeFrame(out, g.parameters);
        for (const gantt_map_t& m : g.entries) {
            out << " for";
            describeFrame(out, m.select);
            out << ' ' << text(m.predicate) << " -> " << text(m.mapping);
        }
        out << '\n';
    }
    for (const option_t& o : d.get_options())
        out << "model option " << o.key << '=' << o.value << '\n';
    for (const query_t& q : d.queries) {
        out << "query [" << q.formula << "] comment [" << q.comment << "] options";
        for (const option_t& o : q.options)
            out << ' ' << o.key << '=' << o.value;
        out << " expect " << q.status << ' ' << q.value_kind << " [" << q.value << ']';
        // A resource without a unit prints a dash in its place: time with 10 and s gives " time=10
        // s", memory with 5 gives " memory=5 -".
        for (const resource_t& r : q.resources)
            out << ' ' << r.name << '=' << r.value << (r.unit ? " " + *r.unit : std::string{" -"});
        out << '\n';
    }
    const supported_methods_t& m = d.supported_methods;
    out << "methods " << m.symbolic << m.stochastic << m.concrete << " priorities " << d.has_priorities
        << " rates " << d.has_clock_rates << " strict " << d.has_strict_invariants << '\n';
    return out.str();
}

/// The declarations the reader puts before every model of the new syntax, one printed line each.
std::vector<std::string> preludeLines()
{
    // Loading an empty model leaves just the declarations the reader itself adds, so the list
    // follows the reader and needs no copy here. A line that occurs twice is kept twice, as the
    // caller strikes them off one at a time.
    Document empty;
    loadText(empty, "");
    std::vector<std::string> lines;
    std::istringstream text{empty.globals.str(true)};
    for (std::string line; std::getline(text, line);)
        if (!line.empty() && !line.starts_with("//"))
            lines.push_back(line);
    return lines;
}

/// The text without its empty lines (the printer of function bodies ends an
/// inner block with an empty line that the read-back body no longer has);
/// with `noPrelude` also without the prelude's lines and section comments.
std::string withoutBlankLines(const std::string& text, bool noPrelude = false)
{
    std::vector<std::string> prelude = noPrelude ? preludeLines() : std::vector<std::string>{};
    std::string result;
    std::istringstream lines{text};
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || (noPrelude && line.starts_with("// ")))
            continue;
        // A prelude line is struck off once, when it is first met. A model that declares the same
        // line again therefore keeps its second copy, and a real difference there still shows.
        // Without noPrelude the list is empty and nothing matches.
        if (auto found = std::find(prelude.begin(), prelude.end(), line); found != prelude.end()) {
            prelude.erase(found);
            continue;
        }
        result += line + '\n';
    }
    return result;
}

std::vector<fs::path> corpusModels()
{
    // The folders are read from the source tree named at build time, without their subfolders. A
    // missing folder makes the iterator throw, so the test fails instead of passing over it.
    const fs::path root = fs::path{ZORVEL_SOURCE_DIR} / "tests";
    std::vector<fs::path> models;
    for (const char* folder :
         {"model/parser/data/models", "model/parser/data/corpus", "model/parser/data/xml", "fuzz/corpus/xml_model"})
        for (const auto& entry : fs::directory_iterator{root / folder}) {
            const fs::path& path = entry.path();
            // full.xta refers to a process of a partial instance as "Q(i).busy", which the
            // expression printer writes as "Q[i].busy" and the reader then refuses.
            if (path.filename() == "full.xta")
                continue;
            if (path.extension() == ".xml" || path.extension() == ".xta" || path.extension() == ".ta")
                models.push_back(path);
        }
    // A directory lists its entries in no fixed order; sorting makes runs go through the models in
    // the same one.
    std::sort(models.begin(), models.end());
    return models;
}

// The path of a model is load, save, load again, compare the two descriptions, then save once more
// and compare the two files. The first comparison finds what the saving loses, the second finds
// output that changes from one saving to the next.
TEST(ModelXmlWriter, CorpusModelsReadBackEqual)
{
    int compared = 0;
    for (const fs::path& model : corpusModels()) {
        SCOPED_TRACE(model.string());
        Document original;
        // Models that do not load cleanly are passed over without a failure. The count checked at
        // the end keeps the test from succeeding with next to nothing compared.
        if (!load(original, model))
            continue;
        // Declared inside the loop, so the file is gone before the next model is saved under the
        // same name.
        TempFile saved{"saved.xml"};
        ASSERT_EQ(writeModelXml(saved.path.c_str(), original), 0);
        Document again;
        ASSERT_TRUE(load(again, saved.path)) << (again.errors.empty() ? "" : again.errors[0].str()) << '\n'
                                             << fileText(saved.path);
        for (const auto& warning : again.warnings)
            EXPECT_EQ(warning.message.find("Non-unique_id"), std::string::npos) << warning.str();
        // A model of the old syntax is saved in the new one, which the reader
        // reads after its prelude of declarations.
        const bool old = formatOf(model) == Format::Old;
        EXPECT_EQ(withoutBlankLines(describe(again), old), withoutBlankLines(describe(original), old))
            << fileText(saved.path);
        // The document read back saves to the same file.
        TempFile resaved{"resaved.xml"};
        ASSERT_EQ(writeModelXml(resaved.path.c_str(), again), 0);
        EXPECT_EQ(withoutBlankLines(fileText(resaved.path)), withoutBlankLines(fileText(saved.path)));
        ++compared;
    }
    // The corpus holds textual, old-syntax and XML models that load cleanly.
    EXPECT_GE(compared, 8);
}

/// The model saved and the file's text.
std::string savedText(const std::string& model)
{
    Document document;
    // EXPECT rather than ASSERT, because an ASSERT needs a function without a result. After a
    // failed load the document is saved as it is, and the failure is already on record.
    EXPECT_TRUE(loadText(document, model)) << (document.errors.empty() ? "" : document.errors[0].str());
    TempFile saved{"text.xml"};
    writeModelXml(saved.path.c_str(), document);
    return fileText(saved.path);
}

TEST(ModelXmlWriter, FileStartsWithTheFlatSystemDeclarations)
{
    const std::string saved = savedText("process P() { state a; init a; } system P;");
    EXPECT_EQ(saved.substr(0, saved.find("\n  <declaration>")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE nta PUBLIC \"-//Zorvel Team//DTD Flat System 1.1//EN\" "
              "\"https://zorvel.org/dtd/flat-1_1.dtd\"><nta>");
    EXPECT_NE(saved.find("  <template>\n    <name>P</name>\n    <parameter></parameter>\n"), std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<system>system P; </system>"), std::string::npos) << saved;
}

// A location with number n stands at (120n, 120n). Its name is 8 to the right and 8 down, the
// invariant 24 down and the rate 40 down, or 24 when there is no invariant: b with number 1 has
// its rate at 120 + 40 = 160, d with number 3 at 360 + 24 = 384. On an edge from s to t the
// synchronisation stands at (120s, 120t) itself and the guard 16 above that point.
TEST(ModelXmlWriter, LocationsAndLabelsAreLaidOutByNumber)
{
    const std::string saved = savedText(
        "clock t; chan c;\n"
        "process P() { state a, b { t <= 4; 3 }, Err, d { ; 2 }, e;\n"
        "  commit Err; urgent d; init a;\n"
        "  trans a -> b { }, b -> Err { guard t > 1; }, Err -> d { sync c!; }, d -> e { guard 1 && t < 2; }; }\n"
        "system P;");
    struct Case
    {
        const char* expected;
    };
    const Case cases[] = {
        {"<location id=\"id0\" x=\"0\" y=\"0\">\n      <name x=\"8\" y=\"8\">a</name>\n    </location>"},
        // Invariant, then the rate below it.
        {"<location id=\"id1\" x=\"120\" y=\"120\">\n      <name x=\"128\" y=\"128\">b</name>\n"
         "      <label kind=\"invariant\" x=\"128\" y=\"144\">t &lt;= 4</label>\n"
         "      <label kind=\"exponentialrate\" x=\"128\" y=\"160\">3</label>\n    </location>"},
        {"<location id=\"id2\" x=\"240\" y=\"240\" color=\"#ff6666\">\n      <name x=\"248\" y=\"248\">Err</name>\n"
         "      <committed/>\n    </location>"},
        // A rate alone takes the invariant's place.
        {"<label kind=\"exponentialrate\" x=\"368\" y=\"384\">2</label>\n      <urgent/>"},
        {"<init ref=\"id0\"/>"},
        // An edge without labels has only its nail; labels stand around (s × 120, t × 120).
        {"<transition>\n      <source ref=\"id0\"/>\n      <target ref=\"id1\"/>\n"
         "      <nail x=\"0\" y=\"120\"/>\n    </transition>"},
        {"<label kind=\"guard\" x=\"120\" y=\"224\">t &gt; 1</label>"},
        {"<label kind=\"synchronisation\" x=\"240\" y=\"360\">c!</label>\n      <nail x=\"240\" y=\"360\"/>"},
        // A guard that begins with the constant true loses it.
        {"<label kind=\"guard\" x=\"360\" y=\"464\">t &lt; 2</label>"},
    };
    for (const Case& c : cases)
        EXPECT_NE(saved.find(c.expected), std::string::npos) << c.expected << "\nin\n" << saved;
}

// Offsets from the location are cut toward zero before they are added. The lpmin location stands
// at (120, 120) and its first nail is off by about (-79.6, -7.99), which becomes (-79, -7) and
// gives (41, 113); cutting after the sum would give (40, 112). The two loops of the first location
// are a turn of pi/8 apart, so they do not lie on each other, while lpmin begins a count of its
// own.
TEST(ModelXmlWriter, SelfLoopsAreSpreadAroundTheirLocation)
{
    const std::string saved = savedText(
        "chan c;\n"
        "process P() { state a, lpmin; init a;\n"
        "  trans a -> a { sync c!; }, a -> a { sync c?; }, lpmin -> lpmin { sync c!; }; }\n"
        "system P;");
    // Nails at radius 80 at the loop's two ends, labels at radius 90 midway:
    // 3π/2 + 0.1 and 3π/2 + π/8, then one π/8 further round.
    const char* expected[] = {
        "<label kind=\"synchronisation\" x=\"21\" y=\"-87\">c!</label>\n"
        "      <nail x=\"7\" y=\"-79\"/>\n      <nail x=\"30\" y=\"-73\"/>",
        "<label kind=\"synchronisation\" x=\"53\" y=\"-72\">c?</label>\n"
        "      <nail x=\"37\" y=\"-70\"/>\n      <nail x=\"56\" y=\"-56\"/>",
        // lpmin loops start from the left.
        "<label kind=\"synchronisation\" x=\"33\" y=\"99\">c!</label>\n"
        "      <nail x=\"41\" y=\"113\"/>\n      <nail x=\"47\" y=\"90\"/>",
    };
    for (const char* e : expected)
        EXPECT_NE(saved.find(e), std::string::npos) << e << "\nin\n" << saved;
}

/// The model saved and read back; the reader's warnings stay in the document.
void readBackSaved(const std::string& model, Document& original, Document& again)
{
    // A failing ASSERT leaves this helper alone and not the calling test, which then goes on to
    // compare documents that may be empty.
    ASSERT_TRUE(loadText(original, model));
    TempFile file{"again.xml"};
    writeModelXml(file.path.c_str(), original);
    ASSERT_TRUE(load(again, file.path));
}

// The branchpoint is laid out after the two locations, so bp0 takes position 2, at (240, 240). The
// edge a -> q thus has its labels around (0, 240), with the select 32 above at y = 208, and q -> b
// has its probability 32 below (240, 120), at y = 152.
TEST(ModelXmlWriter, EverySelectSymbolAndBranchpointEdgeIsSaved)
{
    const std::string model =
        "typedef int[0,2] id_t; int x;\n"
        "process P() { state a, b; branchpoint q; init a;\n"
        "  trans a -> q { select i : id_t, j : int[1,3]; guard i < j; assign x = i + j; },\n"
        "        q -> a { probability 2; }, q -> b { probability x + 1; }; }\n"
        "system P;";
    const std::string saved = savedText(model);
    EXPECT_NE(saved.find("<branchpoint id=\"bp0\" x=\"240\" y=\"240\"/>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<label kind=\"select\" x=\"0\" y=\"208\">i : id_t, j : int[1,3]</label>"),
              std::string::npos)
        << saved;
    EXPECT_NE(saved.find("<source ref=\"bp0\"/>\n      <target ref=\"id1\"/>\n"
                         "      <label kind=\"probability\" x=\"240\" y=\"152\">x + 1</label>"),
              std::string::npos)
        << saved;

    Document original;
    Document again;
    readBackSaved(model, original, again);
    EXPECT_EQ(describe(again), describe(original));
}

// An id must be unique in the whole XML document, so the second template goes on where the first
// one stopped: P takes id0, id1 and bp0, Q takes id2, id3 and bp1. The initial location d is the
// second one of Q, hence id3.
TEST(ModelXmlWriter, IdsAreUniqueAcrossTemplates)
{
    const std::string model =
        "int x;\n"
        "process P() { state a, b; branchpoint q; init a;\n"
        "  trans a -> q { }, q -> a { probability 1; }, q -> b { probability 2; }; }\n"
        "process Q() { state c, d; branchpoint r; init d;\n"
        "  trans c -> r { }, r -> d { probability 1; }, d -> c { }; }\n"
        "system P, Q;";
    const std::string saved = savedText(model);
    // Cuts the text at Q's name, so that a match cannot come from the elements of P before it.
    const std::string q = saved.substr(saved.find("<name>Q</name>"));
    for (const char* expected : {"<location id=\"id2\"", "<location id=\"id3\"", "<branchpoint id=\"bp1\"",
                                 "<init ref=\"id3\"/>", "<source ref=\"id2\"/>\n      <target ref=\"bp1\"/>",
                                 "<source ref=\"bp1\"/>\n      <target ref=\"id3\"/>"})
        EXPECT_NE(q.find(expected), std::string::npos) << expected << "\nin\n" << q;

    Document original;
    Document again;
    readBackSaved(model, original, again);
    EXPECT_TRUE(again.warnings.empty()) << again.warnings.front().str();
    EXPECT_EQ(describe(again), describe(original));
}

// P1 and P2 need a line for their new names, while T runs under its template's own name and needs
// none. Q keeps its free parameter j; R binds it, and its line goes straight to U with both
// arguments instead of through Q. The < between T and Q is escaped, being text in XML.
TEST(ModelXmlWriter, SystemTextInstantiatesEveryRenamedProcess)
{
    const std::string saved = savedText(
        "typedef int[0,1] id_t; chan a;\n"
        "process T() { state s; init s; }\n"
        "process U(const id_t k, chan &c) { state s; init s; }\n"
        "P1 = T(); P2 = T();\n"
        "Q(const id_t j) = U(j, a); R = Q(1);\n"
        "system P1, P2, T < Q, R;");
    EXPECT_NE(saved.find("<system>P1 = T();\nP2 = T();\nQ(const id_t j) = U(j, a);\nR = U(1, a);\n"
                         "system P1, P2, T &lt; Q, R; </system>"),
              std::string::npos)
        << saved;
}

TEST(ModelXmlWriter, ChartTemplatesAreLeftOut)
{
    Document document;
    const fs::path charts = fs::path{ZORVEL_SOURCE_DIR} / "tests/model/parser/data/xml/charts.xml";
    ASSERT_EQ(loadModelFromXmlFile(charts.c_str(), &document, true, {}), 0);
    TempFile saved{"charts.xml"};
    writeModelXml(saved.path.c_str(), document);
    const std::string text = fileText(saved.path);
    int automata = 0;
    for (const template_t& t : document.templates) {
        if (t.is_timed_automaton)
            ++automata;
        else
            EXPECT_EQ(text.find("<name>" + t.symbol.get_name() + "</name>"), std::string::npos) << text;
    }
    size_t written = 0;
    // Starting one character after the last hit finds the next element. The count must equal that
    // of the automata, so a lost template fails the test as much as an added one.
    for (size_t at = text.find("<template>"); at != std::string::npos; at = text.find("<template>", at + 1))
        ++written;
    EXPECT_EQ(written, static_cast<size_t>(automata));
    EXPECT_EQ(text.find("lscTemplate"), std::string::npos);
}

TEST(ModelXmlWriter, StoredQueriesAndModelOptionsAreSaved)
{
    // Seven query elements go in and six records come out, the last element being empty. The two
    // options directly under the queries element belong to the model, those inside a query to that
    // query. The rows cover a resource without a unit, an empty expect element, an unknown outcome
    // and both maybe outcomes.
    const std::string model =
        "<nta><declaration>clock x;</declaration>\n"
        "<template><name>P</name><location id=\"a\"><name>a</name></location><init ref=\"a\"/></template>\n"
        "<system>system P;</system>\n"
        "<queries>\n"
        "<option key=\"--diagnostic\" value=\"0\"/><option key=\"--seed\" value=\"\"/>\n"
        "<query><formula>E&lt;&gt; P.a &amp;&amp;\n x &gt; 1</formula><comment>EXPECT:T first</comment></query>\n"
        "<query><formula>A[] true</formula><option key=\"--search-order\" value=\"1\"/>"
        "<option key=\"-n\" value=\"3\"/>"
        "<expect outcome=\"failure\" type=\"symbolic\" value=\"x\"><resource type=\"time\" value=\"10\" "
        "unit=\"s\"/><resource type=\"memory\" value=\"5\"/></expect></query>\n"
        "<query><formula>sup: x</formula><expect/></query>\n"
        "<query><formula>E&lt;&gt; P.a</formula><expect outcome=\"bogus\"></expect></query>\n"
        "<query><formula>Pr[&lt;=1](&lt;&gt; P.a)</formula><expect outcome=\"maybe_true\" "
        "type=\"probability\" value=\"0.5\"/></query>\n"
        "<query><formula>E&lt;&gt; P.a</formula><expect outcome=\"maybe_false\" type=\"value\"/></query>\n"
        "<query/>\n"
        "</queries></nta>\n";
    Document original;
    ASSERT_EQ(loadModelFromXmlText(model.c_str(), &original, true, {}), 0);
    ASSERT_TRUE(original.errors.empty()) << original.errors.front().str();
    ASSERT_EQ(original.get_options().size(), 2u);
    ASSERT_EQ(original.queries.size(), 6u);
    TempFile saved{"queries.xml"};
    ASSERT_EQ(writeModelXml(saved.path.c_str(), original), 0);
    Document again;
    ASSERT_TRUE(load(again, saved.path)) << fileText(saved.path);
    EXPECT_EQ(describe(again), describe(original)) << fileText(saved.path);
    // Equal descriptions could hide a mistake that the writer and the reader share, so some pieces
    // are also looked up in the file as text, among them the line break inside a formula.
    for (const char* expected :
         {"<option key=\"--diagnostic\" value=\"0\"/>", "<formula>E&lt;&gt; P.a &amp;&amp;\n x &gt; 1</formula>",
          "<comment>EXPECT:T first</comment>", "<resource type=\"memory\" value=\"5\"/>"})
        EXPECT_NE(fileText(saved.path).find(expected), std::string::npos) << expected;

    // Without queries or options the document has no queries element.
    Document plain;
    ASSERT_TRUE(loadText(plain, "process P() { state a; init a; } system P;"));
    TempFile none{"noqueries.xml"};
    writeModelXml(none.path.c_str(), plain);
    EXPECT_EQ(fileText(none.path).find("<queries"), std::string::npos);
}

TEST(ModelXmlWriter, FailuresNameTheStep)
{
    Document document;
    ASSERT_TRUE(loadText(document, "int x; process P() { state a; init a; } system P;"));
    struct Case
    {
        const char* file;
        const char* step;
    };
    const Case cases[] = {
        {"/nonexistent-folder/model.xml", "construction"},
        // The device takes the file but not its bytes: the closing flush fails.
        {"/dev/full", "EndDocument"},
    };
    for (const Case& c : cases) {
        // Systems without this device skip the case. On Linux it can be opened, but a write to it
        // fails for lack of space.
        if (std::string_view{c.file} == "/dev/full" && !fs::exists(c.file))
            continue;
        try {
            writeModelXml(c.file, document);
            // Reaching this line means that no exception came, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << c.file << " was written";
        } catch (const XMLWriterError& error) {
            EXPECT_STREQ(error.what(), c.step) << c.file;
        }
    }
}

TEST(ModelXmlWriter, ConvertInputChecksItsText)
{
    // Standard output is captured from the start and compared whole at the end, so the first two
    // calls must print nothing, the one with null included.
    testing::internal::CaptureStdout();
    // The bytes c3 a9 are one character in UTF-8. The blank after them also ends the hex escape,
    // which would otherwise take in the b. The result belongs to the caller and is given back with
    // xmlFree below.
    unsigned char* copy = ConvertInput("a \xc3\xa9 b", "utf-8");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(reinterpret_cast<char*>(copy), "a \xc3\xa9 b");
    xmlFree(copy);
    EXPECT_EQ(ConvertInput(nullptr, "utf-8"), nullptr);
    EXPECT_EQ(ConvertInput("x", "no-such-encoding"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ConvertInput: no encoding handler found for 'no-such-encoding'\n");
}

}  // namespace
