// The diagram handle.

#include "cdd/handle.h"

#include "cdd/conversions.h"

CDDHandle::CDDHandle(cdd_ref node): ref_(node)
{
    cdd_increment(ref_);
}

CDDHandle::CDDHandle(const CDDHandle& other): ref_(other.ref_)
{
    cdd_increment(ref_);
}

CDDHandle::CDDHandle(const dbm::raw_bound_t* zone, uint32_t dim): ref_(cdd_false)
{
    ref_ = cdd_from_zone(zone, dim);
    cdd_increment(ref_);
}

CDDHandle::~CDDHandle()
{
    cdd_release(ref_);
}

void CDDHandle::hold(cdd_ref node)
{
    if (node == ref_) {
        return;
    }
    // The new count first: the old diagram may be all that keeps the new one.
    cdd_increment(node);
    cdd_release(ref_);
    ref_ = node;
}

CDDHandle& CDDHandle::operator=(const CDDHandle& other)
{
    hold(other.ref_);
    return *this;
}

CDDHandle CDDHandle::operator=(cdd_ref node)
{
    hold(node);
    return CDDHandle(ref_);
}
