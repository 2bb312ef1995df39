#ifndef ZORVEL_LEARNING_COVARIANCE_CLOUD_H
#define ZORVEL_LEARNING_COVARIANCE_CLOUD_H

// The covariance cloud: per action, the number, mean and inverse covariance
// of the points at which the kept samples of the last update took it. A
// candidate scores count * e^(-d) at a point, d being the Mahalanobis
// distance to the action's mean (the Euclidean one when no inverse could be
// computed), capped at 10; an action absent from the last update scores
// 1e-100. Every coordinate of the point counts. Inversion is O(n^3) per
// action and update.

#include "learning/action_candidate.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class Edge;
class FilterBase;
struct FilterEntry;

struct ActionStatistics
{
    bool valid = false;           ///< computed by the last update that saw the action
    std::vector<double> inverse;  ///< n x n rows; empty without an inverse
    uint64_t count = 0;
    std::shared_ptr<double[]> mean;
    uint64_t n = 0;               ///< the point length, fixed when the record is made

    ActionStatistics() = default;
    explicit ActionStatistics(uint64_t length);
    ActionStatistics(const ActionStatistics& other);
    ActionStatistics& operator=(const ActionStatistics& other);
    ActionStatistics(ActionStatistics&&) noexcept = default;
    ActionStatistics& operator=(ActionStatistics&&) noexcept = default;

    /// Recomputes the record from a group of `a` >= 1 entries of one action.
    /// Coordinates beyond a point's length count as 0.
    void compute(const FilterEntry* group, std::size_t a);
    /// In [0, 10]; coordinates beyond `length` are not compared.
    double distance(const double* point, std::size_t length) const;
    /// count * e^(-distance) when valid and count > 0, else 1e-100.
    double weight(const double* point, std::size_t length) const;
};

class CovarianceCloud
{
public:
    CovarianceCloud() = default;
    CovarianceCloud(const CovarianceCloud&) = default;
    CovarianceCloud& operator=(const CovarianceCloud&) = default;
    virtual ~CovarianceCloud();

    /// An empty filter changes nothing; otherwise every action of the samples
    /// is recomputed and every other record reset to count 0.
    virtual void update(const FilterBase& filter);
    void predict(CandidateList& candidates, std::size_t length, const double* point) const;

    const std::map<const Edge*, ActionStatistics>& statistics() const { return records; }

private:
    std::map<const Edge*, ActionStatistics> records;
};

#endif
