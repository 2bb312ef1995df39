// The load corpus: textual and XML models and query files, each run through
// every loading entry point that reads its format, then (when the model
// loaded without errors) its stored queries and its query file through the
// property builder, as the verifier does. What comes out (the errors and
// warnings where they stand, and every property record) must read as the
// model's ".expected" file. ZORVEL_UPDATE_CORPUS=1 writes those files anew.

#include "model/document/document.h"
#include "model/parser/game_property_builder.h"
#include "model/parser/model_loading.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace QUILL;

// The trailing slash matters, as bare file names are appended to this.
const std::string corpus = std::string{ZORVEL_SOURCE_DIR} + "/tests/model/parser/data/corpus/";

// A file that cannot be opened reads as empty text and raises no error. A missing ".expected" file
// therefore shows up as a comparison with an empty string.
std::string fileText(const std::string& path)
{
    std::ifstream in{path};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Entries before `from` are skipped, so a caller that noted the list's size earlier prints only
// what was appended since.
void listMessages(std::ostream& out, const char* label, const std::vector<QUILL::error_t>& list, size_t from = 0)
{
    for (size_t i = from; i < list.size(); ++i)
        out << label << ' ' << list[i].str() << '\n';
}

// Writes one line per record. The bracketed parts appear only where the record has them, so a
// change in which parts are present changes the report too.
void describe(std::ostream& out, const PropertyRecord& record, const DuelPropertyBuilder& builder)
{
    out << "query " << record.number << " line " << record.line << " kind " << record.kind << " class "
        << record.strategyClass << ": " << record.expression.str();
    if (record.refused)
        out << " [refused: " << record.refusal << ']';
    for (const PropertyRecord* under : record.subjections)
        out << " [under " << under->strategyName << ']';
    // The name is shown only if looking it up leads back to this very record. The comparison is by
    // address, so `record` must be a reference to the builder's own element; a copy would never
    // match.
    if (!record.strategyName.empty() && builder.strategy(record.strategyName) == &record)
        out << " [strategy " << record.strategyName << ']';
    for (const option_t& option : record.options)
        out << " [option " << option.key << '=' << option.value << ']';
    // An expectation holds either a status or a number, and is_status() decides which getter may
    // be asked. The time and memory limits are printed in both cases.
    if (const auto& e = record.expectation) {
        out << " [expect ";
        if (e->is_status())
            out << "status " << e->get_status();
        else
            out << "value " << e->get_number();
        out << " time " << e->time_limit << " memory " << e->memory_limit << ']';
    }
    out << '\n';
}

/// The text after "EXPECT:" in a stored query's comment, up to the first blank.
std::string storedExpectation(const std::string& comment)
{
    const size_t marker = comment.find("EXPECT:");
    if (marker == std::string::npos)
        return "";
    // 7 is the length of "EXPECT:", so `start` is the first character after the colon.
    const size_t start = marker + 7;
    // "EXPECT:TRUE x" gives "TRUE", while "EXPECT: TRUE" gives an empty string because the blank
    // comes at once. If no blank follows, find_first_of returns npos, and npos - start is still at
    // least as long as the rest, so substr takes everything to the end.
    return comment.substr(start, comment.find_first_of(" \t\r\n", start) - start);
}

/// Everything one load and its queries produced.
std::string runQueries(Document& document, const std::string& queryFile)
{
    std::ostringstream out;
    listMessages(out, "error", document.errors);
    listMessages(out, "warning", document.warnings);
    // A model with load errors ends here: its report holds only the load messages, and neither its
    // stored queries nor its query file is run.
    if (!document.errors.empty())
        return out.str();
    // These sizes mark where loading ended. The query messages go into the same two lists, and the
    // marks let them be listed apart at the end without printing the load warnings twice.
    const size_t errors = document.errors.size();
    const size_t warnings = document.warnings.size();
    auto builder = std::make_shared<AtlPropertyBuilder>(document);
    for (const query_t& query : document.queries) {
        builder->parseText(query.formula.c_str(), query.location, query.options);
        // Called for every stored query, with an empty string where the comment has no marker.
        builder->expectation_comment(storedExpectation(query.comment).c_str());
    }
    for (const PropertyRecord& record : builder->properties())
        describe(out, record, *builder);
    if (!queryFile.empty()) {
        std::FILE* file = std::fopen(queryFile.c_str(), "r");
        EXPECT_NE(file, nullptr) << queryFile;
        // EXPECT_NE records a failure but does not leave the function, so the null stream must
        // still be kept away from parseFile and fclose.
        if (file != nullptr) {
            out << "file result " << builder->parseFile(file) << '\n';
            std::fclose(file);
            for (const PropertyRecord& record : builder->properties())
                describe(out, record, *builder);
        }
    }
    listMessages(out, "query error", document.errors, errors);
    listMessages(out, "query warning", document.warnings, warnings);
    return out.str();
}

using Entry = std::function<std::string(Document&, const std::string& path)>;

// One loading function and the name that a failed comparison shows in its trace.
struct NamedEntry
{
    const char* name;
    Entry load;  ///< the entry's result as text
};

std::vector<NamedEntry> textEntries()
{
    return {
        {"loadModelFromText",
         [](Document& document, const std::string& path) {
             const std::string text = fileText(path);
             return std::string{"result "} + (loadModelFromText(text.c_str(), &document, true) ? "true" : "false");
         }},
        {"loadModelFromTextFile",
         [](Document& document, const std::string& path) {
             std::FILE* file = std::fopen(path.c_str(), "r");
             // The string type is spelled out because a lambda with a deduced return type needs
             // the same type in every return statement.
             if (file == nullptr)
                 return std::string{"cannot open"};
             const bool loaded = loadModelFromTextFile(file, &document, true);
             std::fclose(file);
             return std::string{"result "} + (loaded ? "true" : "false");
         }},
    };
}

std::vector<NamedEntry> xmlEntries()
{
    return {
        {"loadModelFromXmlText",
         [](Document& document, const std::string& path) {
             const std::string text = fileText(path);
             return "result " + std::to_string(loadModelFromXmlText(text.c_str(), &document, true, {}));
         }},
        {"loadModelFromXmlDescriptor",
         [](Document& document, const std::string& path) {
             const int fd = ::open(path.c_str(), O_RDONLY);
             // Zero is a valid descriptor, so only negative values mean that open failed.
             if (fd < 0)
                 return std::string{"cannot open"};
             const int result = loadModelFromXmlDescriptor(fd, &document, true, {});
             ::close(fd);
             return "result " + std::to_string(result);
         }},
        {"loadModelFromXmlFile",
         [](Document& document, const std::string& path) {
             return "result " + std::to_string(loadModelFromXmlFile(path.c_str(), &document, true, {}));
         }},
    };
}

struct CorpusCase
{
    const char* model;
    const char* queries;  ///< query file, or empty
};

// GoogleTest finds this function by argument-dependent lookup and uses it to show the parameter by
// its model name; otherwise it would fall back to printing the struct's bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.model; }

class Corpus : public testing::TestWithParam<CorpusCase>
{};

TEST_P(Corpus, EveryEntryReadsTheModelAsExpected)
{
    const CorpusCase& c = GetParam();
    const std::string model = c.model;
    // The extension alone picks the set of entry points: "gate.xml" goes to the XML ones,
    // "gate.xta" to the textual ones. The size test comes first because size() - 4 would wrap
    // around for a shorter name and substr would throw.
    const bool xml = model.size() > 4 && model.substr(model.size() - 4) == ".xml";
    const std::string queries = *c.queries != '\0' ? corpus + c.queries : "";
    // The suffix follows the full file name, so gate.xta and gate.xml have separate expected
    // files.
    const std::string expectedPath = corpus + model + ".expected";

    // Holds the report of the first entry point, which is compared with the expected file. The
    // later ones are compared with this report, so a difference between entry points shows
    // directly. A report has at least a line break, so this is empty only on the first pass.
    std::string first;
    for (const NamedEntry& entry : xml ? xmlEntries() : textEntries()) {
        SCOPED_TRACE(entry.name);
        // A new document for each entry point keeps the messages and queries of one load out of
        // the next report.
        Document document;
        const std::string result = entry.load(document, corpus + model);
        const std::string report = result + '\n' + runQueries(document, queries);
        if (first.empty()) {
            first = report;
            // Only the presence of the variable counts, not its value. The temporary stream is
            // flushed and closed at the end of its statement, before fileText opens the same path,
            // so an updating run compares the report with what it has just written.
            if (std::getenv("ZORVEL_UPDATE_CORPUS") != nullptr)
                std::ofstream{expectedPath} << report;
            EXPECT_EQ(report, fileText(expectedPath));
        } else {
            EXPECT_EQ(report, first);
        }
    }
}

// The gate model comes in both formats and shares one query file. The empty second field means
// that only queries stored in the model are run.
INSTANTIATE_TEST_SUITE_P(Files, Corpus,
                         testing::Values(CorpusCase{"gate.xta", "gate.q"}, CorpusCase{"gate.xml", "gate.q"},
                                         CorpusCase{"faulty.xta", ""}, CorpusCase{"syntax.xta", ""},
                                         CorpusCase{"warnings.xta", ""}, CorpusCase{"faulty.xml", ""}));

}  // namespace
