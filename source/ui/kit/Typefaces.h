#pragma once

#include "ui/kit/Tokens.h"

#include <array>

namespace trovan::tokens
{
/** The typeface family of a type role; any other value falls back to IBM Plex Sans Regular. */
enum Family : int
{
    Display = 0,       // Space Grotesk Bold
    DisplayMedium = 1, // Space Grotesk Medium
    Text = 2,          // IBM Plex Sans Regular
    TextMedium = 3,    // IBM Plex Sans Medium
    TextSemiBold = 4,  // IBM Plex Sans SemiBold
    Mono = 5           // JetBrains Mono SemiBold
};

/** Slots of the embedded typefaces. */
enum TypefaceSlot : int
{
    plexRegular = 0,
    plexMedium = 1,
    plexSemiBold = 2,
    monoSemiBold = 3,
    groteskBold = 4,
    groteskMedium = 5,
    numTypefaceSlots = 6
};

using TypefaceTable = std::array<juce::Typeface::Ptr, numTypefaceSlots>;

/** One use of text: face, size and tracking go into the font; line height, colour and case are the caller's. */
struct TypeRole
{
    juce::int32 family;
    float size;       // font height in pixels
    float lineHeight; // pixels per row
    float tracking;   // extra letter spacing as a fraction of the height
    juce::Colour colour;
    bool uppercase;
};

/** The six embedded typefaces, loaded from the program's resources on first use. */
const TypefaceTable& typefaces();

/** The typeface a family selects. */
juce::Typeface::Ptr typefaceFor (int family);

/** The role's font; a size above 0 replaces the role's own. */
juce::Font fontFor (const TypeRole& role, float size = 0.0f);

namespace type
{
    inline const TypeRole toggleLabel { TextSemiBold, 10.5f, 14.0f, 0.10f, tokens::text, true };
    inline const TypeRole tab { TextSemiBold, 10.5f, 14.0f, 0.08f, textMuted, true };
    inline const TypeRole button { TextMedium, 12.0f, 14.0f, 0.0f, tokens::text, false };
    inline const TypeRole choiceWord { TextMedium, 12.0f, 14.0f, 0.0f, textBright, false };
    inline const TypeRole choiceCode { Mono, 12.0f, 14.0f, 0.0f, textBright, false };
    inline const TypeRole viewTab { TextSemiBold, 11.0f, 14.0f, 0.08f, textMuted, true };
    inline const TypeRole body { Text, 11.5f, 14.0f, 0.0f, tokens::text, false };
    inline const TypeRole stageName { TextSemiBold, 11.0f, 14.0f, 0.10f, tokens::text, true };
    inline const TypeRole display { Display, 22.0f, 26.0f, -0.01f, textBright, false };
    inline const TypeRole hint { Text, 11.0f, 14.0f, 0.0f, textMuted, false };
    inline const TypeRole monoSmall { Mono, 10.5f, 12.0f, 0.0f, textMuted, false };
    inline const TypeRole eyebrow { TextSemiBold, 10.5f, 14.0f, 0.12f, textMuted, true };
    inline const TypeRole unit { TextMedium, 10.0f, 12.0f, 0.04f, textMuted, false };
    inline const TypeRole title { TextMedium, 14.0f, 18.0f, 0.0f, textBright, false };
    inline const TypeRole valueLarge { Mono, 15.0f, 18.0f, 0.0f, textBright, false };
    inline const TypeRole value { Mono, 12.0f, 14.0f, 0.0f, textBright, false };
} // namespace type
} // namespace trovan::tokens
