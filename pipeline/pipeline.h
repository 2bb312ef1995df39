#ifndef ZORVEL_PIPELINE_PIPELINE_H
#define ZORVEL_PIPELINE_PIPELINE_H

// The whole component framework and its property keys.

#include "pipeline/component_list.h"
#include "pipeline/compound_filter.h"
#include "pipeline/connectable.h"
#include "pipeline/forks.h"
#include "pipeline/function_adapter.h"
#include "pipeline/observable_filter.h"
#include "pipeline/property_keys.h"

#endif
