#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace trovan::tokens
{
/** A trio of related colours made from one accent: dark shade, the key colour, light shade. */
struct AccentPalette
{
    juce::Colour dark;
    juce::Colour accent;
    juce::Colour light;
};

// The tokens are inline variables so that every translation unit sees them initialised before its
// own statics that copy them (type roles, lane colours), whatever the link order.
inline const juce::Colour textBright { 0xfff2f4f7 };
inline const juce::Colour text { 0xffc3c9d2 };
inline const juce::Colour textMuted { 0xff949dab };
inline const juce::Colour textFaint { 0xff5f6670 };
inline const juce::Colour disabled { 0xff2e323b };
inline const juce::Colour track { 0xff20232a };
inline const juce::Colour well { 0xff040507 };
inline const juce::Colour canvasTop { 0xff0b0d12 };
inline const juce::Colour controlTop { 0xff1b1e24 };
inline const juce::Colour controlBottom { 0xff15171c };
inline const juce::Colour cardTop { 0xff121419 };
inline const juce::Colour cardBottom { 0xff0d0f13 };
inline const juce::Colour panelBottom { 0xff0a0b0e };
inline const juce::Colour backgroundTop { 0xff0e1015 };
inline const juce::Colour backgroundMid { 0xff07080b };
inline const juce::Colour backgroundBottom { 0xff030406 };
inline const juce::Colour warning { 0xffe4c65b };
inline const juce::Colour danger { 0xffe4595b };
inline const juce::Colour good { 0xff4ad07a };
inline const juce::Colour neutralDark { 0xff8e96a3 };
inline const juce::Colour neutral { 0xffd8dde5 };
inline const juce::Colour neutralLight { 0xffffffff };

/** The hand-tuned palettes; an accent equal to one of these keys gets its row instead of computed shades. */
inline const std::array<AccentPalette, 6> accentPaletteTable {
    AccentPalette { juce::Colour (0xff6c4dff), juce::Colour (0xffa98bff), juce::Colour (0xffd2c4ff) }, // violet
    AccentPalette { juce::Colour (0xffff5f2e), juce::Colour (0xffff9f43), juce::Colour (0xffffc58a) }, // orange
    AccentPalette { juce::Colour (0xffe0307a), juce::Colour (0xffff5fa2), juce::Colour (0xffff9cc6) }, // pink
    AccentPalette { juce::Colour (0xff2f8bff), juce::Colour (0xff54d6ff), juce::Colour (0xffa6ecff) }, // blue
    AccentPalette { juce::Colour (0xff6f86b3), juce::Colour (0xff9fb4d8), juce::Colour (0xffcfdbef) }, // slate
    AccentPalette { neutralDark, neutral, neutralLight },
};

/** The colour a fraction t (0..1) of the way from a to b, always opaque. */
juce::Colour mix (juce::Colour a, juce::Colour b, float t);

/** The table row whose key is exactly this accent, else shades mixed toward black and white. */
AccentPalette accentPaletteFor (juce::Colour key);

inline constexpr juce::uint32 kitAccentARGB = 0xffa98bff;

inline const juce::Colour accentDark = accentPaletteFor (juce::Colour (kitAccentARGB)).dark;
inline const juce::Colour accent = accentPaletteFor (juce::Colour (kitAccentARGB)).accent;
inline const juce::Colour accentLight = accentPaletteFor (juce::Colour (kitAccentARGB)).light;
} // namespace trovan::tokens
