/*
 * Checks that the embedded typefaces load into a shared table of slots, and that fonts are built
 * from the right slot. typefaceFor maps a family number to a slot, and fontFor adds the height and
 * letter spacing of a TypeRole. Most checks compare typeface pointers with table entries, which
 * works because typefaces() hands out the same table on later calls. Unusable families and heights
 * must fall back instead of failing.
 */
#include "ui/kit/Typefaces.h"

#include <gtest/gtest.h>

namespace
{
using namespace trovan::tokens;

TEST (KitTypefaces, SixSlotsLoadFromTheEmbeddedFiles)
{
    // One expected entry per slot, in slot order: the loop below runs to table.size() and uses the
    // same index for both arrays.
    struct Slot
    {
        const char* family;
        const char* style;
    };

    // The Medium and SemiBold files may carry family names of their own, so only the start is fixed.
    const Slot expected[] = { { "IBM Plex Sans", "Regular" }, { "IBM Plex Sans", "Medium" }, { "IBM Plex Sans", "SemiBold" },
                              { "JetBrains Mono", "SemiBold" }, { "Space Grotesk", "Bold" }, { "Space Grotesk", "Medium" } };

    const auto& table = typefaces();
    for (size_t slot = 0; slot < table.size(); ++slot)
    {
        // Stops the test on a missing face, because the next line dereferences the pointer.
        ASSERT_NE (table[slot], nullptr) << slot;
        // The weight may sit in either part: family "IBM Plex Sans Medium" with style "Regular"
        // passes just as "IBM Plex Sans" with "Medium" does.
        const auto fullName = table[slot]->getName() + " " + table[slot]->getStyle();
        EXPECT_TRUE (fullName.startsWith (expected[slot].family)) << slot << ": " << fullName;
        EXPECT_TRUE (fullName.contains (expected[slot].style)) << slot << ": " << fullName;
    }

    // Equal addresses show that the second call returned the same table and not a fresh copy.
    EXPECT_EQ (&typefaces(), &table);
}

TEST (KitTypefaces, FamiliesSelectTheirSlots)
{
    const auto& table = typefaces();
    EXPECT_EQ (typefaceFor (Display), table[groteskBold]);
    EXPECT_EQ (typefaceFor (DisplayMedium), table[groteskMedium]);
    EXPECT_EQ (typefaceFor (Text), table[plexRegular]);
    EXPECT_EQ (typefaceFor (TextMedium), table[plexMedium]);
    EXPECT_EQ (typefaceFor (TextSemiBold), table[plexSemiBold]);
    EXPECT_EQ (typefaceFor (Mono), table[monoSemiBold]);

    // Numbers just below and just above the valid families, then extreme ones, all give the
    // regular text face.
    for (const int outside : { -1, 6, 1000, std::numeric_limits<int>::min() })
        EXPECT_EQ (typefaceFor (outside), table[plexRegular]) << outside;
}

TEST (KitTypefaces, FontForUsesTheRoleOrTheGivenHeight)
{
    const auto& table = typefaces();

    // A height of 0 means "not given", so the role's own 12 applies.
    const auto value = fontFor (type::value, 0.0f);
    EXPECT_EQ (value.getTypefacePtr(), table[monoSemiBold]);
    EXPECT_FLOAT_EQ (value.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (value.getExtraKerningFactor(), 0.0f);

    // A given height replaces only the size; the face still comes from the role.
    const auto badge = fontFor (type::value, 11.0f);
    EXPECT_EQ (badge.getTypefacePtr(), table[monoSemiBold]);
    EXPECT_FLOAT_EQ (badge.getHeight(), 11.0f);

    // Negative, infinite and NaN heights are treated like 0 and must not reach the font.
    EXPECT_FLOAT_EQ (fontFor (type::value, -4.0f).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (fontFor (type::value, std::numeric_limits<float>::infinity()).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (fontFor (type::value, std::nanf ("")).getHeight(), 12.0f);

    const auto eyebrow = fontFor (type::eyebrow);
    EXPECT_EQ (eyebrow.getTypefacePtr(), table[plexSemiBold]);
    EXPECT_FLOAT_EQ (eyebrow.getHeight(), 10.5f);
    // The factor is a proportion of the font height: 0.12 x 10.5 adds about 1.26 units after each
    // character. The negative factor of the display role tightens the text instead.
    EXPECT_FLOAT_EQ (eyebrow.getExtraKerningFactor(), 0.12f);

    const auto display = fontFor (type::display);
    EXPECT_EQ (display.getTypefacePtr(), table[groteskBold]);
    EXPECT_FLOAT_EQ (display.getHeight(), 22.0f);
    EXPECT_FLOAT_EQ (display.getExtraKerningFactor(), -0.01f);

    // Family 42 does not exist, so fontFor must take the same fallback as typefaceFor.
    const TypeRole stray { 42, 13.0f, 16.0f, 0.0f, textBright, false };
    EXPECT_EQ (fontFor (stray).getTypefacePtr(), table[plexRegular]);

    const TypeRole grotesk { DisplayMedium, 13.0f, 16.0f, 0.0f, textBright, false };
    EXPECT_EQ (fontFor (grotesk).getTypefacePtr(), table[groteskMedium]);
}

TEST (KitTypefaces, RolesCarryColourAndCaseForTheCaller)
{
    // A juce::Font holds neither colour nor letter case, so code that draws with fontFor has to
    // apply these role fields itself.
    EXPECT_EQ (type::toggleLabel.colour, text);
    EXPECT_TRUE (type::toggleLabel.uppercase);
    EXPECT_EQ (type::unit.colour, textMuted);
    EXPECT_FALSE (type::unit.uppercase);
    // Line height is separate from font height: this role has 26 here but a font height of 22.
    EXPECT_FLOAT_EQ (type::display.lineHeight, 26.0f);
    EXPECT_EQ (type::valueLarge.family, Mono);
}

TEST (KitTypefaces, EmbeddedFacesMeasureText)
{
    // A mono face gives every glyph the same advance; a proportional one does not.
    const auto mono = fontFor (type::value);
    // Without this check, a face that measures everything as 0 would pass the equal-width
    // comparison below.
    EXPECT_GT (mono.getStringWidthFloat ("0"), 0.0f);
    EXPECT_NEAR (mono.getStringWidthFloat ("iiii"), mono.getStringWidthFloat ("MMMM"), 0.01f);

    const auto body = fontFor (type::body);
    EXPECT_LT (body.getStringWidthFloat ("iiii"), body.getStringWidthFloat ("MMMM"));
}
} // namespace
