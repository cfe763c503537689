#include "ui/lanes/DenseCurves.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace hoven
{
namespace
{
    // Vertices closer together than this in x share one pixel column of the screen.
    constexpr float columnWidth = 1.0f;

    // The envelopes of a dense stroke are sampled this often (in pixels): finer than the eye, and than
    // JUCE's own flattening of round joints.
    constexpr float envelopeStep = 0.5f;

    // A segment narrower than this is taken as vertical.
    constexpr float verticalSpan = 1.0e-4f;

    /** The reach of one segment's stroke (a capsule of radius r) at the column x: its lowest and highest
        y there, widened into top and bottom. The extremes lie where the circle round the nearest point
        of the segment touches the column, at the offset along the segment's normal. */
    void widenByCapsule (juce::Point<float> a, juce::Point<float> b, float r, float x, float& top, float& bottom)
    {
        const auto dx = b.x - a.x;

        if (dx < verticalSpan)
        {
            const auto d = x - a.x;
            if (std::abs (d) > r)
                return;

            const auto h = std::sqrt (juce::jmax (0.0f, r * r - d * d));
            top = juce::jmin (top, juce::jmin (a.y, b.y) - h);
            bottom = juce::jmax (bottom, juce::jmax (a.y, b.y) + h);
            return;
        }

        const auto slope = (b.y - a.y) / dx;
        const auto shift = slope * r / std::sqrt (1.0f + slope * slope);

        const auto reachAt = [&] (float p, float sign, float& extreme, bool lower)
        {
            p = juce::jlimit (a.x, b.x, p);
            const auto d = p - x;

            if (std::abs (d) > r)
                return;

            const auto y = a.y + slope * (p - a.x) + sign * std::sqrt (juce::jmax (0.0f, r * r - d * d));
            extreme = lower ? juce::jmin (extreme, y) : juce::jmax (extreme, y);
        };

        reachAt (x - shift, -1.0f, top, true);
        reachAt (x + shift, 1.0f, bottom, false);
    }

    /** The polyline's vertices in order of growing x; false when the path is anything else. */
    bool monotoneVertices (const juce::Path& path, std::vector<juce::Point<float>>& vertices)
    {
        vertices.clear();
        juce::Path::Iterator it (path);

        while (it.next())
        {
            const auto isStart = it.elementType == juce::Path::Iterator::startNewSubPath;
            const auto isLine = it.elementType == juce::Path::Iterator::lineTo;

            if (! (isLine || (isStart && vertices.empty())))
                return false;

            vertices.push_back ({ it.x1, it.y1 });
        }

        if (vertices.empty())
            return false;

        if (vertices.back().x < vertices.front().x)
            std::reverse (vertices.begin(), vertices.end());

        return std::is_sorted (vertices.begin(), vertices.end(), [] (juce::Point<float> p, juce::Point<float> q) { return p.x < q.x; });
    }
} // namespace

//==============================================================================
void ColumnPolyline::add (juce::Point<float> p)
{
    if (count > 0 && std::abs (p.x - first.x) < columnWidth)
    {
        if (count < wholeRunLength)
            run[count] = p;

        if (p.y < lowest.point.y)
            lowest = { p, count };

        if (p.y > highest.point.y)
            highest = { p, count };

        last = p;
        ++count;
        return;
    }

    finish();
    first = last = run[0] = p;
    lowest = highest = { p, 0 };
    count = 1;
}

void ColumnPolyline::finish()
{
    if (count <= wholeRunLength)
    {
        for (int i = 0; i < count; ++i)
            emit (run[i]);
    }
    else if (keepOnly == Keep::middle)
    {
        anyThinned = true;
        emit ({ (first.x + last.x) * 0.5f, (lowest.point.y + highest.point.y) * 0.5f });
    }
    else
    {
        anyThinned = true;
        const auto lowFirst = lowest.index < highest.index;
        emit (first);

        for (const auto& extreme : { lowFirst ? lowest : highest, lowFirst ? highest : lowest })
            if (extreme.index != 0 && extreme.index != count - 1)
                emit (extreme.point);

        emit (last);
    }

    count = 0;
}

void ColumnPolyline::emit (juce::Point<float> p)
{
    if (started)
        out.lineTo (p);
    else
        out.startNewSubPath (p);

    started = true;
}

//==============================================================================
void fillMonotoneStroke (juce::Graphics& g, const juce::Path& polyline, float width, MonotoneStrokeScratch& scratch)
{
    auto& vertices = scratch.vertices;

    if (! monotoneVertices (polyline, vertices))
    {
        g.strokePath (polyline, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }

    if (vertices.size() == 1)
        vertices.push_back (vertices.front());

    const auto r = width * 0.5f;
    const auto clip = g.getClipBounds().toFloat();
    const auto from = juce::jmax (vertices.front().x - r, clip.getX() - 1.0f);
    const auto to = juce::jmin (vertices.back().x + r, clip.getRight() + 1.0f);

    if (from > to)
        return;

    const auto samples = (size_t) std::ceil ((to - from) / envelopeStep) + 1;
    auto& tops = scratch.tops;
    auto& bottoms = scratch.bottoms;
    tops.assign (samples, std::numeric_limits<float>::max());
    bottoms.assign (samples, std::numeric_limits<float>::lowest());

    // The segments within reach of a column are a window that only moves on as the column does.
    const auto segments = vertices.size() - 1;
    size_t firstInReach = 0, endOfReach = 0;

    for (size_t k = 0; k < samples; ++k)
    {
        const auto x = juce::jmin (from + (float) k * envelopeStep, to);

        while (firstInReach < segments && vertices[firstInReach + 1].x < x - r)
            ++firstInReach;

        while (endOfReach < segments && vertices[endOfReach].x <= x + r)
            ++endOfReach;

        for (auto i = firstInReach; i < endOfReach; ++i)
            widenByCapsule (vertices[i], vertices[i + 1], r, x, tops[k], bottoms[k]);
    }

    // The envelopes run from the left end's cap to the right end's; where no segment reaches a column
    // (only ever the first and last sample, at the caps' tips) the outline passes it by.
    auto& outline = scratch.outline;
    outline.clear();
    auto started = false;

    for (size_t k = 0; k < samples; ++k)
    {
        if (tops[k] > bottoms[k])
            continue;

        const juce::Point<float> p (juce::jmin (from + (float) k * envelopeStep, to), tops[k]);

        if (started)
            outline.lineTo (p);
        else
            outline.startNewSubPath (p);

        started = true;
    }

    if (! started)
        return;

    for (auto k = samples; k-- > 0;)
        if (tops[k] <= bottoms[k])
            outline.lineTo (juce::jmin (from + (float) k * envelopeStep, to), bottoms[k]);

    outline.closeSubPath();
    g.fillPath (outline);
}
} // namespace hoven
