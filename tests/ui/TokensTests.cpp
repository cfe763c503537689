/*
 * Pins the accent palettes, a few fixed colours and the mix function to exact ARGB values, so a
 * changed shade or rounding rule fails here. The parameterised test sends each key through
 * accentPaletteFor and compares all three shades. The plain tests read constants or call mix
 * directly, and no test depends on another.
 */
#include "ui/kit/Tokens.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace trovan::tokens;

struct PaletteCase
{
    // All four are 0xAARRGGBB. The key's alpha takes part in the row lookup, as the last case
    // shows.
    juce::uint32 key, dark, accent, light;
};

class KitAccentPaletteTest : public testing::TestWithParam<PaletteCase> {};

TEST_P (KitAccentPaletteTest, GivesTheTableRowOrTheMixedShades)
{
    const auto& c = GetParam();
    const auto palette = accentPaletteFor (juce::Colour (c.key));
    EXPECT_EQ (palette.dark.getARGB(), c.dark);
    EXPECT_EQ (palette.accent.getARGB(), c.accent);
    EXPECT_EQ (palette.light.getARGB(), c.light);
}

// Worked example for the computed rows, key 0xff808080: 128 x 0.7 = 89.6 rounds to 90 (0x5a), and
// 128 + 0.45 x 127 = 185.15 rounds to 185 (0xb9).
INSTANTIATE_TEST_SUITE_P (Palettes, KitAccentPaletteTest, testing::Values (
    // Table rows win over the rule (which would give 0xff7661b3 and 0xffd0bfff for violet).
    PaletteCase { 0xffa98bff, 0xff6c4dff, 0xffa98bff, 0xffd2c4ff },
    PaletteCase { 0xffff9f43, 0xffff5f2e, 0xffff9f43, 0xffffc58a },
    PaletteCase { 0xffff5fa2, 0xffe0307a, 0xffff5fa2, 0xffff9cc6 },
    PaletteCase { 0xff54d6ff, 0xff2f8bff, 0xff54d6ff, 0xffa6ecff },
    PaletteCase { 0xff9fb4d8, 0xff6f86b3, 0xff9fb4d8, 0xffcfdbef },
    PaletteCase { 0xffd8dde5, 0xff8e96a3, 0xffd8dde5, 0xffffffff },
    // Computed: 30 % toward black, 45 % toward white.
    PaletteCase { 0xff808080, 0xff5a5a5a, 0xff808080, 0xffb9b9b9 },
    PaletteCase { 0xff336699, 0xff24476b, 0xff336699, 0xff8fabc7 },
    // A translucent key matches no row: the shades are opaque, the key keeps its alpha.
    PaletteCase { 0x80a98bff, 0xff7661b3, 0x80a98bff, 0xffd0bfff }));

TEST (KitTokens, KitAccentIsTheVioletRowFromStaticInitialisation)
{
    // These three must stay equal to the first row of the Palettes table above.
    EXPECT_EQ (accentDark.getARGB(), 0xff6c4dffu);
    EXPECT_EQ (accent.getARGB(), 0xffa98bffu);
    EXPECT_EQ (accentLight.getARGB(), 0xffd2c4ffu);
    EXPECT_EQ (neutralLight.getARGB(), 0xffffffffu);
    EXPECT_EQ (textBright.getARGB(), 0xfff2f4f7u);
    EXPECT_EQ (well.getARGB(), 0xff040507u);
}

TEST (KitTokens, MixIsOpaqueAndRoundsHalvesUp)
{
    // Both alphas are below 0xff on purpose: every result must still come out opaque.
    const juce::Colour a (0x40000000), b (0x20ff80ff);

    EXPECT_EQ (mix (a, b, 0.0f).getARGB(), 0xff000000u);
    EXPECT_EQ (mix (a, b, 1.0f).getARGB(), 0xffff80ffu);
    EXPECT_EQ (mix (a, b, 0.5f).getARGB(), 0xff804080u); // 0 halfway to 255 is 128
}

TEST (KitTokens, MixKeepsFractionsOutsideTheRangeAtTheEnds)
{
    const juce::Colour a (0xff102030), b (0xffa0b0c0);

    EXPECT_EQ (mix (a, b, -3.0f).getARGB(), 0xff102030u);
    EXPECT_EQ (mix (a, b, 7.0f).getARGB(), 0xffa0b0c0u);
    // NaN fails every comparison, so it needs its own check; it counts as fraction 0 and gives the
    // first colour.
    EXPECT_EQ (mix (a, b, std::nanf ("")).getARGB(), 0xff102030u);
}
} // namespace
