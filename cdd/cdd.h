#ifndef ZORVEL_CDD_CDD_H
#define ZORVEL_CDD_CDD_H

// The clock difference diagram package: the kernel (cdd/kernel.h), apply
// and builders (cdd/apply.h), pruning (cdd/prune.h), conversions with zones
// (cdd/conversions.h), quantification and renaming (cdd/quantify.h),
// counts and listing (cdd/traversal.h), and the handle (cdd/handle.h).

#include "cdd/apply.h"
#include "cdd/conversions.h"
#include "cdd/handle.h"
#include "cdd/kernel.h"
#include "cdd/prune.h"
#include "cdd/quantify.h"
#include "cdd/traversal.h"

#endif
