#ifndef ZORVEL_LEARNING_QTREES_QVAR_H
#define ZORVEL_LEARNING_QTREES_QVAR_H

// A learned value: mean (NaN for none), count (a whole number >= 0) and
// spread (the running variance of the values folded in). The caller may set
// the count before folding a value in: the new value then weighs 1 / (count + 1),
// so a capped count gives an exponentially weighted mean and variance.

#include <cmath>
#include <limits>

namespace qtrees {

struct qvar_t
{
    double mean = std::numeric_limits<double>::quiet_NaN();
    double count = 0;
    double spread = 0;

    /// Folds v in; values that are not finite are ignored, so one infinite
    /// cost cannot turn the mean into NaN for good.
    qvar_t& operator+=(double v)
    {
        if (!std::isfinite(v)) {
            return *this;
        }
        if (!(count > 0) || !std::isfinite(mean)) {
            mean = v;
            spread = 0;
            count = 1;
            return *this;
        }
        const double delta = v - mean;
        mean += delta / (count + 1);
        spread += (delta * (v - mean) - spread) / (count + 1);
        count += 1;
        return *this;
    }
};

}  // namespace qtrees

#endif
