#ifndef ZORVEL_ENGINE_PIPELINE_PIPELINE_H
#define ZORVEL_ENGINE_PIPELINE_PIPELINE_H

// The whole component framework and its property keys.

#include "engine/pipeline/component_list.h"
#include "engine/pipeline/compound_filter.h"
#include "engine/pipeline/connectable.h"
#include "engine/pipeline/forks.h"
#include "engine/pipeline/function_adapter.h"
#include "engine/pipeline/observable_filter.h"
#include "engine/pipeline/property_keys.h"

#endif
