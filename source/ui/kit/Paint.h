#pragma once

#include "ui/kit/Tokens.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trovan
{
/** A word is set in a text face, a code ("SVF", "MS-20", "1/4") in the mono face: at least four leading
    letters and not all capitals. */
bool isWordLabel (const juce::String& text);
} // namespace trovan

namespace trovan::paint
{
/** The pointer state of a control. */
struct Interaction
{
    bool hover = false;
    bool down = false;
    bool enabled = true;
};

struct TabRowStyle
{
    float padding = 8.0f; // pixels added on each side of a tab's text
    bool vertical = false;
};

/** A raised, translucent panel with a soft drop shadow. */
void panel (juce::Graphics& g, juce::Rectangle<float> area, float radius, float shadowStrength);

/** A push-button body, radius 7. */
void button (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool hover, bool down);

/** A stroked path with a three-step glow of the given extra width. */
void glowStroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width, float glow);

/** The passes of glowStroke, for a line that is stroked some other way than by JUCE's stroker: each
    pass sets g's colour and then calls strokeAt (pass width). */
template <typename StrokeAtWidth>
void glowPasses (juce::Graphics& g, juce::Colour colour, float width, float glow, StrokeAtWidth&& strokeAt)
{
    const auto a = colour.getFloatAlpha() * 0.13f;

    // The widest pass is the strongest, so the glow fades in toward the line rather than out of it.
    for (int n = 3; n >= 1; --n)
    {
        const auto d = (float) n / 3.0f;
        g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, a * d)));
        strokeAt (width + 2.0f * glow * d);
    }

    g.setColour (colour);
    strokeAt (width);
}

/** An input-field or bar-segment surface. */
void field (juce::Graphics& g, juce::Rectangle<float> area, bool hover, bool down, float radius);

/** The surface of a small control: drop-downs, choice cells, stage cells. */
void chip (juce::Graphics& g, juce::Rectangle<float> area, const Interaction& state, float radius, juce::Colour outline);

/** The drop-down arrow at the right of a box. */
void chevron (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour);

/** An on/off chip: surface, lamp dot and label. */
void toggleChip (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, const juce::Font& font,
                 bool on, juce::Colour accent, Interaction state);

/** A round indicator lamp, at most 14 px, centred in the area. */
void lamp (juce::Graphics& g, juce::Rectangle<float> area, bool on, juce::Colour accent, juce::Colour accentLight,
           const Interaction& state);

/** A text button's surface. */
void buttonSurface (juce::Graphics& g, juce::Rectangle<float> area, bool on, juce::Colour accent, const Interaction& state);

/** The natural width of a horizontal tab row. */
float tabRowWidth (const juce::Font& font, const juce::StringArray& labels, const TabRowStyle& style);

/** The index of the tab under a point (cells count one pixel beyond their edges), or -1. */
int tabRowHitTest (juce::Rectangle<float> area, const juce::Font& font, const juce::StringArray& labels,
                   juce::Point<float> point, const TabRowStyle& style);

/** A segmented tab row; bit i of dotBits marks tab i with a dot. */
void tabRow (juce::Graphics& g, juce::Rectangle<float> area, const juce::StringArray& labels, const juce::Font& font,
             int selected, int hovered, juce::uint32 dotBits, juce::Colour accent, const TabRowStyle& style);
} // namespace trovan::paint
