/*
 * Gives each plotted series an RGB number, with the hue set by its group and the saturation by its
 * place in the group, and writes such a number as hex digits.
 */
#include "smc/plot_colours.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

int32_t seriesColour(uint64_t seriesInGroup, uint64_t groupCount, uint64_t seriesIndex, uint64_t groupIndex)
{
    constexpr int32_t white = 0xFFFFFF;
    const float hue = static_cast<float>(groupIndex) * (360.0f / static_cast<float>(groupCount));
    const float saturation =
        std::clamp(1.0f - (0.35f / static_cast<float>(seriesInGroup)) * static_cast<float>(seriesIndex), 0.0f, 1.0f);
    // Written as a negation so that NaN, which zero groups give for index 0, also ends in white.
    if (!(hue <= 360.0f)) {
        return white;
    }
    const float h = hue / 60.0f;
    // Group 1 of 4 has hue 90, so sector 1 with f 0.5; at full saturation that gives 128, 255, 0.
    const auto sector = static_cast<int32_t>(std::floor(h));
    const float f = h - static_cast<float>(sector);
    const auto channel = [](float value) { return static_cast<int32_t>(std::round(value * 255.0f)); };
    const int32_t p = channel(1.0f - saturation);
    const int32_t q = channel(1.0f - saturation * f);
    const int32_t t = channel(1.0f - saturation * (1.0f - f));
    int32_t r, g, b;
    switch (sector) {
    case 0: r = 255, g = t, b = p; break;
    case 1: r = q, g = 255, b = p; break;
    case 2: r = p, g = 255, b = t; break;
    case 3: r = p, g = q, b = 255; break;
    case 4: r = t, g = p, b = 255; break;
    case 5: r = 255, g = p, b = q; break;
    default: return white;
    }
    return r << 16 | g << 8 | b;
}

std::string colourHex(int32_t colour)
{
    std::ostringstream out;
    // Padding keeps leading zeros: 255 becomes 0000ff.
    out << std::setfill('0') << std::setw(6) << std::hex << colour;
    return out.str();
}
