/*
 * Turns a lane's points into screen paths and paints them, together with their point markers, bend
 * handles and the motion panel. rebuildLanePaths does the costly sampling and stores the results
 * in a LaneView, and the lane painters only fill and stroke those, so the paths must be rebuilt
 * whenever the layout or the timing changes. The panel's curves and the shape box are sampled
 * afresh on each paint instead. A path from buildCurvePath travels with its dense flag, which
 * picks the way it is stroked. The painters also read the shared drag and hover state to choose
 * the highlighted point or segment.
 */
#include "ui/lanes/PassView.h"

#include "model/Curves.h"
#include "model/LaneMotion.h"
#include "ui/kit/Paint.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"
#include "ui/lanes/DenseCurves.h"
#include "ui/lanes/LaneHelpers.h"

#include <cmath>

namespace hoven
{
namespace tk = trovan::tokens;

namespace
{
    // About one line every 3 px of a segment, never fewer than 2 nor more than 400.
    constexpr float pixelsPerCurveStep = 3.0f;
    constexpr int maxCurveSteps = 400;
    // Samples wanted per motion cycle. addMotionBand bounds the total by the band's width in
    // pixels, so very fast motion gets fewer per cycle.
    constexpr float motionPointsPerCycle = 24.0f;

    // Curved joints and round ends hide the corners between the short straight pieces a sampled
    // curve is made of.
    juce::PathStrokeType roundStroke (float width)
    {
        return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    }

    // Butt ends keep a dash at its exact length; round ends would lengthen it by half the stroke
    // width at both ends and eat into the gap.
    juce::PathStrokeType squareStroke (float width)
    {
        return juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    }

    void strokeDashed (juce::Graphics& g, const juce::Path& path, float width)
    {
        if (path.isEmpty())
            return;

        // 4 px on and 4 px off. The 2 passed below is the number of entries, which has to be even
        // because dashes and gaps alternate.
        const float dashes[] { 4.0f, 4.0f };
        juce::Path dashed;
        squareStroke (width).createDashedStroke (dashed, path, dashes, 2);
        g.fillPath (dashed);
    }

    // Stroke widths and glows of the lanes reach at most this far from their line.
    constexpr float strokeReach = 16.0f;

    /** The stretches of a polyline that cross the columns x0..x1. Stroking them instead of the whole line
        gives the same pixels between x0 and x1 when those lie strokeReach inside the clip's edges, and
        costs only what the clip shows: a drag repaints a narrow strip of a long motion band. */
    juce::Path cropToColumns (const juce::Path& path, float x0, float x1)
    {
        juce::Path out;
        juce::Path::Iterator it (path);
        juce::Point<float> previous;
        bool drawing = false;

        while (it.next())
        {
            if (it.elementType == juce::Path::Iterator::startNewSubPath)
            {
                // A start is only remembered here and is written once a line that is kept needs
                // it, so stretches outside the columns leave no empty sub-paths behind.
                previous = { it.x1, it.y1 };
                drawing = false;
            }
            else if (it.elementType == juce::Path::Iterator::lineTo)
            {
                const juce::Point<float> p { it.x1, it.y1 };

                // Compares the line's whole x range with the columns, not its end points, so a
                // line that spans the strip with both ends outside stays. With columns 40..60, a
                // line from x 0 to 100 passes because 100 >= 40 and 0 <= 60.
                if (juce::jmax (previous.x, p.x) >= x0 && juce::jmin (previous.x, p.x) <= x1)
                {
                    // After a gap the line starts again at the previous vertex; without the new
                    // sub-path the skipped stretch would be bridged by a straight line.
                    if (! drawing)
                        out.startNewSubPath (previous);

                    out.lineTo (p);
                    drawing = true;
                }
                else
                {
                    drawing = false;
                }

                previous = p;
            }
            else
            {
                // A closePath element ends up here too, since closing a cropped piece would join
                // the wrong points.
                return path; // only polylines are cropped
            }
        }

        return out;
    }

    /** The path as far as the clip can show it. */
    juce::Path visiblePart (juce::Graphics& g, const juce::Path& path)
    {
        const auto clip = g.getClipBounds().toFloat();
        const auto bounds = path.getBounds();

        // Cropping starts only when the path is more than 64 px wider than the clip: at a clip of
        // 100 px, a path of 164 px is returned whole, while one of 165 px is cut to the lines
        // touching a 132 px strip.
        if (clip.getWidth() + 4.0f * strokeReach >= bounds.getWidth())
            return path;

        // The margin on both sides puts the round ends of the cut lines outside the clip, where
        // they cannot show.
        return cropToColumns (path, clip.getX() - strokeReach, clip.getRight() + strokeReach);
    }

    // The comparison covers alpha as well, so pass the lane's plain colour and apply any dimming
    // to the result, as drawSelectedLane does.
    juce::Colour glowColourOf (juce::Colour laneColour)
    {
        return laneColour == tk::accent ? tk::accentLight : laneColour;
    }

    // Markers crowd where more than three points lie within 2 px of a point across the screen. A
    // curve whose points stand 2 px or more apart never crowds, even with a jump or a step (two or
    // three points at one place). In a crowd the markers would only pile into one blur at three fills
    // each, so there one is drawn in every halo's width (22 px at full size), bead by bead.
    constexpr float crowdReach = 2.0f;
    // The count includes the point itself, so a crowd begins with the fourth point inside the
    // window.
    constexpr size_t crowdSize = 3;
    constexpr float crowdMarkerSpacing = 22.0f;
} // namespace

//==============================================================================
/** What the kit's glow stroke draws along a polyline (three faint, widening passes under the line
    itself), drawn as one layer. The passes share one colour, so laying them over each other equals
    one layer whose alpha at a distance d from the line is 1 - (1 - a1)(1 - a2)... over the passes
    that reach d; each pass's edge is smoothed over one pixel, as the renderer's own edges are. A
    motion band holds thousands of short lines, which four path fills each turn into a costly
    edge table; here every line only measures the distance of the few pixels around it. */
void PassView::drawGlowPolyline (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float width, float glow, juce::Image& layer,
                                 std::vector<float>& nearest)
{
    if (path.isEmpty())
        return;

    // Half the width of the widest pass. With a width of 1.1 and a glow of 1.5 this is 2.05 px;
    // the extra pixel added below leaves room for the smoothed edge.
    const auto outer = (width + 2.0f * glow) * 0.5f;
    const auto area = g.getClipBounds().getIntersection (path.getBounds().expanded (outer + 1.0f).getSmallestIntegerContainer());

    if (area.isEmpty())
        return;

    // From here on, distances are in physical pixels. The floor of 1 keeps the layer from being
    // coarser than one pixel per logical unit.
    const auto scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto pw = (int) std::ceil ((float) area.getWidth() * scale);
    const auto ph = (int) std::ceil ((float) area.getHeight() * scale);

    // The line, then the passes from the narrowest to the widest, with the alphas the kit gives them.
    constexpr int layers = 4;
    float radius[layers], alpha[layers];
    const auto lineAlpha = colour.getFloatAlpha();

    // Layer 0 is the line, and 1 to 3 are the passes at a third, two thirds and all of the glow.
    // For width 1.1, glow 1.5 and scale 1 the radii are 0.55, 1.05, 1.55 and 2.05. Alphas are
    // rounded to steps of 1/255, the resolution a colour has.
    for (int n = 0; n < layers; ++n)
    {
        const auto d = (float) n / 3.0f;
        const auto a = n == 0 ? lineAlpha : juce::jlimit (0.0f, 1.0f, lineAlpha * 0.13f * d);
        radius[n] = (width + 2.0f * glow * d) * 0.5f * scale;
        alpha[n] = (float) juce::roundToInt (a * 255.0f) / 255.0f;
    }

    const auto reach = radius[layers - 1] + 0.5f;
    // One squared distance per pixel. The starting value doubles as the mark for "no line near",
    // which the blend loop below tests. The caller's vector can reuse its storage from paint to
    // paint.
    nearest.assign ((size_t) pw * (size_t) ph, reach * reach);

    const auto origin = area.getPosition().toFloat();
    // Lowers the stored distance of the pixels around one line. Keeping the minimum, rather than
    // adding up coverage, is what stops joints and overlapping lines from turning darker than the
    // rest.
    auto measure = [&] (juce::Point<float> a, juce::Point<float> b)
    {
        a = (a - origin) * scale;
        b = (b - origin) * scale;

        // Only the line's box, widened by reach and cut to the layer, is visited, so the cost
        // follows the length of the line and not the size of the layer.
        const auto x0 = juce::jmax (0, (int) std::floor (juce::jmin (a.x, b.x) - reach));
        const auto x1 = juce::jmin (pw - 1, (int) std::ceil (juce::jmax (a.x, b.x) + reach));
        const auto y0 = juce::jmax (0, (int) std::floor (juce::jmin (a.y, b.y) - reach));
        const auto y1 = juce::jmin (ph - 1, (int) std::ceil (juce::jmax (a.y, b.y) + reach));

        if (x0 > x1 || y0 > y1)
            return;

        const auto dx = b.x - a.x;
        const auto dy = b.y - a.y;
        const auto lengthSquared = dx * dx + dy * dy;
        // A line without length gets 0 here, which pins t to 0 below and measures the distance to
        // point a instead of dividing by zero. The lone dot of a new sub-path relies on this.
        const auto inverse = lengthSquared > 1.0e-12f ? 1.0f / lengthSquared : 0.0f;

        for (int y = y0; y <= y1; ++y)
        {
            auto* row = nearest.data() + (size_t) y * (size_t) pw;
            const auto py = (float) y + 0.5f - a.y;

            for (int x = x0; x <= x1; ++x)
            {
                const auto px = (float) x + 0.5f - a.x;
                // t is the nearest place along the line, measured from the pixel's centre, and
                // clamping it gives the round ends. For a line from (0,0) to (10,0), the centre
                // (12.5, 0.5) yields t = 1.25, clamped to 1, so the squared distance is 2.5² +
                // 0.5² = 6.5.
                const auto t = juce::jlimit (0.0f, 1.0f, (px * dx + py * dy) * inverse);
                const auto ex = px - t * dx;
                const auto ey = py - t * dy;
                row[x] = juce::jmin (row[x], ex * ex + ey * ey);
            }
        }
    };

    juce::Path::Iterator it (path);
    juce::Point<float> previous, start;

    while (it.next())
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                previous = start = { it.x1, it.y1 };
                measure (previous, previous); // a lone point still shows as a dot with round ends
                break;

            case juce::Path::Iterator::lineTo:
                measure (previous, { it.x1, it.y1 });
                previous = { it.x1, it.y1 };
                break;

            case juce::Path::Iterator::closePath:
                measure (previous, start);
                previous = start;
                break;

            case juce::Path::Iterator::quadraticTo:
            case juce::Path::Iterator::cubicTo:
                // Nothing has been painted yet at this point, so handing over the whole path does
                // not draw any part of it twice.
                trovan::paint::glowStroke (g, path, colour, width, glow); // curves: the kit draws them
                return;
        }
    }

    // The layer only grows, in each dimension separately, so a kept image serves smaller areas
    // without a new allocation. It is not cleared, because the loop below writes each pixel of the
    // part in use.
    if (layer.getWidth() < pw || layer.getHeight() < ph)
        layer = juce::Image (juce::Image::ARGB, juce::jmax (pw, layer.getWidth()), juce::jmax (ph, layer.getHeight()), false,
                            juce::SoftwareImageType());

    // The layer is written ready to blend (its colour times its alpha), which the renderer copies far
    // faster than it fills a colour through a mask.
    {
        juce::PixelARGB opaque;
        opaque.setARGB (255, colour.getRed(), colour.getGreen(), colour.getBlue());
        // The enclosing block ends this pixel access before the layer is drawn.
        const juce::Image::BitmapData pixels (layer, 0, 0, pw, ph, juce::Image::BitmapData::writeOnly);
        const auto far = reach * reach;

        for (int y = 0; y < ph; ++y)
        {
            const auto* row = nearest.data() + (size_t) y * (size_t) pw;
            auto* out = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));

            for (int x = 0; x < pw; ++x)
            {
                if (row[x] >= far)
                {
                    // Transparent pixels have to be written as well, since the layer may still
                    // hold the picture of an earlier call.
                    out[x].setARGB (0, 0, 0, 0);
                    continue;
                }

                const auto d = std::sqrt (row[x]);
                auto clear = 1.0f;

                // Multiplies what the layers let through. With the radii above and a line alpha of
                // 0.85, a pixel right on the line is covered by all four and ends at about 0.88.
                // The half pixel added to the radius makes each edge fade from full to none over
                // one pixel.
                for (int n = 0; n < layers; ++n)
                    clear *= 1.0f - alpha[n] * juce::jlimit (0.0f, 1.0f, radius[n] + 0.5f - d);

                out[x] = opaque;
                // Scales the colour channels along with the alpha, which gives the premultiplied
                // form PixelARGB holds.
                out[x].multiplyAlpha (juce::roundToInt ((1.0f - clear) * 255.0f));
            }
        }
    }

    // The kept layer may be larger than this call needs, so only the corner just written is drawn.
    const auto used = layer.getClippedImage ({ 0, 0, pw, ph });

    // At scale 1 the pixels are copied to whole positions without resampling; otherwise the layer
    // is shrunk back to logical size and moved to the area's corner.
    if (scale == 1.0f)
        g.drawImageAt (used, area.getX(), area.getY());
    else
        g.drawImageTransformed (used, juce::AffineTransform::scale (1.0f / scale).translated (origin));
}

//==============================================================================
bool PassView::buildCurvePath (juce::Path& out, int kind, const LanePoints& points, juce::Path* middleLine) const
{
    // Both outputs are emptied before anything else, so a curve with fewer than two points leaves
    // empty paths, which callers recognise with isEmpty.
    out.clear();

    if (middleLine != nullptr)
        middleLine->clear();

    if (points.size() < 2)
        return false;

    ColumnPolyline line (out);
    // The second builder needs a path to refer to even when no middle line is wanted; it is then
    // given no points.
    juce::Path unused;
    ColumnPolyline middle (middleLine != nullptr ? *middleLine : unused, ColumnPolyline::Keep::middle);

    auto lineTo = [this, kind, &line, &middle, middleLine] (float x, float v)
    {
        const auto p = pointToScreen (kind, x, v);
        line.add (p);

        if (middleLine != nullptr)
            middle.add (p);
    };

    lineTo (points.front().x, points.front().y);
    // Pixels per unit of curve time. DRAW spans its own box while the other kinds span the lane,
    // and abs makes the count independent of the lane's direction.
    const auto density = kind == 3 ? juce::jmax (drawArea.getWidth(), 1.0f) : std::abs (laneWidth());

    for (size_t i = 0; i + 1 < points.size(); ++i)
    {
        const auto& a = points[i];
        const auto& b = points[i + 1];

        // A step holds the left value up to the next point's time and then jumps, which takes two
        // vertices and no sampling.
        if (a.mode == LanePoint::stepMode)
        {
            lineTo (b.x, a.y);
            lineTo (b.x, b.y);
            continue;
        }

        // An unbent segment is one straight line. Smooth segments are left out of this shortcut
        // because they are S-shaped even with a curve of 0.
        if (a.mode == LanePoint::curveMode && std::abs (a.curve) < 0.0001f)
        {
            lineTo (b.x, b.y);
            continue;
        }

        // A segment 150 px wide gets 50 steps, one of 4 px is raised to 2, and one of 2000 px is
        // held at 400.
        const auto n = juce::jlimit (2, maxCurveSteps, (int) (std::abs ((b.x - a.x) * density) / pixelsPerCurveStep));

        for (int j = 1; j <= n; ++j)
        {
            const auto t = (float) j / (float) n;
            auto s = curveShape (t, a.curve);

            // The half cosine is applied on top of the bend, so a smooth segment can be bent too.
            // It flattens both ends: s = 0.25 becomes about 0.15, while 0 and 1 stay as they are.
            if (a.mode == LanePoint::smoothMode)
                s = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * s);

            lineTo (a.x + (b.x - a.x) * t, a.y + s * (b.y - a.y));
        }
    }

    line.finish();
    middle.finish();
    return line.thinned();
}

// denseStroke is one scratch member shared by all dense strokes, mutable because painting is
// const, so strokes have to be made one after another.
void PassView::strokeCurve (juce::Graphics& g, const juce::Path& curve, bool dense, float width) const
{
    if (dense)
        fillMonotoneStroke (g, curve, width, denseStroke);
    else
        g.strokePath (curve, roundStroke (width));
}

void PassView::glowCurve (juce::Graphics& g, const juce::Path& curve, bool dense, juce::Colour colour, float width, float glow) const
{
    // The kit decides the passes and calls back with each width; only the way a pass is filled
    // differs from the plain glow.
    if (dense)
        trovan::paint::glowPasses (g, colour, width, glow, [&] (float passWidth) { fillMonotoneStroke (g, curve, passWidth, denseStroke); });
    else
        trovan::paint::glowStroke (g, curve, colour, width, glow);
}

// Rebuilds all cached paths of a lane for the present layout. With fewer than two points or an
// empty plot they stay empty, and the painters then skip the lane.
void PassView::rebuildLanePaths (LaneView& v) const
{
    v.curvePath.clear();
    v.tailPath.clear();
    v.fillPath.clear();
    v.motionPath.clear();
    v.denseCurve = false;
    // Recorded before the early returns, so a lane without paths also counts as built for this
    // layout.
    v.pathsLayout = currentPathsLayout();

    if (v.points.size() < 2 || plotArea.getWidth() <= 0.0f || plotArea.getHeight() <= 0.0f)
        return;

    const auto& t = viewTiming;
    juce::Path middle;
    v.denseCurve = buildCurvePath (v.curvePath, 0, v.points, &middle);

    const auto endX = xForPosition (1.0f);
    const auto lastY = yForValue (0, v.points.back().y);
    // The tail is a level line at the last point's value, from the end of the lane to the edge of
    // the plot: the right edge, or the left one when lanes are reversed.
    v.tailPath.startNewSubPath (endX, lastY);
    v.tailPath.lineTo (t.lanesReversed ? plotArea.getX() : plotArea.getRight(), lastY);

    // Under a dense curve each crowded column is filled to the middle of its reach: a zigzag through
    // the column covers about half of it, and a fill along the zigzag itself would cost an edge table
    // as many rows deep as the curve's lines are steep.
    v.fillPath = v.denseCurve ? std::move (middle) : v.curvePath;

    // Closes the area under the curve: down at the lane's end, back along the bottom to its start.
    // Going by positions 1 and 0 makes it work in both directions.
    v.fillPath.lineTo (endX, curveArea.getBottom());
    v.fillPath.lineTo (xForPosition (0.0f), curveArea.getBottom());
    v.fillPath.closeSubPath();

    const auto* tables = v.runtime.motion.get();
    // Without tables motionPath stays empty, and that is what makes the lane painters fall back to
    // the plain curve with its dashed tail.
    if (tables == nullptr || v.runtime.points.size() < 2)
        return;

    // The floor of 1 ms keeps the divisions by L below defined.
    const auto L = juce::jmax (t.laneSeconds, 0.001);
    // The time at which the band stops. With a lane of 4 s, a main part of 8 s and a tail of 2 s,
    // a forward band ends at 6 s; a reversed one ends at 8 s, which the mirroring below places at
    // time 0.
    const auto e = t.lanesReversed ? juce::jmax (t.lengthSeconds, L) : L + t.tailSeconds;

    // Appends the moving value between times t0 and t1, drawn across px pixels, to motionPath. The
    // pieces must be added in time order, as each one continues the line of the last.
    auto addMotionBand = [&] (double t0, double t1, float px, bool first)
    {
        // Across 300 px, 10 cycles ask for 240 points and get the lower bound of 600, while 1000
        // cycles ask for 24000 and get the upper bound of 7200.
        const auto c = (int) (motionPointsPerCycle * (tables->phaseAt (t1, L, t.bpm) - tables->phaseAt (t0, L, t.bpm)));
        const auto lo = juce::jmax (8, (int) (2.0f * px));
        const auto hi = juce::jmax (16, (int) (24.0f * px));
        const auto n = c < lo ? lo : juce::jmin (c, hi);

        // A following piece skips i = 0: its first point is the last one of the piece before, and
        // starting there would open a new sub-path.
        for (int i = first ? 0 : 1; i <= n; ++i)
        {
            const auto time = t0 + (double) i * (t1 - t0) / (double) n;
            // After the lane's end the curve and the depth hold their last values, while the phase
            // below uses the unclamped time, so the motion goes on through the tail.
            const auto q = (float) juce::jmin (time / L, 1.0);
            const auto base = evaluateCurve (v.runtime.points, q);

            const auto phase = tables->phaseAt (time, L, t.bpm);
            auto depth = juce::jlimit (0.0f, 1.0f, evaluateCurve (tables->depth, q));
            // Shifts the wave by half the stereo amount: a stereo of 0.5 moves it by a quarter of
            // a cycle.
            auto w = tables->sample (phase + tables->stereo * 0.5);

            // With base 0.5, depth 0.4 and a wave value of 0.25, below gives 0.5 - 0.75 * 0.4 =
            // 0.2, around gives 0.5 - 0.25 * 0.4 = 0.4, and the remaining case adds the wave as it
            // is, giving 0.6.
            if (tables->polarity == motion::below)
            {
                w = 1.0f - w;
                depth = -depth;
            }
            else if (tables->polarity == motion::around)
            {
                w -= 0.5f;
            }

            const auto value = juce::jlimit (0.0f, 1.0f, base + w * depth);
            // Reversal mirrors the time within the main part, so lane time 0 is drawn at
            // lengthSeconds and later times move towards 0.
            const auto x = timeToX (t.lanesReversed ? t.lengthSeconds - time : time);
            const auto y = curveArea.getBottom() - curveArea.getHeight() * value;

            if (i == 0)
                v.motionPath.startNewSubPath (x, y);
            else
                v.motionPath.lineTo (x, y);
        }
    };

    addMotionBand (0.0, L, std::abs (laneWidth()), true);

    if (e > L)
    {
        // The drawn time of the band's end, needed for the width in pixels of this second piece,
        // which gets its own number of samples.
        const auto m = t.lanesReversed ? t.lengthSeconds - e : e;
        addMotionBand (L, e, std::abs (timeToX (m) - xForPosition (1.0f)), false);
    }
}

//==============================================================================
void PassView::drawPanelBackground (juce::Graphics& g) const
{
    const auto* lane = selectedLane();
    if (lane == nullptr || ! isPanelShown())
        return;

    // If the panel would start beyond the plot's right edge, the min and max turn it into a
    // rectangle of zero width instead of a negative one.
    const juce::Rectangle<float> r (juce::jmin (plotArea.getRight(), panelArea.getX()), panelArea.getY(),
                                    juce::jmax (plotArea.getRight() - panelArea.getX(), 0.0f), panelArea.getHeight());
    g.setColour (tk::well.withAlpha ((juce::uint8) 0xd1));
    g.fillRoundedRectangle (r, 6.0f);

    if (r.getWidth() - 12.0f > 0.0f)
    {
        g.setColour (lane->colour.withAlpha ((juce::uint8) 0x59));
        // Inset by 6 px, the corner radius, so the line stays on the straight part of the edge;
        // truncating puts it at a whole y.
        g.fillRect (juce::Rectangle<float> (panelArea.getX() + 6.0f, std::trunc (panelArea.getY()), r.getWidth() - 12.0f, 1.0f));
    }

    // The line between RATE and DEPTH belongs to the motion panel only and spans just the lane,
    // not the whole plot.
    if (panelMode == 1)
    {
        const auto a = xForPosition (0.0f);
        const auto b = xForPosition (1.0f);

        if (std::abs (b - a) > 0.0f)
        {
            g.setColour (tk::track.withAlpha ((juce::uint8) 0x99));
            g.fillRect (juce::Rectangle<float> (juce::jmin (a, b), std::trunc ((rateArea.getBottom() + depthArea.getY()) / 2.0f),
                                                std::abs (b - a), 1.0f));
        }
    }
}

void PassView::drawLaneCurves (juce::Graphics& g) const
{
    // The others go first so that the selected lane lies over them.
    drawOtherLanes (g);
    drawSelectedLane (g);
}

void PassView::drawOtherLanes (juce::Graphics& g) const
{
    for (const auto& lane : laneViews)
    {
        // A lane that is switched off shows only while it is selected, where drawSelectedLane dims
        // it.
        if (lane.paramId == selectedLaneId || ! lane.on)
            continue;

        if (lane.motionPath.isEmpty())
        {
            if (lane.curvePath.isEmpty())
                continue;

            g.setColour (lane.colour.withAlpha (0.5f));
            strokeCurve (g, lane.curvePath, lane.denseCurve, 1.5f);
            g.setColour (lane.colour.withAlpha ((juce::uint8) 0x47));
            strokeDashed (g, lane.tailPath, 1.0f);
        }
        else
        {
            // The band already carries the lane's value and its tail, so neither the plain curve
            // nor the dashed line is drawn here.
            g.setColour (lane.colour.withAlpha (0.12f));
            g.strokePath (lane.motionPath, roundStroke (0.8f));
        }
    }

}

void PassView::drawSelectedLane (juce::Graphics& g) const
{
    const auto* lane = selectedLane();
    if (lane == nullptr || lane->curvePath.isEmpty())
        return;

    // Dims everything drawn from the lane's paths when the lane is off; labels, handle and markers
    // keep their full strength.
    const auto d = lane->on ? 1.0f : 0.45f;

    g.setGradientFill (juce::ColourGradient (lane->colour.withAlpha (0.14f * d), 0.0f, curveArea.getY(), lane->colour.withAlpha (0.0f), 0.0f,
                                             curveArea.getBottom(), false));
    g.fillPath (lane->fillPath);

    // A dense curve's strokes reach only as far as the clip by themselves.
    const auto dense = lane->denseCurve;
    const auto curve = dense ? lane->curvePath : visiblePart (g, lane->curvePath);

    if (! lane->motionPath.isEmpty())
    {
        // The band is passed uncropped, because drawGlowPolyline limits its work to the clip by
        // itself.
        drawGlowPolyline (g, lane->motionPath, lane->colour.withAlpha (0.85f * d), 1.1f, 1.5f, bandLayer, bandDistances);
        g.setColour (tk::textBright.withAlpha (0.55f * d));
        strokeCurve (g, curve, dense, 1.4f);
    }
    else
    {
        // A wide, faint stroke first, then the bright line with its glow over it.
        g.setColour (lane->colour.withAlpha (0.18f * d));
        strokeCurve (g, curve, dense, 9.0f);

        const auto c = glowColourOf (lane->colour);
        glowCurve (g, curve, dense, c.withAlpha (d), 2.25f, 1.5f);
        g.setColour (c.withAlpha (0.6f * d));
        strokeDashed (g, lane->tailPath, 1.5f);
    }

    // Labels, handle and markers come last so that no stroke covers them.
    drawSegmentModeLabels (g, *lane);
    drawBendHandle (g, 0, *lane);
    drawPoints (g, 0, *lane, 1.0f);
}

void PassView::drawSegmentModeLabels (juce::Graphics& g, const LaneView& lane) const
{
    g.setFont (tk::fontFor (tk::type::eyebrow));
    g.setColour (tk::textMuted);
    const auto width = laneWidth();

    for (size_t i = 0; i + 1 < lane.points.size(); ++i)
    {
        const auto& a = lane.points[i];
        const auto& b = lane.points[i + 1];

        if (a.mode != LanePoint::stepMode && a.mode != LanePoint::smoothMode)
            continue;

        // A first look that rounding cannot sway settles the many short segments of a dense lane.
        if (std::abs ((b.x - a.x) * width) < 63.0f || std::abs (xForPosition (b.x) - xForPosition (a.x)) < 64.0f)
            continue;

        // The label sits over the middle of the segment's time, at the height the curve has there.
        // Its box ends 5 px above the line (19 px up, 14 px tall).
        const auto m = (a.x + b.x) / 2.0f;
        const auto v = evaluateCurve (lane.points, m);
        g.drawText (a.mode == LanePoint::stepMode ? "STEP" : "SMOOTH",
                    juce::Rectangle<float> (xForPosition (m) - 40.0f, yForValue (0, v) - 19.0f, 80.0f, 14.0f), juce::Justification::centred,
                    false);
    }
}

void PassView::drawBendHandle (juce::Graphics& g, int kind, const LaneView& lane) const
{
    const auto* points = curveOfLane (lane, kind);
    if (points == nullptr)
        return;

    // While a bend is dragged, the handle stays on the dragged segment even if the pointer leaves
    // it. Hover counts only when no drag is on; modes 1 and 3 leave i at -1 and show no handle.
    int i = -1;
    if (dragMode == 2)
        i = dragKind == kind ? dragIndex : -1;
    else if (dragMode == 0)
        i = hoverArea == kind ? hoverSegment : -1;

    // A segment needs its right-hand point too, so the last point's index is refused along with
    // anything beyond it.
    if (i < 0 || i + 1 >= (int) points->size())
        return;

    const auto m = ((*points)[(size_t) i].x + (*points)[(size_t) i + 1].x) / 2.0f;
    const auto p = pointToScreen (kind, m, evaluateCurve (*points, m));

    juce::Path diamond;
    diamond.startNewSubPath (p.x, p.y - 5.0f);
    diamond.lineTo (p.x + 5.0f, p.y);
    diamond.lineTo (p.x, p.y + 5.0f);
    diamond.lineTo (p.x - 5.0f, p.y);
    diamond.closeSubPath();

    g.setColour (tk::well.withAlpha ((juce::uint8) 0xe6));
    g.fillPath (diamond);
    g.setColour (tk::textBright);
    g.strokePath (diamond, squareStroke (1.4f));
}

void PassView::visitMarkers (int kind, const LanePoints& points, int active, float scale, const std::function<void (int)>& visit) const
{
    // The points are in x order, so those within reach of a point are a window that only moves on.
    const auto count = points.size();
    // Position to x is linear, so origin and scale are worked out once here instead of for each
    // point of a dense curve.
    const auto xOrigin = kind == 3 ? drawArea.getX() : xForPosition (0.0f);
    const auto xScale = kind == 3 ? juce::jmax (drawArea.getWidth(), 1.0f) : laneWidth();
    const auto screenX = [&points, xOrigin, xScale] (size_t i) { return xOrigin + xScale * points[i].x; };
    // Markers drawn at 0.75 stand 16.5 px apart in a crowd.
    const auto crowdSpacing = crowdMarkerSpacing * scale;
    size_t reachStart = 0, reachEnd = 0;
    auto lastCrowdMarkerX = 0.0f;
    auto crowdMarkerDrawn = false;

    for (size_t index = 0; index < count; ++index)
    {
        const auto x = screenX (index);

        // Stops at index at the latest, where the distance is 0, so it cannot run past the end.
        while (std::abs (screenX (reachStart) - x) >= crowdReach)
            ++reachStart;

        // If the previous window ended before this point, the end is first pulled past it, so the
        // window holds at least the point itself.
        reachEnd = juce::jmax (reachEnd, index + 1);
        while (reachEnd < count && std::abs (screenX (reachEnd) - x) < crowdReach)
            ++reachEnd;

        // The active point is always visited and leaves the bead spacing untouched. For points at
        // 0, 0.5, 1 and 1.5 px, each window holds all four, so the first is drawn and the other
        // three are skipped unless one is active.
        if (reachEnd - reachStart > crowdSize && (int) index != active)
        {
            if (crowdMarkerDrawn && std::abs (x - lastCrowdMarkerX) < crowdSpacing)
                continue;

            lastCrowdMarkerX = x;
            crowdMarkerDrawn = true;
        }

        visit ((int) index);
    }
}

void PassView::drawPoints (juce::Graphics& g, int kind, const LaneView& lane, float scale) const
{
    const auto* points = curveOfLane (lane, kind);
    if (points == nullptr)
        return;

    int active = -1;
    // The dragged point takes precedence over the hovered one.
    if (dragMode == 1 && dragKind == kind)
        active = dragIndex;
    else if (hoverArea == kind)
        active = hoverPoint;

    visitMarkers (kind, *points, active, scale, [&] (int i)
    {
        const auto& point = (*points)[(size_t) i];
        const auto centre = pointToScreen (kind, point.x, point.y);
        const auto isActive = i == active;

        // The halo fades to nothing at half of w, exactly the edge of the ellipse it fills, so no
        // rim shows.
        const auto w = (isActive ? 28.0f : 22.0f) * scale;
        g.setGradientFill (juce::ColourGradient (lane.colour.withAlpha (isActive ? 0.55f : 0.32f), centre, lane.colour.withAlpha (0.0f),
                                                 centre.translated (w / 2.0f, 0.0f), true));
        g.fillEllipse (juce::Rectangle<float> (w, w).withCentre (centre));

        const auto D = (isActive ? 13.0f : 11.0f) * scale;
        const auto dot = juce::Rectangle<float> (D, D).withCentre (centre);
        g.setColour (isActive ? lane.colour : tk::well);
        g.fillEllipse (dot);
        g.setColour (tk::textBright);
        // The ring thins with the marker only down to a scale of 0.8: at 0.75 it is 1.92 px wide
        // and not 1.8.
        g.drawEllipse (dot, 2.4f * juce::jmax (scale, 0.8f));
    });
}

//==============================================================================
void PassView::drawMotionPanel (juce::Graphics& g) const
{
    const auto* lane = selectedLane();
    if (lane == nullptr || panelMode != 1 || ! lane->hasMotion)
        return;

    const auto a = (lane->motionOn ? 1.0f : 0.45f) * 0.85f;
    // Position 0 may lie to the right of position 1, so left and right are sorted out before they
    // are used for lines and text.
    const auto minX = juce::jmin (xForPosition (0.0f), xForPosition (1.0f));
    const auto maxX = juce::jmax (xForPosition (0.0f), xForPosition (1.0f));

    for (int kind = 1; kind <= 2; ++kind)
    {
        const auto r = areaOfKind (kind);
        const auto& points = kind == 1 ? lane->rate : lane->depth;

        g.setColour (tk::track.withAlpha ((juce::uint8) 0x80));

        // The guide lines mark note lengths and so mean something only for a synced rate.
        if (kind == 1 && lane->sync && maxX > minX)
        {
            for (const auto& division : noteDivisions())
            {
                if (division.name != "1/1" && division.name != "1/4" && division.name != "1/16" && division.name != "1/64")
                    continue;

                // Places a rate on a logarithmic scale of eight octaves: 1/16 cycle per beat is at
                // 0, one cycle at 0.5 and 16 cycles at 1. The tiny minimum keeps log2 away from
                // zero.
                const auto position = juce::jlimit (0.0, 1.0, (std::log2 (juce::jmax (division.cyclesPerBeat, 1e-9)) + 4.0) * 0.125);
                const auto y = std::trunc (r.getBottom() - (float) position * r.getHeight());
                g.fillRect (juce::Rectangle<float> (minX, y, maxX - minX, 1.0f));
            }
        }

        juce::Path path;
        const auto dense = buildCurvePath (path, kind, points);
        if (! path.isEmpty())
        {
            g.setColour (lane->colour.withAlpha (a));
            strokeCurve (g, path, dense, 1.6f);
        }

        drawBendHandle (g, kind, *lane);
        drawPoints (g, kind, *lane, 0.75f);

        // A stored curve may hold no points; it then has no range to name.
        if (points.empty())
            continue;

        juce::String label;
        // Names the range by the first and last points only; a depth running from 0.25 to 1 reads
        // "25 % → 100 %", whatever lies between.
        if (kind == 1)
            label = rateLabel (points.front().y, lane->sync) + juce::String::fromUTF8 (" \xe2\x86\x92 ") + rateLabel (points.back().y, lane->sync);
        else
            label = juce::String (juce::roundToInt (points.front().y * 100.0f)) + " %" + juce::String::fromUTF8 (" \xe2\x86\x92 ")
                  + juce::String (juce::roundToInt (points.back().y * 100.0f)) + " %";

        g.setFont (tk::fontFor (tk::type::value));
        g.setColour (tk::text);
        g.drawText (label, juce::Rectangle<float> (minX + 8.0f, r.getY() - 6.0f, juce::jmax (maxX - minX - 16.0f, 40.0f), 14.0f),
                    juce::Justification::centredLeft, false);
    }

    drawShapeBox (g, *lane);
}

void PassView::drawShapeBox (juce::Graphics& g, const LaneView& lane) const
{
    // In a narrower box the shape and its captions are left out altogether.
    if (drawArea.getWidth() < 24.0f)
        return;

    const juce::Rectangle<float> B (drawArea.getX() - 4.0f, drawArea.getY() - 4.0f, juce::jmax (drawArea.getWidth() + 8.0f, 0.0f),
                                    juce::jmax (drawArea.getHeight() + 8.0f, 0.0f));

    // The box, its glow and its captions; a drag elsewhere leaves all of it outside the clip.
    const auto reach = juce::Rectangle<float>::leftTopRightBottom (B.getX() - 24.0f, juce::jmin (panelArea.getY(), B.getY()) - 4.0f,
                                                                   B.getRight() + 24.0f, B.getBottom() + 24.0f);
    if (! g.clipRegionIntersects (reach.getSmallestIntegerContainer()))
        return;

    g.setColour (tk::well.withAlpha ((juce::uint8) 0xa6));
    g.fillRoundedRectangle (B, 6.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha ((juce::uint8) 0x8c), 0.0f, B.getY(), juce::Colours::transparentBlack,
                                             0.0f, B.getY() + 6.0f, false));
    g.fillRoundedRectangle (B, 6.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0a));
    g.drawRoundedRectangle ({ B.getX() + 0.5f, B.getY() + 0.5f, juce::jmax (B.getWidth() - 1.0f, 0.0f), juce::jmax (B.getHeight() - 1.0f, 0.0f) },
                            6.0f, 1.0f);

    // The whole box lights up under the pointer for the built-in shapes; a drawn shape shows its
    // hovered point or segment instead.
    if (hoverArea == 3 && lane.shape != motion::drawn)
    {
        g.setColour (lane.colour.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (B, 6.0f);
    }

    g.setColour (tk::track.withAlpha ((juce::uint8) 0x99));
    g.fillRect (juce::Rectangle<float> (drawArea.getX(), std::trunc (drawArea.getY() + drawArea.getHeight() * 0.5f), drawArea.getWidth(), 1.0f));

    // A bypassed motion has no tables in the runtime; the box still shows what it would play.
    auto tables = lane.runtime.motion;
    if (tables == nullptr)
    {
        // These tables serve this paint only and are not put into the lane's runtime, where
        // rebuildLanePaths would take them for a motion that is playing.
        MotionSettings settings;
        settings.shape = lane.shape;
        settings.polarity = lane.polarity;
        settings.sync = lane.sync;
        settings.stereo = lane.stereo;
        settings.duty = lane.duty;
        settings.seed = (juce::uint32) lane.seed;
        settings.rate = lane.rate;
        settings.depth = lane.depth;
        settings.draw = lane.draw;
        tables = motion::makeTables (settings);
    }

    // The drift shapes are shown over four cycles, the others over one. The range test relies on
    // the drift shapes being numbered in one run.
    const auto cycles = (lane.shape >= motion::driftSmooth && lane.shape <= motion::driftChaos) ? 4.0 : 1.0;
    // Two steps per pixel: a box 120 px wide gets 240 steps and so 241 points, both edges
    // included.
    const auto N = juce::jmax (2 * (int) drawArea.getWidth(), 16);
    const auto width = juce::jmax (drawArea.getWidth(), 1.0f);

    juce::Path shape;
    for (int i = 0; i <= N; ++i)
    {
        const auto value = tables->sample ((double) i / N * cycles);
        const juce::Point<float> p (drawArea.getX() + width * (float) i / (float) N, drawArea.getBottom() - drawArea.getHeight() * value);

        if (i == 0)
            shape.startNewSubPath (p);
        else
            shape.lineTo (p);
    }

    trovan::paint::glowStroke (g, shape, lane.colour.withAlpha (lane.motionOn ? 0.95f : 0.45f), 1.4f, 1.5f);

    // Only a drawn shape has points of its own to edit.
    if (lane.shape == motion::drawn)
    {
        drawBendHandle (g, 3, lane);
        drawPoints (g, 3, lane, 0.75f);
    }

    g.setFont (tk::fontFor (tk::type::eyebrow));
    g.setColour (tk::text);
    g.drawText (motionShapeNames()[lane.shape].toUpperCase(), juce::Rectangle<float> (B.getX() - 20.0f, panelArea.getY() + 3.0f, B.getWidth() + 40.0f, 14.0f),
                juce::Justification::centred, false);

    juce::String detail;
    if (! lane.motionOn)
    {
        // Replaces polarity, stereo and seed while the motion is off.
        detail = "BYPASSED";
    }
    else
    {
        static const char* const polarities[] { "AROUND", "BELOW", "ABOVE" };
        detail = polarities[juce::jlimit (0, 2, lane.polarity)];

        // Stereo is a fraction of a cycle, shown in degrees: 0.25 reads 90°. Zero is left out.
        if (lane.stereo > 0.0f)
            detail << "  " << juce::roundToInt (lane.stereo * 360.0f) << juce::String::fromUTF8 ("\xc2\xb0");

        // Shows at most the last four digits of the seed, without leading zeros: 123456 reads
        // #3456 and 20007 reads #7, so different seeds can look alike here.
        if (lane.shape >= motion::driftSmooth && lane.shape <= motion::driftChaos)
            detail << "  #" << (int) ((juce::uint32) lane.seed % 10000u);
    }

    g.setColour (tk::textMuted);
    g.drawText (detail, juce::Rectangle<float> (B.getX() - 20.0f, B.getBottom() + 3.0f, B.getWidth() + 40.0f, 14.0f), juce::Justification::centred,
                false);
}
} // namespace hoven
