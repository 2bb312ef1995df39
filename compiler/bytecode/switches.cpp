/*
 * Turns environment variables into process-wide flags: present() looks only for existence, so a
 * variable set to 0 still switches its flag on.
 */
#include "compiler/bytecode/switches.h"

#include <cstdlib>

namespace switches {

namespace {

bool present(const char* name)
{
    return std::getenv(name) != nullptr;
}

}  // namespace

bool disableOptimiser = present("ZORVEL_DISABLE_OPTIMISER");
const bool debugVM = present("ZORVEL_DEBUG_VM");
const bool compileOnly = present("ZORVEL_COMPILE_ONLY");
const bool forceFullPriorityOrder = present("ZORVEL_FORCE_FULL_PRIORITY_ORDER");

}  // namespace switches
