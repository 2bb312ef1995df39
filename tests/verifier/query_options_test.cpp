/*
 * Checks how the options for one query are merged and how an observer query file is named. The
 * layering tests parse a command line into a record, then hand that record, the raw words and the
 * model's and query's option lists to layerQueryOptions and look at the merged record. The naming
 * test runs a table of document names through observerQueryFileName.
 */
#include "verifier/query_options.h"

#include "engine/options/option_parsing.h"
#include "model/document/query.h"
#include "verifier/document_saving.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps the raw words next to the record parsed from them, because layerQueryOptions takes both.
// Both members exist before the constructor body runs, so parsing can fill record there. argv()
// points into words, so its result is valid only while this object lives.
struct CommandLine
{
    explicit CommandLine(std::vector<const char*> words): words{std::move(words)}
    {
        parseCommandLine(record, argc(), argv());
    }
    int argc() const { return static_cast<int>(words.size()); }
    const char* const* argv() const { return words.data(); }

    std::vector<const char*> words;
    OptionSettings record;
};

TEST(QueryOptions, CommandLineThenQueryThenModelThenDefault)
{
    const CommandLine line{{"verifier", "--extrapolation", "2", "-u", "m.xml"}};
    // The lists overlap on purpose: --extrapolation competes with the command line, --search-order
    // with the query, and --seed stands in the model alone. The entries with an empty value are
    // switches, which neither list may turn on.
    const std::vector<QUILL::option_t> model{{"--extrapolation", "3"}, {"--search-order", "1"}, {"--seed", "5"},
                                             {"--modest", ""}, {"--summary", ""}};
    const std::vector<QUILL::option_t> query{{"--search-order", "2"}, {"--reuse-statespace", ""}};
    const OptionSettings record = layerQueryOptions(line.record, model, query, line.argc(), line.argv());
    EXPECT_EQ(record.extrapolation, 2) << "the command line wins";
    EXPECT_EQ(record.searchOrder, 2) << "the query's value before the model's";
    EXPECT_EQ(record.seed, 5) << "the model's value before the default";
    EXPECT_EQ(record.hashTableBits, 27u) << "the default";
    EXPECT_FALSE(record.modest) << "a switch is on only when the command line names it";
    EXPECT_FALSE(record.reuseStatespace);
    EXPECT_TRUE(record.summary);
    EXPECT_EQ(record.modelFile, "m.xml");
}

TEST(QueryOptions, FileDestinationsComeFromTheCommandLineOnly)
{
    const std::vector<QUILL::option_t> model{{"--prefix", "/tmp/planted"},
                                             {"--save-trace", "/tmp/planted"},
                                             {"--save-document", "/tmp/planted.xml"},
                                             {"--fmu", "/tmp/planted"},
                                             {"--probability-log", "/tmp/planted.log"}};
    {
        const CommandLine line{{"verifier", "m.xml"}};
        const OptionSettings record = layerQueryOptions(line.record, model, {}, line.argc(), line.argv());
        EXPECT_EQ(record.tracePrefix, "");
        EXPECT_FALSE(record.traceFiles);
        EXPECT_EQ(record.saveTrace, "");
        EXPECT_FALSE(record.saveTraceGiven);
        EXPECT_EQ(record.saveDocument, "");
        EXPECT_EQ(record.fmuPath, "");
        EXPECT_EQ(record.statistical.probabilityLog, "");
    }
    {
        const CommandLine line{{"verifier", "-f", "mine", "-X", "t", "m.xml", "m.q"}};
        // One list serves as both the model's and the query's options, so this also shows that a
        // query cannot set a destination.
        const OptionSettings record = layerQueryOptions(line.record, model, model, line.argc(), line.argv());
        EXPECT_EQ(record.tracePrefix, "mine");
        EXPECT_TRUE(record.traceFiles);
        EXPECT_EQ(record.saveTrace, "t");
        EXPECT_TRUE(record.saveTraceGiven);
        EXPECT_EQ(record.saveDocument, "");
        EXPECT_TRUE(record.queryFileGiven);
    }
}

TEST(ObserverQueryFile, NameBesideTheSavedDocument)
{
    struct Case { const char* document; const char* queries; };
    // The last ".xml" is replaced wherever it stands, not just at the end: "a.xml.xml" gives
    // "a.xml.q" and "a.xml.bak" gives "a.q.bak". The match is case-sensitive.
    const Case cases[] = {
        {"m2.xml", "m2.q"},
        {"dir/model.xml", "dir/model.q"},
        {"a.xml.xml", "a.xml.q"},
        {"a.xml.bak", "a.q.bak"},
        // No ".xml" to replace: the name gets ".q" appended.
        {"saved", "saved.q"},
        {"m2.XML", "m2.XML.q"},
        {"", ".q"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(observerQueryFileName(c.document), c.queries) << c.document;
        // With equal names the queries and the document would share one file.
        EXPECT_NE(observerQueryFileName(c.document), c.document);
    }
}

}  // namespace
