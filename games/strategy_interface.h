#ifndef ZORVEL_GAMES_STRATEGY_INTERFACE_H
#define ZORVEL_GAMES_STRATEGY_INTERFACE_H

// The interface every strategy implements (zone strategies of solved games,
// learned strategies, strategies read from files). Its definition lives with
// the symbolic filters that call it, below the games layer, so that engine/
// needs nothing from games/; implementations include this header.

#include "engine/filters/strategy_interface.h"

#endif
