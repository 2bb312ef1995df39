#ifndef ZORVEL_SMC_SERIES_COLOUR_H
#define ZORVEL_SMC_SERIES_COLOUR_H

// Colours of plotted simulation series: the groups (one per observed
// expression) are spread around the colour wheel and the series of one group
// (one per run) fade from the full colour towards white.

#include <cstdint>
#include <string>

/// 0xRRGGBB of series seriesIndex of group groupIndex: the HSV colour of hue
/// 360 * groupIndex / groupCount, saturation 1 - 0.35 * seriesIndex /
/// seriesInGroup (limited to [0, 1]) and full value; white from hue 360 on
/// and for zero counts.
int32_t seriesColour(uint64_t seriesInGroup, uint64_t groupCount, uint64_t seriesIndex, uint64_t groupIndex);

/// The colour as at least six lower-case hexadecimal digits, zero-filled.
std::string colourHex(int32_t colour);

#endif
