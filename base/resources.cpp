/*
 * Reads memory and processor figures from /proc and from system calls and converts them to KiB and
 * milliseconds. Both readers go on after a source fails, and report the failure in their result,
 * so the remaining figures are still filled in. PeakUsage builds on the process reading and keeps
 * the maximum of each figure over repeated updates. The error texts are made separately, as a
 * single line.
 */
#include "base/resources.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace base {

namespace {

// Default user address space of 64-bit Linux (47 bits), for a process without a limit.
constexpr uint64_t defaultAddressSpaceKiB = (uint64_t{1} << 47) >> 10;

pid_t processHandle = 0;

/// Reads "Key: value kB" lines of a /proc file into the given slots; false
/// when the file cannot be read or a key is missing.
struct ProcField
{
    const char* key;
    uint64_t* value;
    bool found;
};

// Scans the file once and fills a slot from the first line with its exact key and a number after
// the colon. Slots without a match keep what the caller put there, so callers set them to zero
// beforehand. The array is taken by reference so that its length is known.
template <std::size_t N>
bool readProcFields(const char* path, ProcField (&fields)[N])
{
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const char* colon = std::strchr(line, ':');
        if (colon == nullptr) {
            continue;
        }
        // The view stops before the colon, so the whole key has to match: "SwapTotal" is not taken
        // for "MemTotal".
        const std::string_view key(line, static_cast<std::size_t>(colon - line));
        for (ProcField& field : fields) {
            unsigned long long value;
            if (!field.found && key == field.key && std::sscanf(colon + 1, "%llu", &value) == 1) {
                *field.value = value;
                field.found = true;
            }
        }
    }
    std::fclose(file);
    return std::all_of(std::begin(fields), std::end(fields), [](const ProcField& f) { return f.found; });
}

uint64_t toMilliseconds(const timeval& t)
{
    // Fractions of a millisecond are cut off: 2 s and 345678 us give 2345.
    return static_cast<uint64_t>(t.tv_sec) * 1000 + static_cast<uint64_t>(t.tv_usec) / 1000;
}

}  // namespace

bool readMemoryInfo(MemoryInfo& info)
{
    info = MemoryInfo{};
    uint64_t swapTotal = 0;
    uint64_t swapFree = 0;
    ProcField fields[] = {
        {"MemTotal", &info.totalPhysical, false},
        {"MemAvailable", &info.availablePhysical, false},
        {"SwapTotal", &swapTotal, false},
        {"SwapFree", &swapFree, false},
    };
    bool complete = readProcFields("/proc/meminfo", fields);
    // If even one key is missing, all four figures are taken from sysinfo, so that they come from
    // one source. Free memory then stands in for available memory.
    if (!complete) {
        struct sysinfo system;
        if (sysinfo(&system) == 0) {
            // sysinfo counts in units of mem_unit bytes; a unit of 0 is taken as 1. The shift by
            // 10 turns bytes into KiB.
            const uint64_t unit = system.mem_unit == 0 ? 1 : system.mem_unit;
            info.totalPhysical = (uint64_t{system.totalram} * unit) >> 10;
            info.availablePhysical = (uint64_t{system.freeram} * unit) >> 10;
            swapTotal = (uint64_t{system.totalswap} * unit) >> 10;
            swapFree = (uint64_t{system.freeswap} * unit) >> 10;
            complete = true;
        } else {
            // Clears figures that the incomplete scan may have filled in; complete stays false.
            info.totalPhysical = info.availablePhysical = swapTotal = swapFree = 0;
        }
    }
    info.totalPageFile = info.totalPhysical + swapTotal;
    info.availablePageFile = info.availablePhysical + swapFree;

    rlimit limit{};
    info.totalVirtual = defaultAddressSpaceKiB;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // The limit is given in bytes.
        info.totalVirtual = static_cast<uint64_t>(limit.rlim_cur) >> 10;
    }
    uint64_t used = 0;
    ProcField size[] = {{"VmSize", &used, false}};
    if (readProcFields("/proc/self/status", size)) {
        // Guards the unsigned subtraction, which would wrap to a huge value if the use exceeded
        // the limit.
        info.availableVirtual = info.totalVirtual > used ? info.totalVirtual - used : 0;
    } else {
        complete = false;
    }
    return complete;
}

void initProcessHandle()
{
    processHandle = getpid();
}

bool readProcessUsage(ProcessUsage& usage)
{
    timespec now{};
    bool complete = clock_gettime(CLOCK_REALTIME, &now) == 0;
    // Shifts Unix time to the 1601 epoch: 1 s and 500000000 ns after 1970 gives unixEpochSince1601
    // + 1500.
    usage.wallClock = complete ? unixEpochSince1601 + static_cast<uint64_t>(now.tv_sec) * 1000 +
                                     static_cast<uint64_t>(now.tv_nsec) / 1000000
                               : 0;

    // Cleared first because the scan leaves the slots of missing keys alone.
    usage.virtualMemory = usage.residentMemory = usage.swap = 0;
    ProcField fields[] = {
        {"VmSize", &usage.virtualMemory, false},
        {"VmRSS", &usage.residentMemory, false},
        {"VmSwap", &usage.swap, false},
    };
    if (!readProcFields("/proc/self/status", fields)) {
        complete = false;
    }

    rusage times{};
    if (getrusage(RUSAGE_SELF, &times) == 0) {
        usage.userTime = toMilliseconds(times.ru_utime);
        usage.systemTime = toMilliseconds(times.ru_stime);
    } else {
        complete = false;
    }
    return complete;
}

void PeakUsage::raise(const ProcessUsage& usage)
{
    virtualMemory = std::max(virtualMemory, usage.virtualMemory);
    residentMemory = std::max(residentMemory, usage.residentMemory);
    swap = std::max(swap, usage.swap);
    userTime = std::max(userTime, usage.userTime);
    systemTime = std::max(systemTime, usage.systemTime);
    // If the system clock is set back, the later time already recorded stays.
    wallClock = std::max(wallClock, usage.wallClock);
}

bool PeakUsage::update()
{
    ProcessUsage usage;
    // readProcessUsage leaves the two times alone on failure, so they are preset with the current
    // peaks.
    usage.userTime = userTime;  // kept when the times cannot be read
    usage.systemTime = systemTime;
    const bool complete = readProcessUsage(usage);
    // Runs even after a partial failure: figures that could not be read are 0 and cannot lower a
    // peak.
    raise(usage);
    return complete;
}

std::string flattenSystemText(const char* text)
{
    if (text == nullptr || *text == '\0') {
        return "(error message not available)";
    }
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p != '\n') {
            out.push_back(*p);
        } else if (p[1] != '\0') {
            // "a\nb\n" becomes "a.b". Looking at p[1] is valid, since *p is not the terminator.
            out.push_back('.');
        }
    }
    return out;
}

std::string systemErrorText(int code)
{
    char buffer[256];
    // Makes the buffer an empty string from the start, in case it is not written to.
    buffer[0] = '\0';
    // The GNU form may return a static text instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return flattenSystemText(text);
}

}  // namespace base
