#pragma once

#include "engine/LevelMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace trovan
{
/** The narrow stereo level meter on a side edge of the window: RMS bars with a peak tick and clip cap,
    a latching clip lamp, the held peak as a number and the meter's name.

    Reads the level meter's published readings (relaxed atomics) while the audio thread writes them; each
    is read once per tick and only ever shown.
*/
class EdgeMeter : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    EdgeMeter (const hoven::LevelMeter* source, const juce::String& name);

    /** Reads the source; repaints only when something visible moved. */
    void update();

    /** The same with the millisecond counter given, so the hold can be driven without waiting. */
    void updateAt (juce::uint32 now);

    /** Position of a linear gain on the meter's scale: linear in dB from -60 (0) to 0 dB (1). */
    static float proportionOf (float gain);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    bool isClipped() const noexcept { return clip; }
    float getHeldDb() const noexcept { return heldDb; }

    /** The held peak as drawn: "-inf", one decimal with a true minus sign, "+" above 0.05 dB. */
    static juce::String heldText (float heldDb);

    /** The colour the held peak is drawn in. */
    static juce::Colour heldColour (float heldDb);

private:
    /** What the meter's picture depends on, as last asked to be painted. */
    struct Drawn
    {
        float rms[2] {};  // bar heights as proportions of the bar
        float peak[2] {}; // peak tick positions, the same way
        bool over[2] {};  // a peak above full scale: red tick and clip cap
        juce::String heldText;
        juce::Colour heldColour;
    };

    Drawn drawnNow() const;
    bool drawsDifferently (const Drawn& a, const Drawn& b) const;
    void paintBar (juce::Graphics& g, juce::Rectangle<float> area, float barPeak, float barRms) const;

    const hoven::LevelMeter* source;
    juce::String name;
    float peak[2] {};
    float rms[2] {};
    bool clip = false;
    float heldDb = -60.0f;
    juce::uint32 holdStart = 0;
    Drawn drawn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EdgeMeter)
};
} // namespace trovan
