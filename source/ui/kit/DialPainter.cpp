/*
 * Paints a rotary dial with a ring, a value arc, modulation marks, a face, a pointer and text, and
 * also lays out a one-line value row. paintDial derives one DialGeometry from its area and passes
 * it to the free functions, which keep no state, so radii and stroke widths agree. Proportions
 * become angles through dialAngle, and dialPoint turns those angles into positions. Layers go on
 * from back to front, so the order of calls in paintDial decides what covers what. The blurred
 * shadow is rendered once per face size and kept in shadowCache, the only member that painting
 * changes.
 */
#include "ui/kit/DialPainter.h"

#include "ui/kit/Typefaces.h"

#include <cmath>

namespace trovan::pelor
{
namespace
{
    const juce::Colour faceTop { 0xff2a2e37 };
    const juce::Colour faceMid { 0xff14161b };
    constexpr int arcSegments = 18;

    // Maps NaN and both infinities to 0, so even positive infinity lands at the start of the
    // scale, not its end. Finite values are clamped to 0..1.
    float clampProportion (float p)
    {
        return std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f;
    }

    // Angles are radians clockwise from twelve o'clock, the convention that dialAngle and
    // dialPoint share.
    juce::Path arc (juce::Point<float> centre, float radius, float from, float to)
    {
        juce::Path path;
        path.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
        return path;
    }

    juce::PathStrokeType roundStroke (float width)
    {
        return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    juce::Path disc (juce::Point<float> centre, float diameter)
    {
        juce::Path path;
        path.addEllipse (centre.x - diameter * 0.5f, centre.y - diameter * 0.5f, diameter, diameter);
        return path;
    }
} // namespace

// The length of the shorter side decides everything, and 60 px switches to the large style. A 60
// px area gives a ring radius of 30 - 2.5 - 1 = 26.5 and a face radius of 26.5 - 2.5 - 5 = 19. A
// tiny area can make the face radius negative, which is why the shadow, face and pointer each
// check it before drawing.
DialGeometry DialGeometry::forArea (juce::Rectangle<float> area)
{
    DialGeometry geometry;
    geometry.size = juce::jmin (area.getWidth(), area.getHeight());
    geometry.large = geometry.size >= 60.0f;
    geometry.ringWidth = geometry.large ? 5.0f : 3.2f;
    geometry.gap = geometry.large ? 2.5f : 1.6f;
    geometry.ringRadius = geometry.size * 0.5f - geometry.gap - 1.0f;
    geometry.faceRadius = geometry.ringRadius - geometry.gap - (geometry.large ? 5.0f : 3.0f);
    return geometry;
}

// The scale sweeps 270 degrees and leaves the bottom open: 0 gives -135 degrees, 0.5 points
// straight up and 1 gives +135.
float dialAngle (float proportion)
{
    return juce::degreesToRadians (270.0f * clampProportion (proportion) - 135.0f);
}

// Sine drives x and negated cosine drives y because angle 0 points up while y grows downwards.
juce::Point<float> dialPoint (juce::Point<float> centre, float angle, float radius)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

DialPainter::DialPainter()
    : valueFont (tokens::fontFor (tokens::type::valueLarge)),
      unitFont (tokens::fontFor (tokens::type::unit)),
      badgeFont (tokens::fontFor (tokens::type::value, 11.0f))
{
    // The factor is relative to the font height, so the spacing scales with the font.
    unitFont.setExtraKerningFactor (0.06f);
}

void DialPainter::paintDial (juce::Graphics& g, juce::Rectangle<float> area, float proportion,
                             const tokens::AccentPalette& palette, const DialState& state, const Parts& label,
                             const std::vector<ModMark>& marks)
{
    const auto geometry = DialGeometry::forArea (area);
    const auto centre = area.getCentre();
    const auto originAngle = dialAngle (state.origin);
    const auto valueAngle = dialAngle (proportion);

    if (geometry.faceRadius > 4.0f)
    {
        const auto& shadow = shadowFor (geometry);
        const auto half = (float) shadow.getWidth() * 0.5f;
        // Drawing an image uses the opacity of the current fill, so a translucent colour left by
        // earlier painting would fade the shadow.
        g.setOpacity (1.0f);
        g.drawImageAt (shadow, juce::roundToInt (centre.x - half),
                       juce::roundToInt (centre.y + 0.14f * geometry.faceRadius - half));
    }

    g.setColour (tokens::track);
    g.strokePath (arc (centre, geometry.ringRadius, juce::degreesToRadians (-135.0f), juce::degreesToRadians (135.0f)),
                  roundStroke (geometry.ringWidth));

    paintValueArc (g, centre, geometry, originAngle, valueAngle, palette, state);

    if (! marks.empty())
        paintModMarks (g, centre, geometry, marks, state.dim);

    // The face has to follow the shadow, whose image has a solid centre, and the pointer and label
    // have to follow the face or it would hide them.
    paintFace (g, centre, geometry, state.hover);
    paintPointer (g, centre, geometry, valueAngle, state.dim);

    if (geometry.large && label.number.isNotEmpty())
        paintLabel (g, centre, geometry, label, state.dim);

    paintMoreBadge (g, centre, geometry, (int) marks.size(), state.dim, badgeFont);
}

const juce::Image& DialPainter::shadowFor (const DialGeometry& geometry)
{
    // Quarter-pixel steps of the face radius form the key, with the style in the lowest bit
    // because it changes the blur. A large face of radius 19 gives 76 * 2 + 1 = 153.
    const auto key = juce::roundToInt (4.0f * geometry.faceRadius) * 2 + (geometry.large ? 1 : 0);

    if (const auto found = shadowCache.find (key); found != shadowCache.end())
        return found->second;

    const auto blur = juce::roundToInt (2.2f * (geometry.large ? 4.0f : 2.5f));
    // Leaves two blur radii of margin on each side so the soft edge is not cut off. For a large
    // face of radius 19 the blur is 9 and the side is 38 + 36 = 74.
    const auto side = (int) std::ceil (2.0f * geometry.faceRadius) + 4 * blur;

    juce::Image image (juce::Image::ARGB, side, side, true);
    {
        juce::Graphics g (image);
        const auto colour = juce::Colours::black.withAlpha ((juce::uint8) 140);
        const auto circle = disc ({ (float) side * 0.5f, (float) side * 0.5f }, 2.0f * geometry.faceRadius);
        juce::DropShadow (colour, blur, {}).drawForPath (g, circle);
        g.setColour (colour);
        g.fillPath (circle);
    }

    return shadowCache.emplace (key, std::move (image)).first->second;
}

void DialPainter::paintLabel (juce::Graphics& g, juce::Point<float> centre, const DialGeometry& geometry,
                              const Parts& label, bool dim) const
{
    const auto space = 1.7f * geometry.faceRadius;
    auto font = valueFont;
    const auto width = font.getStringWidthFloat (label.number);

    // Shrinks a local copy of the font in proportion, but not below a height of 11, so valueFont
    // keeps its size for the next dial.
    if (width > space)
        font.setHeight (juce::jmax (font.getHeight() * space / width, 11.0f));

    const auto hasUnit = label.unit.isNotEmpty();
    const auto baseline = centre.y + (hasUnit ? 3.0f : 5.5f);

    g.setColour (dim ? tokens::textMuted : tokens::textBright);

    // The half pixel absorbs rounding after the shrink. Text that is still too wide at the minimum
    // height goes to drawFittedText, which may condense it to 70 percent.
    if (font.getStringWidthFloat (label.number) <= space + 0.5f)
    {
        paintPillText (g, font, label.number, centre.x, baseline);
    }
    else
    {
        const auto boxWidth = juce::roundToInt (space);
        g.setFont (font);
        g.drawFittedText (label.number,
                          juce::Rectangle<int> (juce::roundToInt (centre.x - (float) boxWidth * 0.5f),
                                                juce::roundToInt (baseline - font.getAscent()), boxWidth,
                                                juce::roundToInt (font.getHeight())),
                          juce::Justification::centred, 1, 0.7f);
    }

    if (hasUnit)
    {
        g.setColour (tokens::textMuted);
        paintPillText (g, unitFont, label.unit.toUpperCase(), centre.x, centre.y + 16.0f);
    }
}

void paintValueArc (juce::Graphics& g, juce::Point<float> centre, const DialGeometry& geometry, float originAngle,
                    float valueAngle, const tokens::AccentPalette& palette, const DialState& state)
{
    // Half a degree is about 0.002 of the scale; below that a round-capped stroke would show as a
    // blob at the origin.
    if (std::abs (valueAngle - originAngle) <= juce::degreesToRadians (0.5f))
        return;

    // The arc is built from the smaller to the larger angle whichever side of the origin the value
    // lies on; backwards remembers the direction for the colours.
    const auto lo = juce::jmin (originAngle, valueAngle);
    const auto hi = juce::jmax (originAngle, valueAngle);
    const auto backwards = originAngle > valueAngle;

    if (! state.dim)
        paintGlow (g, arc (centre, geometry.ringRadius, lo, hi), palette.accent, geometry.ringWidth + 2.0f,
                   (state.hover ? 1.6f : 1.0f) * (geometry.large ? 3.5f : 2.5f), state.hover ? 0.55f : 0.45f);

    // Each segment runs slightly into the next to hide seams between the flat ends, and the limit
    // at hi keeps the last one from passing the value.
    const auto overlap = juce::degreesToRadians (0.6f);

    for (int i = 0; i < arcSegments; ++i)
    {
        const auto from = lo + (hi - lo) * (float) i / (float) arcSegments;
        const auto to = juce::jmin (hi, lo + (hi - lo) * (float) (i + 1) / (float) arcSegments + overlap);

        auto d = ((float) i + 0.5f) / (float) arcSegments;
        // Keeps the dark end at the origin and the light end at the value. With the origin at 0.5
        // and the value at 0.25, segment 0 lies at the value, so d becomes about 0.97 and t about
        // 0.98, close to palette.light.
        if (backwards)
            d = 1.0f - d;
        const auto t = 0.3f + 0.7f * d;

        if (state.dim)
            g.setColour (tokens::disabled);
        else if (t < 0.5f)
            g.setColour (tokens::mix (palette.dark, palette.accent, 2.0f * t));
        else
            g.setColour (tokens::mix (palette.accent, palette.light, 2.0f * t - 1.0f));

        const auto rounded = i == 0 || i == arcSegments - 1;
        g.strokePath (arc (centre, geometry.ringRadius, from, to),
                      { geometry.ringWidth, juce::PathStrokeType::curved,
                        rounded ? juce::PathStrokeType::rounded : juce::PathStrokeType::butt });
    }
}

// Imitates a blur by stacking translucent strokes from wide and faint to narrow and stronger. The
// table's alphas apply as written when alpha is 0.45; other values scale them. With width 7 and
// glow 3.5, the strokes narrow from 18.2 to 7.
void paintGlow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width, float glow, float alpha)
{
    struct Pass
    {
        float widthFactor;
        float alphaFactor;
    };
    static constexpr Pass passes[] { { 3.2f, 0.045f }, { 2.08f, 0.058f }, { 1.12f, 0.078f }, { 0.0f, 0.12f } };

    for (const auto& pass : passes)
    {
        g.setColour (colour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha * pass.alphaFactor / 0.45f)));
        g.strokePath (path, roundStroke (width + pass.widthFactor * glow));
    }
}

void paintModMarks (juce::Graphics& g, juce::Point<float> centre, const DialGeometry& geometry,
                    const std::vector<ModMark>& marks, bool dim)
{
    const auto count = juce::jmin ((int) marks.size(), 2);

    for (int i = 0; i < count; ++i)
    {
        const auto& mark = marks[(size_t) i];
        // Half the ring width equals the gap in both styles, so the two marks sit 2 and 5 px
        // beyond half the dial size. They therefore fall outside the area, and the clip region
        // must leave room for them.
        const auto radius = geometry.ringWidth * 0.5f + geometry.ringRadius + 3.0f + 3.0f * (float) i;
        const auto a = clampProportion (mark.lo);
        const auto b = clampProportion (mark.hi);
        const auto loAngle = dialAngle (juce::jmin (a, b));
        const auto hiAngle = dialAngle (juce::jmax (a, b));

        g.setColour ((dim ? tokens::textFaint : mark.colour).withAlpha ((juce::uint8) 230));

        // A range narrower than about 0.6 degrees becomes a dot, so a mark with equal ends stays
        // visible. The ends may come in either order.
        if (hiAngle - loAngle > 0.01f)
            g.strokePath (arc (centre, radius, loAngle, hiAngle), roundStroke (2.0f));
        else
            g.fillPath (disc (dialPoint (centre, loAngle, radius), 2.0f));

        // A negative live value means no moving dot, and values above 1 stop at the end of the
        // scale.
        if (mark.live >= 0.0f && ! dim)
        {
            const auto dot = disc (dialPoint (centre, dialAngle (juce::jmin (mark.live, 1.0f)), radius), 5.2f);
            juce::DropShadow (mark.colour.withAlpha ((juce::uint8) 230), 6, {}).drawForPath (g, dot);
            g.setColour (mark.colour);
            g.fillPath (dot);
        }
    }
}

void paintMoreBadge (juce::Graphics& g, juce::Point<float> centre, const DialGeometry& geometry, int markCount,
                     bool dim, const juce::Font& badgeFont)
{
    // Counts the marks that paintModMarks leaves out, so the limit of two must match there: five
    // marks show "+3".
    if (markCount <= 2)
        return;

    g.setColour (dim ? tokens::textMuted : tokens::text);
    paintPillText (g, badgeFont, "+" + juce::String (markCount - 2), centre.x, centre.y + geometry.size * 0.5f + 1.0f);
}

void paintFace (juce::Graphics& g, juce::Point<float> centre, const DialGeometry& geometry, bool hover)
{
    const auto r = geometry.faceRadius;
    if (r <= 2.0f)
        return;

    const auto circle = juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre);
    const auto focusY = centre.y - 0.44f * r;

    // The radial gradient starts 0.44 r above the centre and reaches 1.56 r. The bottom of the
    // face is 1.44 r from that point, so the darkest colour falls just past the rim.
    juce::ColourGradient fill (hover ? faceTop.brighter (0.08f) : faceTop, centre.x, focusY, tokens::panelBottom,
                               centre.x + 1.56f * r, focusY, true);
    fill.addColour (0.55, faceMid);
    g.setGradientFill (fill);
    g.fillEllipse (circle);

    // The white fades out at the centre's height, so only the upper half of the rim catches light.
    // The half-pixel inset keeps the line inside the face.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (hover ? 0.38f : 0.30f), centre.x,
                                             centre.y - r, juce::Colours::white.withAlpha (0.0f), centre.x, centre.y,
                                             false));
    g.drawEllipse (circle.reduced (0.5f), 1.0f);
}

void paintPointer (juce::Graphics& g, juce::Point<float> centre, const DialGeometry& geometry, float angle, bool dim)
{
    const auto r = geometry.faceRadius;
    if (r <= 4.0f)
        return;

    const auto inner = geometry.large ? r - 7.0f : 0.38f * r;
    const auto outer = geometry.large ? r - 2.0f : r - 1.5f;

    juce::Path line;
    line.startNewSubPath (dialPoint (centre, angle, inner));
    line.lineTo (dialPoint (centre, angle, outer));

    g.setColour (dim ? tokens::textMuted : tokens::textBright);
    g.strokePath (line, roundStroke (geometry.large ? 2.2f : 2.0f));
}

// Centres the laid-out glyphs on x, leaves the baseline alone and draws in whatever colour the
// caller has set.
void paintPillText (juce::Graphics& g, const juce::Font& font, const juce::String& text, float x, float baseline)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, baseline);
    const auto bounds = glyphs.getBoundingBox (0, -1, true);
    glyphs.moveRangeOfGlyphs (0, -1, x - bounds.getCentreX(), 0.0f);
    glyphs.draw (g);
}

// Fits the text in stages: the given font, then height 11, then the compact text if there is one,
// and finally a horizontal squeeze. The parts and fonts that change are taken by value, so the
// caller's stay untouched.
void paintValueRow (juce::Graphics& g, juce::Rectangle<float> row, Parts full, const Parts& compact,
                    ValueRowFonts fonts, bool dim)
{
    if (full.number.isEmpty())
        return;

    const auto space = row.getWidth() - 2.0f;
    // Captures the fonts by reference, so later calls measure with the reduced height.
    auto widthOf = [&fonts] (const Parts& parts)
    {
        return fonts.value.getStringWidthFloat (parts.number) + fonts.unit.getStringWidthFloat (parts.unit);
    };

    if (widthOf (full) > space)
        fonts.value.setHeight (11.0f);

    if (widthOf (full) > space && compact.number.isNotEmpty())
        full = compact;

    const auto numberWidth = fonts.value.getStringWidthFloat (full.number);
    const auto total = widthOf (full);
    // A 50 px row has 48 px of space, so text 60 px wide is squeezed to 0.8.
    const auto squeeze = total > space && total > 0.0f ? space / total : 1.0f;

    const auto baseline = row.getCentreY() + (fonts.value.getAscent() - fonts.value.getDescent()) * 0.5f;
    const auto squeezedWidth = (full.unit.isNotEmpty() ? total + 2.0f : total) * squeeze;
    // Scaling comes before the shift, so the centring offset stays in row pixels. Number and unit
    // share this transform, which keeps the 2 px gap between them in proportion.
    const auto placement = juce::AffineTransform::scale (squeeze, 1.0f)
                               .translated (row.getX() + (row.getWidth() - squeezedWidth) * 0.5f, 0.0f);

    juce::GlyphArrangement number;
    number.addLineOfText (fonts.value, full.number, 0.0f, baseline);
    g.setColour (dim ? tokens::textMuted : tokens::textBright);
    number.draw (g, placement);

    if (full.unit.isNotEmpty())
    {
        juce::GlyphArrangement unit;
        unit.addLineOfText (fonts.unit, full.unit, numberWidth + 2.0f, baseline);
        g.setColour (tokens::textMuted);
        unit.draw (g, placement);
    }
}
} // namespace trovan::pelor
