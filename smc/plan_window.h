#ifndef ZORVEL_SMC_PLAN_WINDOW_H
#define ZORVEL_SMC_PLAN_WINDOW_H

// The delay window of the simulator's planned samples: a DelayEvalContext
// whose constraint lists narrow the window inline where a bound on one clock
// meets a clock of rate 1, with the arithmetic of DelayEvalContext::narrow
// (a division by 1 is exact); other constraints go to narrow itself.

#include "dbm/dbm.h"
#include "system/evaluation_contexts.h"

#include <cstddef>

class PlanWindow final : public DelayEvalContext
{
public:
    using DelayEvalContext::DelayEvalContext;

    /// DelayEvalContext::tighten: every constraint narrows the window.
    bool tightenPlanned(const dbm::diff_constraint_t* constraints, std::size_t n)
    {
        bool all = true;
        const double* v = state->clockValues();
        for (std::size_t k = 0; k < n; ++k) {
            const dbm::diff_constraint_t& c = constraints[k];
            const double bound = static_cast<double>(c.bound >> 1);
            const bool strict = (c.bound & 1) == 0;
            if (c.j == 0 && c.i != 0 && rates[c.i] == 1.0) {
                all = upperUnit(v[c.i], bound, strict) && all;
            } else if (c.i == 0 && c.j != 0 && rates[c.j] == 1.0) {
                all = lowerUnit(v[c.j], bound, strict) && all;
            } else {
                all = narrow(c.i, c.j, bound, strict) && all;
            }
        }
        return all;
    }

private:
    /// x - 0 against the bound for x = c of rate 1.
    bool upperUnit(double c, double bound, bool strict)
    {
        if (!strict) {
            if (c > bound + closeness) {
                violated = true;
                return false;
            }
            if (c >= bound) {
                violated = true;
                return true;
            }
            const double d = bound - c;
            if (d < upper) {
                upper = d;
            }
            return true;
        }
        if (c >= bound) {
            violated = true;
            return false;
        }
        const double d = bound - c;
        if (d <= upper) {
            upper = d - strictMargin;
            if (d - strictMargin < 0) {
                violated = true;
                return false;
            }
        }
        return true;
    }

    /// 0 - x against the bound for x = c of rate 1.
    bool lowerUnit(double c, double bound, bool strict)
    {
        double d = c + bound;
        if (d > closeness) {
            return true;
        }
        if (d > 0) {
            violated = true;
            d = 0;
        }
        if (-d >= lower) {
            lower = strict ? -d + strictMargin : -d;
        }
        return d >= -closeness;
    }
};

#endif
