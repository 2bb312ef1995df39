/*
 * Detects the vector instructions the processor has and keeps the chosen level in one global,
 * where the start-up choice and later changes pass the same processor test.
 */
#include "dbm/kernel_level.h"

#include <initializer_list>

namespace dbm {

namespace {

bool processorHas(KernelLevel level)
{
#if ZORVEL_AVX2_KERNELS
    __builtin_cpu_init();
    switch (level) {
    case KernelLevel::PORTABLE:
        return true;
    case KernelLevel::AVX2:
        return __builtin_cpu_supports("avx2");
    case KernelLevel::AVX512:
        // The AVX-512 loops are compiled with all five features enabled, so lacking any one could
        // mean an illegal instruction.
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512dq");
    }
    return false;
#else
    return level == KernelLevel::PORTABLE;
#endif
}

KernelLevel bestLevel()
{
    // Best first: an AVX-512 processor also passes the AVX2 test.
    for (KernelLevel level : {KernelLevel::AVX512, KernelLevel::AVX2}) {
        if (processorHas(level)) {
            return level;
        }
    }
    return KernelLevel::PORTABLE;
}

}  // namespace

namespace detail {
// Zero before its dynamic initialisation, which reads as PORTABLE, so that enumerator must stay
// first.
KernelLevel activeKernelLevel = bestLevel();
}  // namespace detail

KernelLevel kernelLevel()
{
    return ZORVEL_AVX2_KERNELS ? detail::activeKernelLevel : KernelLevel::PORTABLE;
}

bool kernelLevelSupported(KernelLevel level)
{
    return processorHas(level);
}

bool setKernelLevel(KernelLevel level)
{
    if (!kernelLevelSupported(level)) {
        return false;
    }
    detail::activeKernelLevel = level;
    return true;
}

}  // namespace dbm
