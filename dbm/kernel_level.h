#ifndef ZORVEL_DBM_KERNEL_LEVEL_H
#define ZORVEL_DBM_KERNEL_LEVEL_H

// The instruction set of the zone library's hot loops (closure pivots,
// minimal graph, extrapolation, relations, summaries). The library is built
// for the portable target; on x86-64 these loops are compiled again for AVX2
// and for AVX-512 (F, VL, BW, DQ), and each call takes the version the level
// says. The level starts as the best the processor offers; until it is set
// (during static initialisation) the portable loops run. Every version gives
// the same results.

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZORVEL_AVX2_KERNELS 1
#define ZORVEL_AVX2_TARGET [[gnu::target("avx2")]]
#define ZORVEL_AVX512_TARGET [[gnu::target("avx2,avx512f,avx512vl,avx512bw,avx512dq")]]
#else
#define ZORVEL_AVX2_KERNELS 0
#define ZORVEL_AVX2_TARGET
#define ZORVEL_AVX512_TARGET
#endif

namespace dbm {

enum class KernelLevel : uint8_t
{
    PORTABLE,
    AVX2,
    AVX512,
};

KernelLevel kernelLevel();
/// Whether the build and the processor can run the level.
bool kernelLevelSupported(KernelLevel level);
/// Makes the hot loops run at the level; false, and no change, when it is
/// not supported. For tests and benchmarks; not thread-safe.
bool setKernelLevel(KernelLevel level);

namespace detail {

extern KernelLevel activeKernelLevel;

/// AVX2 or better: loops without an AVX-512 version take their AVX2 one.
inline bool useAvx2Kernels()
{
    return ZORVEL_AVX2_KERNELS && activeKernelLevel != KernelLevel::PORTABLE;
}

inline bool useAvx512Kernels()
{
    return ZORVEL_AVX2_KERNELS && activeKernelLevel == KernelLevel::AVX512;
}

}  // namespace detail
}  // namespace dbm

/// Defines name##Avx2 and name##Avx512: the always-inline `name` compiled for
/// each vector level, e.g.
/// ZORVEL_LEVEL_VERSIONS(bool, closeAll, (raw_matrix D, uint32_t dim), (D, dim)).
#define ZORVEL_LEVEL_VERSIONS(result, name, parameters, arguments) \
    ZORVEL_AVX2_TARGET result name##Avx2 parameters            \
    {                                                          \
        return name arguments;                                 \
    }                                                          \
    ZORVEL_AVX512_TARGET result name##Avx512 parameters        \
    {                                                          \
        return name arguments;                                 \
    }

/// Calls the version of `name` the active level takes; `portable` below AVX2.
#define ZORVEL_CALL_AT_LEVEL(name, portable, ...)                               \
    (::dbm::detail::useAvx512Kernels() ? name##Avx512(__VA_ARGS__)               \
     : ::dbm::detail::useAvx2Kernels() ? name##Avx2(__VA_ARGS__) : portable(__VA_ARGS__))

#endif
