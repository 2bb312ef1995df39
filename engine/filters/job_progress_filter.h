#ifndef ZORVEL_ENGINE_FILTERS_JOB_PROGRESS_FILTER_H
#define ZORVEL_ENGINE_FILTERS_JOB_PROGRESS_FILTER_H

// The pass-through by which an exploration reports progress: one call of the
// job's progress operation per item, then the item goes on unchanged. The job
// decides what a call means (counting, reading the clock now and then,
// reporting, stopping the run through "verifier:STOP"). "verifier:JOB" takes
// a shared reference through the job's own shared-from-this link
// (std::bad_weak_ptr for a job no shared pointer owns); without a job the
// items pass silently.

#include "engine/job.h"
#include "pipeline/connectable.h"
#include "pipeline/property_keys.h"

#include <memory>

template <class T>
class JobProgressFilter : public pipeline::AbstractFilter<T, T>
{
public:
    void setProperty(const char* key, const void* value) override
    {
        if (key == pipeline::keys::JOB) {
            auto* given = static_cast<AbstractJob*>(const_cast<void*>(value));
            job = given != nullptr ? given->shared_from_this() : nullptr;
        }
    }

    bool put(T* item) override
    {
        if (job) {
            job->progress();
        }
        return this->next->put(item);
    }

    std::shared_ptr<AbstractJob> job;
};

#endif
