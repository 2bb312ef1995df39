#ifndef ZORVEL_BASE_RESOURCES_H
#define ZORVEL_BASE_RESOURCES_H

#include <cstdint>
#include <string>

// Readings of the machine's memory and of the process's memory and processor
// time. Memory is in KiB, times in milliseconds. A reading returns false when
// some figure could not be read; such figures are 0, never left undefined.

namespace base {

struct MemoryInfo
{
    uint64_t totalPhysical{0};
    uint64_t availablePhysical{0};
    uint64_t cache{0};               ///< always 0
    uint64_t totalPageFile{0};       ///< physical memory plus swap
    uint64_t availablePageFile{0};   ///< available physical memory plus free swap
    uint64_t totalVirtual{0};        ///< the process's address space (its limit, if any)
    uint64_t availableVirtual{0};    ///< what of it the process does not use
};

struct ProcessUsage
{
    uint64_t virtualMemory{0};
    uint64_t residentMemory{0};
    uint64_t swap{0};
    uint64_t userTime{0};
    uint64_t systemTime{0};
    uint64_t wallClock{0};  ///< milliseconds since 1 January 1601, UTC
};

/// The largest figures seen so far (for the times, the latest).
struct PeakUsage
{
    uint64_t virtualMemory{0};
    uint64_t residentMemory{0};
    uint64_t swap{0};
    uint64_t userTime{0};
    uint64_t systemTime{0};
    uint64_t wallClock{0};

    /// Reads the process usage and raises every figure to at least the new
    /// one; false when the reading failed in part (what was read still counts).
    bool update();
    /// Raises every figure to at least the given reading.
    void raise(const ProcessUsage& usage);
};

/// Fills every field; false when a source could not be read.
bool readMemoryInfo(MemoryInfo& info);

/// Records the running process for later usage readings.
void initProcessHandle();

/// Fills every field. Memory figures that cannot be read become 0; when the
/// process times cannot be read the two time fields keep their values.
bool readProcessUsage(ProcessUsage& usage);

/// The system's text for an error code (errno value), its line feeds turned
/// into full stops; "(error message not available)" when there is none.
std::string systemErrorText(int code);

/// The text with every line feed followed by more text replaced by "." and a
/// final line feed removed (carriage returns stay); the fallback text for null
/// or empty input.
std::string flattenSystemText(const char* text);

/// Milliseconds between 1 January 1601 and 1 January 1970 (UTC).
inline constexpr uint64_t unixEpochSince1601 = 11644473600000ull;

}  // namespace base

#endif
