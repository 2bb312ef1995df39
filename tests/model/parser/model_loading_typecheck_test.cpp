// The readers' tests link no type checker: this definition stands in for
// it and counts how often the loading entries ask for a type check.

#include "document_builder_fixture.h"

namespace {

int typecheckCalls = 0;

}  // namespace

void QUILL::Document::typecheck() { ++typecheckCalls; }

namespace {

using namespace document_builder_test;

TEST(ModelLoading, TheTypeCheckRunsOnlyWhenTheReadingRecordedNoError)
{
    const struct
    {
        const char* model;
        int calls;
    } cases[] = {
        {"process P() { state s; init s; } system P;", 1},
        {"int i; process P() { state s; init s; trans s -> s { select i : int[0,1]; }; } system P;", 1},
        {"process P() { state s; init s; } system P, X;", 0},
        {"int x int y; process P() { state s; init s; } system P;", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        typecheckCalls = 0;
        Document document;
        load(document, c.model);
        EXPECT_EQ(typecheckCalls, c.calls);
    }
}

}  // namespace
