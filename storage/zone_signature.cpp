/*
 * Condenses a zone's bound matrix into a short signature: a 64-bit word from comparing entries
 * with thresholds, and a few 16-bit sums. ZoneSigner builds its threshold and bit tables for one
 * dimension and reuses them until another dimension is asked for. The kernel is picked at run time
 * from what the processor supports. Separately, SignatureLayout::choose derives entries and
 * thresholds from sample matrices, preferring those that split the samples evenly and differ from
 * one another.
 */
#include "storage/zone_signature.h"

#include "dbm/kernel_level.h"
#include "storage/signature_kernels.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <tuple>
#include <vector>

namespace storage {

const dbm::raw_bound_t* ZoneSigner::thresholds(uint32_t dim)
{
    // The tables are rebuilt only when the dimension changes, and a rebuild makes the pointer
    // returned earlier invalid. Since calls write to these members, threads must not share one
    // signer.
    if (thresholdDimension_ != dim) {
        thresholds_.assign(std::size_t{dim} * dim, dbm::LE_ZERO);
        for (uint32_t j = 0; j < dim; ++j) {
            // Raw bounds are integers, so a value exceeds LE_ZERO - 1 exactly when it is at least
            // LE_ZERO. In the same way RAW_INF - 1 below separates RAW_INF from everything
            // smaller.
            thresholds_[j] = dbm::LE_ZERO - 1;
        }
        for (uint32_t i = 1; i < dim; ++i) {
            thresholds_[std::size_t{i} * dim] = dbm::RAW_INF - 1;
        }
        for (uint32_t i = 0; i < dim; ++i) {
            thresholds_[std::size_t{i} * dim + i] = dbm::LE_ZERO - 1;
        }
        // Differences first, row by row; then upper and lower bounds, clock
        // by clock, into the bits the differences leave.
        bitOf_.assign(std::size_t{dim} * dim, 64);
        uint32_t next = 0;
        for (uint32_t i = 1; i < dim; ++i) {
            for (uint32_t j = 1; j < dim; ++j) {
                if (j != i) {
                    // Past 64 differences the bits wrap around and are shared. Dimension 3 has 2
                    // differences on bits 0 and 1, then upper bounds on 2 and 3 and lower bounds
                    // on 4 and 5. Dimension 9 has 56 differences, which leaves room for the 8
                    // upper bounds only; dimension 10 has 72, and no single bound gets a bit.
                    bitOf_[std::size_t{i} * dim + j] = next++ & 63;
                }
            }
        }
        for (uint32_t i = 1; i < dim && next < 64; ++i) {
            bitOf_[std::size_t{i} * dim] = next++;
        }
        for (uint32_t j = 1; j < dim && next < 64; ++j) {
            bitOf_[j] = next++;
        }
        thresholdDimension_ = dim;
    }
    return thresholds_.data();
}

uint64_t ZoneSigner::bits(const dbm::raw_bound_t* D, uint32_t dim)
{
    // This call must come before bitOf_ is read, because it fills that table as well.
    const dbm::raw_bound_t* t = thresholds(dim);
#if ZORVEL_AVX2_KERNELS
    if (dbm::detail::useAvx512Kernels()) {
        return kernels::bitsAvx512(D, t, bitOf_.data(), dim * dim);
    }
    if (dbm::detail::useAvx2Kernels()) {
        return kernels::bitsAvx2(D, t, bitOf_.data(), dim * dim);
    }
#endif
    return kernels::bitsPortable(D, t, bitOf_.data(), dim * dim);
}

void ZoneSigner::sums(const dbm::raw_bound_t* D, uint32_t dim, uint16_t* out)
{
    int64_t raw[SIGNATURE_SUMS];
#if ZORVEL_AVX2_KERNELS
    // The row kernels are used only up to their largest dimension; beyond it the general kernel
    // takes over.
    if (dbm::detail::useAvx512Kernels() && dim <= kernels::VECTOR_SUMS_MAX_DIMENSION) {
        kernels::slotSumsRows(D, dim, raw);
    } else if (dbm::detail::useAvx2Kernels() && dim <= kernels::VECTOR_SUMS_MAX_DIMENSION) {
        kernels::slotSumsRowsAvx2(D, dim, raw);
    } else {
        ZORVEL_CALL_AT_LEVEL(kernels::slotSums, kernels::slotSums, D, dim, raw);
    }
#else
    ZORVEL_CALL_AT_LEVEL(kernels::slotSums, kernels::slotSums, D, dim, raw);
#endif
    // Scaled so that a sum of the dimension fits 16 bits (saturated past
    // that), and offset, so that unsigned order is the order of the sums.
    const uint64_t entries = uint64_t{(dim + 2) / 4} * (dim == 0 ? 0 : dim - 1);
    // The least shift that brings entries * 1024 to at most INT16_MAX.
    const auto shift = static_cast<uint32_t>(std::bit_width((entries * 1024) >> 15));
    for (uint32_t g = 0; g < SIGNATURE_SUMS; ++g) {
        const int64_t clamped = std::clamp<int64_t>(raw[g] >> shift, INT16_MIN, INT16_MAX);
        // Flipping the top bit maps -32768 to 0, 0 to 32768 and 32767 to 65535. Shifting and
        // clamping can make different sums equal but cannot reverse their order.
        out[g] = static_cast<uint16_t>(static_cast<uint16_t>(static_cast<int16_t>(clamped)) ^ 0x8000u);
    }
}

void ZoneSigner::sign(const dbm::raw_bound_t* D, uint32_t dim, ZoneSignature& out)
{
    out.bits = bits(D, dim);
    sums(D, dim, out);
}

void SignatureLayout::choose(const dbm::raw_bound_t* matrices, uint32_t samples, uint32_t matrixDim)
{
    assert(samples >= 1 && samples <= MAX_SAMPLES);
    dim = matrixDim;
    count = 0;
    const std::size_t entriesPerMatrix = std::size_t{matrixDim} * matrixDim;
    struct Candidate
    {
        uint32_t balance;
        uint32_t entry;
        dbm::raw_bound_t threshold;
        uint64_t pattern;
    };
    std::vector<Candidate> candidates;
    std::vector<dbm::raw_bound_t> values(samples);
    for (uint32_t i = 0; i < matrixDim; ++i) {
        for (uint32_t j = 0; j < matrixDim; ++j) {
            if (i == j) {
                continue;
            }
            const std::size_t entry = std::size_t{i} * matrixDim + j;
            for (uint32_t s = 0; s < samples; ++s) {
                values[s] = matrices[s * entriesPerMatrix + entry];
            }
            // The most even split lies at the median m: at m itself (the
            // samples at most m), or at the largest value below m.
            const uint32_t half = (samples - 1) / 2;
            // This reorders values, so the pattern further down reads the matrices again.
            std::nth_element(values.begin(), values.begin() + half, values.end());
            const dbm::raw_bound_t median = values[half];
            uint32_t below = 0;
            uint32_t atMost = 0;
            dbm::raw_bound_t under = median;
            for (const dbm::raw_bound_t v : values) {
                if (v < median) {
                    // under starts at the median, so the first smaller value has to replace it;
                    // taking the maximum would keep the median.
                    under = below == 0 ? v : std::max(under, v);
                    ++below;
                }
                atMost += static_cast<uint32_t>(v <= median);
            }
            // At most half of the samples lie strictly below the median, so this is already the
            // smaller side. For 1, 2, 7, 7, 7 the median is 7 and splits nothing, while the
            // threshold 2 splits off two samples and is chosen.
            const uint32_t underBalance = below;
            const uint32_t medianBalance = std::min(atMost, samples - atMost);
            if (underBalance == 0 && medianBalance == 0) {
                continue;  // the same in every sample
            }
            const bool lower = underBalance >= medianBalance;
            const uint32_t bestBalance = lower ? underBalance : medianBalance;
            const dbm::raw_bound_t bestThreshold = lower ? under : median;
            uint64_t pattern = 0;
            for (uint32_t s = 0; s < samples; ++s) {
                // Bit s belongs to sample s, so one word holds at most 64 samples.
                pattern |= uint64_t{matrices[s * entriesPerMatrix + entry] <= bestThreshold} << s;
            }
            candidates.push_back({bestBalance, static_cast<uint32_t>(entry), bestThreshold, pattern});
        }
    }
    // The sort is stable, so entries of equal balance stay in matrix order and the same samples
    // give the same layout.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.balance > b.balance; });
    // Bits that set those of fewer than a tenth of the samples apart from a
    // bit taken before add little of their own.
    const int apart = static_cast<int>((samples + 9) / 10);
    uint64_t taken[MAX_BITS];
    for (const Candidate& c : candidates) {
        if (count == MAX_BITS) {
            break;
        }
        bool distinct = true;
        for (uint32_t k = 0; k < count && distinct; ++k) {
            // A candidate must differ enough from every bit taken so far. As the most even splits
            // come first, they win over similar ones later, and count may end below MAX_BITS or
            // even at 0.
            distinct = std::popcount(taken[k] ^ c.pattern) >= apart;
        }
        if (!distinct) {
            continue;
        }
        taken[count] = c.pattern;
        entries[count] = c.entry;
        thresholds[count] = c.threshold;
        ++count;
    }
}

}  // namespace storage
