/*
 * Blends colours channel by channel and finds an accent's dark and light shades, from the table on
 * a match and by blending otherwise.
 */
#include "ui/kit/Tokens.h"

#include <cmath>

namespace trovan::tokens
{
namespace
{
    juce::uint8 mixChannel (juce::uint8 a, juce::uint8 b, float t)
    {
        // The added 0.5 turns the cast's truncation into rounding: 0 to 9 at 0.30 gives 3.2, thus
        // 3.
        const auto from = (float) a;
        return (juce::uint8) (int) (from + ((float) b - from) * t + 0.5f);
    }
} // namespace

juce::Colour mix (juce::Colour a, juce::Colour b, float t)
{
    // Outside 0..1 the channel sums would leave the byte range; NaN would make the casts undefined.
    if (! (t >= 0.0f))
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;

    return juce::Colour (mixChannel (a.getRed(), b.getRed(), t),
                         mixChannel (a.getGreen(), b.getGreen(), t),
                         mixChannel (a.getBlue(), b.getBlue(), t),
                         (juce::uint8) 0xff);
}

AccentPalette accentPaletteFor (juce::Colour key)
{
    // Alpha counts in the match, so a translucent copy of a table accent gets blended shades.
    for (const auto& row : accentPaletteTable)
        if (row.accent.getARGB() == key.getARGB())
            return row;

    return { mix (key, juce::Colour (0xff000000), 0.30f),
             key,
             mix (key, juce::Colour (0xffffffff), 0.45f) };
}
} // namespace trovan::tokens
