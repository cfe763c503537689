/*
 * Drives a LengthSlider bound to a nine-choice parameter and checks its step geometry, its drag
 * and wheel editing and its painting. The fixture builds the processor, the slider and a Recorder
 * listening to the same parameter, so a test feeds mouse events to the slider's handlers and reads
 * the result from the parameter, the recorded gestures or rendered pixels. Each test gets a new
 * fixture and so starts at index 4.
 */
#include "KitMouse.h"
#include "KitProcessor.h"

#include "ui/kit/LengthSlider.h"
#include "ui/kit/Tokens.h"

#include <gtest/gtest.h>

namespace
{
using trovan::LengthSlider;
namespace tokens = trovan::tokens;

struct Recorder : juce::AudioProcessorParameter::Listener
{
    juce::AudioParameterChoice* parameter = nullptr;
    std::vector<int> indices;
    int begins = 0, ends = 0;

    // The float is the normalised value, so the step index is read back from the parameter;
    // `parameter` therefore has to be set before the listener is added.
    void parameterValueChanged (int, float) override { indices.push_back (parameter->getIndex()); }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
};

struct LengthSliderFixture : ::testing::Test
{
    kittest::ParamsProcessor processor { std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "lengthBars", 1 }, "Length", juce::StringArray { "1/4", "1/2", "1", "2", "4", "8", "16", "32", "64" }, 4) };
    // Declared after the processor whose state it uses, so it is destroyed first.
    LengthSlider slider { processor.state, "lengthBars" };
    juce::AudioParameterChoice* parameter = dynamic_cast<juce::AudioParameterChoice*> (processor.state.getParameter ("lengthBars"));
    Recorder recorder;

    LengthSliderFixture()
    {
        slider.setSize (228, 40);
        recorder.parameter = parameter;
        parameter->addListener (&recorder);
    }

    // Runs before the members are destroyed, so the parameter is not left with a pointer to a dead
    // recorder.
    ~LengthSliderFixture() override { parameter->removeListener (&recorder); }

    juce::MouseEvent at (float x, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        return kittest::mouseAt (slider, { x, 15.0f }, mods);
    }
};

TEST_F (LengthSliderFixture, StepsSpanTheTrackAndTiesGoLow)
{
    // Nine steps over 228 px: a 14 px inset at both ends leaves 200 px, or 25 px per step. The
    // midpoint of steps 0 and 1 is therefore 26.5, which goes to 0.
    EXPECT_FLOAT_EQ (slider.stepX (0), 14.0f);
    EXPECT_FLOAT_EQ (slider.stepX (1), 39.0f);
    EXPECT_FLOAT_EQ (slider.stepX (8), 214.0f);
    EXPECT_EQ (slider.indexAt (26.0f), 0);
    EXPECT_EQ (slider.indexAt (26.5f), 0);
    EXPECT_EQ (slider.indexAt (26.6f), 1);
    EXPECT_EQ (slider.indexAt (-50.0f), 0);
    EXPECT_EQ (slider.indexAt (500.0f), 8);
    EXPECT_EQ (slider.getTooltip(), LengthSlider::barsTooltip);
}

TEST_F (LengthSliderFixture, DragSetsEachNewStepOnceInsideOneGesture)
{
    slider.mouseDown (at (slider.stepX (2), juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (slider.isDragging());

    slider.mouseDown (at (slider.stepX (2)));
    slider.mouseDrag (at (slider.stepX (3)));
    // Three pixels past step 3 is still nearest to step 3, so no second 3 is recorded.
    slider.mouseDrag (at (slider.stepX (3) + 3.0f));
    slider.mouseDrag (at (slider.stepX (5)));
    EXPECT_EQ (recorder.begins, 1);
    EXPECT_EQ (recorder.ends, 0);
    slider.mouseUp (at (slider.stepX (5)));

    EXPECT_EQ (recorder.indices, (std::vector<int> { 2, 3, 5 }));
    EXPECT_EQ (recorder.ends, 1);
    EXPECT_FALSE (slider.isDragging());
}

TEST_F (LengthSliderFixture, WheelStepsOnceAndStopsAtTheEnds)
{
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.2f;
    slider.mouseWheelMove (at (20.0f), wheel);
    EXPECT_EQ (parameter->getIndex(), 5);

    wheel.isReversed = true;
    slider.mouseWheelMove (at (20.0f), wheel);
    EXPECT_EQ (parameter->getIndex(), 4);

    wheel.isReversed = false;
    wheel.deltaY = 0.0f; // sideways only: steps down
    slider.mouseWheelMove (at (20.0f), wheel);
    EXPECT_EQ (parameter->getIndex(), 3);
    EXPECT_EQ (recorder.begins, 3);
    EXPECT_EQ (recorder.ends, 3);

    // 1.0 is the last choice, index 8. This call reaches the recorder too, so its list is cleared
    // before the wheel tries to go further.
    parameter->setValueNotifyingHost (1.0f);
    recorder.indices.clear();
    wheel.deltaY = 1.0f;
    slider.mouseWheelMove (at (20.0f), wheel);
    EXPECT_EQ (parameter->getIndex(), 8);
    EXPECT_TRUE (recorder.indices.empty());
}

TEST_F (LengthSliderFixture, TimeModeGreysTheThumbAndShowsItOnlyOnHover)
{
    const int thumbX = juce::roundToInt (slider.stepX (4));
    EXPECT_TRUE (kittest::near (kittest::paintOf (slider).getPixelAt (thumbX, 15), tokens::textBright, 4));

    slider.timeMode = true;
    const auto idle = kittest::paintOf (slider);
    EXPECT_FALSE (kittest::near (idle.getPixelAt (thumbX, 15), tokens::textMuted, 30));
    EXPECT_FALSE (kittest::near (idle.getPixelAt (thumbX, 15), tokens::textBright, 30));

    // Hovering over step 0 is enough, although the thumb is drawn at step 4.
    slider.mouseMove (at (slider.stepX (0)));
    const auto hovered = kittest::paintOf (slider);
    EXPECT_TRUE (kittest::near (hovered.getPixelAt (thumbX, 15), tokens::textMuted, 4));
    // No accent ring: the pixel on the ring stays the track's dark, not tinted violet.
    const auto ring = hovered.getPixelAt (thumbX + 8, 15);
    EXPECT_LT (ring.getBlue() - ring.getGreen(), 20);
}
} // namespace
