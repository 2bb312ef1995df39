/*
 * Supplies the two record defaults read from the clock and the environment.
 */
#include "engine/options/option_settings.h"

#include <cstdlib>
#include <ctime>

int32_t defaultSeed()
{
    return static_cast<int32_t>(static_cast<uint32_t>(std::time(nullptr)));
}

bool oldSyntaxByDefault()
{
    return std::getenv("ZORVEL_OLD_SYNTAX") != nullptr;
}
