#ifndef ZORVEL_TESTS_ENGINE_QUIET_JOB_H
#define ZORVEL_TESTS_ENGINE_QUIET_JOB_H

// A job over an empty property record that ignores whatever it is told.

#include "engine/job.h"

#include <string>

namespace enginetest {

class QuietJob : public AbstractJob
{
public:
    QuietJob(): AbstractJob{QUILL::PropertyRecord{}} {}
    void reset() override {}
    void progress() override {}
    void fail(const std::string&) override {}
};

}  // namespace enginetest

#endif
