#ifndef ZORVEL_CDD_HANDLE_H
#define ZORVEL_CDD_HANDLE_H

// CDDHandle: a diagram held by value. The handle owns one count on its node
// (saturated nodes excepted), so a held diagram survives any collection;
// copies take their own count and destruction releases it. Package results
// are unreferenced and are wrapped in a handle at once. A handle may hold
// null (the result of a failed operation); such a handle owns nothing and
// may be copied, assigned and destroyed. The package must run for the whole
// life of every handle that holds a node.

#include "cdd/kernel.h"

#include <cstdint>

class CDDHandle
{
public:
    /// Adopts a reference and takes one count on its node.
    CDDHandle(cdd_ref node);
    CDDHandle(const CDDHandle& other);
    /// The diagram of a closed, non-empty zone (cdd_from_zone).
    CDDHandle(const dbm::raw_bound_t* zone, uint32_t dim);
    ~CDDHandle();

    CDDHandle& operator=(const CDDHandle& other);
    /// Holds node instead and returns a further handle of it.
    CDDHandle operator=(cdd_ref node);

    /// The raw reference, for the package operations.
    cdd_ref reference() const { return ref_; }

private:
    void hold(cdd_ref node);

    cdd_ref ref_;
};

#endif
