#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cmath>
#include <vector>

namespace hoven
{
/** Element and property names of the LANES tree. Element names are upper case, properties lower
    case; both are part of every saved project and preset file, so they never change.
*/
namespace laneIds
{
    inline const juce::Identifier LANES { "LANES" };
    inline const juce::Identifier LANE { "LANE" };
    inline const juce::Identifier PT { "PT" };
    inline const juce::Identifier MOTION { "MOTION" };
    inline const juce::Identifier RATE { "RATE" };
    inline const juce::Identifier DEPTH { "DEPTH" };
    inline const juce::Identifier DRAW { "DRAW" };
    inline const juce::Identifier ROUTE { "ROUTE" };

    inline const juce::Identifier param { "param" };
    inline const juce::Identifier on { "on" };
    inline const juce::Identifier x { "x" };
    inline const juce::Identifier y { "y" };
    inline const juce::Identifier c { "c" };
    inline const juce::Identifier m { "m" };
    inline const juce::Identifier shape { "shape" };
    inline const juce::Identifier pol { "pol" };
    inline const juce::Identifier sync { "sync" };
    inline const juce::Identifier stereo { "stereo" };
    inline const juce::Identifier duty { "duty" };
    inline const juce::Identifier seed { "seed" };
    inline const juce::Identifier to { "to" };
    inline const juce::Identifier amt { "amt" };
    inline const juce::Identifier flip { "flip" };
} // namespace laneIds

/** One point of a drawn curve. The segment to the next point takes its mode and bend from here. */
struct LanePoint
{
    enum Mode : int
    {
        curveMode = 0,
        stepMode = 1,
        smoothMode = 2
    };

    float x = 0.0f;     // place 0..1: position in the sound, or phase within one cycle for DRAW
    float y = 0.0f;     // value 0..1
    float curve = 0.0f; // bend of the segment that starts here, -1..1
    int mode = curveMode;
};

using LanePoints = std::vector<LanePoint>;

/** One route of a BUILD lane: it adds the lane's curve, bent and scaled, to a target parameter. */
struct LaneRoute
{
    juce::String to;
    float amount = 0.5f;
    float curve = 0.0f;
    bool flip = false;  // shown and toggled by the route list; evaluation yields one value for both channels
    int targetIndex = -1; // resolved by LaneSnapshot::prepare, never stored
};

/** The editable form of one lane's motion. Its "on" flag lives in the tree, not here. */
struct MotionSettings
{
    MotionSettings();

    int shape = 0;
    int polarity = 0;
    bool sync = true;
    float stereo = 0.0f;
    float duty = 0.5f;
    juce::uint32 seed = 1;
    LanePoints rate;
    LanePoints depth;
    LanePoints draw;

    static constexpr float minDuty = 0.02f;
    static constexpr float maxDuty = 0.98f;
    static constexpr float maxStereo = 0.5f;

    static LanePoints defaultRate();
    static LanePoints defaultDepth();
    static LanePoints defaultDraw();
};

/** True for the four reserved lane ids "buildA" to "buildD", whose curves are sent through routes. */
bool isBuildLaneId (const juce::String& id);

/** Number of BUILD lanes and the most routes one of them carries. */
inline constexpr int numBuildLanes = 4;
inline constexpr int maxRoutesPerLane = 8;

namespace motion
{
    inline constexpr int numShapes = 10;
    inline constexpr int numPolarities = 3;

    /** The motion shape names in index order, as stored in MOTION's "shape". */
    juce::StringArray shapeNames();

    /** Index of the shape name (exact, case-sensitive), 0 when unknown. */
    int shapeFromName (const juce::String& name);

    /** "around", "below", "above". */
    juce::StringArray polarityNames();

    /** Index of the polarity name (exact, case-sensitive), 0 when unknown. */
    int polarityFromName (const juce::String& name);
} // namespace motion

/** Cleans a point list in place: non-finite values become 0, values are clamped to their ranges,
    points are stably sorted by x, and a list of two or more runs from x 0 to x 1.
*/
void normalisePoints (LanePoints& points);

/** The PT children of a LANE, RATE, DEPTH or DRAW element, cleaned. */
LanePoints readPoints (juce::ValueTree tree);

/** The settings of a MOTION element; defaults for whatever is missing or unusable. */
MotionSettings readMotion (juce::ValueTree tree);

/** One ROUTE element. */
LaneRoute readRoute (juce::ValueTree tree);

/** The ROUTE children of a LANE, in child order. */
std::vector<LaneRoute> readRoutes (juce::ValueTree tree);

void writePoint (juce::ValueTree tree, const LanePoint& point, juce::UndoManager* undoManager);
void writeMotionProperties (juce::ValueTree tree, const MotionSettings& settings, juce::UndoManager* undoManager);
void writeRoute (juce::ValueTree tree, const LaneRoute& route, juce::UndoManager* undoManager);

/** Safe conversions from tree and JSON values. Anything non-finite becomes the fallback, and
    numbers are clamped in double before they are narrowed or cast, since files are written by anyone.
*/
namespace safeNumbers
{
    double readDouble (const juce::var& value, double fallback);
    float readFloat (const juce::var& value, float fallback);
    int readMode (const juce::var& value);
    juce::uint32 readSeed (const juce::var& value, juce::uint32 fallback);

    /** NaN-safe clamp: a NaN becomes the fallback rather than slipping through std::clamp. */
    inline float clampOr (float value, float low, float high, float fallback) noexcept
    {
        if (! std::isfinite (value))
            return std::isnan (value) ? fallback : (value > 0.0f ? high : low);

        return value < low ? low : (value > high ? high : value);
    }
} // namespace safeNumbers
} // namespace hoven
