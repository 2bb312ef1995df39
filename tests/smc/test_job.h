#ifndef ZORVEL_TESTS_SMC_TEST_JOB_H
#define ZORVEL_TESTS_SMC_TEST_JOB_H

// A job of a given property kind that counts its progress calls and tells
// the polls between runs apart.

#include "engine/job.h"

#include <cstdint>
#include <functional>
#include <string>

namespace smc_test {

class TestJob : public AbstractJob
{
public:
    explicit TestJob(int32_t kind): AbstractJob{record(kind)} {}
    void reset() override {}
    void progress() override
    {
        ++calls;
        if (onProgress) {
            onProgress(calls);
        }
    }
    /// Between two runs; `polling` tells the progress call apart.
    void poll() override
    {
        polling = true;
        progress();
        polling = false;
    }
    void fail(const std::string&) override {}

    uint64_t calls = 0;
    bool polling = false;
    std::function<void(uint64_t)> onProgress;

private:
    static QUILL::PropertyRecord record(int32_t kind)
    {
        QUILL::PropertyRecord r;
        r.kind = kind;
        return r;
    }
};

}  // namespace smc_test

#endif
