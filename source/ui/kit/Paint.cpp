/*
 * Draws the surfaces and small marks of the controls, keeping no state between calls: colours,
 * fonts and interaction flags come in as arguments. Most surfaces are layered from the same
 * helpers, a vertical gradient, a one-pixel outline and a highlight near the top edge. For tab
 * rows, tabCells holds the only cell layout, and both tabRow and tabRowHitTest use it, so what is
 * drawn and what is clicked agree as long as both get the same area, font, labels and style.
 */
#include "ui/kit/Paint.h"

#include <cmath>
#include <vector>

namespace trovan
{
// True for text that starts with at least four letters and is not wholly in capitals: "Cutoff"
// passes, while "TIME" fails on case and "Pan 1" fails because the count stops at the space after
// three letters.
bool isWordLabel (const juce::String& text)
{
    int letters = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty() && juce::CharacterFunctions::isLetter (*p); ++p)
        ++letters;

    return letters >= 4 && text != text.toUpperCase();
}
} // namespace trovan

namespace trovan::paint
{
namespace
{
    juce::Colour white (juce::uint8 alpha)
    {
        return juce::Colours::white.withAlpha (alpha);
    }

    // The gradient runs over the area's height, not the path's, so the two should match for the
    // full colour range to show.
    void fillVertical (juce::Graphics& g, const juce::Path& shape, juce::Rectangle<float> area,
                       juce::Colour top, juce::Colour bottom)
    {
        g.setGradientFill (juce::ColourGradient::vertical (top, area.getY(), bottom, area.getBottom()));
        g.fillPath (shape);
    }

    void fillVertical (juce::Graphics& g, juce::Rectangle<float> area, float radius, juce::Colour top, juce::Colour bottom)
    {
        juce::Path shape;
        shape.addRoundedRectangle (area, radius);
        fillVertical (g, shape, area, top, bottom);
    }

    // A one-pixel outline whose stroke lies just inside the area.
    void outlineInset (juce::Graphics& g, juce::Rectangle<float> area, float radius, juce::Colour colour)
    {
        g.setColour (colour);
        // A stroke is centred on its path, so the half-pixel inset keeps it inside: for x = 10 and
        // width 20 the sides cover 10 to 11 and 29 to 30. The clamps stop tiny areas from giving a
        // negative size.
        g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f,
                                juce::jmax (area.getWidth() - 1.0f, 0.0f), juce::jmax (area.getHeight() - 1.0f, 0.0f),
                                radius, 1.0f);
    }

    // The faint line just inside the top edge, between the rounded corners.
    void highlightLine (juce::Graphics& g, float left, float right, float row, juce::Colour colour)
    {
        // Happens when the area is no wider than its two corner radii together.
        if (right <= left)
            return;

        g.setColour (colour);
        g.fillRect (left, row, right - left, 1.0f);
    }

    juce::PathStrokeType roundStroke (float width)
    {
        return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    }

    std::vector<float> textWidths (const juce::Font& font, const juce::StringArray& labels)
    {
        std::vector<float> widths;
        widths.reserve ((size_t) labels.size());
        // Each width is rounded up to a whole pixel so that a label is not given less room than it
        // needs. Both the cell layout and tabRowWidth rely on these same numbers.
        for (const auto& label : labels)
            widths.push_back (std::ceil (font.getStringWidthFloat (label)));
        return widths;
    }

    // Lays out one cell per label, inside a 2 px margin and with 2 px between cells. The result
    // has the order and count of labels, so a cell's index is its tab's index.
    std::vector<juce::Rectangle<float>> tabCells (juce::Rectangle<float> area, const juce::Font& font,
                                                  const juce::StringArray& labels, const TabRowStyle& style)
    {
        std::vector<juce::Rectangle<float>> cells;
        const auto n = labels.size();
        if (n == 0)
            return cells;

        cells.reserve ((size_t) n);

        if (style.vertical)
        {
            // The height of one cell: for an area 90 high with four tabs, (86 - 6) / 4 = 20,
            // giving tops at 2, 24, 46 and 68 and a last bottom edge at 88.
            const auto g = (juce::jmax (area.getHeight() - 4.0f, 0.0f) - 2.0f * (float) (n - 1)) / (float) n;
            const auto width = juce::jmax (area.getWidth() - 4.0f, 0.0f);

            for (int i = 0; i < n; ++i)
                cells.emplace_back (area.getX() + 2.0f, area.getY() + 2.0f + (g + 2.0f) * (float) i, width, juce::jmax (g, 0.0f));

            return cells;
        }

        // Spare width is shared equally; a narrow area never shrinks a tab, the row overflows instead.
        const auto spare = juce::jmax (area.getWidth() - tabRowWidth (font, labels, style), 0.0f) / (float) n;
        const auto height = juce::jmax (area.getHeight() - 4.0f, 0.0f);
        auto x = area.getX() + 2.0f;

        for (const auto textWidth : textWidths (font, labels))
        {
            const auto width = textWidth + 2.0f * style.padding + spare;
            cells.emplace_back (x, area.getY() + 2.0f, width, height);
            x += width + 2.0f;
        }

        return cells;
    }
} // namespace

void panel (juce::Graphics& g, juce::Rectangle<float> area, float radius, float shadowStrength)
{
    juce::Path shape;
    shape.addRoundedRectangle (area, radius);

    auto shadowAlpha = 0.45f * shadowStrength;
    // The limit to 0..1 has to come before the conversion to an 8-bit alpha below, where a larger
    // value would wrap. At strength 1 the alpha is 115.
    shadowAlpha = shadowAlpha >= 0.0f ? juce::jmin (shadowAlpha, 1.0f) : 0.0f; // NaN gives no shadow
    juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) juce::roundToInt (shadowAlpha * 255.0f)), 28, { 0, 10 })
        .drawForPath (g, shape);

    fillVertical (g, shape, area, juce::Colour (0xcc14161b), juce::Colour (0xdb0a0b0e));

    // A sheen that fades out over the top 18 px. Past its end the gradient stays transparent, so
    // the whole shape can be filled without tinting the rest.
    g.setGradientFill (juce::ColourGradient::vertical (white (0x1a), area.getY(), white (0x00), area.getY() + 18.0f));
    g.fillPath (shape);

    outlineInset (g, area, radius, white (0x0d));
}

void button (juce::Graphics& g, juce::Rectangle<float> area, bool on, bool hover, bool down)
{
    constexpr float radius = 7.0f;

    // The on state shifts the gradient up: its lower colour is the off state's upper one.
    auto top = on ? juce::Colour (0xff33363b) : tokens::controlTop;
    auto bottom = on ? tokens::controlTop : tokens::controlBottom;

    if (hover)
    {
        top = top.brighter (0.1f);
        bottom = bottom.brighter (0.1f);
    }
    // Applied on top of the hover change, so a pressed button under the pointer is first
    // brightened and then darkened.
    if (down)
    {
        top = top.darker (0.15f);
        bottom = bottom.darker (0.15f);
    }

    fillVertical (g, area, radius, top, bottom);
    outlineInset (g, area, radius, juce::Colours::white.withAlpha (on ? 0.12f : 0.07f));
    // Truncating puts the line on a whole pixel row and keeps it sharp at fractional positions: y
    // = 10.6 gives row 11. It starts and ends where the corners' curves do.
    highlightLine (g, area.getX() + radius, area.getRight() - radius, std::trunc (area.getY()) + 1.0f, white (0x0f));
}

void glowStroke (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width, float glow)
{
    // glowPasses picks the widths and gets the colour; the lambda only strokes the path at the
    // width it is handed.
    glowPasses (g, colour, width, glow, [&g, &path] (float passWidth) { g.strokePath (path, roundStroke (passWidth)); });
}

void field (juce::Graphics& g, juce::Rectangle<float> area, bool hover, bool down, float radius)
{
    auto top = tokens::controlTop;
    auto bottom = tokens::controlBottom;

    if (hover)
    {
        top = top.brighter (0.06f);
        bottom = bottom.brighter (0.06f);
    }
    if (down)
    {
        top = top.darker (0.1f);
        bottom = bottom.darker (0.1f);
    }

    fillVertical (g, area, radius, top, bottom);
    outlineInset (g, area, radius, white (0x14));
    highlightLine (g, area.getX() + radius, area.getRight() - radius, std::trunc (area.getY()) + 1.0f, white (0x0d));
}

// The common base of toggleChip and buttonSurface. A disabled chip shows neither hover nor press.
// The outline goes on last, over the highlight, in whatever colour the caller chose.
void chip (juce::Graphics& g, juce::Rectangle<float> area, const Interaction& state, float radius, juce::Colour outline)
{
    const auto lifted = state.hover && state.enabled;
    auto top = juce::Colour (lifted ? 0xff272a30 : 0xff1b1e24);
    auto bottom = juce::Colour (lifted ? 0xff222428 : 0xff15171c);

    if (state.down && state.enabled)
    {
        top = top.darker (0.1f);
        bottom = bottom.darker (0.1f);
    }

    fillVertical (g, area, radius, top, bottom);
    highlightLine (g, area.getX() + radius, area.getRight() - radius, std::round (area.getY() + 1.0f), white (0x0d));
    outlineInset (g, area, radius, outline);
}

// Placed from the box's right edge and vertical centre. With the right edge at 100 and the centre
// at 20, the corners are (85, 18), (92, 18) and (88.5, 22.5).
void chevron (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
{
    const auto r = box.getRight() - 8.0f;
    const auto m = box.getCentreY() - 2.0f;

    juce::Path arrow;
    arrow.addTriangle (r - 7.0f, m, r, m, r - 3.5f, m + 4.5f);
    g.setColour (colour);
    g.fillPath (arrow);
}

void toggleChip (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, const juce::Font& font,
                 bool on, juce::Colour accent, Interaction state)
{
    // A disabled chip is drawn as off even when its value is on.
    const auto lit = on && state.enabled;

    chip (g, area, state, 7.0f, lit ? accent.withAlpha ((juce::uint8) 191) : white (20));

    const auto x = area.getX();
    const auto midY = area.getCentreY();

    if (lit)
    {
        juce::Path dot;
        dot.addEllipse (x + 10.0f, midY - 3.0f, 6.0f, 6.0f);
        juce::DropShadow (accent, 6, {}).drawForPath (g, dot);
        g.setColour (accent);
        g.fillPath (dot);
    }
    else
    {
        g.setColour (tokens::textMuted);
        // A 5 px ellipse with a 1 px stroke has an outer size of 6 px, the same as the lit dot, so
        // the mark does not jump when toggled.
        g.drawEllipse (x + 10.5f, midY - 2.5f, 5.0f, 5.0f, 1.0f);
    }

    g.setColour (lit || (state.hover && state.enabled) ? tokens::textBright : tokens::text);
    g.setFont (font);

    // Takes 22 px on the left for the dot and 7 px on the right: a width of 80 leaves 51. Each
    // subtraction is clamped so that narrow chips end at 0.
    const auto labelWidth = juce::jmax (juce::jmax (area.getWidth() - 22.0f, 0.0f) - 7.0f, 0.0f);
    g.drawFittedText (text,
                      juce::roundToInt (x + 22.0f), juce::roundToInt (area.getY()),
                      juce::roundToInt (labelWidth), juce::roundToInt (area.getHeight()),
                      juce::Justification::centredLeft, 1, 1.0f);
}

void lamp (juce::Graphics& g, juce::Rectangle<float> area, bool on, juce::Colour accent, juce::Colour accentLight,
           const Interaction& state)
{
    // The lamp stays round and at most 14 px across, shrinking with the shorter side of the area.
    const auto s = juce::jmin (area.getWidth(), area.getHeight(), 14.0f);
    const auto square = juce::Rectangle<float> (s, s).withCentre (area.getCentre());

    juce::Path circle;
    circle.addEllipse (square);

    if (on && state.enabled)
    {
        juce::DropShadow (accent.withAlpha ((juce::uint8) 178), 8, {}).drawForPath (g, circle);

        // A radial gradient centred slightly above the middle makes the lamp look lit from above:
        // at 14 px the centre lies 5.6 px below the top and the radius is 7.7 px.
        const auto focus = juce::Point<float> (square.getCentreX(), square.getY() + 0.4f * s);
        g.setGradientFill (juce::ColourGradient (accentLight, focus, accent, focus.translated (0.55f * s, 0.0f), true));
        g.fillPath (circle);
        return;
    }

    g.setColour (tokens::well);
    g.fillPath (circle);
    g.setColour (state.hover ? tokens::textMuted : tokens::textFaint);
    g.drawEllipse (square.reduced (0.5f), 1.0f);
}

void buttonSurface (juce::Graphics& g, juce::Rectangle<float> area, bool on, juce::Colour accent, const Interaction& state)
{
    // Unlike in toggleChip, on alone decides here, so a disabled surface keeps its accent outline.
    chip (g, area, state, 7.0f, on ? accent.withAlpha ((juce::uint8) 0xb2) : white (0x14));

    if (on)
    {
        g.setColour (accent.withAlpha ((juce::uint8) 0x40));
        // The second ring covers the pixel just inside the chip's own outline, with the radius
        // reduced by one to follow the corner.
        g.drawRoundedRectangle (area.getX() + 1.5f, area.getY() + 1.5f,
                                juce::jmax (area.getWidth() - 3.0f, 0.0f), juce::jmax (area.getHeight() - 3.0f, 0.0f),
                                6.0f, 1.0f);
    }
}

// The smallest width that holds all tabs: 2 px margins, 2 px gaps and padding on both sides of
// each text. tabCells subtracts it to find the spare width, so its constants must match the layout
// there.
float tabRowWidth (const juce::Font& font, const juce::StringArray& labels, const TabRowStyle& style)
{
    if (labels.isEmpty())
        return 4.0f;

    auto width = 4.0f + 2.0f * (float) (labels.size() - 1);
    for (const auto textWidth : textWidths (font, labels))
        width += textWidth + 2.0f * style.padding;
    return width;
}

int tabRowHitTest (juce::Rectangle<float> area, const juce::Font& font, const juce::StringArray& labels,
                   juce::Point<float> point, const TabRowStyle& style)
{
    const auto cells = tabCells (area, font, labels, style);

    // One pixel of slack round each cell: the gap between two tabs is split between them.
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].expanded (1.0f).contains (point))
            return (int) i;

    // The point is outside the row or on its outermost rim.
    return -1;
}

void tabRow (juce::Graphics& g, juce::Rectangle<float> area, const juce::StringArray& labels, const juce::Font& font,
             int selected, int hovered, juce::uint32 dotBits, juce::Colour accent, const TabRowStyle& style)
{
    juce::Path trough;
    trough.addRoundedRectangle (area, 7.0f);
    g.setColour (tokens::well);
    g.fillPath (trough);

    {
        const juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (trough);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha ((juce::uint8) 0x99), area.getY(),
                                                           juce::Colours::transparentBlack, area.getY() + 3.0f));
        g.fillRect (area.withHeight (juce::jmin (3.0f, area.getHeight())));
    }

    // Set before any state is saved in the loop, so restoring after the selected tab brings this
    // font back.
    g.setFont (font);
    const auto cells = tabCells (area, font, labels, style);

    for (int i = 0; i < (int) cells.size(); ++i)
    {
        const auto& cell = cells[(size_t) i];
        auto textColour = i == hovered ? tokens::text : tokens::textMuted;

        if (i == selected)
        {
            juce::Path shape;
            shape.addRoundedRectangle (cell, 5.0f);
            fillVertical (g, shape, cell, juce::Colour (0xff1b1e24), juce::Colour (0xff15171c));

            const juce::Graphics::ScopedSaveState clip (g);
            // The clip trims the 2 px accent bar to the cell's rounded lower corners.
            g.reduceClipRegion (shape);
            g.setColour (accent);
            g.fillRect (cell.withTop (cell.getBottom() - 2.0f));
            textColour = tokens::textBright;
        }

        g.setColour (textColour);
        g.drawFittedText (labels[i], cell.toNearestInt(), juce::Justification::centred, 1, 1.0f);

        // Bit i puts a dot on tab i, so a value of 5 marks tabs 0 and 2. The i < 32 test comes
        // first because shifting a 32-bit value by 32 or more is undefined; later tabs get no dot.
        if (i < 32 && (dotBits & (juce::uint32 { 1 } << i)) != 0)
        {
            g.setColour (accent);
            g.fillEllipse (cell.getRight() - 6.0f, cell.getY() + 3.0f, 4.0f, 4.0f);
        }
    }
}
} // namespace trovan::paint
