#ifndef ZORVEL_VERIFIER_FMU_TEMPLATES_H
#define ZORVEL_VERIFIER_FMU_TEMPLATES_H

// The fixed files of an exported FMU, carried by the program and written
// byte for byte: the build scripts and make rules, the FMI 2.0 headers, the
// runtime library's interface (fmi.h), proxy.h, the bridge source whose FMI
// functions forward to the runtime library, and the icon.

#include <string_view>
#include <vector>

struct FmuTemplate
{
    const char* fileName;   ///< under src/sources
    std::string_view bytes;
};

/// build_fmu, build_fmu.bat, fmi.h, fmi2FunctionTypes.h, fmi2Functions.h,
/// fmi2TypesPlatform.h, fmu.mk and proxy.h, in the order they are written.
const std::vector<FmuTemplate>& fmuSourceTemplates();

/// The bridge source, written as src/sources/<FMU name>.c.
std::string_view fmuBridgeSource();

/// src/model.png: a 48 by 48 image with an 8-bit palette.
std::string_view fmuIcon();

#endif
