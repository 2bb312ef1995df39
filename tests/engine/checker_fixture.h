#ifndef ZORVEL_TESTS_ENGINE_CHECKER_FIXTURE_H
#define ZORVEL_TESTS_ENGINE_CHECKER_FIXTURE_H

// Small textual models checked through the model checker as the front ends
// do: load and type-check the model, make the checker over it, compile the
// system, parse each query with the checker's property builder, wrap the
// record in a job and check it.

#include "engine/checker/model_checker.h"
#include "engine/job.h"
#include "engine/options/option_parsing.h"
#include "engine/options/option_settings.h"
#include "model/document/document.h"
#include "model/parser/model_loading.h"
#include "model/parser/property_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace checker_test {

/// The smallest front-end job: records what the engine calls.
class RecordingJob : public AbstractJob
{
public:
    using AbstractJob::AbstractJob;
    void reset() override {}
    void setStatus(QueryStatus s) override
    {
        AbstractJob::setStatus(s);
        statuses.push_back(s);
    }
    void progress() override
    {
        if (++progressCalls == stopAtProgress && stopping) {
            stopping->stop("Interrupted by the user");
        }
    }
    void fail(const std::string& message) override { failures.push_back(message); }

    int progressCalls = 0;
    /// Asks this checker to stop at that progress call (as an interrupt handler does).
    ModelChecker* stopping = nullptr;
    int stopAtProgress = 0;
    std::vector<QueryStatus> statuses;
    std::vector<std::string> failures;
};

inline std::vector<std::string> errorTexts(const QUILL::Document& document)
{
    std::vector<std::string> texts;
    for (const QUILL::error_t& e : document.errors) {
        texts.push_back(e.message);
    }
    return texts;
}

/// Options as the verifier makes them from a command line.
inline OptionSettings optionsFrom(const std::string& line)
{
    OptionSettings options;
    if (!line.empty()) {
        parseOptionString(options, line);
    }
    return options;
}

/// Keeps the process-wide options record as it was (every preparation
/// copies the checker's options into it).
struct OptionsGuard
{
    OptionSettings saved = currentOptions();
    ~OptionsGuard() { currentOptions() = saved; }
};

/// A loaded model with its checker.
struct Checked
{
    OptionsGuard optionsGuard;
    std::unique_ptr<QUILL::Document> document = std::make_unique<QUILL::Document>();
    std::shared_ptr<ModelChecker> checker;
    std::shared_ptr<QUILL::PropertyBuilder> builder;

    explicit Checked(const std::string& model, const std::string& options = "")
    {
        const bool loaded = loadModelFromText(model.c_str(), document.get(), true);
        EXPECT_TRUE(loaded) << model << testing::PrintToString(errorTexts(*document));
        checker = std::make_shared<ModelChecker>(document.get(), optionsFrom(options));
        checker->compileSystem();
        EXPECT_TRUE(document->errors.empty()) << testing::PrintToString(errorTexts(*document));
        builder = checker->makePropertyBuilder();
    }

    /// A job for the query (which must parse to one record).
    std::shared_ptr<RecordingJob> job(const std::string& query)
    {
        const size_t before = builder->properties().size();
        builder->parse(query.c_str());
        EXPECT_EQ(builder->properties().size(), before + 1) << query << testing::PrintToString(errorTexts(*document));
        QUILL::PropertyRecord record = builder->properties().back();
        return std::make_shared<RecordingJob>(std::move(record));
    }

    /// Checks the query and answers its status.
    QueryStatus check(const std::string& query)
    {
        std::shared_ptr<RecordingJob> j = job(query);
        checker->checkJob(j);
        return j->status;
    }
};

/// A loaded model with a checker of the given kind over it, made as the
/// front ends make it.
template <class Checker>
struct CheckerOver
{
    OptionsGuard optionsGuard;
    std::unique_ptr<QUILL::Document> document = std::make_unique<QUILL::Document>();
    std::shared_ptr<Checker> checker;
    std::shared_ptr<QUILL::PropertyBuilder> builder;

    CheckerOver(const char* model, const OptionSettings& options)
    {
        EXPECT_TRUE(loadModelFromText(model, document.get(), true));
        checker = std::make_shared<Checker>(document.get(), options);
        checker->compileSystem();
        EXPECT_TRUE(document->errors.empty()) << testing::PrintToString(errorTexts(*document));
        builder = checker->makePropertyBuilder();
    }

    /// A job for the query (which must parse to one record).
    std::shared_ptr<RecordingJob> job(const std::string& query)
    {
        const size_t before = builder->properties().size();
        builder->parse(query.c_str());
        EXPECT_EQ(builder->properties().size(), before + 1) << query << testing::PrintToString(errorTexts(*document));
        QUILL::PropertyRecord record = builder->properties().back();
        return std::make_shared<RecordingJob>(std::move(record));
    }

    QueryStatus check(const std::shared_ptr<RecordingJob>& j)
    {
        checker->checkJob(j);
        return j->status;
    }
};

}  // namespace checker_test

#endif
