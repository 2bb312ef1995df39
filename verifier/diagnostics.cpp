/*
 * Turns the errors and warnings recorded in a document into header lines and, on a terminal,
 * excerpts of the text they point at. Control runs from printDiagnostics through report to
 * printPositionedMessage, which writes the header and then picks one kind of excerpt: the error's
 * context, a line of a text file, or text found by path in the XML tree. The tree and the line
 * lists are read on demand and cached in the object. Positions alone decide whether a diagnostic
 * is headed by the model or the query file, so setQueryFile has to come before query diagnostics
 * are printed.
 */
#include "verifier/diagnostics.h"

#include "model/document/document.h"
#include "model/parser/xml_reader.h"

#include <libxml/parser.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <vector>

// Text outside keys is copied unchanged, so "$Type_error: x" becomes "Type error: x". Since end
// starts at i + 1, the loop advances even when a separator follows the "$" directly and the key is
// empty.
std::string renderKeys(std::string_view text, const char* (*words)(std::string_view))
{
    std::string rendered;
    rendered.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '$') {
            rendered += text[i++];
            continue;
        }
        // The key runs to the next separator, which is kept.
        std::size_t end = i + 1;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n' && text[end] != '\t' &&
               text[end] != '\r' && text[end] != ':')
            ++end;
        const std::string_view key = text.substr(i + 1, end - i - 1);
        if (const char* given = words != nullptr ? words(key) : nullptr) {
            rendered += given;
        } else {
            for (const char c : key)
                rendered += c == '_' ? ' ' : c;
        }
        i = end;
    }
    return rendered;
}

namespace {

/// Words for the keys whose underscores alone would not say enough.
const char* messageWords(std::string_view key)
{
    if (key == "Modelchecking_zone_unstable_strategy_unsupported")
        return "A symbolic query runs only under a strategy that reads no clock, and this learned strategy has "
               "clocks among its features (learned without feature lists, it has every clock): learn it with "
               "features that name no clock, as in {P.location} -> {}";
    return nullptr;
}

}  // namespace

std::string renderMessage(std::string_view message)
{
    // Keys are replaced before the ending is looked at, because the replacement decides it: the
    // strategy message above ends in "{}" and so gets its "." here.
    std::string text = renderKeys(message, messageWords);
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?')
        text += '.';
    return text;
}

void fatalFileError(const char* leading, const std::string& name, const char* separator,
                    const std::string& systemText)
{
    std::cerr << leading << name << separator << systemText << std::endl;
    // std::exit does not unwind the stack, so destructors of the callers' local objects do not
    // run.
    std::exit(1);
}

void fatalFileError(const char* leading, const std::filesystem::path& name, const char* separator,
                    const std::string& systemText)
{
    // A path writes itself quoted, with backslash escapes.
    std::cerr << leading << name << separator << systemText << std::endl;
    std::exit(1);
}

bool standardOutputWritten()
{
    // Cleared first so that an old error number is not reported as the reason for a failure that
    // happened in an earlier write. It is copied again below before anything goes to standard
    // error, since that output may change it.
    errno = 0;
    std::cout.flush();
    // The C++ stream is flushed before the C one because its characters may pass through stdout's
    // buffer. The sticky error states also catch writes that failed before this call.
    const bool failed = !std::cout || std::fflush(stdout) != 0 || std::ferror(stdout) != 0;
    if (!failed)
        return true;
    // The reason is known only when this flush was the one that failed.
    const int code = errno;
    std::cerr << "Failed to write to standard output";
    if (code != 0)
        std::cerr << ": " << std::strerror(code);
    std::cerr << '.' << std::endl;
    return false;
}

// For a text of 100 characters and index 50, characters 50 to 79 are shown. Near the end substr
// simply returns fewer, and the "..." is added all the same.
std::string excerptOf(const std::string& text, std::size_t index, bool rangeInText)
{
    if (!rangeInText || index >= text.size())
        return text;
    return text.substr(index, 30) + "...";
}

// The parameter is moved into the member of the same name, so the suffix test has to read
// this->modelFile. The length test keeps the pointer inside the string for names shorter than
// ".xml", and the comparison ignores case.
Diagnostics::Diagnostics(std::string modelFile, bool terminal, std::ostream& out):
    modelFile{std::move(modelFile)}, terminal{terminal}, out{out},
    isXml{this->modelFile.size() >= 4 &&
          strcasecmp(this->modelFile.c_str() + this->modelFile.size() - 4, ".xml") == 0}
{}

Diagnostics::~Diagnostics()
{
    releaseSource();
}

// Errors hide warnings: when there are errors, the warnings are neither printed nor removed. The
// errors themselves stay in the document, so a second call prints them again.
bool Diagnostics::report(QUILL::Document& document, bool showWarnings)
{
    if (!document.errors.empty()) {
        for (const QUILL::error_t& error : document.errors)
            printPositionedMessage(error, "error");
        return true;
    }
    if (showWarnings && !document.warnings.empty()) {
        for (const QUILL::error_t& warning : document.warnings)
            printPositionedMessage(warning, "warning");
        document.warnings.clear();
    }
    return false;
}

void Diagnostics::printDiagnostics(QUILL::Document& document, bool showWarnings)
{
    if (report(document, showWarnings)) {
        // The stream belongs to the caller and std::exit may not destroy it, so buffered lines are
        // pushed out here.
        out.flush();
        std::exit(1);
    }
}

void Diagnostics::setQueryFile(std::string name, uint32_t firstPosition)
{
    queryFile = std::move(name);
    queryFileStart = firstPosition;
}

// Model and queries share one position count, with the queries from queryFileStart on. The unknown
// position is ruled out by itself, so that its numeric value cannot place an error in the query
// file.
bool Diagnostics::inQueryFile(const QUILL::error_t& error) const
{
    const uint32_t start = error.position.start;
    return !queryFile.empty() && start != QUILL::position_t::unknown && start >= queryFileStart;
}

void Diagnostics::writeHeader(std::ostream& to, const QUILL::error_t& error, const char* kind) const
{
    const std::string path = error.start.path ? *error.start.path : std::string{};
    if (inQueryFile(error)) {
        to << queryFile << ":" << path << ":" << error.start.line;
        // Columns count from 1: an error at 120 on a line starting at 115 gets column 6. The test
        // keeps the unsigned subtraction from wrapping.
        if (error.position.start >= error.start.position)
            to << ":" << error.position.start - error.start.position + 1;
    } else {
        to << modelFile << ":" << path << ":" << error.start.line;
    }
    to << ": [" << kind << "] " << renderMessage(error.message) << "\n";
}

std::string Diagnostics::errorHeaders(const QUILL::Document& document) const
{
    std::ostringstream text;
    for (const QUILL::error_t& error : document.errors)
        writeHeader(text, error, "error");
    return text.str();
}

std::string sourceLineExcerpt(const std::string& line, std::size_t column, std::size_t length)
{
    // The marks stand under the range's characters; tabs in front keep their width.
    std::string marks;
    for (std::size_t i = 0; i < column && i < line.size(); ++i)
        marks += line[i] == '\t' ? '\t' : ' ';
    // The marks are cut at the end of the line: in a line of 10 characters, column 8 with length 5
    // gives two marks, and length 0 still gives one. A column past the end gives a single mark
    // just behind the last character.
    const std::size_t width = column < line.size() ? std::min(std::max<std::size_t>(length, 1), line.size() - column) : 1;
    marks.append(width, '^');
    return line + "\n" + marks + "\n";
}

void Diagnostics::printPositionedMessage(const QUILL::error_t& error, const char* kind)
{
    writeHeader(out, error, kind);
    const std::string path = error.start.path ? *error.start.path : std::string{};
    if (!terminal)
        return;
    // The type checker's context only names the pass that found the error.
    if (!error.context.empty() && error.context != "(typechecking)") {
        out << error.context << "\n";
        return;
    }
    // Without a path there is no element to look up, so the text can only come from a plain file
    // by line number.
    if (path.empty()) {
        printSourceLine(error);
        return;
    }
    _xmlDoc* tree = source();
    if (tree == nullptr)
        return;
    const std::string text = QUILL::xpathText(tree, path.c_str());
    // Positions count through the document's texts one after another; the
    // line record of the start says where its line lies within this
    // element's own text.
    const uint32_t start = error.position.start;
    const bool known = start != QUILL::position_t::unknown && start >= error.start.position &&
                       error.start.offset >= 0;
    // With the line recorded at position 120 and offset 40, a start of 130 gives index 50 in the
    // element's text. An unknown start gives 0, and the false flag passed below then makes
    // excerptOf return the whole text.
    const std::size_t index = known ? start - error.start.position + static_cast<std::size_t>(error.start.offset) : 0;
    out << excerptOf(text, index, known && start < error.position.end) << "\n";
}

void Diagnostics::printSourceLine(const QUILL::error_t& error)
{
    const uint32_t start = error.position.start;
    if (start == QUILL::position_t::unknown || start < error.start.position || error.start.line < 1)
        return;
    const bool query = inQueryFile(error);
    const std::string& file = query ? queryFile : modelFile;
    // Standard input cannot be read again, and an XML model's texts have paths.
    if (file == "-" || (!query && isXml))
        return;
    std::vector<std::string>& lines = query ? queryLines : modelLines;
    // An empty list means "not read yet". A file that cannot be opened also ends up with one blank
    // line, so it is not opened again for each diagnostic.
    if (lines.empty()) {
        std::ifstream in{file, std::ios::binary};
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            lines.push_back(std::move(line));
        }
        // A file read once is not read again, even when it held nothing.
        if (lines.empty())
            lines.emplace_back();
    }
    const std::size_t number = static_cast<std::size_t>(error.start.line);
    if (number > lines.size())
        return;
    const std::size_t column = start - error.start.position;
    // An empty or reversed range counts as one character, so the subtraction cannot wrap.
    const std::size_t length = error.position.end > start ? error.position.end - start : 1;
    out << sourceLineExcerpt(lines[number - 1], column, length);
}

// Resetting the pointer lets the destructor call this again without a double free, and lets
// source() read the file anew if another excerpt is wanted.
void Diagnostics::releaseSource()
{
    if (sourceTree != nullptr) {
        xmlFreeDoc(sourceTree);
        sourceTree = nullptr;
    }
}

_xmlDoc* Diagnostics::source()
{
    // "-" was standard input, which cannot be read again; a failed read is
    // tried again at the next excerpt.
    if (sourceTree == nullptr && modelFile != "-")
        sourceTree = xmlReadFile(modelFile.c_str(), nullptr, XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NONET);
    return sourceTree;
}
