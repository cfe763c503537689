#pragma once

#include "LaneTree.h"

#include <array>
#include <memory>
#include <vector>

namespace hoven::motion
{
enum ShapeKind : int
{
    sine = 0,
    triangle,
    sawUp,
    sawDown,
    square,
    gate,
    drawn,
    driftSmooth,
    driftStep,
    driftChaos
};

enum Polarity : int
{
    around = 0,
    below,
    above
};

inline constexpr int shapeTableSize = 512;
inline constexpr int chaosTableSize = 4096;
inline constexpr int chaosValuesPerCycle = 8;
inline constexpr int rateCells = 2048;

/** Seeded smooth noise, one lattice point per unit of x, about 0.2..0.8. */
float valueNoise (juce::uint32 seed, double x) noexcept;

/** The hash of the drift shapes: a float in [0, 1) from a 64-bit key. */
float hashUnit (juce::uint64 key) noexcept;

/** Fills out with the chaotic sequence of a seed: chaosTableSize values in 0..1 that wrap seamlessly. */
void buildChaos (juce::uint32 seed, std::vector<float>& out);

/** Periodic Catmull-Rom read of a table at x (in entries), clamped to 0..1. */
float readCyclic (const float* table, int size, double x) noexcept;

/** The standard points of a shape, one cycle over x 0..1. */
LanePoints shapePoints (int shape, float duty);

/** One cycle of shapes 0..6 (sine exact, the others from their points or the DRAW curve). */
void fillShapeTable (int shape, float duty, const LanePoints& drawPoints, float* out);

/** The RATE curve integrated over the sound, so a phase costs two table reads at any time. */
struct RateRamp
{
    std::vector<double> integral; // rateCells + 1 entries, rate integrated from 0 to i / rateCells
    std::vector<float> rate;      // rateCells + 1 entries, the rate at i / rateCells

    void build (const LanePoints& ratePoints, bool sync);

    /** The integrated rate up to a position 0..1; 0 for an empty ramp. */
    double integralAt (double t) const noexcept;
};

/** The immutable evaluator of one lane's motion, shared by every render that reads the lane. */
struct Tables
{
    int kind = sine;
    int polarity = around;
    bool sync = true;
    float stereo = 0.0f;
    juce::uint32 seed = 1;
    LanePoints depth;
    std::array<float, shapeTableSize> shapeTable {};
    RateRamp rateRamp;
    std::vector<float> chaos;

    /** Cycles the motion has run at a time of the sound; finite for every input. */
    double phaseAt (double elapsedSeconds, double lengthSeconds, double bpm) const noexcept;

    /** The shape's value 0..1 at a phase in cycles; finite for every input. */
    float sample (double phase) const noexcept;
};

std::shared_ptr<const Tables> makeTables (const MotionSettings& settings);

/** True when two settings make the same tables: every field equal, every number bit for bit. */
bool sameSettings (const MotionSettings& a, const MotionSettings& b) noexcept;

/** The tables last made for each lane, handed out again while the lane's motion settings stay exactly
    the ones they were made from. Reuse depends on the settings' content alone, so a kept table can
    never be out of date, whoever edited the tree. Safe on any thread but the audio thread, which never
    uses it: the lock covers look-ups and stores only, never the building of tables.
*/
class TablesCache
{
public:
    TablesCache() = default;

    // What a cache holds is only a shortcut, so a copy of its owner starts with an empty one.
    TablesCache (const TablesCache&) noexcept {}
    TablesCache& operator= (const TablesCache&);

    /** The tables of a lane's settings: the kept ones when they were made from exactly these settings,
        else new ones, which replace whatever the lane had.
    */
    std::shared_ptr<const Tables> tablesFor (const juce::String& laneId, const MotionSettings& settings);

    /** Lets go of the tables of every lane that is not in laneIds. */
    void keepOnly (const juce::StringArray& laneIds);

    /** The number of lanes with kept tables. */
    size_t size() const;

private:
    struct Entry
    {
        juce::String laneId;
        MotionSettings settings;
        std::shared_ptr<const Tables> tables;
    };

    juce::CriticalSection lock;
    std::vector<Entry> entries;
};
} // namespace hoven::motion
