#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace hoven
{
/** One control of an editor section, or one entry of the catalogue of knobs a lane can drive.

    The same record serves both lists, so the meaning of three fields depends on where it sits:

    | field   | in a section list                          | in the lane catalogue                  |
    |---------|--------------------------------------------|----------------------------------------|
    | label   | caption under the control; empty: toggle   | display name                           |
    | extra   | caption of a toggle; else empty            | group: "Timeline", "Sound" or "FX"     |
    | value   | page of the control within its section     | accent colour as 32-bit ARGB           |
*/
struct KnobInfo
{
    juce::String paramId;
    juce::String label;
    juce::String extra;
    int value = 0;
};

/** The parameter with an id, or null when the state has none. The lane views reach parameters only
    through this, so they never hold the processor itself. */
using ParameterLookup = std::function<juce::RangedAudioParameter* (const juce::String&)>;
} // namespace hoven
