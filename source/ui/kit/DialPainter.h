#pragma once

#include "ui/kit/Tokens.h"
#include "ui/kit/ValueText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

namespace trovan
{
/** One modulation range drawn round a dial: lo and hi are proportions of the travel in either order;
    live is the lane's current proportion, below 0 when there is none. */
struct ModMark
{
    juce::Colour colour;
    float lo = 0.0f;
    float hi = 0.0f;
    float live = -1.0f;
};
} // namespace trovan

namespace trovan::pelor
{
/** What the caller knows about a dial beyond its value. */
struct DialState
{
    bool dim = false;
    bool hover = false;
    float origin = 0.0f; // proportion where the value arc starts
};

/** The measures of a dial, derived from its square. */
struct DialGeometry
{
    float size = 0.0f;
    bool large = false;
    float ringWidth = 0.0f;
    float gap = 0.0f;
    float ringRadius = 0.0f;
    float faceRadius = 0.0f;

    static DialGeometry forArea (juce::Rectangle<float> area);
};

/** The two fonts of a knob's value row. */
struct ValueRowFonts
{
    juce::Font value;
    juce::Font unit;
};

/** The angle (radians, 0 at twelve o'clock, clockwise) of a proportion of the travel; out-of-range and
    non-finite proportions are held to the travel. */
float dialAngle (float proportion);

/** The point at an angle and radius from the centre. */
juce::Point<float> dialPoint (juce::Point<float> centre, float angle, float radius);

class DialPainter
{
public:
    DialPainter();

    void paintDial (juce::Graphics& g, juce::Rectangle<float> area, float proportion,
                    const tokens::AccentPalette& palette, const DialState& state, const Parts& label,
                    const std::vector<ModMark>& marks);

    /** The blurred face shadow for this geometry, rendered once per face size and size class. */
    const juce::Image& shadowFor (const DialGeometry& geometry);

    void paintLabel (juce::Graphics& g, juce::Point<float> centre, const DialGeometry& geometry, const Parts& label,
                     bool dim) const;

    const juce::Font& getBadgeFont() const { return badgeFont; }
    size_t cachedShadowCount() const { return shadowCache.size(); }

private:
    juce::Font valueFont;
    juce::Font unitFont;
    juce::Font badgeFont;
    std::map<int, juce::Image> shadowCache;
};

void paintValueArc (juce::Graphics& g, juce::Point<float> centre, const DialGeometry& geometry, float originAngle,
                    float valueAngle, const tokens::AccentPalette& palette, const DialState& state);

void paintGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width, float glow, float alpha);

void paintModMarks (juce::Graphics& g, juce::Point<float> centre, const DialGeometry& geometry,
                    const std::vector<ModMark>& marks, bool dim);

void paintMoreBadge (juce::Graphics& g, juce::Point<float> centre, const DialGeometry& geometry, int markCount,
                     bool dim, const juce::Font& badgeFont);

void paintFace (juce::Graphics& g, juce::Point<float> centre, const DialGeometry& geometry, bool hover);

void paintPointer (juce::Graphics& g, juce::Point<float> centre, const DialGeometry& geometry, float angle, bool dim);

/** One line of text centred horizontally on x with its baseline at y, in the current colour. */
void paintPillText (juce::Graphics& g, const juce::Font& font, const juce::String& text, float x, float baseline);

/** The value row under a knob; falls back to the compact text when the full one cannot fit. */
void paintValueRow (juce::Graphics& g, juce::Rectangle<float> row, Parts full, const Parts& compact,
                    ValueRowFonts fonts, bool dim);
} // namespace trovan::pelor
