#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Drawing lane curves of any number of points at the cost of what the screen can show.

    A drawn lane holds a handful of points, but a preset or a host's state may bring one of hundreds of
    thousands, and the canvas draws its curve on every paint. The pass view builds its curve paths
    through ColumnPolyline, which leaves every real curve as it is and boils a dense one down to a few
    vertices per pixel column, and strokes a dense one with fillMonotoneStroke instead of JUCE's stroker.
*/
namespace hoven
{
/** Hands a polyline's vertices to a path, except that of a run of more than four within one pixel
    column only the first, the lowest, the highest and the last go in, in their order: the line still
    spans that column from its lowest vertex to its highest and joins its neighbours where it did. A
    curve whose points lie a pixel or more apart passes through unchanged, vertex for vertex (a step's
    corner or a vertical jump puts at most four into one column); a lane of 200,000 points across a
    thousand pixels becomes a few thousand lines.
*/
class ColumnPolyline
{
public:
    /** What a crowded column keeps: its reach (the first, lowest, highest and last vertex), or only the
        middle of that reach, one vertex, for the edge of the fill below a dense curve. */
    enum class Keep
    {
        reach,
        middle
    };

    explicit ColumnPolyline (juce::Path& target, Keep keep = Keep::reach) noexcept : out (target), keepOnly (keep) {}

    void add (juce::Point<float> p);

    /** Passes on the run still open; call it once after the last vertex. */
    void finish();

    /** True once some column held more vertices than went into the path. */
    bool thinned() const noexcept { return anyThinned; }

private:
    static constexpr int wholeRunLength = 4;

    struct Extreme
    {
        juce::Point<float> point;
        int index = 0;
    };

    void emit (juce::Point<float> p);

    juce::Path& out;
    Keep keepOnly;
    juce::Point<float> run[wholeRunLength], first, last;
    Extreme lowest, highest;
    int count = 0;
    bool started = false;
    bool anyThinned = false;
};

/** Scratch space of fillMonotoneStroke, kept between paints so a paint allocates nothing new. */
struct MonotoneStrokeScratch
{
    std::vector<juce::Point<float>> vertices;
    std::vector<float> tops, bottoms;
    juce::Path outline;
};

/** Fills, in g's current colour, what JUCE draws for a stroke of this width with curved joints and
    rounded ends along a polyline whose x only ever grows or only ever shrinks, as far as g's clip
    shows it. A line that zigzags through every pixel column gives JUCE's stroker thousands of edges on
    every row; the stroke of a curve that is a function of x is bounded by one envelope above and one
    below, so here it becomes one polygon with a couple of edges on each row. Any other path is handed
    to JUCE's stroker.
*/
void fillMonotoneStroke (juce::Graphics& g, const juce::Path& polyline, float width, MonotoneStrokeScratch& scratch);
} // namespace hoven
