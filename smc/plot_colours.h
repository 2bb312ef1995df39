#ifndef ZORVEL_SMC_PLOT_COLOURS_H
#define ZORVEL_SMC_PLOT_COLOURS_H

// Colours of plotted series: groups spread around the colour wheel, the
// series of one group fading from the full colour towards white.

#include <cstdint>
#include <string>

/// 0xRRGGBB of series `seriesIndex` of group `groupIndex`.
int32_t seriesColour(uint64_t seriesInGroup, uint64_t groupCount, uint64_t seriesIndex, uint64_t groupIndex);
/// At least six lower-case hexadecimal digits, zero-padded.
std::string colourHex(int32_t colour);

#endif
