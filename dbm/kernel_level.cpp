#include "dbm/kernel_level.h"

namespace dbm {

namespace {

bool processorHasAvx2()
{
#if ZORVEL_AVX2_KERNELS
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

namespace detail {
bool avx2Kernels = processorHasAvx2();
}  // namespace detail

KernelLevel kernelLevel()
{
    return detail::useAvx2Kernels() ? KernelLevel::AVX2 : KernelLevel::PORTABLE;
}

bool kernelLevelSupported(KernelLevel level)
{
    return level == KernelLevel::PORTABLE || processorHasAvx2();
}

bool setKernelLevel(KernelLevel level)
{
    if (!kernelLevelSupported(level)) {
        return false;
    }
    detail::avx2Kernels = level == KernelLevel::AVX2;
    return true;
}

}  // namespace dbm
