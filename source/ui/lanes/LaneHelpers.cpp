/*
 * Turns lane data into what the interface shows: names, rate labels, ready-made curves, colours,
 * and the marks that tell how far lanes move a knob. The marks are the longest path:
 * knobModulationMarks samples a lane's range and its value at the play position, then shapes and
 * scales both for each route to the knob. Every lane value read here goes through valueAtPosition.
 * The functions keep no state between calls except the table of note values, which is built once.
 */
#include "ui/lanes/LaneHelpers.h"

#include "model/Curves.h"
#include "ui/kit/Tokens.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    // A synced rate point spans 1/16 .. 16 cycles per beat, a free one 1/16 .. 64 Hz, both exponentially.
    constexpr float syncedOctaves = 8.0f;
    constexpr float freeOctaves = 10.0f;
    constexpr float lowestRateOctave = -4.0f;

    // Closer than this (in octaves) to a note value, the rate is that note value, not just near it.
    constexpr double exactDivisionOctaves = 0.02;

    constexpr int plainDivisionCount = 9;
    constexpr double dottedFactor = 1.5;
    constexpr double tripletFactor = 1.5;

    constexpr int rangeStepsWithMotion = 512;
    constexpr int rangeStepsPlain = 96;

    // The marks of a sound whose length is unknown are spread over a typical hoven.
    constexpr double fallbackMarkLengthSeconds = 2.0;

    float clampRateValue (float v) noexcept
    {
        // NaN is tested first because std::clamp would return it unchanged.
        return std::isnan (v) ? 0.0f : std::clamp (v, 0.0f, 1.0f);
    }

    float valueAtPosition (const LaneRuntime& lane, float position, double elapsedSeconds, double lengthSeconds, double bpm)
    {
        // Starts at 0 so that the result is defined even if evaluate writes nothing.
        float value = 0.0f;
        lane.evaluate ({ position, elapsedSeconds, lengthSeconds, bpm }, value, nullptr);
        return value;
    }

    bool canDrive (const LaneRuntime& lane) noexcept
    {
        return lane.points.size() >= 2;
    }

    juce::Colour laneColourAt (int index)
    {
        // The first lane and an id that is not in the list (index -1) both get the accent colour.
        // Later lanes take laneColours from its first entry on and start over when it runs out.
        if (index <= 0)
            return juce::Colour (trovan::tokens::kitAccentARGB);

        return juce::Colour (laneColours[(size_t) (index - 1) % std::size (laneColours)]);
    }
} // namespace

//==============================================================================
juce::StringArray motionShapeNames()
{
    return { "Sine", "Triangle", "Saw up", "Saw down", "Square", "Gate", "Drawn", "Drift smooth", "Drift step", "Drift chaos" };
}

const std::vector<NoteDivision>& noteDivisions()
{
    static const std::vector<NoteDivision> table = []
    {
        static const char* const plainNames[plainDivisionCount] { "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };

        std::vector<NoteDivision> rows;

        for (int k = 0; k < plainDivisionCount; ++k)
        {
            const juce::String name (plainNames[k]);
            // Quarter notes sit at k = 4 with one cycle per beat, and each step doubles the rate:
            // "4/1" lasts 16 beats, so it has 1/16 cycle per beat, and "1/64" has 16.
            const auto cycles = std::pow (2.0, k - 4);
            rows.push_back ({ name, cycles });

            // The longest and shortest values have no dotted or triplet form.
            if (k > 0 && k < plainDivisionCount - 1)
            {
                // A dotted note lasts 1.5 times as long, so its rate is divided; a triplet is
                // faster, so its rate is multiplied. "1/8" has 2 cycles per beat, "1/8." 1.333 and
                // "1/8T" 3.
                rows.push_back ({ name + ".", cycles / dottedFactor });
                rows.push_back ({ name + "T", cycles * tripletFactor });
            }
        }

        // Dotted and triplet forms fall between their neighbours, so sorting from slow to fast
        // gives 1/4, 1/8., 1/4T, 1/8.
        std::stable_sort (rows.begin(), rows.end(), [] (const NoteDivision& a, const NoteDivision& b)
                          { return a.cyclesPerBeat < b.cyclesPerBeat; });
        return rows;
    }();

    return table;
}

juce::String rateLabel (float rateValue, bool synced)
{
    const auto v = clampRateValue (rateValue);

    if (synced)
    {
        const auto cycles = std::pow (2.0, (double) (syncedOctaves * v + lowestRateOctave));
        const NoteDivision* nearest = nullptr;
        auto nearestDistance = 0.0;

        for (const auto& division : noteDivisions())
        {
            // Distance is measured in octaves, so being too fast or too slow by the same ratio
            // counts alike. A value of 0.5 gives 2^0 = 1 cycle per beat and reads "1/4"; 0.51 lies
            // 0.08 octaves above it and reads "~1/4".
            const auto distance = std::abs (std::log2 (cycles / division.cyclesPerBeat));

            if (nearest == nullptr || distance < nearestDistance)
            {
                nearest = &division;
                nearestDistance = distance;
            }
        }

        return (nearestDistance < exactDivisionOctaves ? juce::String() : juce::String ("~")) + nearest->name;
    }

    // A value of 0.5 gives 2^(5 - 4) = 2 Hz, shown as "2.00 Hz". Slower rates get more decimals so
    // that small changes stay visible.
    const auto hertz = std::pow (2.0, (double) (freeOctaves * v + lowestRateOctave));
    const int decimals = hertz < 1.0 ? 3 : (hertz < 10.0 ? 2 : 1);
    return juce::String (hertz, decimals) + " Hz";
}

juce::String laneDisplayName (const juce::String& laneId)
{
    // Meant for BUILD ids, where "buildC" becomes "BUILD C"; another id would also be cut down to
    // its last character.
    return "BUILD " + laneId.getLastCharacters (1);
}

LanePoints shapePoints (int shape, float from, float to)
{
    const auto point = [] (float x, float y, float curve) { return LanePoint { x, y, curve, LanePoint::curveMode }; };

    // Points run from x = 0 to x = 1 in rising order. Shapes 5 and 6 return to the value they
    // began with, shape 7 is flat at "to" and ignores "from", and an unknown number gives the
    // straight line. With 0.2 and 0.8, the middle point of shape 4 sits at 0.5.
    switch (shape)
    {
        case 1: return { point (0.0f, to, 0.0f), point (1.0f, from, 0.0f) };
        case 2: return { point (0.0f, from, -0.6f), point (1.0f, to, 0.0f) };
        case 3: return { point (0.0f, from, 0.6f), point (1.0f, to, 0.0f) };
        case 4: return { point (0.0f, from, -0.6f), point (0.5f, (from + to) * 0.5f, 0.6f), point (1.0f, to, 0.0f) };
        case 5: return { point (0.0f, from, 0.4f), point (0.6f, to, -0.4f), point (1.0f, from, 0.0f) };
        case 6: return { point (0.0f, to, 0.4f), point (0.6f, from, -0.4f), point (1.0f, to, 0.0f) };
        case 7: return { point (0.0f, to, 0.0f), point (1.0f, to, 0.0f) };
        default: return { point (0.0f, from, 0.0f), point (1.0f, to, 0.0f) };
    }
}

const KnobInfo* findKnobInfo (const std::vector<KnobInfo>& catalogue, const juce::String& paramId)
{
    const auto found = std::find_if (catalogue.begin(), catalogue.end(), [&paramId] (const KnobInfo& k) { return k.paramId == paramId; });
    // The pointer leads into the caller's vector and is valid only until that vector changes; null
    // means no entry has this id.
    return found != catalogue.end() ? &*found : nullptr;
}

juce::Colour laneColour (const LaneModel& model, const juce::String& laneId)
{
    // The colour follows the lane's place in the list, so removing a lane can recolour those after
    // it.
    return laneColourAt (model.getLaneIds().indexOf (laneId));
}

LaneValueRange laneRange (const LaneRuntime& lane, double lengthSeconds, double bpm)
{
    // Motion can peak between any two points of the curve, so it is sampled far more finely.
    const int steps = lane.motion != nullptr ? rangeStepsWithMotion : rangeStepsPlain;
    LaneValueRange range;

    // Both ends are included, which makes 97 or 513 evaluations. The result is a sampled range,
    // not an exact one.
    for (int i = 0; i <= steps; ++i)
    {
        const auto p = (double) i / steps;
        const auto value = valueAtPosition (lane, (float) p, p * lengthSeconds, lengthSeconds, bpm);
        // The sample comes second in min and max on purpose: a NaN then compares false and the
        // range so far is kept.
        range.min = std::min (range.min, value);
        range.max = std::max (range.max, value);
    }

    return range;
}

float laneValueAt (const LaneRuntime& lane, double elapsedSeconds, double lengthSeconds, double bpm)
{
    const auto ratio = elapsedSeconds / lengthSeconds;
    // A length of 0 gives NaN at time 0, taken as the start, and infinity later, clamped to the
    // end. Only the position is clamped; evaluate still receives the full elapsed time.
    const auto position = std::isnan (ratio) ? 0.0 : std::clamp (ratio, 0.0, 1.0);
    return valueAtPosition (lane, (float) position, elapsedSeconds, lengthSeconds, bpm);
}

std::vector<trovan::ModMark> knobModulationMarks (const LaneModel& model,
                                                  const juce::String& paramId,
                                                  float knobValue,
                                                  double playSeconds,
                                                  double lengthSeconds,
                                                  double bpm)
{
    // A negative playSeconds means nothing is playing; marks then carry -1 as their live value.
    const auto length = lengthSeconds > 0.0 ? lengthSeconds : fallbackMarkLengthSeconds;
    const bool playing = playSeconds >= 0.0;

    std::vector<trovan::ModMark> marks;
    auto baseLo = knobValue;
    auto baseHi = knobValue;
    auto baseLive = knobValue;

    // The editor asks for every moved knob 30 times a second: the lane ids are read once, the knob's
    // own lane only when it is on, and a lane's points only once after each change of the lane.
    const auto laneIdList = model.getLaneIds();

    if (! isBuildLaneId (paramId) && model.isLaneEnabled (paramId))
    {
        const auto reading = model.getLaneReading (paramId);
        // Refers into the reading, which therefore has to stay in scope as long as the runtime is
        // used.
        const auto& own = reading->runtime;

        if (canDrive (own))
        {
            const auto range = laneRange (own, length, bpm);
            const auto live = playing ? laneValueAt (own, playSeconds, length, bpm) : -1.0f;
            marks.push_back ({ laneColourAt (laneIdList.indexOf (paramId)), range.min, range.max, live });

            // A lane replaces the knob's own value, so routes ride on the lane.
            baseLo = range.min;
            baseHi = range.max;

            if (playing)
                baseLive = live;
        }
    }

    for (const auto& laneId : laneIdList)
    {
        if (! isBuildLaneId (laneId))
            continue;

        const auto reading = model.getLaneReading (laneId);
        const auto& build = reading->runtime;
        const auto targetsKnob = [&paramId] (const LaneRoute& r) { return r.to == paramId; };

        // The range costs hundreds of evaluations; most BUILD lanes send nothing to this knob.
        if (std::none_of (build.routes.begin(), build.routes.end(), targetsKnob) || ! canDrive (build) || ! model.isLaneEnabled (laneId))
            continue;

        const auto range = laneRange (build, length, bpm);
        const auto colour = laneColourAt (laneIdList.indexOf (laneId));
        const auto buildLive = playing ? laneValueAt (build, playSeconds, length, bpm) : 0.0f;

        for (const auto& route : build.routes)
        {
            if (! targetsKnob (route))
                continue;

            // Shaping just the two ends is enough only while curveShape is monotonic. A negative
            // amount swaps them: shaped values of 0.2 and 0.8 at -0.5 give -0.1 and -0.4, so min
            // and max sort them again, and around a base of 0.5 the mark spans 0.1 to 0.4.
            const auto a = curveShape (range.min, route.curve) * route.amount;
            const auto b = curveShape (range.max, route.curve) * route.amount;
            const auto live = playing ? std::clamp (curveShape (buildLive, route.curve) * route.amount + baseLive, 0.0f, 1.0f)
                                      : -1.0f;
            // Each route gets its own mark, measured from the base alone; several routes to one
            // knob are not added up.
            marks.push_back ({ colour,
                               std::clamp (std::min (a, b) + baseLo, 0.0f, 1.0f),
                               std::clamp (std::max (a, b) + baseHi, 0.0f, 1.0f),
                               live });
        }
    }

    return marks;
}
} // namespace hoven
