#include "verifier/diagnostics.h"

#include "model/document/document.h"
#include "model/parser/xml_reader.h"

#include <libxml/parser.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>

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
    std::string text = renderKeys(message, messageWords);
    if (!text.empty() && text.back() != '.' && text.back() != '!' && text.back() != '?')
        text += '.';
    return text;
}

void fatalFileError(const char* leading, const std::string& name, const char* separator,
                    const std::string& systemText)
{
    std::cerr << leading << name << separator << systemText << std::endl;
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
    errno = 0;
    std::cout.flush();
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

std::string excerptOf(const std::string& text, std::size_t index, bool rangeInText)
{
    if (!rangeInText || index >= text.size())
        return text;
    return text.substr(index, 30) + "...";
}

Diagnostics::Diagnostics(std::string modelFile, bool terminal, std::ostream& out):
    modelFile{std::move(modelFile)}, terminal{terminal}, out{out}
{}

Diagnostics::~Diagnostics()
{
    releaseSource();
}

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
        out.flush();
        std::exit(1);
    }
}

void Diagnostics::setQueryFile(std::string name, uint32_t firstPosition)
{
    queryFile = std::move(name);
    queryFileStart = firstPosition;
}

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

void Diagnostics::printPositionedMessage(const QUILL::error_t& error, const char* kind)
{
    writeHeader(out, error, kind);
    const std::string path = error.start.path ? *error.start.path : std::string{};
    if (!terminal)
        return;
    if (!error.context.empty()) {
        out << error.context << "\n";
        return;
    }
    if (path.empty())
        return;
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
    const std::size_t index = known ? start - error.start.position + static_cast<std::size_t>(error.start.offset) : 0;
    out << excerptOf(text, index, known && start < error.position.end) << "\n";
}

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
