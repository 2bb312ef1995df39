#ifndef ZORVEL_DBM_KERNEL_LEVEL_H
#define ZORVEL_DBM_KERNEL_LEVEL_H

// The instruction set of the zone library's hot loops (closure pivots,
// minimal graph, summaries). The library is built for the portable target;
// on x86-64 these loops are compiled a second time for AVX2, and each call
// takes the AVX2 version when the level says so. The level starts as the best
// the processor offers; until it is set (during static initialisation) the
// portable loops run. Both versions give the same results.

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZORVEL_AVX2_KERNELS 1
#define ZORVEL_AVX2_TARGET __attribute__((target("avx2")))
#else
#define ZORVEL_AVX2_KERNELS 0
#define ZORVEL_AVX2_TARGET
#endif

namespace dbm {

enum class KernelLevel : uint8_t
{
    PORTABLE,
    AVX2,
};

KernelLevel kernelLevel();
/// Whether the build and the processor can run the level.
bool kernelLevelSupported(KernelLevel level);
/// Makes the hot loops run at the level; false, and no change, when it is
/// not supported. For tests and benchmarks; not thread-safe.
bool setKernelLevel(KernelLevel level);

namespace detail {

extern bool avx2Kernels;

inline bool useAvx2Kernels()
{
    return ZORVEL_AVX2_KERNELS && avx2Kernels;
}

}  // namespace detail
}  // namespace dbm

#endif
