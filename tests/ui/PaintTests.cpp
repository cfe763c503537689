/*
 * Renders the kit's paint functions into off-screen images and compares single pixels or whole
 * images, and checks tab row layout through its width and hit-test functions. The image helpers
 * fix the geometry of one paint call, so two images differ only in the state under test. The tab
 * tests share one layout: a 2 px border around the row, 2 px between cells, and cells as wide as
 * the rounded-up label plus padding. The last test covers which labels count as words.
 */
#include "ui/kit/Paint.h"
#include "ui/kit/Typefaces.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace trovan;
using namespace trovan::paint;

juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    // Cleared to transparent, so untouched pixels read alpha 0, and held in memory so that
    // getPixelAt sees what was drawn.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Walks only the area of `a`, so both images must have the same size for a full comparison.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Channel sum from 0 to 765; alpha is left out.
int brightness (juce::Colour c)
{
    return c.getRed() + c.getGreen() + c.getBlue();
}

juce::Image chipImage (Interaction state)
{
    return render (60, 24, [state] (juce::Graphics& g) { chip (g, { 0.0f, 0.0f, 60.0f, 24.0f }, state, 6.0f, juce::Colours::white); });
}

TEST (KitPaint, DisabledChipsIgnoreHoverAndPress)
{
    // The third flag is enabled, so this disabled chip is the baseline. The third check below
    // compares it with an enabled chip at rest, which has to look the same.
    const auto resting = chipImage ({ false, false, false });
    EXPECT_TRUE (samePixels (chipImage ({ true, false, false }), resting));
    EXPECT_TRUE (samePixels (chipImage ({ false, true, false }), resting));
    EXPECT_TRUE (samePixels (chipImage ({ false, false, true }), resting));

    // Mid-body pixel: lifted when hovered, darker when pressed.
    const auto body = [] (const juce::Image& image) { return brightness (image.getPixelAt (30, 12)); };
    EXPECT_GT (body (chipImage ({ true, false, true })), body (resting));
    EXPECT_LT (body (chipImage ({ false, true, true })), body (resting));
}

TEST (KitPaint, HighlightLineOnlyWhenWiderThanTheCorners)
{
    // Brightness drop from row 1 to row 2 at the middle column: large when a highlight line lies
    // on row 1, near zero when the body is plain.
    const auto lineStep = [] (float width, float radius)
    {
        const auto image = render (60, 24, [=] (juce::Graphics& g) { field (g, { 0.0f, 0.0f, width, 24.0f }, false, false, radius); });
        const auto x = (int) (width / 2.0f);
        return brightness (image.getPixelAt (x, 1)) - brightness (image.getPixelAt (x, 2));
    };

    // Twice the radius is the limit: 40 px exceeds 8, while 10 px is less than 12 and leaves no
    // straight stretch between the corners.
    EXPECT_GT (lineStep (40.0f, 4.0f), 15);
    EXPECT_LT (std::abs (lineStep (10.0f, 6.0f)), 4);

    const auto chipStep = [] (float width)
    {
        const auto image = render (60, 24, [=] (juce::Graphics& g) { chip (g, { 0.0f, 0.0f, width, 24.0f }, {}, 6.0f, juce::Colours::transparentBlack); });
        const auto x = (int) (width / 2.0f);
        return brightness (image.getPixelAt (x, 1)) - brightness (image.getPixelAt (x, 2));
    };

    EXPECT_GT (chipStep (40.0f), 15);
    EXPECT_LT (std::abs (chipStep (11.0f)), 4);
}

juce::Image panelImage (float strength)
{
    return render (120, 100, [=] (juce::Graphics& g) { panel (g, { 20.0f, 20.0f, 80.0f, 40.0f }, 8.0f, strength); });
}

TEST (KitPaint, PanelShadowScalesAndSaturates)
{
    // Below the panel, where only the offset shadow reaches.
    const auto shadowAlpha = [] (const juce::Image& image) { return image.getPixelAt (60, 66).getAlpha(); };

    EXPECT_EQ (shadowAlpha (panelImage (0.0f)), 0);
    // NaN compares false with every number and can slip through a clamp, so it is checked to count
    // as no shadow.
    EXPECT_EQ (shadowAlpha (panelImage (std::nanf (""))), 0);
    EXPECT_GT (shadowAlpha (panelImage (1.0f)), 0);
    EXPECT_GT (shadowAlpha (panelImage (2.0f)), shadowAlpha (panelImage (1.0f)));
    // The shadow stops growing somewhere above 2.0 and no later than 2.22, so a strength of 10
    // paints the same panel.
    EXPECT_TRUE (samePixels (panelImage (2.22f), panelImage (10.0f)));
    EXPECT_FALSE (samePixels (panelImage (2.0f), panelImage (2.22f)));
}

juce::Image toggleImage (bool on, bool enabled)
{
    const auto font = tokens::fontFor (tokens::type::toggleLabel);
    return render (90, 24, [=] (juce::Graphics& g)
    {
        toggleChip (g, { 0.0f, 0.0f, 90.0f, 24.0f }, "SYNC", font, on, tokens::accent, { false, false, enabled });
    });
}

TEST (KitPaint, ToggleChipLightsOnlyWhenEnabled)
{
    EXPECT_TRUE (samePixels (toggleImage (true, false), toggleImage (false, false)));

    // The lamp dot is 6 px at (10, h/2 - 3).
    const auto lit = toggleImage (true, true).getPixelAt (13, 12);
    // In a 24 px chip the dot covers x 10 to 16 and y 9 to 15, so (13, 12) is its middle, away
    // from the smoothed edge.
    EXPECT_NEAR (lit.getRed(), tokens::accent.getRed(), 6);
    EXPECT_NEAR (lit.getBlue(), tokens::accent.getBlue(), 6);
    EXPECT_LT (brightness (toggleImage (false, true).getPixelAt (13, 12)), brightness (lit) / 2);
}

TEST (KitPaint, LampLitOrWell)
{
    const auto lampImage = [] (bool on, Interaction state)
    {
        return render (30, 30, [=] (juce::Graphics& g) { lamp (g, { 0.0f, 0.0f, 30.0f, 30.0f }, on, tokens::accent, tokens::accentLight, state); });
    };

    // An empty state counts as enabled, since the lit lamp below relies on it; with the third flag
    // false, on and off look the same.
    EXPECT_EQ (lampImage (false, {}).getPixelAt (15, 15), tokens::well);
    EXPECT_TRUE (samePixels (lampImage (true, { false, false, false }), lampImage (false, { false, false, false })));

    const auto centre = lampImage (true, {}).getPixelAt (15, 15);
    EXPECT_GE (centre.getGreen(), tokens::accent.getGreen());
    EXPECT_LE (centre.getGreen(), tokens::accentLight.getGreen());

    // The 14-px lamp is centred: its ring sits at 8.5 and nothing is drawn outside it.
    EXPECT_EQ (lampImage (false, {}).getPixelAt (5, 15).getAlpha(), 0);
    EXPECT_GT (brightness (lampImage (false, { true, false, true }).getPixelAt (8, 15)),
               brightness (lampImage (false, {}).getPixelAt (8, 15)));
}

TEST (KitPaint, ChevronPointsDownAtTheRight)
{
    const auto image = render (40, 20, [] (juce::Graphics& g) { chevron (g, { 0.0f, 0.0f, 40.0f, 20.0f }, juce::Colours::white); });
    // Corners (25, 8), (32, 8), (28.5, 12.5).
    EXPECT_EQ (image.getPixelAt (28, 9).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (28, 13).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (28, 7).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (23, 9).getAlpha(), 0);
}

TEST (KitPaint, GlowStrokeWidestPassIsFaintest)
{
    const auto image = render (40, 40, [] (juce::Graphics& g)
    {
        juce::Path line;
        line.startNewSubPath (5.0f, 20.5f);
        line.lineTo (35.0f, 20.5f);
        glowStroke (g, line, juce::Colours::white, 2.0f, 4.0f);
    });

    EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 255);
    EXPECT_NEAR (image.getPixelAt (20, 24).getAlpha(), 33, 8); // only the widest pass, 0.13 of the colour
    EXPECT_EQ (image.getPixelAt (20, 27).getAlpha(), 0);
}

juce::Font tabFont()
{
    return tokens::fontFor (tokens::type::tab);
}

// Works out the expected cell width independently: the text is rounded up to whole pixels, then
// padded on both sides. With whole paddings the cell edges fall on whole pixels, which the tests
// below count on.
float cellWidth (const juce::String& label, float padding)
{
    return std::ceil (tabFont().getStringWidthFloat (label)) + 2.0f * padding;
}

TEST (KitPaint, TabRowNaturalWidth)
{
    const TabRowStyle style { 8.0f, false };
    EXPECT_FLOAT_EQ (tabRowWidth (tabFont(), {}, style), 4.0f);
    EXPECT_FLOAT_EQ (tabRowWidth (tabFont(), { "OSC", "FILTER" }, style), 4.0f + 2.0f + cellWidth ("OSC", 8.0f) + cellWidth ("FILTER", 8.0f));
    EXPECT_FLOAT_EQ (tabRowWidth (tabFont(), { "OSC" }, { 12.0f, false }), 4.0f + cellWidth ("OSC", 12.0f));
}

TEST (KitPaint, TabHitTestSlackAndGapSplit)
{
    const juce::StringArray labels { "OSC", "FILTER" };
    const TabRowStyle style { 8.0f, false };
    const auto natural = tabRowWidth (tabFont(), labels, style);
    const juce::Rectangle<float> area (10.0f, 0.0f, natural, 20.0f);
    const auto hit = [&] (float x, float y) { return tabRowHitTest (area, tabFont(), labels, { x, y }, style); };

    // The area starts at x 10, so the first cell starts at 12 after the border, and its one-pixel
    // slack at 11.
    const auto firstRight = 12.0f + cellWidth ("OSC", 8.0f);

    EXPECT_EQ (hit (11.0f, 10.0f), 0);   // one pixel left of the first cell
    EXPECT_EQ (hit (10.9f, 10.0f), -1);
    EXPECT_EQ (hit (20.0f, 1.0f), 0);    // one pixel above
    EXPECT_EQ (hit (20.0f, 0.9f), -1);
    EXPECT_EQ (hit (20.0f, 18.9f), 0);   // cells end at 18; the slack's lower edge is exclusive
    EXPECT_EQ (hit (20.0f, 19.0f), -1);
    EXPECT_EQ (hit (firstRight + 0.5f, 10.0f), 0);  // left pixel of the gap
    EXPECT_EQ (hit (firstRight + 1.5f, 10.0f), 1);  // right pixel of the gap
    EXPECT_EQ (tabRowHitTest (area, tabFont(), {}, { 20.0f, 10.0f }, style), -1);
}

TEST (KitPaint, TabRowSharesSpareWidthAndNeverShrinks)
{
    const juce::StringArray labels { "OSC", "FILTER" };
    const TabRowStyle style { 8.0f, false };
    const auto natural = tabRowWidth (tabFont(), labels, style);
    // Finds the border between the two cells by scanning in quarter pixels for the first x that
    // hits the second one; -1 means it was not hit.
    const auto boundary = [&] (float areaWidth)
    {
        for (float x = 0.0f; x < natural + 40.0f; x += 0.25f)
            if (tabRowHitTest ({ 0.0f, 0.0f, areaWidth, 20.0f }, tabFont(), labels, { x, 10.0f }, style) == 1)
                return x;
        return -1.0f;
    };

    // 20 px of spare width gives each of the two cells 10, so the border moves right by 10.
    EXPECT_FLOAT_EQ (boundary (natural + 20.0f), boundary (natural) + 10.0f);
    // An area narrower than the tabs keeps the natural cells, which then run past its edge.
    EXPECT_FLOAT_EQ (boundary (5.0f), boundary (natural));
}

TEST (KitPaint, VerticalTabsStackEvenly)
{
    const juce::StringArray labels { "A", "B", "C" };
    const TabRowStyle style { 8.0f, true };
    const juce::Rectangle<float> area (0.0f, 0.0f, 50.0f, 38.0f); // cells of 10 px at y 2, 14, 26

    EXPECT_EQ (tabRowHitTest (area, tabFont(), labels, { 25.0f, 2.0f }, style), 0);
    // The 2 px gap from 12 to 14 is halved: 12.5 belongs to the tab above, 13.5 to the one below.
    EXPECT_EQ (tabRowHitTest (area, tabFont(), labels, { 25.0f, 12.5f }, style), 0);
    EXPECT_EQ (tabRowHitTest (area, tabFont(), labels, { 25.0f, 13.5f }, style), 1);
    EXPECT_EQ (tabRowHitTest (area, tabFont(), labels, { 25.0f, 30.0f }, style), 2);
    EXPECT_EQ (tabRowHitTest (area, tabFont(), labels, { 48.5f, 30.0f }, style), 2);
    EXPECT_EQ (tabRowHitTest (area, tabFont(), labels, { 49.5f, 30.0f }, style), -1);
}

TEST (KitPaint, TabRowMarksSelectionAndDots)
{
    const juce::StringArray labels { "OSC", "FILTER" };
    const TabRowStyle style { 8.0f, false };
    const auto natural = tabRowWidth (tabFont(), labels, style);
    const auto image = render ((int) natural + 2, 24, [&] (juce::Graphics& g)
    {
        // Tab 0 is selected. Bit 1 of the 0x2 mask asks for a dot on the second tab; bit 0 is
        // clear, so the first gets none.
        tabRow (g, { 0.0f, 0.0f, natural, 24.0f }, labels, tabFont(), 0, -1, 0x2u, tokens::accent, style);
    });

    // Selected first cell (x from 2, y 2..22): accent bar along its bottom over a lifted body; no dot.
    const auto firstRight = 2.0f + cellWidth ("OSC", 8.0f);
    const auto firstMiddle = juce::roundToInt ((2.0f + firstRight) / 2.0f);
    EXPECT_EQ (image.getPixelAt (firstMiddle, 21), tokens::accent);
    // x 5 is 3 px into the cell, inside its 8 px padding, so no letter should cover the sample.
    EXPECT_GT (brightness (image.getPixelAt (5, 19)), brightness (tokens::well));
    EXPECT_NE (image.getPixelAt ((int) firstRight - 5, 6), tokens::accent);

    // Unselected second cell: the trough shows through, and its dot sits at (right - 6, top + 3).
    const auto secondLeft = firstRight + 2.0f;
    const auto secondRight = secondLeft + cellWidth ("FILTER", 8.0f);
    EXPECT_EQ (image.getPixelAt ((int) secondLeft + 3, 19), tokens::well);
    EXPECT_EQ (image.getPixelAt ((int) secondRight - 5, 6), tokens::accent);
}

TEST (KitPaint, WordLabels)
{
    EXPECT_TRUE (isWordLabel ("Clean"));
    EXPECT_TRUE (isWordLabel ("Hall"));
    EXPECT_TRUE (isWordLabel ("Drift smooth"));
    // Mixed case alone is not enough: four-letter "Hall" passes but "Jet" does not. All capitals
    // fail even at five letters, as do labels with digits and the empty string.
    EXPECT_FALSE (isWordLabel ("SVF"));
    EXPECT_FALSE (isWordLabel ("MS-20"));
    EXPECT_FALSE (isWordLabel ("1/4"));
    EXPECT_FALSE (isWordLabel ("Jet"));
    EXPECT_FALSE (isWordLabel ("NOISE"));
    EXPECT_FALSE (isWordLabel (""));
}
} // namespace
