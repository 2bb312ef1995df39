#ifndef ZORVEL_SMC_PLOT_COLOURS_H
#define ZORVEL_SMC_PLOT_COLOURS_H

// The colours of plotted series live in smc/series_colour.h.

#include "smc/series_colour.h"

#endif
