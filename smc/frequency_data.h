#ifndef ZORVEL_SMC_FREQUENCY_DATA_H
#define ZORVEL_SMC_FREQUENCY_DATA_H

// The histogram of per-run values of a statistical result: what the run loops
// compute into the job's FrequencyData record (engine/job_records.h), its
// summary text and its one-line print. Bucket i covers
// [minimum + i * bucketWidth, minimum + (i + 1) * bucketWidth); the last
// bucket also takes what lies beyond it.

#include "engine/job_records.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

/// Refuses a requested bar width that would make more bars than a histogram
/// may have (maxHistogramBars): std::length_error naming the width.
void checkBarWidth(double bars, double width);

/// Fills every field from the values; nothing changes for an empty list.
/// `requestedCount` and `requestedWidth` 0 choose automatically. A requested
/// width that makes too many bars is refused by checkBarWidth; more than
/// 2^60 automatic buckets raise std::length_error.
void assignFrequencies(FrequencyData& data, bool continuous, uint64_t requestedCount, double requestedWidth,
                       const std::vector<double>& samples, uint64_t runs, const std::string& name);

/// The summary text of a plot: parameters (when alpha > 0), the runs shown
/// and remaining, the values or their span, and the Student-t estimate of
/// their mean. No values raise std::logic_error.
std::string describeFrequencies(const FrequencyData& data, double alpha, double epsilon);

/// "Values in [min,max] mean=m steps=w:" and the bucket counts; nothing without buckets.
void printFrequencies(const FrequencyData& data, std::ostream& out);

#endif
