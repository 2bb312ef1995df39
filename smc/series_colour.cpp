/*
 * Turns a series' place in its group and the group's place among the groups into one packed RGB
 * integer, and prints such an integer as hex text. The calculation stays in fractions until each
 * channel is rounded, and the two functions share no state.
 */
#include "smc/series_colour.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace {

constexpr int32_t white = 0xFFFFFF;

int32_t channel(float fraction)
{
    return static_cast<int32_t>(std::round(fraction * 255.0f));
}

}  // namespace

int32_t seriesColour(uint64_t seriesInGroup, uint64_t groupCount, uint64_t seriesIndex, uint64_t groupIndex)
{
    if (seriesInGroup == 0 || groupCount == 0) {
        return white;
    }
    // Single precision throughout, so that the channels round as the plots expect.
    const float hue = static_cast<float>(groupIndex) * (360.0f / static_cast<float>(groupCount));
    const float saturation =
        std::clamp(1.0f - (0.35f / static_cast<float>(seriesInGroup)) * static_cast<float>(seriesIndex), 0.0f, 1.0f);
    // Keeps h below 6, so the sector is one of the six cases. Group 3 of 3 gives hue 360 and ends
    // here.
    if (!(hue < 360.0f)) {
        return white;
    }
    const float h = hue / 60.0f;
    const auto sector = static_cast<int32_t>(std::floor(h));
    const float f = h - static_cast<float>(sector);
    const int32_t p = channel(1.0f - saturation);
    // Group 1 of 3 has hue 120, so sector 2 and f 0; at saturation 1 the result is 0x00FF00.
    const int32_t q = channel(1.0f - saturation * f);
    const int32_t t = channel(1.0f - saturation * (1.0f - f));
    int32_t r = 255;
    int32_t g = 255;
    int32_t b = 255;
    switch (sector) {
        case 0: g = t; b = p; break;
        case 1: r = q; b = p; break;
        case 2: r = p; b = t; break;
        case 3: r = p; g = q; break;
        case 4: r = t; g = p; break;
        case 5: g = p; b = q; break;
        default: return white;
    }
    return r << 16 | g << 8 | b;
}

std::string colourHex(int32_t colour)
{
    std::ostringstream out;
    // The width holds only for the next value written, so it is set again on each call.
    out << std::setfill('0') << std::setw(6) << std::hex << colour;
    return out.str();
}
