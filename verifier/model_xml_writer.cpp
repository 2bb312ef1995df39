/*
 * Writes a parsed document back as an XML model through libxml2's text writer. writeModelXml opens
 * the file, lets an XMLWriter walk the document and closes the file again; a negative result of
 * the text writer becomes an XMLWriterError named after the step. Global declarations, templates,
 * the system line and the queries are written in that order. Positions are computed from the
 * numbers of locations and branchpoints, not taken from the document. The id bases and self-loop
 * counts are kept between calls: writeTemplate resets the counts and moves the bases on, so
 * locationId and branchpointId hold only for the template being written.
 */
#include "verifier/model_xml_writer.h"

#include "model/document/document.h"
#include "model/document/query.h"
#include "model/parser/model_loading.h"
#include "verifier/xml_file.h"

#include <libxml/encoding.h>
#include <libxml/xmlmemory.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>
#include <vector>

namespace QUILL {

namespace {

constexpr const char* publicIdentifier = "-//Zorvel Team//DTD Flat System 1.1//EN";
constexpr const char* systemIdentifier = "https://zorvel.org/dtd/flat-1_1.dtd";

/// Distance between neighbouring locations on the diagonal.
constexpr int32_t spacing = 120;
/// π/8, the angle one self-loop takes around its location.
constexpr double loopAngle = 0.39269908169872414;
/// π and 3π/2 rounded to single precision.
constexpr double leftAngle = 3.1415927410125732;
constexpr double upAngle = 4.71238899230957;

const xmlChar* xml(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

/// Where an edge end stands in the layout: a location by its number,
/// branchpoints after all locations.
int32_t layoutNumber(const template_t& templ, const location_t* location, const branchpoint_t* branchpoint)
{
    // A location wins over a branchpoint when both are given; endId makes the same choice, so an
    // edge end's position and its reference agree. In a template with 3 locations, branchpoint 0
    // gets number 3 and so never shares a diagonal place with a location.
    if (location != nullptr)
        return location->number;
    if (branchpoint != nullptr)
        return static_cast<int32_t>(templ.locations.size()) + branchpoint->number;
    // An edge end with neither pointer is laid out at the place of location 0.
    return 0;
}

/// A select or gantt symbol as "name : type". The reader adds the const
/// prefix itself, so it is not written.
void printSelectSymbol(std::ostream& os, const symbol_t& symbol)
{
    os << symbol.get_name() << " : ";
    type_t type = symbol.get_type();
    // Only the outer constant wrapper is taken off; the type inside it is printed as it stands.
    if (type.get_kind() == CONSTANT && type.size() == 1)
        type = type.get_sub(0);
    // The name is passed empty because it already stands in front of the colon.
    type.print_declaration(os, {});
}

// Gives for example "i : id_t, j : int[0,3]". The separator starts empty and becomes a comma after
// the first symbol, so an empty frame prints nothing.
void printSelectList(std::ostream& os, const frame_t& frame)
{
    const char* separator = "";
    for (const symbol_t& symbol : frame) {
        os << separator;
        separator = ", ";
        printSelectSymbol(os, symbol);
    }
}

/// The argument of a template parameter, with the parameters of the
/// intermediate instances it passes through replaced by what they are bound to.
expression_t resolvedArgument(const instance_t& process, const symbol_t& parameter)
{
    // A parameter without an entry is still free; the empty expression returned for it tells
    // instantiationText to print the parameter's name instead.
    const auto found = process.argument_map.find(parameter);
    if (found == process.argument_map.end())
        return {};
    // All the symbols that have a binding: as long as the argument mentions one of them, it is not
    // yet fully resolved.
    symbol_set_t bound;
    for (const auto& entry : process.argument_map)
        bound.insert(entry.first);
    // With the bindings x -> y + 1 and y -> 3, the argument of x starts as y + 1. Substituting y
    // gives 3 + 1, which depends on no bound symbol, so the loop stops.
    expression_t argument = found->second;
    // Each round removes one level of instantiation, so the map size bounds them.
    for (size_t round = 0; round < process.argument_map.size() && argument.depends_on(bound); ++round)
        for (const auto& [symbol, value] : process.argument_map)
            argument = argument.subst(symbol, value);
    return argument;
}

/// "T(a, b)" as the process would be instantiated directly from its template.
std::string instantiationText(const instance_t& process)
{
    // The process must have a template, since the pointer is followed unchecked; systemText tests
    // it before calling. Arguments come in the order of the template's own parameters, so a T with
    // x bound to 3 and j still free gives "T(3, j)".
    std::ostringstream os;
    const template_t& templ = *process.template_ptr;
    os << templ.symbol.get_name() << '(';
    const char* separator = "";
    for (const symbol_t& parameter : templ.parameters) {
        os << separator;
        separator = ", ";
        if (const expression_t argument = resolvedArgument(process, parameter); !argument.empty())
            os << argument;
        else
            os << parameter.get_name();
    }
    os << ')';
    return os.str();
}

/// The process's own free parameters, "(const id_t j)", or nothing.
std::string freeParametersText(const instance_t& process)
{
    if (process.unbound_count == 0)
        return {};
    std::ostringstream os;
    os << '(';
    // The free parameters are the first unbound_count entries of the frame; bound ones after them
    // are not printed. The second bound keeps the index inside the frame should the count be
    // larger.
    for (uint32_t i = 0; i < process.unbound_count && i < process.parameters.get_size(); ++i) {
        const symbol_t& parameter = process.parameters[i];
        if (i > 0)
            os << ", ";
        parameter.get_type().print_declaration(os, parameter.get_name());
    }
    os << ')';
    return os.str();
}

// Two measures, the first with a guard, give "progress { g : m; n; }". Without measures nothing is
// written, not even an empty block, and systemText relies on that to see whether anything follows
// the system line.
void printProgress(std::ostream& os, const std::list<progress_t>& measures)
{
    if (measures.empty())
        return;
    os << "progress {";
    for (const progress_t& measure : measures) {
        os << ' ';
        if (!measure.guard.empty())
            os << measure.guard << " : ";
        os << measure.measure << ';';
    }
    os << " }\n";
}

// A chart G with one parameter and two entries is printed as "G(i : id_t) : for (j : int[0,1]) p
// -> 1, q -> 2;". The parameter list and each "for" part appear only when their frame exists and
// has symbols; is_null is asked first, so that empty is not called on a null frame.
void printGantt(std::ostream& os, const std::list<gantt_t>& charts)
{
    if (charts.empty())
        return;
    os << "gantt {\n";
    for (const gantt_t& chart : charts) {
        os << "  " << chart.name;
        if (!chart.parameters.is_null() && !chart.parameters.empty()) {
            os << '(';
            printSelectList(os, chart.parameters);
            os << ')';
        }
        os << " : ";
        const char* separator = "";
        for (const gantt_map_t& entry : chart.entries) {
            os << separator;
            separator = ", ";
            if (!entry.select.is_null() && !entry.select.empty()) {
                os << "for (";
                printSelectList(os, entry.select);
                os << ") ";
            }
            os << entry.predicate << " -> " << entry.mapping;
        }
        os << ";\n";
    }
    os << "}\n";
}

/// What the reader declares before every model of the new syntax: the
/// names in order, and the declarations as the printer writes them, one line each.
struct Prelude
{
    std::vector<std::string> names;
    std::vector<std::string> lines;
};

const Prelude& prelude()
{
    // The static is filled on the first call and then shared. Loading an empty text leaves just
    // what the reader itself declares, so the list follows the reader without a second copy kept
    // here.
    static const Prelude read = [] {
        Document document;
        loadModelFromText("", &document, true);
        Prelude result;
        for (const symbol_t& symbol : document.globals.frame)
            result.names.push_back(symbol.get_name());
        // The same str(true) call prints the declarations in globalDeclarationsText, so the lines
        // can be compared as whole strings. Blank lines and comment headers are left out, as
        // withoutPrelude decides about those itself.
        std::istringstream text{document.globals.str(true)};
        for (std::string line; std::getline(text, line);)
            if (!line.empty() && !line.starts_with("//"))
                result.lines.push_back(line);
        return result;
    }();
    return read;
}

/// The printed declarations without the lines of the prelude, which the
/// reader declares again, and without the section headers left empty.
std::string withoutPrelude(const std::string& declarations)
{
    std::vector<std::string> lines;
    std::istringstream text{declarations};
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    // Lines are marked first and dropped later, because the header test below has to know which of
    // the following lines will go.
    std::vector<bool> removed(lines.size(), false);
    for (const std::string& declaration : prelude().lines)
        for (size_t i = 0; i < lines.size(); ++i)
            if (!removed[i] && lines[i] == declaration) {
                // One prelude line removes one matching line, the first still unmarked. An
                // identical line further down therefore stays in the text.
                removed[i] = true;
                break;
            }
    std::string result;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (removed[i])
            continue;
        if (lines[i].starts_with("// ")) {
            // Looks past the removed lines after a header. If a blank line or the end of the text
            // comes next, the whole section was prelude and the header goes too; if any other line
            // comes next, the header is kept.
            size_t next = i + 1;
            while (next < lines.size() && removed[next])
                ++next;
            if (next == lines.size() || lines[next].empty())
                continue;
        }
        result += lines[i];
        result += '\n';
    }
    return result;
}

/// Whether the document was read after the prelude: its global scope starts
/// with the prelude's names.
bool readWithPrelude(const Document& document)
{
    const std::vector<std::string>& names = prelude().names;
    const frame_t& frame = document.globals.frame;
    // An empty prelude counts as not read, and a shorter frame cannot contain it. The size test
    // also keeps frame[i] below within range.
    if (names.empty() || frame.get_size() < names.size())
        return false;
    for (uint32_t i = 0; i < names.size(); ++i)
        if (frame[i].get_name() != names[i])
            return false;
    return true;
}

}  // namespace

// With an empty prefix this gives the bare number, which is how coordinates are written:
// makeId("", 120) is "120", makeId("id", 4) is "id4".
std::string makeId(const std::string& prefix, int32_t number) { return prefix + std::to_string(number); }

XMLWriter::XMLWriter(xmlTextWriterPtr writer, const Document& document): writer{writer}, document{document} {}

XMLWriter::~XMLWriter() = default;

// Primitives: one text-writer call each, a negative result is the step's error.

void XMLWriter::startDocument()
{
    // The calls stop at the first failure and share one step name. The name in the document type
    // has to be that of the root element, "nta", which writeDocument starts next. Indentation is
    // set before any element is written, so it applies to the whole tree.
    if (xmlTextWriterStartDocument(writer, nullptr, "utf-8", nullptr) < 0 ||
        xmlTextWriterWriteDTD(writer, xml("nta"), xml(publicIdentifier), xml(systemIdentifier), nullptr) < 0 ||
        xmlTextWriterSetIndent(writer, 1) < 0 || xmlTextWriterSetIndentString(writer, xml("  ")) < 0)
        throw XMLWriterError("StartDocument");
}

void XMLWriter::endDocument()
{
    // Ending the document also closes elements still open; the flush then passes the buffered text
    // on to the output.
    if (xmlTextWriterEndDocument(writer) < 0 || xmlTextWriterFlush(writer) < 0)
        throw XMLWriterError("EndDocument");
}

void XMLWriter::startElement(const char* name)
{
    if (xmlTextWriterStartElement(writer, xml(name)) < 0)
        throw XMLWriterError("StartElement");
}

void XMLWriter::endElement()
{
    // An element that got no content is closed as a single self-closing tag, which is why
    // writeExpectation ends its element another way.
    if (xmlTextWriterEndElement(writer) < 0)
        throw XMLWriterError("EndElement");
}

void XMLWriter::writeElement(const char* name, const std::string& text)
{
    // The text writer escapes the text, so callers pass a guard such as "x < 5" as it is; escaping
    // it beforehand would double it.
    if (xmlTextWriterWriteElement(writer, xml(name), xml(text.c_str())) < 0)
        throw XMLWriterError("Element");
}

void XMLWriter::writeString(const std::string& text)
{
    if (xmlTextWriterWriteString(writer, xml(text.c_str())) < 0)
        throw XMLWriterError("String");
}

void XMLWriter::writeAttribute(const char* name, const std::string& value)
{
    // Attributes are accepted only while the start tag is still open, so callers write them right
    // after startElement, before any text or child element.
    if (xmlTextWriterWriteAttribute(writer, xml(name), xml(value.c_str())) < 0)
        throw XMLWriterError("Attribute");
}

// Elements.

void XMLWriter::writeDocument()
{
    startDocument();
    startElement("nta");
    // Declarations come before the templates that use them, and the system line comes after the
    // templates it instantiates, so names are introduced before they are used.
    writeDeclaration();
    for (const template_t& templ : document.templates)
        writeTemplate(templ);
    // A dynamic template that is declared but not defined has no body to write; it appears only as
    // a "dynamic" line in the global declarations.
    for (const template_t& templ : document.dynamic_templates)
        if (templ.is_defined)
            writeTemplate(templ);
    writeSystem();
    writeQueries();
    endElement();
    endDocument();
}

std::string XMLWriter::globalDeclarationsText() const
{
    std::string text = document.globals.str(true);
    // The reader adds its prelude again on loading, so leaving it in would declare those names
    // twice. A document read without it keeps its full text.
    if (readWithPrelude(document))
        text = withoutPrelude(text);
    // Dynamic templates are declared after the types and variables their
    // parameters may use and before the functions that may spawn them.
    std::ostringstream dynamic;
    for (const template_t& templ : document.dynamic_templates)
        dynamic << "dynamic " << templ.symbol.get_name() << '(' << templ.parameters_str() << ");\n";
    if (dynamic.tellp() > 0) {
        // The functions are printed once more, in the form they are expected to have at the end of
        // the text, only to measure that tail.
        std::ostringstream functions;
        if (!document.globals.functions.empty()) {
            functions << "// functions\n";
            for (const function_t& function : document.globals.functions)
                functions << function << "\n\n";
        }
        const std::string tail = functions.str();
        // If 200 characters end with a tail of 50, the dynamic lines go in at 150, just before the
        // functions header. With no functions, or a tail that does not match, they go at the end.
        const size_t at = text.size() >= tail.size() && text.ends_with(tail) ? text.size() - tail.size() : text.size();
        text.insert(at, dynamic.str() + "\n");
    }
    return text;
}

void XMLWriter::writeDeclaration()
{
    std::string text = globalDeclarationsText() + "\n" + channelPrioritiesText();
    if (!document.before_update.empty())
        text += "before_update { " + document.before_update.str() + " }\n";
    if (!document.after_update.empty())
        text += "after_update { " + document.after_update.str() + " }\n";
    writeElement("declaration", text + " ");
}

std::string XMLWriter::channelPrioritiesText() const
{
    if (document.chan_priorities.empty())
        return {};
    std::string text = "// channel priorities\n";
    for (const chan_priority_t& priority : document.chan_priorities)
        text += priority.str() + ";\n";
    return text;
}

void XMLWriter::writeTemplate(const template_t& templ)
{
    if (!templ.is_timed_automaton)
        return;
    // Location numbers are used afresh in each template, so loops counted for the previous one
    // must not turn the loops of this one.
    loopCounts.clear();
    startElement("template");
    writeElement("name", templ.symbol.get_name());
    writeElement("parameter", templ.parameters_str());
    writeElement("declaration", templ.str(false));
    for (const location_t& location : templ.locations) {
        writeLocation(location);
        loopCounts[location.number] = 0;
    }
    // A branchpoint uses two numbers: the layout number places it after the locations, while its
    // own number makes its id. With 3 locations, branchpoint 0 stands at (360, 360) and its id is
    // the branchpoint base plus 0.
    for (const branchpoint_t& branchpoint : templ.branchpoints)
        writeBranchpoint(layoutNumber(templ, nullptr, &branchpoint), branchpoint.number);
    writeInit(templ);
    for (const edge_t& edge : templ.edges)
        writeTransition(templ, edge);
    endElement();
    // Ids are unique in the whole document, so the next template's go on
    // where these end.
    int32_t locationEnd = locationIdBase;
    // With base 5 and locations 0 to 2, the end becomes 5 + 2 + 1 = 8, the first free number.
    // Taking the maximum makes this independent of the order of the list, and a template without
    // locations leaves the base as it was.
    for (const location_t& location : templ.locations)
        locationEnd = std::max(locationEnd, locationIdBase + location.number + 1);
    int32_t branchpointEnd = branchpointIdBase;
    for (const branchpoint_t& branchpoint : templ.branchpoints)
        branchpointEnd = std::max(branchpointEnd, branchpointIdBase + branchpoint.number + 1);
    // The bases may move only now: the locations, the init reference and the transitions above all
    // have to compute their ids from the same base.
    locationIdBase = locationEnd;
    branchpointIdBase = branchpointEnd;
}

std::string XMLWriter::locationId(int32_t number) const
{
    return makeId("id", locationIdBase + number);
}

std::string XMLWriter::branchpointId(int32_t number) const
{
    return makeId("bp", branchpointIdBase + number);
}

std::string XMLWriter::endId(const location_t* location, const branchpoint_t* branchpoint) const
{
    if (location != nullptr)
        return locationId(location->number);
    if (branchpoint != nullptr)
        return branchpointId(branchpoint->number);
    // Without either pointer the reference is written as an empty string.
    return {};
}

void XMLWriter::writeIdAndPosition(const std::string& id, int32_t x, int32_t y)
{
    writeAttribute("id", id);
    writeAttribute("x", makeId("", x));
    writeAttribute("y", makeId("", y));
}

void XMLWriter::writeLocation(const location_t& location)
{
    // Location 2 stands at (240, 240), its name at (248, 248) and its invariant at (248, 264). The
    // rate goes below the invariant at y = 280, or takes the invariant's place at 264 when there
    // is none.
    const int32_t p = location.number * spacing;
    startElement("location");
    writeIdAndPosition(locationId(location.number), p, p);
    // A location without a symbol still gets a name element, with empty text.
    const std::string& name = location.symbol.empty() ? std::string{} : location.symbol.get_name();
    if (name == "Err")
        writeAttribute("color", "#ff6666");
    writeName(name, p + 8, p + 8);
    const bool hasInvariant = !location.invariant.empty();
    if (hasInvariant)
        writeLabel("invariant", location.invariant.str(), p + 8, p + 24);
    if (!location.exponential_rate.empty())
        writeLabel("exponentialrate", location.exponential_rate.str(), p + 8, hasInvariant ? p + 40 : p + 24);
    const type_t type = location.symbol.empty() ? type_t{} : location.symbol.get_type();
    // At most one marker is written, and committed is tested first.
    if (type.is(COMMITTED)) {
        startElement("committed");
        endElement();
    } else if (type.is(URGENT)) {
        startElement("urgent");
        endElement();
    }
    endElement();
}

void XMLWriter::writeBranchpoint(int32_t layout, int32_t number)
{
    const int32_t p = layout * spacing;
    startElement("branchpoint");
    writeIdAndPosition(branchpointId(number), p, p);
    endElement();
}

void XMLWriter::writeName(const std::string& name, int32_t x, int32_t y)
{
    startElement("name");
    writeAttribute("x", makeId("", x));
    writeAttribute("y", makeId("", y));
    writeString(name);
    endElement();
}

void XMLWriter::writeLabel(const char* kind, const std::string& text, int32_t x, int32_t y)
{
    // A text of just "1" gets no label, and one leading "1 && " is cut off: "1 && x <= 5" is shown
    // as "x <= 5".
    if (text == "1")
        return;
    const std::string_view shown = std::string_view{text}.starts_with("1 && ") ? std::string_view{text}.substr(5)
                                                                               : std::string_view{text};
    unsigned char* converted = ConvertInput(std::string{shown}.c_str(), "utf-8");
    // A label that does not convert is left out and the rest of the model is still written;
    // ConvertInput has already printed a message.
    if (converted == nullptr)
        return;
    // The text is copied and the buffer freed before the first write, since a write that throws
    // would otherwise leak the buffer.
    const std::string label{reinterpret_cast<const char*>(converted)};
    xmlFree(converted);
    startElement("label");
    writeAttribute("kind", kind);
    writeAttribute("x", makeId("", x));
    writeAttribute("y", makeId("", y));
    writeString(label);
    endElement();
}

void XMLWriter::writeTransitionLabels(int32_t x, int32_t y, const edge_t& edge)
{
    // Each kind of label has a fixed row, 16 units apart around y. For y = 240, select stands at
    // 208, guard at 224, synchronisation at 240, assignment at 256 and probability at 272; a
    // missing label leaves its row empty.
    if (!edge.select.is_null() && !edge.select.empty()) {
        std::ostringstream select;
        printSelectList(select, edge.select);
        writeLabel("select", select.str(), x, y - 32);
    }
    if (!edge.guard.empty())
        writeLabel("guard", edge.guard.str(), x, y - 16);
    if (!edge.sync.empty())
        writeLabel("synchronisation", edge.sync.str(), x, y);
    if (!edge.assign.empty())
        writeLabel("assignment", edge.assign.str(), x, y + 16);
    if (!edge.probability.empty())
        writeLabel("probability", edge.probability.str(), x, y + 32);
}

void XMLWriter::writeInit(const template_t& templ)
{
    // The data pointer of the initial location's symbol is taken to be its location_t; the cast is
    // not checked, so the symbol must be one that belongs to a location.
    const auto* initial =
        templ.initial_location.empty() ? nullptr : static_cast<const location_t*>(templ.initial_location.get_data());
    if (initial == nullptr)
        return;
    startElement("init");
    writeAttribute("ref", locationId(initial->number));
    endElement();
}

void XMLWriter::writeSource(const std::string& ref)
{
    startElement("source");
    writeAttribute("ref", ref);
    endElement();
}

void XMLWriter::writeTarget(const std::string& ref)
{
    startElement("target");
    writeAttribute("ref", ref);
    endElement();
}

void XMLWriter::writeTransition(const template_t& templ, const edge_t& edge)
{
    const int32_t s = layoutNumber(templ, edge.source_location, edge.source_branchpoint);
    const int32_t t = layoutNumber(templ, edge.target_location, edge.target_branchpoint);
    startElement("transition");
    // The reader's defaults (controllable, black, "SKIP") are left implicit.
    if (!edge.controllable)
        writeAttribute("controllable", "false");
    // Colour 0xff is written as "#0000ff". The buffer holds the sign, up to eight hex digits and
    // the closing NUL.
    if (edge.color != 0) {
        char colour[16];
        std::snprintf(colour, sizeof colour, "#%06x", static_cast<unsigned>(edge.color));
        writeAttribute("color", colour);
    }
    if (!edge.action.empty() && edge.action != "SKIP")
        writeAttribute("action", edge.action);
    writeSource(endId(edge.source_location, edge.source_branchpoint));
    writeTarget(endId(edge.target_location, edge.target_branchpoint));
    if (s == t) {
        // Loops at a location named "lpmin" start on its left side, those elsewhere at the top. As
        // y is computed with the sine, the angle 3π/2 gives a smaller y than the location's own.
        const bool lpmin = edge.source_location != nullptr && !edge.source_location->symbol.empty() &&
                           edge.source_location->symbol.get_name() == "lpmin";
        writeSelfLoop(s, lpmin ? leftAngle : upAngle, edge);
    } else {
        // The bend takes its x from the source and its y from the target, which puts it off the
        // diagonal: 1 to 3 bends at (120, 360) and 3 to 1 at (360, 120), so opposite edges do not
        // cover each other.
        writeTransitionLabels(s * spacing, t * spacing, edge);
        writeNail(s * spacing, t * spacing);
    }
    endElement();
}

void XMLWriter::writeSelfLoop(int32_t number, double baseAngle, const edge_t& edge)
{
    const int32_t r = number * spacing;
    // Branchpoints have no entry from writeTemplate, so a missing one counts as no loops yet; the
    // entry is made when the count is stored below.
    const auto found = loopCounts.find(number);
    const int32_t k = found == loopCounts.end() ? 0 : found->second;
    // Loop k takes the k-th step of π/8 from the base angle and leaves the first 0.1 of it free as
    // a gap to the loop before. From the top, loop 0 spans about 4.81 to 5.11 and loop 1 starts at
    // about 5.21; after 16 loops the circle is full.
    const double a1 = k * loopAngle + baseAngle + 0.1;
    const double a2 = (a1 + loopAngle) - 0.1;
    const double am = (a1 + a2) * 0.5;
    loopCounts[number] = k + 1;
    // The offset is cut towards zero before the centre is added. For the first loop at the top of
    // location 2, centre 240, the nails land at (247, 161) and (270, 167) and the labels start
    // from (261, 153).
    const auto at = [r](double radius, double angle, double (*f)(double)) {
        return r + static_cast<int32_t>(std::trunc(radius * f(angle)));
    };
    writeTransitionLabels(at(90, am, std::cos), at(90, am, std::sin), edge);
    writeNail(at(80, a1, std::cos), at(80, a1, std::sin));
    writeNail(at(80, a2, std::cos), at(80, a2, std::sin));
}

void XMLWriter::writeNail(int32_t x, int32_t y)
{
    startElement("nail");
    writeAttribute("x", makeId("", x));
    writeAttribute("y", makeId("", y));
    endElement();
}

std::string XMLWriter::systemText() const
{
    // Definitions and the list of names are collected apart in one pass, because the definitions
    // have to stand in front of the system line that uses them.
    std::string lines;
    std::string names;
    int32_t previousLevel = 0;
    bool first = true;
    for (const instance_t& process : document.processes) {
        const std::string name = process.symbol.empty() ? std::string{} : process.symbol.get_name();
        // A process that bears its template's name is the template itself and needs no definition.
        // Others get a line such as "P(const id_t j) = T(3, j);".
        if (process.template_ptr != nullptr && name != process.template_ptr->symbol.get_name())
            lines += name + freeParametersText(process) + " = " + instantiationText(process) + ";\n";
        // Processes are listed by rising priority; a higher level starts after "<".
        const int32_t level = document.get_proc_priority(name);
        // Processes A, B and C with levels 0, 0 and 1 give "A, B < C". Only a rise writes "<", so
        // the result is right only if the list is already sorted by level.
        if (!first)
            names += level > previousLevel ? " < " : ", ";
        names += name;
        previousLevel = level;
        first = false;
    }
    std::ostringstream text;
    text << lines << "system " << names << "; ";
    // Progress and gantt go to a stream of their own so that the line break is added only when one
    // of them wrote something.
    std::ostringstream after;
    printProgress(after, document.globals.progress);
    printGantt(after, document.globals.gantt_charts);
    if (after.tellp() > 0)
        text << '\n' << after.str();
    return text.str();
}

void XMLWriter::writeSystem() { writeElement("system", systemText()); }

void XMLWriter::writeOption(const std::string& key, const std::string& value)
{
    startElement("option");
    writeAttribute("key", key);
    writeAttribute("value", value);
    endElement();
}

void XMLWriter::writeQueries()
{
    const std::vector<option_t>& options = document.get_options();
    // The queries element is left out only when there are neither document options nor queries;
    // options alone still need it.
    if (options.empty() && document.queries.empty())
        return;
    startElement("queries");
    for (const option_t& option : options)
        writeOption(option.key, option.value);
    for (const query_t& query : document.queries) {
        startElement("query");
        writeElement("formula", query.formula);
        if (!query.comment.empty())
            writeElement("comment", query.comment);
        for (const option_t& option : query.options)
            writeOption(option.key, option.value);
        writeExpectation(query);
        endElement();
    }
    endElement();
}

void XMLWriter::writeExpectation(const query_t& query)
{
    // A query read without an expectation has these values; reading an
    // expectation back gives the same numbers from the words below.
    if (query.status == query_t::status_success && query.value_kind == query_t::value_numeric &&
        query.value.empty() && query.resources.empty())
        return;
    startElement("expect");
    static constexpr const char* outcomes[] = {"success", "failure", "maybe_true", "maybe_false"};
    // The words are indexed by the status, so their order must stay that of the status values 0 to
    // 3. Any other status gets no outcome attribute.
    if (query.status >= 0 && query.status < 4)
        writeAttribute("outcome", outcomes[query.status]);
    if (query.value_kind == query_t::value_probability)
        writeAttribute("type", "probability");
    else if (query.value_kind == query_t::value_symbolic)
        writeAttribute("type", "symbolic");
    else if (query.value_kind != query_t::value_none)
        writeAttribute("type", "value");
    if (!query.value.empty())
        writeAttribute("value", query.value);
    for (const resource_t& resource : query.resources) {
        startElement("resource");
        writeAttribute("type", resource.name);
        writeAttribute("value", resource.value);
        if (resource.unit)
            writeAttribute("unit", *resource.unit);
        endElement();
    }
    // An expect written as one self-closing tag would be read as none.
    if (xmlTextWriterFullEndElement(writer) < 0)
        throw XMLWriterError("EndElement");
}

int writeModelXml(const char* fileName, const Document& document)
{
    XmlFile file{fileName};
    if (file.writer() == nullptr)
        throw XMLWriterError("construction", file.error());
    try {
        XMLWriter{file.writer(), document}.writeDocument();
    } catch (const XMLWriterError& error) {
        // The file is closed before its error is read and before the exception goes on. The new
        // exception keeps the failed step's name and adds the file's error text.
        file.close();
        throw XMLWriterError(error.what(), file.error());
    }
    // The last bytes reach the file only when it is closed.
    if (!file.close())
        throw XMLWriterError("EndDocument", file.error());
    // Failures leave by XMLWriterError, so a return always means the file was written and closed.
    return 0;
}

// Converts a NUL-terminated text to UTF-8 with libxml2's handler for the named encoding. The
// result is a new block that the caller releases with xmlFree; null means the text or handler was
// missing, memory ran out or the conversion failed.
unsigned char* ConvertInput(const char* text, const char* encoding)
{
    if (text == nullptr)
        return nullptr;
    xmlCharEncodingHandlerPtr handler = encoding != nullptr ? xmlFindCharEncodingHandler(encoding) : nullptr;
    if (handler == nullptr) {
        std::printf("ConvertInput: no encoding handler found for '%s'\n", encoding != nullptr ? encoding : "");
        return nullptr;
    }
    const int length = static_cast<int>(std::strlen(text));
    // Room for two output bytes per input byte, enough for Latin-1, where a byte becomes at most
    // two. An encoding that needs more fills the buffer and is caught below as an incomplete
    // conversion.
    auto* output = static_cast<unsigned char*>(xmlMalloc(static_cast<size_t>(length) * 2 + 1));
    if (output == nullptr) {
        std::printf("ConvertInput: no mem\n");
        return nullptr;
    }
    // One byte stays free for the closing NUL.
    int outputSize = length * 2;
    // Both sizes go in as limits and come back as counts: the bytes consumed and the bytes
    // produced.
    int inputSize = length;
    const int result =
        handler->input != nullptr
            ? handler->input(output, &outputSize, reinterpret_cast<const unsigned char*>(text), &inputSize)
            : -1;
    // A result that is not negative is not enough: the handler may stop early, and a text cut
    // short must not pass as the whole, so all the input has to be consumed.
    if (result < 0 || inputSize != length) {
        if (result < 0)
            std::printf("ConvertInput: conversion wasn't successful.\n");
        else
            std::printf("ConvertInput: conversion wasn't successful. converted: %i octets.\n", inputSize);
        xmlFree(output);
        return nullptr;
    }
    // Gives back the unused part of the buffer. If that fails, the old block is still valid and is
    // returned at its full size.
    auto* shrunk = static_cast<unsigned char*>(xmlRealloc(output, static_cast<size_t>(outputSize) + 1));
    if (shrunk != nullptr)
        output = shrunk;
    output[outputSize] = '\0';
    return output;
}

}  // namespace QUILL
