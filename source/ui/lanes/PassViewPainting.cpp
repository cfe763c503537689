/*
 * Paints the pass view in two layers: a cached base image holding background, grid, waveform
 * picture, tail shading and the other lanes, and above it the parts drawn directly, such as the
 * selected lane, the play cursor and the header. paint compares the values the base was built for
 * with the current ones and calls rebuildBaseImage on a difference or a dirty flag. The rebuild
 * reuses two further caches, the radial background and the picture, each with its own test.
 * Anything baked into the base therefore needs one of those triggers to show a change. The play
 * button draws itself separately.
 */
#include "ui/lanes/PassView.h"

#include "ui/kit/Paint.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"

#include <cmath>

namespace hoven
{
namespace tk = trovan::tokens;

namespace
{
    constexpr float frameCorner = 14.0f;
    constexpr float staleOpacity = 0.45f;
    // Multiplied with staleOpacity where both apply, so the tail of a stale picture is drawn at
    // 0.45 * 0.45, about 0.2.
    constexpr float tailOpacity = 0.45f;

    // The loudest moment reaches 92 % of the height; a near-silent picture is never magnified beyond a 0.05 peak.
    constexpr float pictureHeadroom = 0.46f;
    constexpr float quietestPeak = 0.05f;

    juce::Colour whiteAlpha (juce::uint8 alpha) { return juce::Colours::white.withAlpha (alpha); }

    void fillTailShade (juce::Graphics& g, juce::Rectangle<float> r)
    {
        if (r.getWidth() <= 0.0f || r.getHeight() <= 0.0f)
            return;

        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x2e), r.getX(), r.getY(),
                                                 juce::Colours::black.withAlpha ((juce::uint8) 0x52), r.getRight(), r.getY(), false));
        g.fillRect (r);
    }

    void fillVerticalLine (juce::Graphics& g, float x, float top, float bottom)
    {
        if (bottom > top)
            g.fillRect (juce::Rectangle<float> (x, top, 1.0f, bottom - top));
    }
} // namespace

//==============================================================================
void PassView::paint (juce::Graphics& g)
{
    // Cleared ahead of the size check, so a paint of an empty view resets it too.
    pendingRepaint = {};

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    if (w <= 0.0f || h <= 0.0f)
        return;

    // The floor of 1 keeps the cached images from being rendered below the logical size.
    const auto scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    // imageDirty counts here because the picture is baked into the base; the rebuild clears both
    // flags. The scale is compared with a small tolerance so that float noise does not force a
    // rebuild.
    if (baseDirty || imageDirty || baseStale != stale || baseSnapBars != snapBars || std::abs (scale - baseScale) > 0.01f
        || ! baseImage.isValid())
        rebuildBaseImage (scale);

    g.drawImage (baseImage, { 0.0f, 0.0f, w, h }, juce::RectanglePlacement::stretchToFit);

    juce::Path frame;
    frame.addRoundedRectangle (0.0f, 0.0f, w, h, frameCorner);

    {
        // The rounded clip ends with this block, so the outline below is stroked without being cut
        // by it.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (frame);

        drawSelectedLane (g);

        // The clip tests skip parts outside the area being repainted. The margins of 24 here and 4
        // for the ruler also redraw these parts when a strip close beside them is repainted.
        if (g.clipRegionIntersects (panelArea.getSmallestIntegerContainer().expanded (24)))
            drawMotionPanel (g);

        drawPlayCursor (g);

        if (g.clipRegionIntersects (rulerArea.getSmallestIntegerContainer().expanded (4)))
            drawRuler (g);

        if (g.clipRegionIntersects (labelArea.getSmallestIntegerContainer()))
            drawValueAxis (g);

        if (g.clipRegionIntersects ({ 0, 0, getWidth(), 40 }))
            drawHeader (g);

        // Comes last so that it lies above the curves, the panel and the header.
        drawDragReadout (g);
    }

    g.setColour (whiteAlpha (0x0f));
    g.strokePath (frame, juce::PathStrokeType (1.0f));
}

void PassView::rebuildBaseImage (float scale)
{
    // These four record what the image is built for; paint compares against them. A further input
    // to the base needs either a member like these or a call site that sets baseDirty.
    baseDirty = false;
    baseScale = scale;
    baseStale = stale;
    baseSnapBars = snapBars;

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // At least one pixel each way, since an image without width or height is not valid and could
    // not be drawn into.
    const auto iw = juce::jmax (1, juce::roundToInt (w * scale));
    const auto ih = juce::jmax (1, juce::roundToInt (h * scale));

    juce::Path frame;
    frame.addRoundedRectangle (0.0f, 0.0f, w, h, frameCorner);

    // The radial fill costs more than everything else below the lanes and depends on the size alone.
    if (backgroundImage.getWidth() != iw || backgroundImage.getHeight() != ih || backgroundFor != std::make_pair (getLocalBounds(), scale))
    {
        backgroundFor = { getLocalBounds(), scale };
        backgroundImage = juce::Image (juce::Image::ARGB, iw, ih, true);
        juce::Graphics bg (backgroundImage);
        bg.addTransform (juce::AffineTransform::scale (scale));
        bg.reduceClipRegion (frame);
        // A radial fill centred on the top edge at 30 % of the width. The radius is 42 % of the
        // width but at least 420: a width of 1200 gives 504, while 800 would give 336 and gets
        // 420.
        bg.setGradientFill (juce::ColourGradient (tk::canvasTop, 0.3f * w, 0.0f, tk::well, 0.3f * w + juce::jmax (0.42f * w, 420.0f), 0.0f, true));
        bg.fillRect (0.0f, 0.0f, w, h);
    }

    // juce::Image shares its pixels when assigned, so without createCopy the grid and lanes would
    // be drawn into the cached background and pile up there.
    baseImage = backgroundImage.createCopy();
    juce::Graphics g (baseImage);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (frame);

    // The order sets what covers what: the tail shade darkens the picture and grid, and the other
    // lanes lie on top of the panel background.
    drawGrid (g);
    drawPicture (g);
    drawTailRegion (g);
    drawPanelBackground (g);
    drawOtherLanes (g);
}

//==============================================================================
void PassView::verticalLines (juce::Graphics& g, float step, float minSpacing, juce::Colour colour) const
{
    // The step is a fraction of the main part, from the plot's left edge to tailStartX, so the
    // tail gets no vertical lines.
    const auto W = juce::jmax (tailStartX - plotArea.getX(), 1.0f);

    // A step of zero or less would keep the loop below from ending. Lines closer than minSpacing
    // are left out as a set: with W = 800 and a step of 1/64 they are 12.5 apart, enough for a
    // minimum of 10 but not of 14.
    if (step <= 0.0f || ! std::isfinite (step) || minSpacing > W * step)
        return;

    g.setColour (colour);

    // Stopping half a step early leaves the right edge free even when the repeated additions drift
    // a little: a step of 0.25 draws at 0.25, 0.5 and 0.75.
    for (auto f = step; f < 1.0f - step / 2.0f; f += step)
        fillVerticalLine (g, std::trunc (plotArea.getX() + W * f), plotArea.getY() - 8.0f, plotArea.getBottom());
}

void PassView::drawGrid (juce::Graphics& g) const
{
    for (int i = 0; i <= 4; ++i)
    {
        const auto y = std::trunc (curveArea.getBottom() - (float) i * 0.25f * curveArea.getHeight());

        // The middle of the five levels is a solid, brighter line; the others are dashes of 2 with
        // gaps of 4, the last one cut at the plot's edge.
        if (i == 2)
        {
            g.setColour (whiteAlpha (0x14));
            g.fillRect (juce::Rectangle<float> (plotArea.getX(), y, plotArea.getWidth(), 1.0f));
            continue;
        }

        g.setColour (whiteAlpha (0x0b));
        for (auto e = plotArea.getX(); e < plotArea.getRight(); e += 6.0f)
            g.fillRect (juce::Rectangle<float> (e, y, juce::jmin (e + 2.0f, plotArea.getRight()) - e, 1.0f));
    }

    const auto& t = viewTiming;

    if (t.timeMode)
    {
        const auto s = (float) niceTimeStepMs();
        const auto L = (float) (t.lengthSeconds * 1000.0);

        if (L > 0.0f)
        {
            // Half steps need more room than full ones, so they are the first to vanish when the
            // view gets narrow.
            verticalLines (g, s * 0.5f / L, 14.0f, whiteAlpha (0x0b));
            verticalLines (g, s / L, 8.0f, whiteAlpha (0x1a));
        }
        return;
    }

    // The lower limit of a quarter bar keeps the divisions below finite.
    const auto B = juce::jmax (t.lengthBars, 0.25f);
    // With snap off the step is 0, which verticalLines takes as nothing to draw. Snap, beat and
    // bar lines follow from faint to strong, so where they coincide the bar line is drawn last.
    verticalLines (g, snapBars > 0.0f ? snapBars / B : 0.0f, 10.0f, whiteAlpha (0x06));
    verticalLines (g, 1.0f / ((float) juce::jmax (t.beatsPerBar, 1) * B), 12.0f, whiteAlpha (0x0b));
    verticalLines (g, 1.0f / B, 6.0f, whiteAlpha (0x1a));
}

//==============================================================================
void PassView::drawPicture (juce::Graphics& g)
{
    const auto scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());

    if (imageDirty || std::abs (scale - imageScale) > 0.01f)
        rebuildPictureImage (scale);

    // Without a usable picture a thin line along the middle takes its place.
    if (! pictureImage.isValid())
    {
        g.setColour (tk::accent.withAlpha ((juce::uint8) 0x4c));
        g.fillRect (juce::Rectangle<float> (upperArea.getX(), upperArea.getY() + upperArea.getHeight() * 0.5f - 0.5f, upperArea.getWidth(), 1.0f));
        return;
    }

    const auto opacity = stale ? staleOpacity : 1.0f;

    {
        // The same image is drawn twice over the full area, and the clip alone decides which part
        // shows. This keeps main part and tail aligned while giving them different opacities.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (juce::jmin (tailStartX, upperArea.getX()), upperArea.getY(),
                                                    juce::jmax (tailStartX - upperArea.getX(), 0.0f), upperArea.getHeight())
                                .getSmallestIntegerContainer());
        g.setOpacity (opacity);
        g.drawImage (pictureImage, upperArea, juce::RectanglePlacement::stretchToFit);
    }

    if (viewTiming.tailSeconds > 0.0)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (tailStartX, upperArea.getY(), juce::jmax (upperArea.getRight() - tailStartX, 0.0f),
                                                    upperArea.getHeight())
                                .getSmallestIntegerContainer());
        g.setOpacity (opacity * tailOpacity);
        g.drawImage (pictureImage, upperArea, juce::RectanglePlacement::stretchToFit);
    }

    g.setOpacity (1.0f);
}

void PassView::rebuildPictureImage (float scale)
{
    // Cleared even if nothing can be drawn, otherwise each paint would rebuild the base again
    // until a picture arrives.
    imageDirty = false;
    imageScale = scale;

    const auto iw = juce::roundToInt (scale * upperArea.getWidth());
    const auto ih = juce::roundToInt (scale * upperArea.getHeight());

    // Columns are read up to n - 1, so both lists must hold at least one.
    const auto n = (int) juce::jmin (picture.minima.size(), picture.maxima.size());
    // A picture rendered for other timing than the current parameters is refused, as its columns
    // would land at the wrong times.
    const auto drawable = picture.valid && (! hasParamTiming || picture.timing == paramTiming) && n >= 1 && iw >= 1 && ih >= 1
                       && picture.totalSeconds > 0.0;

    if (! drawable)
    {
        pictureImage = {};
        return;
    }

    pictureImage = juce::Image (juce::Image::ARGB, iw, ih, true);
    juce::Graphics g (pictureImage);
    g.addTransform (juce::AffineTransform::scale (scale));

    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = juce::jmax (peak, std::abs (picture.minima[(size_t) i]), std::abs (picture.maxima[(size_t) i]));

    const auto H = upperArea.getHeight();
    const auto c = H * 0.5f;
    // A peak of 0.5 gives k = 0.92 H, so it lands 0.46 H from the middle. A peak of 0.01 is
    // treated as 0.05 and reaches just 0.092 H, so quiet material still looks quiet.
    const auto k = H * pictureHeadroom / juce::jmax (peak, quietestPeak);
    const auto& t = viewTiming;

    // The width to draw, counted from the left of upperArea. It ends at tailStartX without a tail,
    // and an unfinished picture stops at the time rendered so far.
    auto G = t.tailSeconds > 0.0 ? upperArea.getWidth() : tailStartX - upperArea.getX();
    if (! picture.complete)
        G = juce::jmin (G, timeToX (picture.secondsRendered) - upperArea.getX());

    const auto mainWidth = juce::jmax (tailStartX - plotArea.getX(), 1.0f);
    const auto tailWidth = juce::jmax (plotArea.getRight() - tailStartX, 1.0f);

    juce::Path outline;
    std::vector<float> lower;
    lower.reserve ((size_t) juce::jmax (0, (int) G + 1));
    int previousEnd = 0;

    for (int u = 0; (float) u <= G; ++u)
    {
        const auto x = upperArea.getX() + (float) u;
        // Main part and tail have separate time scales. With the plot from 0 to 800, tailStartX at
        // 600, a length of 4 s and a tail of 2 s, x = 300 is 2 s and x = 700 is 4 + 0.5 * 2 = 5 s.
        const auto seconds = x <= tailStartX ? (double) ((x - plotArea.getX()) / mainWidth) * t.lengthSeconds
                                             : t.lengthSeconds + (double) ((x - tailStartX) / tailWidth) * t.tailSeconds;

        // Limited before the conversion: a picture far shorter than the pass would overflow an int.
        const auto d = (int) juce::jlimit (0.0, (double) n, seconds / picture.totalSeconds * n);
        // Each step reads from the last column of the step before through its own, so no peak
        // between two steps is lost: after 400, a target of 402 reads 400, 401 and 402. When
        // columns are wider than a step, the same column is read again.
        const auto end = juce::jlimit (previousEnd, n - 1, d);

        // Starting from zero makes the shape include the middle line, even where the samples lie
        // on one side of it.
        float top = 0.0f, bottom = 0.0f;
        for (int column = previousEnd; column <= end; ++column)
        {
            top = juce::jmax (top, picture.maxima[(size_t) column]);
            bottom = juce::jmin (bottom, picture.minima[(size_t) column]);
        }

        if (u == 0)
            outline.startNewSubPath ((float) u, c - k * top);
        else
            outline.lineTo ((float) u, c - k * top);

        lower.push_back (c - k * bottom);
        previousEnd = end;
    }

    // Reached when G is negative; the image then stays valid but transparent.
    if (lower.empty())
        return;

    // The upper edge ran left to right, so the lower one is added right to left to make a single
    // closed outline.
    for (int u = (int) lower.size() - 1; u >= 0; --u)
        outline.lineTo ((float) u, lower[(size_t) u]);

    outline.closeSubPath();

    // A wide, very faint stroke goes down first as a glow, then the fill, then a thin edge that
    // stays sharp on top.
    g.setColour (tk::accent.withAlpha ((juce::uint8) 0x12));
    g.strokePath (outline, juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    juce::ColourGradient fill (tk::accentLight.withAlpha ((juce::uint8) 0xd9), 0.0f, 0.0f, tk::accentLight.withAlpha ((juce::uint8) 0xd9),
                               0.0f, H, false);
    // The stops mirror each other around 0.5, so both halves of the waveform are strong at the
    // outside and nearly clear along the middle.
    fill.addColour (0.3, tk::accent.withAlpha ((juce::uint8) 0x80));
    fill.addColour (0.5, tk::accentDark.withAlpha ((juce::uint8) 0x1f));
    fill.addColour (0.7, tk::accent.withAlpha ((juce::uint8) 0x80));
    g.setGradientFill (fill);
    g.fillPath (outline);

    g.setColour (tk::accentLight.withAlpha ((juce::uint8) 0x8c));
    g.strokePath (outline, juce::PathStrokeType (1.1f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
void PassView::drawTailRegion (juce::Graphics& g) const
{
    const auto font = tk::fontFor (tk::type::eyebrow);
    g.setFont (font);

    if (! viewTiming.lanesReversed)
    {
        if (viewTiming.tailSeconds <= 0.0)
            return;

        // In this layout only the strip from just above the plot, or from the ruler's bottom if
        // that is higher, down to the ruler's bottom is shaded; the plot is merely divided by a
        // line.
        const auto top = juce::jmin (rulerArea.getBottom(), plotArea.getY() - 14.0f);
        fillTailShade (g, { tailStartX, top, juce::jmax (plotArea.getRight() - tailStartX, 0.0f), juce::jmax (rulerArea.getBottom() - top, 0.0f) });

        g.setColour (whiteAlpha (0x59));
        fillVerticalLine (g, std::trunc (tailStartX), plotArea.getY() - 16.0f, plotArea.getBottom());

        const auto w = plotArea.getRight() - tailStartX - 12.0f;
        if (w > 60.0f)
        {
            g.setColour (tk::textMuted);
            g.drawText ("RELEASE", juce::Rectangle<float> (tailStartX + 10.0f, plotArea.getY() - 22.0f, w, 14.0f),
                        juce::Justification::centredLeft, false);
        }
        return;
    }

    // With reversed lanes the marked region lies at the left, from the plot's edge to where lane
    // position 1 falls. Under 2 units of width it is not drawn.
    const auto c = xForPosition (1.0f);
    if (c - plotArea.getX() < 2.0f)
        return;

    fillTailShade (g, { plotArea.getX(), plotArea.getY(), c - plotArea.getX(), juce::jmax (rulerArea.getBottom() - plotArea.getY(), 0.0f) });

    g.setColour (whiteAlpha (0x59));
    fillVerticalLine (g, std::trunc (c), plotArea.getY() - 8.0f, plotArea.getBottom());

    if (c - plotArea.getX() > 76.0f)
    {
        const auto t = font.getStringWidthFloat ("RELEASE");
        // The pill is 12 wider than its text and ends 6 before the dividing line; the width test
        // above keeps it out of narrow regions.
        const juce::Rectangle<float> pill (c - (t + 12.0f) - 6.0f, plotArea.getBottom() - 20.0f, t + 12.0f, 16.0f);
        g.setColour (tk::well.withAlpha ((juce::uint8) 0xd9));
        g.fillRoundedRectangle (pill, 4.0f);
        g.setColour (tk::textMuted);
        g.drawText ("RELEASE", pill, juce::Justification::centred, false);
    }
}

void PassView::drawPlayCursor (juce::Graphics& g) const
{
    if (! playing || cursorX < plotArea.getX() || cursorX > plotArea.getRight())
        return;

    const auto top = plotArea.getY() - 10.0f;
    const auto height = plotArea.getBottom() - top;

    for (int i = 1; i <= 3; ++i)
    {
        // Three bars of width 7.5, 5.5 and 3.5 with rising opacity overlap into a halo that is
        // brightest at the cursor.
        const auto m = (float) (4 - i) * 2.0f + 1.5f;
        g.setColour (tk::accent.withAlpha ((float) i * 0.1f / 3.0f));
        g.fillRect (juce::Rectangle<float> (cursorX - m / 2.0f, top, m, height));
    }

    g.setColour (tk::textBright);
    g.fillRect (juce::Rectangle<float> (cursorX - 0.75f, top, 1.5f, height));

    const auto* lane = selectedLane();
    if (lane == nullptr || ! lane->on || lane->runtime.points.size() < 2)
        return;

    // Reversed lanes are read backwards: 1 s into a 4 s pass gives lane time 3 s. Past the end of
    // the pass the time turns negative and no dot is drawn.
    const auto t = viewTiming.lanesReversed ? viewTiming.lengthSeconds - playSeconds : playSeconds;
    if (t < 0.0)
        return;

    const auto laneSeconds = juce::jmax (viewTiming.laneSeconds, 1e-6);
    LaneTime time;
    // The position is held at 1 beyond the end of the lane, while elapsedSeconds keeps running.
    // The floor on laneSeconds avoids a division by zero.
    time.position = (float) juce::jlimit (0.0, 1.0, t / laneSeconds);
    time.elapsedSeconds = t;
    time.lengthSeconds = viewTiming.laneSeconds;
    time.bpm = viewTiming.bpm;

    float v = 0.0f;
    lane->runtime.evaluate (time, v, nullptr);
    const auto y = curveArea.getBottom() - curveArea.getHeight() * v;

    g.setColour (lane->colour.withAlpha ((juce::uint8) 0x59));
    g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre ({ cursorX, y }));
    g.setColour (tk::textBright);
    g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ cursorX, y }));
}

//==============================================================================
void PassView::PlayPad::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const juce::Rectangle<float> b (1.0f, 1.0f, juce::jmax ((float) getWidth() - 2.0f, 0.0f), juce::jmax ((float) getHeight() - 2.0f, 0.0f));

    trovan::paint::button (g, b, false, highlighted, down);

    const auto e = down ? 0.6f : (highlighted ? 0.22f : 0.0f);
    // Pressing or hovering adds to lit, and the sum is limited: pressed with lit = 0.5 makes 1.1
    // and counts as 1.
    const auto L = juce::jlimit (0.0f, 1.0f, e + lit);

    if (L > 0.01f)
    {
        g.setColour (tk::accent.withAlpha (L * 0.2f));
        g.fillRoundedRectangle (b, 7.0f);

        juce::Path ring;
        ring.addRoundedRectangle (1.5f, 1.5f, juce::jmax (b.getWidth() - 1.0f, 0.0f), juce::jmax (b.getHeight() - 1.0f, 0.0f), 7.0f);
        trovan::paint::glowStroke (g, ring, tk::accent.withAlpha (L * 0.8f), 1.0f, 2.0f);
    }

    const auto m = 0.3f * juce::jmin (b.getWidth(), b.getHeight());
    // The added 1 makes up for the inset of b, so the triangle is centred on the button itself.
    const auto cx = b.getWidth() * 0.5f + 1.0f;
    const auto cy = b.getHeight() * 0.5f + 1.0f;

    juce::Path triangle;
    // Reaching 0.85 m to the right but 0.55 m to the left puts the triangle's centre of mass only
    // about 0.08 m off the middle, so it looks centred.
    triangle.addTriangle (cx - 0.55f * m, cy - m, cx - 0.55f * m, cy + m, cx + 0.85f * m, cy);
    g.setColour (tk::mix (tk::textBright, tk::accent, 0.35f).withAlpha (0.55f + 0.45f * L));
    g.fillPath (triangle);
}
} // namespace hoven
