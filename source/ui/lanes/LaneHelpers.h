#pragma once

#include "model/LaneModel.h"
#include "ui/kit/DialPainter.h"
#include "ui/lanes/KnobInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace hoven
{
/** The motion shapes as the menus show them, in shape-index order. */
juce::StringArray motionShapeNames();

/** One note value a synced motion rate can land on. */
struct NoteDivision
{
    juce::String name;
    double cyclesPerBeat = 1.0;
};

/** The 23 note values, plain, dotted and triplet, slowest first. Built once and shared read-only. */
const std::vector<NoteDivision>& noteDivisions();

/** The text of one point of a motion RATE curve: the nearest note value ("~" in front when it is only
    near) for a synced rate, else the rate in hertz. */
juce::String rateLabel (float rateValue, bool synced);

/** "BUILD A" for "buildA". */
juce::String laneDisplayName (const juce::String& laneId);

/** The points of one of the lane shape presets, running between from and to; an unknown shape is a ramp up. */
LanePoints shapePoints (int shape, float from, float to);

/** The catalogue entry of a parameter, or null. */
const KnobInfo* findKnobInfo (const std::vector<KnobInfo>& catalogue, const juce::String& paramId);

/** The colours the lanes after the first take in turn; the first lane wears the kit's accent. */
inline constexpr juce::uint32 laneColours[] { 0xffffc35c, 0xff4fe0b0, 0xff5cc8ff, 0xffff7aa8, 0xffb8e35a };

/** A lane's colour from its place in the tree; a lane that is not there takes the accent. */
juce::Colour laneColour (const LaneModel& model, const juce::String& laneId);

struct LaneValueRange
{
    float min = 1.0f;
    float max = 0.0f;
};

/** The lowest and highest value the lane takes over the sound, motion included. */
LaneValueRange laneRange (const LaneRuntime& lane, double lengthSeconds, double bpm);

/** The lane's value at a play position; past the end the curve holds while its motion keeps moving. */
float laneValueAt (const LaneRuntime& lane, double elapsedSeconds, double lengthSeconds, double bpm);

/** The ranges a knob's dial draws round itself: its own lane first, then every BUILD route onto it.
    knobValue is the knob's normalised value; playSeconds is negative while nothing plays. */
std::vector<trovan::ModMark> knobModulationMarks (const LaneModel& model,
                                                  const juce::String& paramId,
                                                  float knobValue,
                                                  double playSeconds,
                                                  double lengthSeconds,
                                                  double bpm);
} // namespace hoven
