#ifndef ZORVEL_SYSTEM_SYMMETRY_FILTER_H
#define ZORVEL_SYSTEM_SYMMETRY_FILTER_H

// The pipeline filter of scalar-set symmetry, placed on the successor path of
// symbolic explorations. Each successor is split into one successor per zone
// (a new pooled state for every zone after the first), each brought into its
// canonical form and passed on; the states belong to the downstream
// components from then on. It copies the collector's records when it gets
// "verifier:SCALARSET_INFO", so later compilations do not reach a running
// pipeline, and keeps a share of the System of "verifier:SYSTEM".
//
// It includes only the header-only pipeline interfaces and the successor
// item, so the system model stays below the engine in the link order.

#include "pipeline/connectable.h"
#include "pipeline/successor.h"
#include "system/symmetry.h"

#include <memory>

class SymmetryFilter : public pipeline::AbstractFilter<Successor, Successor>
{
public:
    SymmetryFilter();
    ~SymmetryFilter() override;

    void initialize() override;
    /// "verifier:SCALARSET_INFO" (a ScalarsetCollector*) and "verifier:SYSTEM"
    /// (a System*); every other key is ignored.
    void setProperty(const char* key, const void* value) override;
    /// The OR of what the downstream sink answered for every item passed on.
    bool put(Successor* item) override;

    const ScalarsetSymmetry& getSymmetry() const { return symmetry; }

private:
    ScalarsetSymmetry symmetry;
    std::shared_ptr<System> system;
};

#endif
