/*
 * Checks the dial drawing by painting into small transparent images and reading the pixels back. A
 * test wraps its paint calls in a lambda, render runs it on a fresh image, and the helpers count
 * painted pixels, compare two pictures or sample one point on a ring. Pictures are judged against
 * each other or by counts and thresholds, so no stored reference images are needed. The free paint
 * functions are called directly, while tests of the whole dial or its shadow cache make a
 * DialPainter of their own.
 */
#include "ui/kit/DialPainter.h"
#include "ui/kit/Typefaces.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace trovan;
using namespace trovan::pelor;

// Calls draw before returning, so the lambdas passed in may capture a test's locals by reference.
juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    // The image starts cleared, so any alpha above zero afterwards comes from the drawing. The
    // software type keeps the pixels in plain memory, where getPixelAt can read them.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Counts every pixel with any alpha at all, so a faint antialiased edge weighs as much as a solid
// one. An empty area, which is the default, stands for the whole image.
int paintedPixels (const juce::Image& image, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return count;
}

// Exact comparison without tolerance. Only the bounds of the first image are walked, so both must
// have the same size for the answer to mean anything.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Sum of the three channels, from 0 to 765; alpha plays no part.
int brightness (juce::Colour c)
{
    return c.getRed() + c.getGreen() + c.getBlue();
}

const tokens::AccentPalette violet = tokens::accentPaletteTable[0];
constexpr float side = 80.0f;
const juce::Point<float> centre { 40.0f, 40.0f };
// Belongs to an 80-pixel square. Tests that paint it into a 90-pixel image move the centre to (45,
// 45), which leaves room for marks outside the ring.
const DialGeometry largeGeometry = DialGeometry::forArea ({ side, side });

// Samples around the fixed centre (40, 40), so it only suits images made by valueArc. The point is
// rounded to one pixel, so sample well away from an edge.
juce::Colour pixelAt (const juce::Image& image, float angle, float radius)
{
    const auto p = dialPoint (centre, angle, radius);
    return image.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
}

// Origin and value are proportions of the dial's travel, 0 to 1, which dialAngle turns into
// angles. Only the arc is painted, without face or track, so each painted pixel belongs to it or
// its glow.
juce::Image valueArc (float origin, float value, DialState state = {})
{
    return render ((int) side, (int) side, [=] (juce::Graphics& g) {
        paintValueArc (g, centre, largeGeometry, dialAngle (origin), dialAngle (value), violet, state);
    });
}

TEST (KitDialPainter, GeometryAndAnglesFollowTheDialSquare)
{
    // The shorter side decides: 59 by 70 gives a half side of 29.5, less half the ring width (1.6)
    // and a margin of 1, so a ring radius of 26.9 and a face radius of 22.3.
    const auto small = DialGeometry::forArea ({ 59.0f, 70.0f });
    EXPECT_FALSE (small.large);
    EXPECT_FLOAT_EQ (small.ringWidth, 3.2f);
    EXPECT_FLOAT_EQ (small.ringRadius, 29.5f - 1.6f - 1.0f);
    EXPECT_FLOAT_EQ (small.faceRadius, small.ringRadius - 1.6f - 3.0f);

    // 60 is the smallest large size tested and 59 is still small, so the switch lies between them.
    // The face radius here comes to 19.
    const auto large = DialGeometry::forArea ({ 60.0f, 60.0f });
    EXPECT_TRUE (large.large);
    EXPECT_FLOAT_EQ (large.ringWidth, 5.0f);
    EXPECT_FLOAT_EQ (large.faceRadius, 30.0f - 2.5f - 1.0f - 2.5f - 5.0f);

    // The travel is 270 degrees, with twelve o'clock as zero. A proportion past the end is clamped
    // to it, and NaN falls back to the start instead of reaching the drawing code.
    EXPECT_NEAR (dialAngle (0.0f), juce::degreesToRadians (-135.0f), 1.0e-6f);
    EXPECT_NEAR (dialAngle (0.5f), 0.0f, 1.0e-6f);
    EXPECT_NEAR (dialAngle (2.0f), juce::degreesToRadians (135.0f), 1.0e-6f);
    EXPECT_NEAR (dialAngle (std::numeric_limits<float>::quiet_NaN()), juce::degreesToRadians (-135.0f), 1.0e-6f);

    // Angle zero points straight up, and y grows downwards, so a radius of 5 takes y from 10 to 5.
    const auto top = dialPoint ({ 10.0f, 10.0f }, 0.0f, 5.0f);
    EXPECT_FLOAT_EQ (top.x, 10.0f);
    EXPECT_FLOAT_EQ (top.y, 5.0f);
}

TEST (KitDialPainter, ValueAtOrNearTheOriginDrawsNoArc)
{
    // One degree is 1/270 of the travel. An arc of 0.4 degrees is left out, one of 2 degrees is
    // drawn.
    EXPECT_EQ (paintedPixels (valueArc (0.3f, 0.3f)), 0);
    EXPECT_EQ (paintedPixels (valueArc (0.3f, 0.3f + 0.4f / 270.0f)), 0);
    EXPECT_GT (paintedPixels (valueArc (0.3f, 0.3f + 2.0f / 270.0f)), 0);
}

TEST (KitDialPainter, ArcFromACentreOriginRunsBackwardsDarkToLight)
{
    const auto image = valueArc (0.5f, 0.2f);
    const auto r = largeGeometry.ringRadius;

    // Origin at twelve o'clock, value at 0.2 (-81 degrees): only the left side is painted.
    EXPECT_GT (pixelAt (image, juce::degreesToRadians (-40.0f), r).getAlpha(), 200);
    EXPECT_EQ (pixelAt (image, juce::degreesToRadians (40.0f), r).getAlpha(), 0);
    EXPECT_EQ (pixelAt (image, juce::degreesToRadians (-110.0f), r).getAlpha(), 0);

    // Both samples lie 4 degrees inside an end of the arc, which spans 0 to -81 degrees. The
    // shading follows the way from origin to value, not the clockwise direction, so the value's
    // end is the lighter one.
    const auto nearOrigin = pixelAt (image, juce::degreesToRadians (-4.0f), r);
    const auto nearValue = pixelAt (image, juce::degreesToRadians (-77.0f), r);
    EXPECT_LT (brightness (nearOrigin) + 60, brightness (nearValue));

    // Dim arcs are grey and carry no glow outside the ring.
    const auto dim = valueArc (0.5f, 0.2f, { true, false, 0.5f });
    EXPECT_EQ (pixelAt (dim, juce::degreesToRadians (-40.0f), r).getRed(), tokens::disabled.getRed());
    EXPECT_EQ (pixelAt (dim, juce::degreesToRadians (-40.0f), r + 6.0f).getAlpha(), 0);
    EXPECT_GT (pixelAt (image, juce::degreesToRadians (-40.0f), r + 6.0f).getAlpha(), 0);
}

TEST (KitDialPainter, MarksDrawAtMostTwoRingsAndTheBadgeCountsTheRest)
{
    const auto red = juce::Colour (0xffff0000);
    // All three marks span 0.2 to 0.6, the first with its ends swapped, so each would cross twelve
    // o'clock, where the samples are taken. The last field, -1, means no live dot.
    std::vector<ModMark> marks { { red, 0.6f, 0.2f, -1.0f }, { red, 0.2f, 0.6f, -1.0f }, { red, 0.2f, 0.6f, -1.0f } };
    // The first mark ring lies 3 pixels beyond the outer edge of the value ring, and the second
    // another 3 pixels out.
    const auto ring = largeGeometry.ringWidth * 0.5f + largeGeometry.ringRadius + 3.0f;

    const auto image = render (90, 90, [&] (juce::Graphics& g) { paintModMarks (g, { 45.0f, 45.0f }, largeGeometry, marks, false); });
    auto at = [&] (float radius) { return image.getPixelAt (45, juce::roundToInt (45.0f - radius)); };
    EXPECT_GT (at (ring).getAlpha(), 100);
    EXPECT_GT (at (ring + 3.0f).getAlpha(), 100);
    EXPECT_EQ (at (ring + 6.0f).getAlpha(), 0);

    DialPainter painter;
    auto dialWith = [&] (const std::vector<ModMark>& m) {
        return render (100, 120, [&] (juce::Graphics& g) { painter.paintDial (g, { 10.0f, 10.0f, side, side }, 0.5f, violet, {}, {}, m); });
    };
    // The third mark gets no ring of its own, so the badge is what tells the two pictures apart.
    const auto three = dialWith (marks);
    marks.pop_back();
    EXPECT_FALSE (samePixels (three, dialWith (marks)));

    auto badge = [&] (int count) {
        return render (100, 120, [&] (juce::Graphics& g) { paintMoreBadge (g, { 50.0f, 50.0f }, largeGeometry, count, false, painter.getBadgeFont()); });
    };
    // Two marks both have rings and need no badge; from the third on it appears, and its picture
    // changes with the count.
    EXPECT_EQ (paintedPixels (badge (2)), 0);
    const auto plusOne = badge (3);
    EXPECT_GT (paintedPixels (plusOne, { 30, 80, 40, 12 }), 0);
    // The whole count less the count inside the rectangle is what was painted outside it, which
    // must be nothing.
    EXPECT_EQ (paintedPixels (plusOne) - paintedPixels (plusOne, { 30, 80, 40, 12 }), 0);
    EXPECT_FALSE (samePixels (plusOne, badge (4)));
}

TEST (KitDialPainter, PointMarksLiveDotsAndDimMarks)
{
    const auto blue = juce::Colour (0xff2060ff);
    auto draw = [] (ModMark mark, bool dim) {
        return render (90, 90, [=] (juce::Graphics& g) { paintModMarks (g, { 45.0f, 45.0f }, largeGeometry, { mark }, dim); });
    };

    // A mark whose two ends are equal has no length to draw as an arc, so it becomes a small dot
    // of at most 16 pixels.
    const auto dot = draw ({ blue, 0.5f, 0.5f, -1.0f }, false);
    EXPECT_GT (paintedPixels (dot), 0);
    EXPECT_LE (paintedPixels (dot), 16);

    const auto arcOnly = draw ({ blue, 0.1f, 0.3f, -1.0f }, false);
    const auto withLive = draw ({ blue, 0.1f, 0.3f, 0.8f }, false);
    EXPECT_GT (paintedPixels (withLive), paintedPixels (arcOnly) + 20);

    const auto dim = draw ({ blue, 0.1f, 0.3f, 0.8f }, true);
    // Equal counts show that a dim mark keeps its arc but loses the live dot at 0.8.
    EXPECT_EQ (paintedPixels (dim), paintedPixels (arcOnly));
    const auto ring = largeGeometry.ringWidth * 0.5f + largeGeometry.ringRadius + 3.0f;
    // 0.2 is the middle of the arc from 0.1 to 0.3, away from its ends. The mark's own blue is 223
    // above its red, so a gap within 25 can only be grey.
    const auto p = dialPoint ({ 45.0f, 45.0f }, dialAngle (0.2f), ring);
    const auto grey = dim.getPixelAt (juce::roundToInt (p.x), juce::roundToInt (p.y));
    EXPECT_GT (grey.getAlpha(), 100);
    EXPECT_NEAR (grey.getBlue(), grey.getRed(), 25);
}

TEST (KitDialPainter, LargeDialsWriteTheirValueInside)
{
    DialPainter painter;
    auto dial = [&] (float size, const Parts& label) {
        return render (80, 80, [&] (juce::Graphics& g) { painter.paintDial (g, juce::Rectangle<float> (size, size).withCentre ({ 40.0f, 40.0f }), 0.0f, violet, {}, label, {}); });
    };
    const Parts label { "12.5", "Hz" };
    // The same label changes the picture at 60 pixels and is ignored at 59, the same limit that
    // DialGeometry uses for large.
    EXPECT_FALSE (samePixels (dial (60.0f, label), dial (60.0f, {})));
    EXPECT_TRUE (samePixels (dial (59.0f, label), dial (59.0f, {})));

    // An over-long number is shrunk or squeezed to stay inside the face.
    const auto face = DialGeometry::forArea ({ 60.0f, 60.0f }).faceRadius;
    const auto longer = dial (60.0f, { "-123456.789", {} });
    const auto withoutLabel = dial (60.0f, {});
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            if (std::abs ((float) x - 40.0f) > 0.85f * face + 1.5f && std::hypot ((float) x - 40.0f, (float) y - 40.0f) < face - 2.0f)
            {
                ASSERT_EQ (longer.getPixelAt (x, y), withoutLabel.getPixelAt (x, y)) << x << "," << y;
            }
}

TEST (KitDialPainter, TinyFacesDrawNoShadowOrPointerAndShadowsAreCachedPerSize)
{
    DialPainter painter;
    const auto tiny = DialGeometry::forArea ({ 18.0f, 18.0f });
    ASSERT_LE (tiny.faceRadius, 4.0f);
    // The picture is thrown away; the call is made for its effect on the shadow cache, which must
    // stay empty for so small a face.
    render (20, 20, [&] (juce::Graphics& g) { painter.paintDial (g, { 1.0f, 1.0f, 18.0f, 18.0f }, 0.7f, violet, {}, {}, {}); });
    EXPECT_EQ (painter.cachedShadowCount(), 0u);
    EXPECT_EQ (paintedPixels (render (20, 20, [&] (juce::Graphics& g) { paintPointer (g, { 10.0f, 10.0f }, tiny, 0.0f, false); })), 0);

    const auto& first = painter.shadowFor (largeGeometry);
    const auto& again = painter.shadowFor (largeGeometry);
    // The same address, not just equal pixels, shows that the second call returned the cached
    // image.
    EXPECT_EQ (&first, &again);
    // The face's diameter plus 18 pixels on each side, enough for the blur to fade out before the
    // corner.
    EXPECT_EQ (first.getWidth(), (int) std::ceil (2.0f * largeGeometry.faceRadius) + 36);
    EXPECT_GT (first.getPixelAt (first.getWidth() / 2, first.getHeight() / 2).getAlpha(), 100);
    EXPECT_EQ (first.getPixelAt (0, 0).getAlpha(), 0);
    painter.shadowFor (DialGeometry::forArea ({ 40.0f, 40.0f }));
    // One entry for each of the two sizes; the repeated request and the tiny dial added none.
    EXPECT_EQ (painter.cachedShadowCount(), 2u);
}

TEST (KitDialPainter, ValueRowStaysInsideItsRow)
{
    DialPainter painter;
    const ValueRowFonts fonts { tokens::fontFor (tokens::type::value), tokens::fontFor (tokens::type::unit) };
    auto row = [&] (float width, const Parts& full, const Parts& compact) {
        return render (100, 20, [&] (juce::Graphics& g) { paintValueRow (g, { 50.0f - width * 0.5f, 2.0f, width, 16.0f }, full, compact, fonts, false); });
    };

    // Without a full text the row stays empty, even though a compact one is given.
    EXPECT_EQ (paintedPixels (row (60.0f, {}, { "1", "k" })), 0);

    const auto wide = row (60.0f, { "440", "Hz" }, {});
    EXPECT_GT (paintedPixels (wide), 0);

    const Parts longText { "12345.678", "ms" };
    const auto squeezed = row (30.0f, longText, {});
    EXPECT_GT (paintedPixels (squeezed), 0);
    // A 30-pixel row centred on 50 covers x from 35 to 65. The two strips start one pixel further
    // out, which leaves room for antialiased edges.
    EXPECT_EQ (paintedPixels (squeezed, { 0, 0, 34, 20 }) + paintedPixels (squeezed, { 66, 0, 34, 20 }), 0);

    // A compact text, when there is one, changes what a row too narrow for the full text shows.
    EXPECT_FALSE (samePixels (row (30.0f, longText, { "12.3", "s" }), squeezed));
}
} // namespace
