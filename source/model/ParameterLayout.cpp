/*
 * Builds the plug-in's complete parameter list: IDs, names, ranges, defaults and display text.
 * createParameterLayout() appends the parameters group by group to one list, and small helpers
 * turn each call into a JUCE parameter object owned by that list. The order of the calls fixes
 * each parameter's position, and ParamSpecTable's lane mask is written in terms of those
 * positions, so inserting, removing or moving a call shifts everything after it. Frequency and
 * time ranges are bent so that the low end gets more of the control's travel.
 */
#include "model/ParameterLayout.h"

namespace hoven
{
namespace
{
    // JUCE attaches this version hint to each parameter ID, and Audio Unit builds use it when
    // ordering parameters, so it is part of what hosts see.
    constexpr int parameterVersion = 1;

    juce::ParameterID idFor (const juce::String& id) { return { id, parameterVersion }; }

    // Every float parameter here ends up in this helper. When no text function is given, JUCE's
    // own number formatting is used; the label is set either way.
    void addFloat (ParameterList& layout, const juce::String& id, const juce::String& name,
                   juce::NormalisableRange<float> range, float defaultValue, const juce::String& label,
                   ValueTextFunction text = nullptr)
    {
        auto attributes = juce::AudioParameterFloatAttributes().withLabel (label);
        if (text != nullptr)
            attributes = attributes.withStringFromValueFunction (std::move (text));

        layout.push_back (std::make_unique<juce::AudioParameterFloat> (idFor (id), name, range, defaultValue, attributes));
    }

    void addInt (ParameterList& layout, const juce::String& id, const juce::String& name, int minimum, int maximum, int defaultValue)
    {
        layout.push_back (std::make_unique<juce::AudioParameterInt> (idFor (id), name, minimum, maximum, defaultValue));
    }

    // A skew below 1 gives the low values more travel, because JUCE raises the normalised position
    // to 1 / skew. For 1..2000 with skew 0.35, the middle position gives 0.5^(1 / 0.35) = 0.138,
    // or about 277 instead of 1000.
    juce::NormalisableRange<float> steppedRange (float start, float end, float interval, float skew = 1.0f)
    {
        return { start, end, interval, skew };
    }

    void addTremoloDivision (ParameterList& layout)
    {
        // Default index 5 is "1/16" in tremDivisionNames(); reordering that list would change the
        // default and the meaning of stored indices.
        addChoice (layout, "tremDiv", "Tremolo Division", tremDivisionNames(), 5);
    }

    void addOutputGuardMode (ParameterList& layout)
    {
        addChoice (layout, "outClipMode", "Output Guard Mode", { "Clip", "Limit" }, 0);
    }
} // namespace

// A range in which equal steps of travel multiply the value by equal factors. The minimum must be
// above zero and the maximum above the minimum, since both mappings divide by the minimum and one
// divides by the logarithm of their ratio.
juce::NormalisableRange<float> logRange (float minimum, float maximum)
{
    auto fromNormalised = [] (float start, float end, float p)
    {
        // For 20..20000 the ratio is 1000, so the middle position gives 20 * sqrt(1000), about
        // 632. The clamp keeps positions outside 0..1 from leaving the range.
        return start * std::pow (end / start, juce::jlimit (0.0f, 1.0f, p));
    };

    auto toNormalised = [] (float start, float end, float v)
    {
        // The exact inverse of the mapping above: 632 in 20..20000 comes back as about 0.5. A
        // value of zero has a logarithm of minus infinity, which the clamp turns into 0.
        return juce::jlimit (0.0f, 1.0f, std::log (v / start) / std::log (end / start));
    };

    // Snapping only clamps. There is no interval, so values stay continuous; a fixed step would be
    // coarse at the low end and needlessly fine at the high end.
    auto snap = [] (float start, float end, float v) { return juce::jlimit (start, end, v); };

    return { minimum, maximum, fromNormalised, toNormalised, snap };
}

juce::NormalisableRange<float> centreSkewRange (float start, float end, float interval, float centre)
{
    // Solves JUCE's skew formula so that the middle position lands on centre. For 20..4000 with
    // centre 500, the proportion is 480 / 3980 = 0.121 and the skew log(0.5) / log(0.121), about
    // 0.328. centre must lie strictly between start and end, otherwise the logarithm is of zero or
    // less, or the division is by zero.
    const auto skew = std::log (0.5f) / std::log ((centre - start) / (end - start));
    return { start, end, interval, skew };
}

void addUnitFloat (ParameterList& layout, const juce::String& id, const juce::String& name,
                   juce::NormalisableRange<float> range, float defaultValue, const juce::String& unit, int decimals)
{
    // The unit serves twice, as the parameter's label and inside the text. The decimals affect the
    // display only; the value keeps the resolution of the range's interval.
    addFloat (layout, id, name, range, defaultValue, unit, unitText (decimals, unit));
}

// Values run from 0 to maximum, not to a fixed 100, which is how the relay feedback stops at 95.
void addPercent (ParameterList& layout, const juce::String& id, const juce::String& name, float defaultValue, float maximum)
{
    addFloat (layout, id, name, steppedRange (0.0f, maximum, 0.1f), defaultValue, "%");
}

// Uses a power skew and 1 Hz steps, unlike addLogHz(), whose range is logarithmic and stepless.
// The same control position therefore gives different frequencies in the two kinds.
void addHz (ParameterList& layout, const juce::String& id, const juce::String& name,
            float minimum, float maximum, float skew, float defaultValue)
{
    addFloat (layout, id, name, steppedRange (minimum, maximum, 1.0f, skew), defaultValue, "Hz");
}

void addGainDb (ParameterList& layout, const juce::String& id, const juce::String& name)
{
    addFloat (layout, id, name, steppedRange (-18.0f, 18.0f, 0.1f), 0.0f, "dB");
}

void addSwitch (ParameterList& layout, const juce::String& id, const juce::String& name)
{
    addToggle (layout, id, name, false);
}

void addToggle (ParameterList& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.push_back (std::make_unique<juce::AudioParameterBool> (idFor (id), name, defaultValue));
}

void addChoice (ParameterList& layout, const juce::String& id, const juce::String& name,
                const juce::StringArray& choices, int defaultIndex)
{
    layout.push_back (std::make_unique<juce::AudioParameterChoice> (idFor (id), name, choices, defaultIndex));
}

// hzText switches to kHz at 1000, so the label "Hz" matches only the lower part of what the text
// shows.
void addLogHz (ParameterList& layout, const juce::String& id, const juce::String& name,
               float minimum, float maximum, float defaultValue)
{
    addFloat (layout, id, name, logRange (minimum, maximum), defaultValue, "Hz", hzText);
}

void addPitch (ParameterList& layout, const juce::String& id, const juce::String& name)
{
    // A step of 0.01 semitone is one cent, and the span is four octaves either way.
    addFloat (layout, id, name, steppedRange (-48.0f, 48.0f, 0.01f), 0.0f, "st", semitoneText);
}

// Adds the same 16 parameters in the same order for either oscillator; only the ID prefix, the
// name prefix and some defaults differ. An oscillator B parameter therefore sits 16 places after
// its A counterpart. A parameter added here would shift both blocks and everything behind them.
void addOscillatorParameters (ParameterList& layout, bool isA)
{
    const juce::String idPrefix = isA ? "oscA" : "oscB";
    const juce::String namePrefix = isA ? "Osc A " : "Osc B ";
    // These capture the prefixes by reference, which works because they are used only while this
    // function runs.
    auto id = [&] (const char* suffix) { return idPrefix + suffix; };
    auto name = [&] (const char* label) { return namePrefix + label; };

    addToggle (layout, id ("On"), name ("On"), isA);
    // The defaults are indices into the list: A starts on 2, "Saw", and B on 3, "Square".
    addChoice (layout, id ("Wave"), name ("Wave"), { "Sine", "Triangle", "Saw", "Square", "Pulse", "Shepard" }, isA ? 2 : 3);
    addInt (layout, id ("Oct"), name ("Octave"), -3, 3, isA ? 0 : -1);
    addInt (layout, id ("Semi"), name ("Semi"), -12, 12, 0);
    addFloat (layout, id ("Fine"), name ("Fine"), steppedRange (-100.0f, 100.0f, 0.1f), 0.0f, "ct");
    addInt (layout, id ("Voices"), name ("Voices"), 1, 16, isA ? 5 : 1);
    // With skew 0.5 the middle position gives 0.5^2 = 0.25 of the span, or 25 cents, so the small
    // detunings get the finer control.
    addFloat (layout, id ("Detune"), name ("Detune"), steppedRange (0.0f, 100.0f, 0.01f, 0.5f), 15.0f, "ct", centsText);
    addFloat (layout, id ("Spread"), name ("Spread"), steppedRange (0.0f, 100.0f, 0.1f), 70.0f, "%");
    addFloat (layout, id ("Level"), name ("Level"), steppedRange (0.0f, 100.0f, 0.1f), 80.0f, "%");
    addChoice (layout, id ("Stack"), name ("Stack"), { "Unison", "+Octave", "+Oct +5th", "Fifths", "Rising Fan" }, 0);
    addUnitFloat (layout, id ("DetuneCurve"), name ("Detune Curve"), steppedRange (-100.0f, 100.0f, 0.1f), 0.0f, "%", 0);
    addUnitFloat (layout, id ("UniBlend"), name ("Unison Blend"), steppedRange (0.0f, 100.0f, 0.1f), 50.0f, "%", 0);
    addUnitFloat (layout, id ("Phase"), name ("Phase Spread"), steppedRange (0.0f, 100.0f, 0.1f), 100.0f, "%", 0);
    addChoice (layout, id ("WarpMode"), name ("Warp Mode"),
               { "Off", "Hard Sync", "Window Sync", "Bend", "Knee", "Width", "Steps" }, 0);
    addUnitFloat (layout, id ("Warp"), name ("Warp"), steppedRange (0.0f, 100.0f, 0.1f), 0.0f, "%", 0);
    addUnitFloat (layout, id ("WarpShape"), name ("Warp Shape"), steppedRange (0.0f, 100.0f, 0.1f), 50.0f, "%", 0);
}

// Each effect starts with an on switch that defaults to off, followed by its own settings. The
// group fills positions 67 to 102, and more effect parameters follow in addMoreEffectParameters().
void addEffectParameters (ParameterList& layout)
{
    addSwitch (layout, "fxHeatOn", "Heat");
    addChoice (layout, "fxHeatMode", "Heat Mode",
               { "Tape", "Tube", "Drive", "Fuzz", "Air", "Console", "Transformer", "Soft", "Hard" }, 0);
    addPercent (layout, "fxHeatDrive", "Heat Drive", 0.0f, 100.0f);
    addPercent (layout, "fxHeatMix", "Heat Mix", 100.0f, 100.0f);

    addSwitch (layout, "fxSculptOn", "Sculpt");
    // The high pass defaults to the bottom of its range and the low pass further down to the top
    // of its own, so each starts at its widest setting. Half travel here gives about 216 Hz.
    addHz (layout, "fxSculptHp", "Sculpt High Pass", 20.0f, 2000.0f, 0.3f, 20.0f);
    addGainDb (layout, "fxSculptLow", "Sculpt Low");
    addGainDb (layout, "fxSculptMid", "Sculpt Mid");
    addHz (layout, "fxSculptMidHz", "Sculpt Mid Freq", 100.0f, 8000.0f, 0.35f, 1000.0f);
    // The empty label marks a number without a unit.
    addFloat (layout, "fxSculptMidQ", "Sculpt Mid Q", steppedRange (0.1f, 18.0f, 0.01f, 0.35f), 1.0f, {});
    addGainDb (layout, "fxSculptHigh", "Sculpt High");
    addHz (layout, "fxSculptLp", "Sculpt Low Pass", 1000.0f, 20000.0f, 0.3f, 20000.0f);

    addSwitch (layout, "fxSweepOn", "Sweep");
    addChoice (layout, "fxSweepMode", "Sweep Mode", { "Clean", "DJ", "Ladder", "SVF", "MS-20", "SEM", "Comb" }, 0);
    addFloat (layout, "fxSweepKnob", "Sweep", steppedRange (-100.0f, 100.0f, 0.1f), 0.0f, "%");
    addPercent (layout, "fxSweepReso", "Sweep Resonance", 0.0f, 100.0f);
    addPercent (layout, "fxSweepDrive", "Sweep Drive", 0.0f, 100.0f);

    addSwitch (layout, "fxPressOn", "Press");
    addChoice (layout, "fxPressMode", "Press Mode", { "Drum", "Glue", "Vocal", "Multi" }, 0);
    addPercent (layout, "fxPressAmount", "Press Amount", 0.0f, 100.0f);
    addPercent (layout, "fxPressMix", "Press Mix", 100.0f, 100.0f);

    addSwitch (layout, "fxRelayOn", "Relay");
    addFloat (layout, "fxRelayTime", "Relay Time", steppedRange (1.0f, 2000.0f, 0.1f, 0.35f), 250.0f, "ms");
    addSwitch (layout, "fxRelaySync", "Relay Sync");
    // Divisions run from shortest to longest, so a higher index is a longer time; index 10 is
    // "1/8". The echo and motion lists use other orders, so an index must not be carried from one
    // to another.
    addChoice (layout, "fxRelayDivision", "Relay Division",
               { "1/64T", "1/64", "1/32T", "1/64D", "1/32", "1/16T", "1/32D", "1/16", "1/8T",
                 "1/16D", "1/8", "1/4T", "1/8D", "1/4", "1/2T", "1/4D", "1/2", "1/2D" }, 10);
    addFloat (layout, "fxRelayOffset", "Relay Offset", steppedRange (-50.0f, 50.0f, 0.5f), 0.0f, "ms");
    addPercent (layout, "fxRelayFeedback", "Relay Feedback", 30.0f, 95.0f);
    addPercent (layout, "fxRelayMix", "Relay Mix", 0.0f, 100.0f);
    addSwitch (layout, "fxRelayPingPong", "Relay Ping-Pong");

    addSwitch (layout, "fxSpaceOn", "Space");
    addChoice (layout, "fxSpaceType", "Space Type", { "Plate", "Room", "Hall" }, 0);
    addPercent (layout, "fxSpaceSize", "Space Size", 50.0f, 100.0f);
    addPercent (layout, "fxSpaceDecay", "Space Decay", 50.0f, 100.0f);
    addPercent (layout, "fxSpaceMix", "Space Mix", 0.0f, 100.0f);
    addPercent (layout, "fxSpaceDamp", "Space Damp", 50.0f, 100.0f);
    addChoice (layout, "fxSpacePreDelay", "Space Pre-Delay",
               { "Off", "1/128", "1/64T", "1/64", "1/32T", "1/32", "1/16T", "1/16", "1/8T", "1/8" }, 0);
}

// Starts with the remaining space settings and a press setting, apart from the rest of those
// groups. Moving them next to their relatives would renumber the parameters in between.
void addMoreEffectParameters (ParameterList& layout)
{
    const auto percent = steppedRange (0.0f, 100.0f, 0.1f);

    addUnitFloat (layout, "fxSpaceMotion", "Space Motion", percent, 0.0f, "%", 0);
    addLogHz (layout, "fxSpaceLowCut", "Space Low Cut", 20.0f, 500.0f, 20.0f);
    // This must stay at position 105, where ParamSpecTable's lane mask starts. One parameter
    // inserted earlier would make each mask bit refer to the neighbour of the parameter it was set
    // for.
    addChoice (layout, "fxSpaceFreeze", "Space Freeze", { "Off", "At Release" }, 0);
    addChoice (layout, "fxPressPos", "Press Position", { "Shape", "Master" }, 0);

    addToggle (layout, "fxMotionOn", "Motion", false);
    addChoice (layout, "fxMotionMode", "Motion Mode", { "Jet", "Phase", "Ensemble" }, 0);
    addChoice (layout, "fxMotionShape", "Motion Shape", { "Triangle", "Sine", "Exp Triangle", "Rise" }, 0);
    // The span covers a factor of 2000, so the middle position is about 0.45 Hz and slow rates
    // stay easy to set.
    addLogHz (layout, "fxMotionRate", "Motion Rate", 0.01f, 20.0f, 0.25f);
    addToggle (layout, "fxMotionSync", "Motion Sync", false);
    // Runs from longest to shortest; index 2 is "2/1".
    addChoice (layout, "fxMotionDivision", "Motion Division",
               { "8/1", "4/1", "2/1", "1/1", "1/2", "1/2T", "1/4", "1/4T", "1/8", "1/8T", "1/16", "1/32" }, 2);
    addUnitFloat (layout, "fxMotionDepth", "Motion Depth", percent, 50.0f, "%", 0);
    addUnitFloat (layout, "fxMotionWidth", "Motion Width", percent, 50.0f, "%", 0);
    addToggle (layout, "fxMotionTrack", "Motion Track", true);
    addUnitFloat (layout, "fxMotionInterval", "Motion Interval", steppedRange (-24.0f, 24.0f, 0.01f), 12.0f, "st", 2);
    addLogHz (layout, "fxMotionCentre", "Motion Centre", 20.0f, 8000.0f, 440.0f);
    addUnitFloat (layout, "fxMotionFeedback", "Motion Feedback", steppedRange (-95.0f, 95.0f, 0.1f), 0.0f, "%", 0);
    addToggle (layout, "fxMotionTz", "Motion Through-Zero", false);
    // The parameter holds the index, not the number of stages: the default 2 means "8".
    addChoice (layout, "fxMotionStages", "Motion Stages", { "4", "6", "8", "12" }, 2);
    addUnitFloat (layout, "fxMotionSpread", "Motion Spread", percent, 0.0f, "%", 0);
    addUnitFloat (layout, "fxMotionDelay", "Motion Delay", steppedRange (5.0f, 25.0f, 0.01f), 12.0f, "ms", 1);
    addUnitFloat (layout, "fxMotionMix", "Motion Mix", percent, 50.0f, "%", 0);
    // Position 124, bit 19 of the lane mask, so lanes cannot drive it although it is a choice.
    addChoice (layout, "fxMotionPos", "Motion Position", { "Pre Press", "Post Press" }, 0);

    addToggle (layout, "fxGritOn", "Grit", false);
    addToggle (layout, "fxGritFoldOn", "Grit Fold", false);
    addUnitFloat (layout, "fxGritDrive", "Grit Fold Drive", percent, 0.0f, "%", 0);
    addUnitFloat (layout, "fxGritShape", "Grit Fold Shape", percent, 0.0f, "%", 0);
    addToggle (layout, "fxGritCrushOn", "Grit Crush", false);
    // The depth is continuous in steps of 0.01 bit, not limited to whole bits, while the text
    // shows one decimal.
    addUnitFloat (layout, "fxGritBits", "Grit Bits", steppedRange (2.0f, 16.0f, 0.01f), 16.0f, "bit", 1);
    addToggle (layout, "fxGritDither", "Grit Dither", false);
    addToggle (layout, "fxGritSide", "Grit Side Only", false);
    addToggle (layout, "fxGritRateOn", "Grit Rate", false);
    addLogHz (layout, "fxGritRate", "Grit Rate Hz", 200.0f, 48000.0f, 48000.0f);
    addToggle (layout, "fxGritSmooth", "Grit Smooth", false);
    addUnitFloat (layout, "fxGritMix", "Grit Mix", percent, 100.0f, "%", 0);

    addToggle (layout, "fxEchoOn", "Echo", false);
    addFloat (layout, "fxEchoTime", "Echo Time", steppedRange (1.0f, 4000.0f, 0.1f, 0.3f), 250.0f, "ms");
    addToggle (layout, "fxEchoSync", "Echo Sync", false);
    // Index 6 is "1/8". The list is not strictly ordered by length, as "1/4T" comes before the
    // longer "1/8D".
    addChoice (layout, "fxEchoDivision", "Echo Division",
               { "1/1", "1/2", "1/4D", "1/4", "1/4T", "1/8D", "1/8", "1/8T",
                 "1/16D", "1/16", "1/16T", "1/32", "1/32T", "1/64" }, 6);
    // Feedback is signed here, unlike the relay's 0..95, and stays short of 100 in both
    // directions.
    addUnitFloat (layout, "fxEchoFeedback", "Echo Feedback", steppedRange (-95.0f, 95.0f, 0.1f), 35.0f, "%", 0);
    addUnitFloat (layout, "fxEchoMix", "Echo Mix", percent, 0.0f, "%", 0);
    addToggle (layout, "fxEchoPingPong", "Echo Ping-Pong", false);
    addToggle (layout, "fxEchoTape", "Echo Tape", false);
    addLogHz (layout, "fxEchoLowCut", "Echo Low Cut", 20.0f, 2000.0f, 20.0f);
    addLogHz (layout, "fxEchoHighCut", "Echo High Cut", 500.0f, 20000.0f, 20000.0f);
    // Steps are 0.001 ms but the text has two decimals, so neighbouring values can read the same.
    addUnitFloat (layout, "fxEchoWow", "Echo Wow", steppedRange (0.0f, 3.0f, 0.001f), 0.0f, "ms", 2);
    addLogHz (layout, "fxEchoWowRate", "Echo Wow Rate", 0.05f, 5.0f, 0.5f);
}

// Fills the last positions, 151 to 164. Several entries belong by subject to the oscillator, noise
// or tremolo groups, but sit at the end so that earlier positions stay as they are.
void addLateParameters (ParameterList& layout)
{
    const auto percent = steppedRange (0.0f, 100.0f, 0.1f);

    addFloat (layout, "pan", "Pan", steppedRange (-100.0f, 100.0f, 0.1f), 0.0f, "%", panText);
    addUnitFloat (layout, "tremHit", "Tremolo Hit", percent, 0.0f, "%", 0);
    addUnitFloat (layout, "tremHitDecay", "Tremolo Hit Decay", percent, 50.0f, "%", 0);
    addUnitFloat (layout, "tremPhase", "Tremolo Phase", percent, 0.0f, "%", 0);
    // This and the next two parameters are positions 155 to 157, set in the lane mask as bits 50
    // to 52.
    addChoice (layout, "tailMode", "Tail", { "Ring", "Cut", "Loop" }, 0);
    addChoice (layout, "lengthMode", "Length Mode", { "Bars", "Time" }, 0);
    // The middle of the travel is 500 ms, while the default of 1000 ms lies above it.
    addFloat (layout, "lengthMs", "Length Time", centreSkewRange (20.0f, 4000.0f, 1.0f, 500.0f), 1000.0f, "ms", timeText);
    addPitch (layout, "oscAPitch", "Osc A Pitch");
    addPitch (layout, "oscBPitch", "Osc B Pitch");
    addChoice (layout, "noiseFilter", "Noise Filter", { "Off", "LP", "HP", "BP" }, 0);
    addLogHz (layout, "noiseCutoff", "Noise Cutoff", 20.0f, 20000.0f, 2000.0f);
    addUnitFloat (layout, "noiseReso", "Noise Resonance", percent, 10.0f, "%", 0);
    addToggle (layout, "noisePostFilter", "Noise Bypasses Filter", false);
    addToggle (layout, "reverse", "Reverse", false);
}

// Returns a new list on each call, and the caller owns the parameters in it. ParamSpecTable builds
// its own copy this way, so the result must be the same each time.
ParameterList createParameterLayout()
{
    ParameterList layout;
    // Matches the number of parameters added below. It only avoids reallocation, so a different
    // count would still work here.
    layout.reserve (165);

    const auto percent = steppedRange (0.0f, 100.0f, 0.1f);

    // Index 4 is the entry "4", not the fourth entry.
    addChoice (layout, "lengthBars", "Length", { "1/4", "1/2", "1", "2", "4", "8", "16", "32" }, 4);
    // The skew works out at log(0.5) / log(0.15), about 0.365, which puts 1500 ms at half travel
    // although the range reaches 10 seconds.
    addFloat (layout, "release", "Release", centreSkewRange (0.0f, 10000.0f, 1.0f, 1500.0f), 2000.0f, "ms", timeText);
    // Stored as -1..1 but shown as a percentage: 0.25 reads "+25 %".
    addFloat (layout, "releaseCurve", "Release Curve", steppedRange (-1.0f, 1.0f, 0.001f), 0.0f, {}, signedPercentText);
    // Entry 24 of the key names is MIDI note 60, shown as "C3".
    addChoice (layout, "key", "Key", keyNames(), 24);

    // Oscillator A takes positions 4 to 19 and B 20 to 35. The four parameters before them are the
    // ones firstLaneableIndex keeps from lanes.
    addOscillatorParameters (layout, true);
    addOscillatorParameters (layout, false);

    addToggle (layout, "subOn", "Sub On", true);
    addChoice (layout, "subWave", "Sub Wave", { "Sine", "Triangle", "Square" }, 0);
    addChoice (layout, "subOct", "Sub Octave", { "-1", "-2" }, 0);
    addUnitFloat (layout, "subLevel", "Sub Level", percent, 35.0f, "%", 0);
    addToggle (layout, "noiseOn", "Noise On", true);
    addChoice (layout, "noiseColour", "Noise Colour", { "White", "Pink", "Brown", "Blue", "Violet" }, 0);
    addUnitFloat (layout, "noiseLevel", "Noise Level", percent, 35.0f, "%", 0);
    addUnitFloat (layout, "noiseWidth", "Noise Width", percent, 100.0f, "%", 0);
    addChoice (layout, "noiseMode", "Noise Mode", { "Static", "Pitched" }, 0);
    addUnitFloat (layout, "noiseTrack", "Noise Track", steppedRange (0.0f, 200.0f, 0.1f), 100.0f, "%", 0);
    addUnitFloat (layout, "blend", "Blend", percent, 50.0f, "%", 0);
    addFloat (layout, "pitch", "Pitch", steppedRange (-48.0f, 48.0f, 0.01f), 0.0f, "st", semitoneText);
    addUnitFloat (layout, "fmAmount", "FM B > A", percent, 0.0f, "%", 0);
    addUnitFloat (layout, "rmAmount", "RM B x A", percent, 0.0f, "%", 0);
    addSwitch (layout, "fmLock", "FM Ratio Lock");
    addToggle (layout, "filterOn", "Filter On", true);
    addChoice (layout, "filterType", "Filter Type", { "LP 12", "LP 24", "HP 12", "BP", "Comb" }, 1);
    addLogHz (layout, "cutoff", "Cutoff", 20.0f, 20000.0f, 20000.0f);
    addUnitFloat (layout, "reso", "Resonance", percent, 10.0f, "%", 0);
    addUnitFloat (layout, "filterDrive", "Filter Drive", steppedRange (0.0f, 24.0f, 0.01f), 0.0f, "dB", 1);
    // The range is not symmetrical, so the default of 0 sits at a third of the travel: 100 / 300.
    addUnitFloat (layout, "filterTrack", "Filter Key Track", steppedRange (-100.0f, 200.0f, 0.1f), 0.0f, "%", 0);
    addFloat (layout, "filterMorph", "Filter Morph", steppedRange (-3.0f, 3.0f, 0.001f), 0.0f, {}, signedText);
    addUnitFloat (layout, "combTune", "Comb Tune", steppedRange (-24.0f, 24.0f, 0.01f), 0.0f, "st", 2);
    addChoice (layout, "combPolarity", "Comb Polarity", polarityNames(), 0);
    addUnitFloat (layout, "tremDepth", "Tremolo Depth", percent, 0.0f, "%", 0);
    addToggle (layout, "tremSync", "Tremolo Sync", true);
    addTremoloDivision (layout);
    addLogHz (layout, "tremRate", "Tremolo Rate", 0.1f, 40.0f, 8.0f);
    addChoice (layout, "tremShape", "Tremolo Shape", tremShapeNames(), 0);
    addUnitFloat (layout, "volume", "Volume", percent, 100.0f, "%", 0);
    // 0 dB sits at 24 / 36, two thirds of the travel, leaving 12 dB of boost above it.
    addUnitFloat (layout, "output", "Output", steppedRange (-24.0f, 12.0f, 0.01f), 0.0f, "dB", 1);

    addEffectParameters (layout);
    addMoreEffectParameters (layout);

    // The guard pair must stay between the effects and the late parameters: positions 149 and 150
    // are bits 44 and 45 of the lane mask.
    addToggle (layout, "outClipOn", "Output Guard", true);
    addOutputGuardMode (layout);

    addLateParameters (layout);
    return layout;
}
} // namespace hoven
