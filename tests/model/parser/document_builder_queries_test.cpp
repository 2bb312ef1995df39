// Model options and stored queries, reported as the XML reader reports them.

#include "document_builder_fixture.h"

#include <functional>

namespace {

using namespace document_builder_test;

using Calls = std::function<void(Builder&)>;

/// Runs the calls on a fresh builder as a reader would; the document afterwards.
void run(Document& document, const Calls& calls)
{
    // The builder is gone once this returns, so a caller can check only what the calls left in the
    // document.
    Builder builder{document};
    calls(builder);
}

// Options form a list, not a map: the repeated key is kept as a second entry. Of the three calls,
// the one without a key stores nothing and adds the only error, so two options remain.
TEST(StoredQueries, ModelOptionsKeepTheirOrderAndDuplicates)
{
    Document document;
    Builder builder{document};
    builder.model_option("--search-order", "1");
    builder.model_option(nullptr, "lost");
    builder.model_option("--search-order", nullptr);
    ASSERT_EQ(document.get_options().size(), 2u);
    EXPECT_EQ(document.get_options()[0].key, "--search-order");
    EXPECT_EQ(document.get_options()[0].value, "1");
    // The null value of the third call is stored as an empty string and is not an error; only a
    // missing key is.
    EXPECT_EQ(document.get_options()[1].value, "");
    EXPECT_EQ(messages(document.errors), std::vector<std::string>{"options tag found without attribute 'key'"});
}

TEST(StoredQueries, QueriesKeepTheirTextsOptionsAndExpectations)
{
    Document document;
    Builder builder{document};
    // A query with a formula only.
    builder.query_begin();
    builder.query_formula("A[] not deadlock", "/nta/queries/query[1]/formula");
    builder.query_end();
    // A query with everything.
    builder.query_begin();
    builder.query_formula("E<> P.s", "/nta/queries/query[2]/formula");
    builder.query_comment("reachable");
    builder.query_options("--diagnostic", "0");
    // Rejected for its null key, which gives the first of the three messages; the query keeps just
    // the option before it.
    builder.query_options(nullptr, "lost");
    builder.expectation_begin();
    // The outcome and the value type are turned into numbers, while the value itself stays text:
    // "0.5" is compared as a string below.
    builder.expectation_value("maybe_false", "probability", "0.5");
    builder.expect_resource("time", "10", "s");
    builder.expect_resource("memory", "4", nullptr);
    // A resource needs both a name and a value. This call lacks the value and the next one the
    // name, so each adds a message and stores nothing; a null unit, as for "memory", is accepted.
    builder.expect_resource("states", nullptr, nullptr);
    builder.expect_resource(nullptr, "1", nullptr);
    builder.expect_resource("edges", "7", nullptr);
    builder.expectation_end();
    builder.query_end();

    // Messages come in the order of the calls, one for each rejected call.
    EXPECT_EQ(messages(document.errors),
              (std::vector<std::string>{"options tag found without attribute 'key'",
                                        "missing value of resource in expectation",
                                        "missing name of resource in expectation"}));
    ASSERT_EQ(document.queries.size(), 2u);
    const query_t& bare = document.queries[0];
    EXPECT_EQ(bare.formula, "A[] not deadlock");
    EXPECT_EQ(bare.location, "/nta/queries/query[1]/formula");
    EXPECT_EQ(bare.comment, "");
    // With no expectation both fields stay 0, the same numbers that the outcome "success" and the
    // value type "value" give, so 0 alone does not show that an expectation was stored.
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.value_kind, 0);
    EXPECT_TRUE(bare.resources.empty());

    const query_t& full = document.queries[1];
    EXPECT_EQ(full.comment, "reachable");
    ASSERT_EQ(full.options.size(), 1u);
    EXPECT_EQ(full.options[0].key, "--diagnostic");
    EXPECT_EQ(full.status, query_t::status_maybe_false);
    EXPECT_EQ(full.value_kind, query_t::value_probability);
    EXPECT_EQ(full.value, "0.5");
    // Five calls leave three resources: time, memory and edges. Finding "edges" at index 2 shows
    // that a rejected resource does not end the expectation.
    ASSERT_EQ(full.resources.size(), 3u);
    EXPECT_EQ(full.resources[0].unit, std::optional<std::string>{"s"});
    // A missing unit stays nullopt, unlike a missing option value, which becomes an empty string.
    EXPECT_EQ(full.resources[1].unit, std::nullopt);
    EXPECT_EQ(full.resources[2].name, "edges");
}

TEST(StoredQueries, OutcomesAndValueTypesMapToTheirNumbers)
{
    // The expected numbers are literals, so renumbering the constants of query_t fails here even
    // if code using their names still agrees. A null outcome counts as "unknown" (4). The unlisted
    // type "other" gives 0 like "value", but a null type gives 3.
    const struct
    {
        const char* outcome;
        const char* type;
        int32_t status;
        int32_t valueKind;
    } cases[] = {
        {"success", "symbolic", 0, 2},
        {"failure", "probability", 1, 1},
        {"maybe_true", "value", 2, 0},
        {"maybe_false", "other", 3, 0},
        {"unknown", nullptr, 4, 3},
        {nullptr, nullptr, 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outcome ? c.outcome : "(none)");
        Document document;
        run(document, [&](Builder& b) {
            b.query_begin();
            b.expectation_begin();
            b.expectation_value(c.outcome, c.type, nullptr);
            b.expectation_end();
            b.query_end();
        });
        ASSERT_EQ(document.queries.size(), 1u);
        EXPECT_EQ(document.queries[0].status, c.status);
        EXPECT_EQ(document.queries[0].value_kind, c.valueKind);
        // The null value passed above is read back as an empty string.
        EXPECT_EQ(document.queries[0].value, "");
    }
}

TEST(StoredQueries, CallbacksWithoutTheirBeginAreReported)
{
    const struct
    {
        const char* name;
        Calls calls;
        std::vector<std::string> errors;
        // Number of queries stored after the calls.
        size_t queries;
    } cases[] = {
        {"formula", [](Builder& b) { b.query_formula("E<> true", ""); }, {"query formula found outside of a query"}, 0},
        {"comment", [](Builder& b) { b.query_comment("c"); }, {"query comment found outside of a query"}, 0},
        {"option", [](Builder& b) { b.query_options("k", "v"); }, {"query option found outside of a query"}, 0},
        {"end", [](Builder& b) { b.query_end(); }, {"end of query found outside of a query"}, 0},
        {"value", [](Builder& b) { b.expectation_value("success", "symbolic", "1"); },
         {"expected value found outside of an expectation"}, 0},
        {"resource", [](Builder& b) { b.expect_resource("time", "1", "s"); },
         {"expected resource found outside of an expectation"}, 0},
        {"expectation end", [](Builder& b) { b.expectation_end(); },
         {"end of expectation found outside of an expectation"}, 0},
        {"expectation without query",
         [](Builder& b) {
             // The pair gives one message, the one about the missing query, and none about the end
             // of the expectation.
             b.expectation_begin();
             b.expectation_end();
         },
         {"expectation found outside of a query"}, 0},
        {"query ended twice",
         [](Builder& b) {
             // The first end stores the query, the second finds none open: one query and one
             // error.
             b.query_begin();
             b.query_end();
             b.query_end();
         },
         {"end of query found outside of a query"}, 1},
        {"query begun twice",
         [](Builder& b) {
             // A second begin discards the unfinished query without an error. Only the later one
             // is stored, and its formula is empty.
             b.query_begin();
             b.query_formula("dropped", "");
             b.query_begin();
             b.query_end();
         },
         {}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        run(document, [&](Builder& b) {
            // The message lists are compared exactly, so these surrounding calls must add no
            // message of their own.
            b.query_results_begin();
            b.call([&] { c.calls(b); });
            b.query_results_end();
        });
        EXPECT_EQ(messages(document.errors), c.errors);
        EXPECT_EQ(document.queries.size(), c.queries);
        // This tells the two queries of "query begun twice" apart: storing the first instead would
        // keep the count at 1 but leave "dropped" as the formula.
        for (const query_t& query : document.queries)
            EXPECT_EQ(query.formula, "");
    }
}

}  // namespace
