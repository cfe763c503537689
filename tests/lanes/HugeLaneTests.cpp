#include "PassViewTestFixture.h"

#include "model/Curves.h"
#include "ui/lanes/DenseCurves.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace hoven::passviewtest
{
namespace
{
    // A lane as a hostile or broken file brings it, against the handful of points a hand draws.
    constexpr int hugeSize = 200000;

    std::vector<juce::Point<float>> verticesOf (const juce::Path& path)
    {
        std::vector<juce::Point<float>> vertices;
        for (juce::Path::Iterator it (path); it.next();)
            vertices.push_back ({ it.x1, it.y1 });
        return vertices;
    }

    juce::Path polylineThrough (const std::vector<juce::Point<float>>& vertices)
    {
        juce::Path path;
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            if (i == 0)
                path.startNewSubPath (vertices[i]);
            else
                path.lineTo (vertices[i]);
        }
        return path;
    }

    juce::Path thinned (const std::vector<juce::Point<float>>& vertices, bool& anyThinned)
    {
        juce::Path out;
        ColumnPolyline line (out);
        for (const auto& v : vertices)
            line.add (v);
        line.finish();
        anyThinned = line.thinned();
        return out;
    }

    /** Alpha of every pixel, as one list, of what a drawing puts on a clear image. */
    std::vector<int> alphasOf (int width, int height, const std::function<void (juce::Graphics&)>& draw)
    {
        juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            g.setColour (juce::Colours::white);
            draw (g);
        }

        std::vector<int> alphas;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                alphas.push_back (pixels.getPixelColour (x, y).getAlpha());
        return alphas;
    }

    /** A triangle wave of nine points, and the same curve made of hugeSize points along its lines. */
    LanePoints triangleWave()
    {
        LanePoints points;
        for (int i = 0; i <= 8; ++i)
            points.push_back ({ (float) i / 8.0f, i % 2 == 0 ? 0.2f : 0.8f, 0.0f, 0 });
        return points;
    }

    LanePoints triangleWaveOf (int count)
    {
        const auto corners = triangleWave();
        LanePoints points;
        points.reserve ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            const auto x = (float) i / (float) (count - 1);
            points.push_back ({ x, evaluateCurve (corners, x), 0.0f, 0 });
        }
        return points;
    }

    LanePoints noiseOf (int count)
    {
        juce::Random random (11);
        LanePoints points;
        points.reserve ((size_t) count);
        for (int i = 0; i < count; ++i)
            points.push_back ({ (float) i / (float) (count - 1), random.nextFloat(), random.nextFloat() * 2.0f - 1.0f, i % 3 });
        return points;
    }
} // namespace

//==============================================================================
TEST (DenseCurves, AThinPolylinePassesVertexForVertex)
{
    // Vertices a pixel or more apart, with what steps and jumps add: two or three at one place.
    std::vector<juce::Point<float>> vertices;
    for (int i = 0; i < 200; ++i)
    {
        const auto x = 10.0f + 1.5f * (float) i;
        vertices.push_back ({ x, 100.0f + 40.0f * std::sin ((float) i * 0.3f) });

        if (i % 17 == 0)
            vertices.push_back ({ x, 20.0f }); // a step's corner
        if (i % 29 == 0)
        {
            vertices.push_back ({ x, 180.0f }); // a jump of three points at one place
            vertices.push_back ({ x, 60.0f });
        }
    }

    bool anyThinned = true;
    const auto out = thinned (vertices, anyThinned);
    EXPECT_FALSE (anyThinned);
    EXPECT_TRUE (out == polylineThrough (vertices));

    // Drawn from right to left (a reversed lane) it passes unchanged too.
    std::reverse (vertices.begin(), vertices.end());
    EXPECT_TRUE (thinned (vertices, anyThinned) == polylineThrough (vertices));
}

TEST (DenseCurves, ADensePolylineKeepsEachColumnsReachInAFewVertices)
{
    // 60 vertices in every pixel, zigzagging over most of 200 px.
    juce::Random random (5);
    std::vector<juce::Point<float>> vertices;
    for (int i = 0; i < 60 * 50; ++i)
        vertices.push_back ({ 20.0f + (float) i / 60.0f, 10.0f + 200.0f * random.nextFloat() });

    bool anyThinned = false;
    const auto kept = verticesOf (thinned (vertices, anyThinned));
    EXPECT_TRUE (anyThinned);
    EXPECT_LE (kept.size(), 4u * 51u);
    EXPECT_EQ (kept.front(), vertices.front());
    EXPECT_EQ (kept.back(), vertices.back());

    // The kept vertices are some of the line's own, in its order, and every vertex of the line has a
    // kept one within its column at least as high and one at least as low: the column is still spanned.
    size_t next = 0;
    for (const auto& k : kept)
    {
        while (next < vertices.size() && vertices[next] != k)
            ++next;
        ASSERT_LT (next, vertices.size()) << "a kept vertex that is not the line's, or out of order";
    }

    for (const auto& v : vertices)
    {
        auto above = false, below = false;
        for (const auto& k : kept)
        {
            if (std::abs (k.x - v.x) < 1.0f)
            {
                above = above || k.y <= v.y;
                below = below || k.y >= v.y;
            }
        }
        ASSERT_TRUE (above && below) << v.x << ", " << v.y;
    }
}

// The dense stroke covers what JUCE's stroker covers along a curve. A smooth curve comes out the same
// to the pixel but for antialiasing; where the outline jumps (a vertical line's end, a zigzag's
// spikes) it is followed every half pixel, so an edge pixel there may gain or lose part of its cover.
TEST (DenseCurves, AMonotoneStrokeCoversWhatJucesStrokeCovers)
{
    struct Case
    {
        const char* what;
        std::vector<juce::Point<float>> vertices;
        bool smooth;
    };

    std::vector<juce::Point<float>> smooth, steps, zigzag;
    for (int i = 0; i <= 100; ++i)
        smooth.push_back ({ 10.0f + 3.0f * (float) i, 60.0f + 40.0f * std::sin ((float) i * 0.11f) });
    for (int i = 0; i <= 12; ++i)
    {
        steps.push_back ({ 10.0f + 25.0f * (float) i, i % 2 == 0 ? 30.0f : 90.0f });
        steps.push_back ({ 10.0f + 25.0f * (float) (i + 1), i % 2 == 0 ? 30.0f : 90.0f });
    }
    juce::Random random (9);
    for (int i = 0; i <= 2400; ++i)
        zigzag.push_back ({ 10.0f + (float) i / 8.0f, 20.0f + 80.0f * random.nextFloat() });
    bool anyThinned = false;
    const auto zigzagKept = verticesOf (thinned (zigzag, anyThinned));
    auto reversed = smooth;
    std::reverse (reversed.begin(), reversed.end());

    const Case cases[] { { "a smooth curve", smooth, true },
                         { "a smooth curve drawn right to left", reversed, true },
                         { "steps", steps, false },
                         { "a thinned zigzag", zigzagKept, false } };
    constexpr int width = 330, height = 130;

    for (const auto& c : cases)
    {
        for (const auto strokeWidth : { 1.4f, 2.25f, 9.0f })
        {
            SCOPED_TRACE (juce::String (c.what) + ", width " + juce::String (strokeWidth));
            const auto path = polylineThrough (c.vertices);
            MonotoneStrokeScratch scratch;

            const auto expected = alphasOf (width, height, [&] (juce::Graphics& g) {
                g.strokePath (path, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            });
            const auto actual = alphasOf (width, height, [&] (juce::Graphics& g) { fillMonotoneStroke (g, path, strokeWidth, scratch); });

            // A pixel that one covers by half or more, the other covers at least a quarter, there or beside it.
            const auto coveredNear = [] (const std::vector<int>& alphas, int x, int y) {
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < width && alphas[(size_t) (y * width + x + dx)] >= 64)
                        return true;
                return false;
            };

            int covered = 0, differing = 0, worst = 0, uncovered = 0;
            double inkExpected = 0.0, inkActual = 0.0;
            for (int y = 0; y < height; ++y)
            {
                for (int x = 0; x < width; ++x)
                {
                    const auto i = (size_t) (y * width + x);
                    const auto difference = std::abs (expected[i] - actual[i]);
                    covered += expected[i] > 0 ? 1 : 0;
                    differing += difference > 24 ? 1 : 0;
                    worst = juce::jmax (worst, difference);
                    inkExpected += expected[i];
                    inkActual += actual[i];
                    if ((expected[i] >= 128 && ! coveredNear (actual, x, y)) || (actual[i] >= 128 && ! coveredNear (expected, x, y)))
                        ++uncovered;
                }
            }

            ASSERT_GT (covered, 0);
            EXPECT_EQ (uncovered, 0);
            EXPECT_NEAR (inkActual / inkExpected, 1.0, 0.1);

            if (c.smooth)
            {
                EXPECT_LT (differing, covered / 50) << "pixels that differ by more than a tenth";
                EXPECT_LE (worst, 64) << "antialiasing alone";
            }
        }
    }
}

TEST (DenseCurves, OnlyTheClipIsDrawn)
{
    std::vector<juce::Point<float>> vertices;
    for (int i = 0; i <= 300; ++i)
        vertices.push_back ({ (float) i, 50.0f });

    MonotoneStrokeScratch scratch;
    const auto alphas = alphasOf (300, 100, [&] (juce::Graphics& g) {
        g.reduceClipRegion (100, 0, 20, 100);
        fillMonotoneStroke (g, polylineThrough (vertices), 4.0f, scratch);
    });

    EXPECT_EQ (alphas[50 * 300 + 110], 255);
    EXPECT_EQ (alphas[50 * 300 + 50], 0);
    EXPECT_EQ (alphas[50 * 300 + 150], 0);
}

//==============================================================================
using HugeLaneCanvas = PassViewTest;

TEST_F (HugeLaneCanvas, EveryPointOfARealCurveHasItsMarker)
{
    // Points at least 2 px apart, steps and smooth segments, a vertical jump and three points at one place.
    LanePoints points;
    for (int i = 0; i < 300; ++i)
        points.push_back ({ (float) i / 299.0f, i % 2 == 0 ? 0.3f : 0.7f, 0.0f, i % 3 });
    points.insert (points.begin() + 100, points[100]);
    points[100].y = 0.95f;
    points.insert (points.begin() + 200, 2, points[200]);
    points[200].y = 0.05f;
    points[201].y = 0.5f;
    addLane ("cutoff", points);
    auto& v = makeView();
    show ("cutoff");

    const auto& lanePoints = v.selectedLane()->points;
    ASSERT_EQ (lanePoints.size(), 303u);
    std::vector<int> visited;
    v.visitMarkers (0, lanePoints, -1, 1.0f, [&] (int i) { visited.push_back (i); });

    ASSERT_EQ (visited.size(), lanePoints.size());
    for (size_t i = 0; i < visited.size(); ++i)
        EXPECT_EQ (visited[i], (int) i);
}

TEST_F (HugeLaneCanvas, ACrowdOfPointsShowsOneMarkerInEveryHalosWidth)
{
    // A hand-drawn stretch, then 200,000 points crowded into the rest of the lane.
    LanePoints points { { 0.0f, 0.2f, 0.0f, 0 }, { 0.05f, 0.8f, 0.0f, 1 }, { 0.1f, 0.4f, 0.0f, 0 } };
    for (const auto& p : noiseOf (hugeSize))
        points.push_back ({ 0.2f + 0.8f * p.x, p.y, p.curve, p.mode });
    addLane ("cutoff", points);
    auto& v = makeView();
    show ("cutoff");

    const auto& lanePoints = v.selectedLane()->points;
    const auto active = 123457;
    std::vector<int> visited;
    v.visitMarkers (0, lanePoints, active, 1.0f, [&] (int i) { visited.push_back (i); });

    ASSERT_GE (visited.size(), 3u);
    EXPECT_EQ (visited[0], 0);
    EXPECT_EQ (visited[1], 1);
    EXPECT_EQ (visited[2], 2) << "the points that stand apart keep their markers";
    EXPECT_NE (std::find (visited.begin(), visited.end(), active), visited.end()) << "the point under the pointer shows";

    const auto crowdWidth = 0.8f * std::abs (v.laneWidth());
    EXPECT_LE ((float) visited.size(), 3.0f + 2.0f + crowdWidth / 22.0f);
    EXPECT_GE ((float) visited.size(), crowdWidth / 22.0f - 2.0f) << "the crowd still shows where its points are";

    for (size_t i = 4; i < visited.size(); ++i)
    {
        if (visited[i] != active && visited[i - 1] != active)
        {
            EXPECT_GE (v.xForPosition (lanePoints[(size_t) visited[i]].x) - v.xForPosition (lanePoints[(size_t) visited[i - 1]].x),
                       22.0f - 1.0e-3f);
        }
    }
}

// The canvas paints a curve of 200,000 points as the same curve made of its nine corners: unselected
// (drawn with the lanes behind), and selected, where away from the markers the pixels match too and
// along the curve something is drawn everywhere.
TEST_F (HugeLaneCanvas, AHugeLanePaintsTheSameCurveAsItsFewPoints)
{
    const auto paintWith = [this] (const LanePoints& cutoff, const juce::String& selected) {
        model.clearAll();
        addLane ("reso", { { 0.0f, 0.5f, 0.0f, 0 }, { 1.0f, 0.5f, 0.0f, 0 } });
        if (! cutoff.empty())
            addLane ("cutoff", cutoff);
        auto& v = makeView();
        v.stale = false;
        show (selected);

        juce::Image image (juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        v.paint (g);
        return image;
    };

    const auto corners = triangleWave();
    const auto huge = triangleWaveOf (hugeSize);

    const auto difference = [] (const juce::Image& a, const juce::Image& b, const std::function<bool (int, int)>& counted) {
        const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
        int differing = 0, worst = 0;
        for (int y = 0; y < viewHeight; ++y)
            for (int x = 0; x < viewWidth; ++x)
            {
                if (! counted (x, y))
                    continue;
                const auto ca = pa.getPixelColour (x, y);
                const auto cb = pb.getPixelColour (x, y);
                const auto d = juce::jmax (std::abs (ca.getRed() - cb.getRed()), std::abs (ca.getGreen() - cb.getGreen()),
                                           std::abs (ca.getBlue() - cb.getBlue()));
                differing += d > 12 ? 1 : 0;
                worst = juce::jmax (worst, d);
            }
        return std::make_pair (differing, worst);
    };

    {
        SCOPED_TRACE ("behind the selected lane");
        const auto few = paintWith (corners, "reso");
        const auto many = paintWith (huge, "reso");
        const auto [differing, worst] = difference (few, many, [] (int, int) { return true; });
        EXPECT_LT (differing, 60) << "only a few edge pixels of the line may differ";
        EXPECT_LT (worst, 80);
    }

    {
        SCOPED_TRACE ("selected");
        const auto few = paintWith (corners, "cutoff");
        const auto many = paintWith (huge, "cutoff");
        const auto without = paintWith ({}, "reso");
        auto& v = *view;

        // Markers and their halos reach at most 14 px from the line, which climbs about 1.5 px per pixel.
        const auto curveY = [&] (int x) { return v.yForValue (0, evaluateCurve (corners, v.positionForX (0, (float) x))); };
        const auto lanePixel = [&] (int x) { return (float) x > v.xForPosition (0.0f) + 16.0f && (float) x < v.xForPosition (1.0f) - 16.0f; };
        const auto farFromTheLine = [&] (int x, int y) {
            return lanePixel (x) && (float) y > v.plotArea.getY() && std::abs ((float) y - curveY (x)) > 30.0f;
        };

        const auto [differing, worst] = difference (few, many, farFromTheLine);
        EXPECT_LT (differing, 60) << "away from the line the pictures match";
        EXPECT_LT (worst, 40);

        // Along the line, every column shows the line or a marker on it (a marker's dot is the colour of
        // the canvas, its ring is not).
        const juce::Image::BitmapData pm (many, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pw (without, juce::Image::BitmapData::readOnly);
        int bare = 0;
        for (int x = 0; x < viewWidth; ++x)
        {
            if (! lanePixel (x))
                continue;

            auto drawn = false;
            for (int dy = -7; dy <= 7 && ! drawn; ++dy)
            {
                const auto y = juce::roundToInt (curveY (x)) + dy;
                drawn = pm.getPixelColour (x, y) != pw.getPixelColour (x, y);
            }
            bare += drawn ? 0 : 1;
        }
        EXPECT_EQ (bare, 0) << "the curve is drawn along all its length";
    }
}

TEST_F (HugeLaneCanvas, ADenseMotionCurveIsDrawnInThePanel)
{
    addLane ("cutoff", triangleWave());
    MotionSettings settings;
    settings.rate = noiseOf (hugeSize);
    for (auto& p : settings.rate)
        p.y = 0.4f + 0.2f * p.y;
    addMotion ("cutoff", settings);
    auto& v = makeView();
    show ("cutoff");
    v.setPanelMode (1);

    ASSERT_EQ (v.selectedLane()->rate.size(), (size_t) hugeSize);
    juce::Image image (juce::Image::ARGB, viewWidth, viewHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    v.paint (g);

    // The RATE curve's band, 0.4 to 0.6 of its strip, is drawn across the lane (in the lane's colour,
    // or, at the markers on it, their bright rings).
    const auto r = v.rateArea;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int lit = 0, columns = 0;
    for (auto x = (int) r.getX() + 20; x < (int) r.getRight() - 20; x += 7, ++columns)
    {
        auto bright = false;
        for (auto value = 0.42f; value <= 0.58f && ! bright; value += 0.02f)
            bright = pixels.getPixelColour (x, juce::roundToInt (r.getBottom() - value * r.getHeight())).getPerceivedBrightness() > 0.3f;
        lit += bright ? 1 : 0;
    }
    EXPECT_EQ (lit, columns);
}
} // namespace hoven::passviewtest
