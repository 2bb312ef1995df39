#include "verifier/model_input.h"

#include "base/resources.h"
#include "engine/options/option_settings.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "model/parser/property_builder.h"
#include "verifier/diagnostics.h"

#include <libxml/encoding.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <strings.h>
#include <sys/stat.h>

namespace {

std::string errnoText()
{
    return base::systemErrorText(errno);
}

std::filesystem::path modelDirectory(const std::string& name)
{
    const std::filesystem::path model{name};
    return model.has_parent_path() ? model.parent_path() : std::filesystem::path{"."};
}

/// A directory opens for reading but fails at the first read, deep inside a
/// reader; it is refused here with the message of the failed open.
void refuseDirectory(const char* lead, const std::string& name)
{
    struct stat status{};
    if (::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        fatalFileError(lead, name, "': ", base::systemErrorText(EISDIR));
}

[[noreturn]] void refuseLargeInput(const std::string& name)
{
    fatalFileError("Error reading '", name, "': ", "Larger than " + std::to_string(inputSizeLimit >> 20) + " MB");
}

/// A regular file above the limit is refused before it is read.
void refuseLargeFile(const std::string& name)
{
    struct stat status{};
    if (::stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<uint64_t>(status.st_size) > inputSizeLimit)
        refuseLargeInput(name);
}

/// The whole stream, of at most inputSizeLimit bytes (a device or a pipe
/// may never end); a failed read or a longer stream ends the run.
std::string readAll(std::FILE* file, const std::string& name)
{
    std::string text;
    char buffer[65536];
    std::size_t count;
    errno = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (text.size() + count > inputSizeLimit)
            refuseLargeInput(name);
        text.append(buffer, count);
    }
    if (std::ferror(file) != 0)
        fatalFileError("Error reading '", name, "': ", errnoText());
    return text;
}

/// A document on standard input that begins with a UTF-16 byte-order mark,
/// with the queries after it, as UTF-8; its declaration then names UTF-8.
/// Other input is left as it is. False when the input does not convert.
bool wideInputAsUtf8(std::string& input)
{
    if (input.size() < 2)
        return true;
    const bool little = input[0] == '\xFF' && input[1] == '\xFE';
    const bool big = input[0] == '\xFE' && input[1] == '\xFF';
    if (!little && !big)
        return true;
    xmlCharEncodingHandlerPtr handler =
        xmlGetCharEncodingHandler(little ? XML_CHAR_ENCODING_UTF16LE : XML_CHAR_ENCODING_UTF16BE);
    const std::size_t units = input.size() - 2;
    if (handler == nullptr || units % 2 != 0 || units > static_cast<std::size_t>(INT_MAX / 2))
        return false;
    std::string text(units / 2 * 3 + 1, '\0');
    int in = static_cast<int>(units);
    int out = static_cast<int>(text.size());
    if (handler->input(reinterpret_cast<unsigned char*>(text.data()), &out,
                       reinterpret_cast<const unsigned char*>(input.data() + 2), &in) < 0 ||
        static_cast<std::size_t>(in) != units)
        return false;
    text.resize(static_cast<std::size_t>(out));
    if (text.starts_with("<?xml")) {
        const std::size_t end = text.find("?>");
        const std::size_t at = text.find("encoding", 0);
        if (end != std::string::npos && at != std::string::npos && at < end) {
            const std::size_t open = text.find_first_of("\"'", at);
            const std::size_t close = open < end ? text.find(text[open], open + 1) : std::string::npos;
            if (close != std::string::npos && close < end)
                text.replace(open + 1, close - open - 1, "UTF-8");
        }
    }
    input = std::move(text);
    return true;
}

/// A stream over a text, for the readers; `name` names the input when the
/// stream cannot be made.
std::FILE* openText(const std::string& text, const std::string& name = "-")
{
    std::FILE* file = std::tmpfile();
    if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
        std::fseek(file, 0, SEEK_SET) != 0)
        fatalFileError("Error reading '", name, "': ", errnoText());
    return file;
}

/// The file is read whole here, so that a failed read (an I/O error) ends the
/// run with the file's name instead of inside the scanner.
std::FILE* openForReading(const std::string& name)
{
    refuseDirectory("Error opening '", name);
    refuseLargeFile(name);
    std::FILE* file = std::fopen(name.c_str(), "r");
    if (file == nullptr)
        fatalFileError("Error opening '", name, "': ", errnoText());
    const std::string text = readAll(file, name);
    std::fclose(file);
    return openText(text, name);
}

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix)
{
    return text.compare(at, prefix.size(), prefix) == 0;
}

/// The position after `terminator` from `at` on, or the text's end.
std::size_t skipPast(std::string_view text, std::size_t at, std::string_view terminator)
{
    const std::size_t found = text.find(terminator, at);
    return found == std::string_view::npos ? text.size() : found + terminator.size();
}

/// The position after the '>' that closes a tag, skipping quoted values.
std::size_t skipTag(std::string_view text, std::size_t at)
{
    char quote = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at + 1;
        }
    }
    return text.size();
}

/// The position after a document type declaration, with its internal subset.
std::size_t skipDoctype(std::string_view text, std::size_t at)
{
    char quote = 0;
    int brackets = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            return at + 1;
        }
    }
    return text.size();
}

}  // namespace

std::size_t xmlDocumentEnd(std::string_view text)
{
    std::size_t depth = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        at = text.find('<', at);
        if (at == std::string_view::npos)
            break;
        if (startsWith(text, at, "<!--")) {
            at = skipPast(text, at + 4, "-->");
        } else if (startsWith(text, at, "<![CDATA[")) {
            at = skipPast(text, at + 9, "]]>");
        } else if (startsWith(text, at, "<?")) {
            at = skipPast(text, at + 2, "?>");
        } else if (startsWith(text, at, "<!")) {
            at = skipDoctype(text, at + 2);
        } else if (startsWith(text, at, "</")) {
            at = skipTag(text, at + 2);
            if (depth > 0 && --depth == 0)
                return at;
        } else {
            const std::size_t end = skipTag(text, at + 1);
            const bool empty = end >= 2 && end <= text.size() && text[end - 2] == '/' && text[end - 1] == '>';
            at = end;
            if (!empty)
                ++depth;
            else if (depth == 0)
                return at;
        }
    }
    return text.size();
}

bool isXmlModelName(const std::string& name)
{
    return name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".xml") == 0;
}

void loadModel(QUILL::Document& document, const OptionSettings& record,
               std::vector<std::filesystem::path>& libraryPaths, std::string& restOfInput,
               std::string* standardInputModel)
{
    const std::string& name = record.modelFile;
    if (name == "-") {
        // The queries may follow the model on standard input, so the model
        // is read up to the end of its root element only. Standard input has
        // no directory: neither the search paths nor the old syntax apply.
        std::string input = readAll(stdin, name);
        if (!wideInputAsUtf8(input))
            fatalFileError("Error reading '", name, "': ", "the text is not valid UTF-16");
        const std::size_t end = xmlDocumentEnd(input);
        restOfInput = input.substr(end);
        input.resize(end);
        if (standardInputModel != nullptr)
            *standardInputModel = input;
        if (loadModelFromXmlText(input.c_str(), &document, true, {}) != 0)
            fatalFileError("Error reading '", name, "': ", errnoText());
    } else if (isXmlModelName(name)) {
        const std::filesystem::path directory = modelDirectory(name);
        libraryPaths.insert(libraryPaths.begin(), directory);
        libraryPaths.insert(libraryPaths.begin(), directory / "lib");
        refuseDirectory("Error reading '", name);
        refuseLargeFile(name);
        struct stat status{};
        if (::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
            // A pipe or a device is read up to the limit, and that copy parsed.
            std::FILE* copy = openForReading(name);
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer{copy, std::fclose};
            errno = 0;
            if (loadModelFromXmlDescriptor(fileno(copy), &document, !record.oldSyntax, libraryPaths) != 0)
                fatalFileError("Error reading '", name, "': ", errnoText());
            return;
        }
        errno = 0;
        if (loadModelFromXmlFile(name.c_str(), &document, !record.oldSyntax, libraryPaths) != 0)
            fatalFileError("Error reading '", name, "': ", errnoText());
    } else {
        std::FILE* file = openForReading(name);
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer{file, std::fclose};
        loadModelFromTextFile(file, &document, !record.oldSyntax);
    }
}

ModelReader modelRereader(const OptionSettings& record, const std::vector<std::filesystem::path>& libraryPaths,
                          std::string standardInputModel)
{
    return [name = record.modelFile, newSyntax = !record.oldSyntax, libraryPaths,
            text = std::move(standardInputModel)]() {
        auto document = std::make_unique<QUILL::Document>();
        auto failed = [&] {
            document->add_error(QUILL::position_t{}, "Error reading '" + name + "': " + errnoText(), "");
        };
        errno = 0;
        if (name == "-") {
            if (loadModelFromXmlText(text.c_str(), document.get(), true, {}) != 0)
                failed();
        } else if (isXmlModelName(name)) {
            if (loadModelFromXmlFile(name.c_str(), document.get(), newSyntax, libraryPaths) != 0)
                failed();
        } else if (std::FILE* file = std::fopen(name.c_str(), "r")) {
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer{file, std::fclose};
            loadModelFromTextFile(file, document.get(), newSyntax);
        } else {
            failed();
        }
        return document;
    };
}

QuerySource openQuerySource(const QUILL::Document& document, const OptionSettings& record,
                            const std::string& restOfInput)
{
    QuerySource source;
    if (std::getenv("ZORVEL_COMPILE_ONLY") != nullptr)
        return source;
    if (record.queryFileGiven) {
        source.file = openForReading(record.queryFile);
    } else if (document.queries_empty()) {
        // An FMU export checks no query, so it needs no query file.
        if (!record.fmuPath.empty())
            return source;
        source.file = record.modelFile == "-" ? openText(restOfInput) : openForReading(record.queryFile);
        source.guessed = true;
        std::cout << "Guessed query file: " << record.queryFile << std::endl;
    }
    return source;
}

void closeQueryFile(std::FILE* file)
{
    if (file != nullptr)
        std::fclose(file);
}

std::string expectationText(const std::string& comment)
{
    const std::string::size_type at = comment.find("EXPECT:");
    if (at == std::string::npos)
        return {};
    const std::string::size_type begin = at + 7;
    const std::string::size_type end = comment.find_first_of(" \t\r\n", begin);
    return comment.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

void parseStoredQueries(QUILL::PropertyBuilder& builder, const QUILL::Document& document,
                        std::vector<std::size_t>& origins)
{
    for (std::size_t index = 0; index < document.queries.size(); ++index) {
        const QUILL::query_t& query = document.queries[index];
        std::string text = query.formula;
        for (char& c : text) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        const std::size_t before = builder.properties().size();
        builder.parseText(text, query.location, query.options);
        const std::size_t made = builder.properties().size();
        // One stored query may hold several formulas; the report names the
        // stored query of each.
        origins.resize(made, index);
        // An expectation belongs to this query's last property; a query that
        // made none leaves the earlier ones alone.
        const std::string expected = expectationText(query.comment);
        if (made > before && !expected.empty())
            builder.expectation_comment(expected.c_str());
    }
}
