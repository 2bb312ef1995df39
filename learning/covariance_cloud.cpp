/*
 * Rates actions by how close a point lies to the samples recorded for them. An update groups the
 * samples by edge and computes a mean and, where possible, an inverse covariance for each group; a
 * prediction then weighs the sample count by the exponential of the negative distance to the mean.
 * Without a usable inverse the distance is Euclidean. Records persist between updates, and those
 * whose edge has no current samples are marked invalid.
 */
#include "learning/covariance_cloud.h"

#include "learning/run_filters.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

namespace {

constexpr double kPivotThreshold = 1e-6;
constexpr double kMaxDistance = 10;
constexpr double kNoWeight = 1e-100;

// Points shorter than the record's dimension count as padded with zeros.
double coordinate(const FilterEntry& e, std::size_t k) { return k < e.point.length ? e.point[k] : 0.0; }

/// Gauss-Jordan with partial pivoting; false when a pivot falls below the
/// threshold. `m` is destroyed, `inv` receives the inverse (rows of d).
bool invert(std::vector<double>& m, std::vector<double>& inv, std::size_t d)
{
    inv.assign(d * d, 0.0);
    for (std::size_t i = 0; i < d; ++i) {
        inv[i * d + i] = 1;
    }
    for (std::size_t c = 0; c < d; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < d; ++r) {
            if (std::fabs(m[r * d + c]) > std::fabs(m[pivot * d + c])) {
                pivot = r;
            }
        }
        const double p = m[pivot * d + c];
        // Written as a negated comparison so that a NaN pivot is rejected too.
        if (!(std::fabs(p) >= kPivotThreshold)) {
            return false;
        }
        if (pivot != c) {
            for (std::size_t k = 0; k < d; ++k) {
                std::swap(m[pivot * d + k], m[c * d + k]);
                std::swap(inv[pivot * d + k], inv[c * d + k]);
            }
        }
        for (std::size_t k = 0; k < d; ++k) {
            m[c * d + k] /= p;
            inv[c * d + k] /= p;
        }
        for (std::size_t r = c + 1; r < d; ++r) {
            const double f = m[r * d + c];
            if (f != 0) {
                // Whole rows are updated because the inverse can have non-zero numbers left of the
                // pivot column.
                for (std::size_t k = 0; k < d; ++k) {
                    m[r * d + k] -= f * m[c * d + k];
                    inv[r * d + k] -= f * inv[c * d + k];
                }
            }
        }
    }
    // The matrix is now upper triangular with ones on the diagonal, so this clears what lies above
    // it, from the last column down to column 1; column 0 has nothing above.
    for (std::size_t c = d; c-- > 1;) {
        for (std::size_t r = 0; r < c; ++r) {
            const double f = m[r * d + c];
            if (f != 0) {
                for (std::size_t k = 0; k < d; ++k) {
                    m[r * d + k] -= f * m[c * d + k];
                    inv[r * d + k] -= f * inv[c * d + k];
                }
            }
        }
    }
    return true;
}

}  // namespace

ActionStatistics::ActionStatistics(uint64_t length) : mean(new double[length ? length : 1]()), n(length) {}

ActionStatistics::ActionStatistics(const ActionStatistics& other)
    : valid(other.valid), inverse(other.inverse), count(other.count), n(other.n)
{
    // Copying the shared pointer would make both records use one array, and computing one would
    // change the other's mean.
    if (other.mean) {
        mean = std::shared_ptr<double[]>(new double[n ? n : 1]);
        std::copy(other.mean.get(), other.mean.get() + n, mean.get());
    }
}

ActionStatistics& ActionStatistics::operator=(const ActionStatistics& other)
{
    if (this != &other) {
        ActionStatistics copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void ActionStatistics::compute(const FilterEntry* group, std::size_t a)
{
    valid = true;
    count = a;
    if (!mean) {
        mean = std::shared_ptr<double[]>(new double[n ? n : 1]());
    }
    for (std::size_t k = 0; k < n; ++k) {
        double sum = 0;
        for (std::size_t i = 0; i < a; ++i) {
            sum += coordinate(group[i], k);
        }
        // The group must not be empty; update passes only runs of at least one sample.
        mean[k] = sum / static_cast<double>(a);
    }
    const double dim = static_cast<double>(n);
    // Too few samples give no inverse: with 4 coordinates 6 are still too few and 7 suffice. A
    // single sample would also make the divisor a - 1 zero.
    if (dim * (dim - 1) / 2 >= static_cast<double>(a) || a == 1 || n == 0) {
        inverse.clear();
        return;
    }
    std::vector<double> covariance(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            double sum = 0;
            for (std::size_t p = 0; p < a; ++p) {
                sum += (coordinate(group[p], i) - mean[i]) * (coordinate(group[p], j) - mean[j]);
            }
            covariance[i * n + j] = sum / static_cast<double>(a - 1);
        }
    }
    std::vector<double> result;
    if (!invert(covariance, result, n)) {
        inverse.clear();
        return;
    }
    inverse.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // A covariance matrix is symmetric and so is its inverse, so transposing changes
            // nothing beyond rounding.
            inverse[i * n + j] = result[j * n + i];
        }
    }
}

double ActionStatistics::distance(const double* point, std::size_t length) const
{
    const std::size_t d = std::min<std::size_t>(n, length);
    if (d == 0) {
        return 0;
    }
    std::vector<double> diff(d);
    for (std::size_t k = 0; k < d; ++k) {
        diff[k] = point[k] - mean[k];
    }
    // The inverse covers all n coordinates; a shorter point has none to use.
    if (!inverse.empty() && d == n) {
        double q = 0;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                q += diff[i] * inverse[i * n + j] * diff[j];
            }
        }
        // 100 is the square of the maximum distance, so the cap sets in without a jump.
        if (q > 100) {
            return kMaxDistance;
        }
        // Rounding can make the quadratic form negative; such a result, or a NaN, falls through to
        // the Euclidean distance.
        if (q >= 0) {
            return std::sqrt(q);
        }
    }
    double e = 0;
    for (double v : diff) {
        e += v * v;
    }
    return e > 100 ? kMaxDistance : std::sqrt(e);
}

double ActionStatistics::weight(const double* point, std::size_t length) const
{
    if (!valid || count == 0) {
        // Tiny but positive, and far below a valid record's weight, which at the capped distance
        // is still about 0.000045 per sample.
        return kNoWeight;
    }
    // Twenty samples at distance 5 give a weight of about 0.135.
    return static_cast<double>(count) * std::exp(-distance(point, length));
}

CovarianceCloud::~CovarianceCloud() = default;

void CovarianceCloud::update(const FilterBase& filter)
{
    const std::vector<FilterEntry>& samples = filter.samples();
    // Without samples the earlier records stay valid and keep their statistics.
    if (samples.empty()) {
        return;
    }
    std::vector<FilterEntry> sorted(samples);
    // Sorting puts samples of one edge next to each other, and std::less orders unrelated pointers
    // reliably where a plain comparison need not. Stability keeps the summation order within a
    // group.
    std::stable_sort(sorted.begin(), sorted.end(), [](const FilterEntry& a, const FilterEntry& b) {
        return std::less<const Edge*>()(a.edge, b.edge);
    });
    std::set<const Edge*> seen;
    for (std::size_t begin = 0; begin < sorted.size();) {
        std::size_t end = begin;
        while (end < sorted.size() && sorted[end].edge == sorted[begin].edge) {
            ++end;
        }
        const Edge* edge = sorted[begin].edge;
        seen.insert(edge);
        auto at = records.find(edge);
        if (at == records.end()) {
            // The first sample seen for an edge fixes the record's dimension; later updates reuse
            // it even if point lengths differ.
            at = records.emplace(edge, ActionStatistics(sorted[begin].point.length)).first;
        }
        at->second.compute(sorted.data() + begin, end - begin);
        begin = end;
    }
    for (auto& [edge, record] : records) {
        if (!seen.count(edge)) {
            // The record keeps its mean and its place in the map, and the next compute makes it
            // valid again.
            record.valid = false;
            record.count = 0;
            record.inverse.clear();
        }
    }
}

void CovarianceCloud::predict(CandidateList& candidates, std::size_t length, const double* point) const
{
    for (ActionCandidate& c : candidates) {
        auto at = records.find(c.edge);
        // A candidate without a record keeps the value it came with.
        if (at != records.end()) {
            c.value = at->second.weight(point, length);
        }
    }
}
