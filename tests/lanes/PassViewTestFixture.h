/*
 * Sets up what a canvas test works on: a lane model over a bare tree with its undo manager,
 * parameters reached by id, and a PassView of fixed size. A test usually fills the model with
 * addLane and addMotion, calls makeView, then show; the view helpers dereference the view, so
 * makeView has to come before them. The setup helpers empty the undo history, which leaves only
 * later edits to be undone. The mouse helpers build events and hand them straight to the view's
 * handlers.
 */
#pragma once

#include "ui/KitMouse.h"
#include "support/BareProcessor.h"

#include "model/LaneModel.h"
#include "ui/lanes/PassView.h"

#include <gtest/gtest.h>

#include <memory>

namespace hoven::passviewtest
{
/** The parameters the canvas reads by id: the length and reverse settings, and lane targets of each kind. */
struct CanvasParameters : hoven::test::BareProcessor
{
    CanvasParameters()
        : state (*this, nullptr, "STATE", makeLayout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "reverse", 1 }, "Reverse", false));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "lengthMode", 1 }, "Length mode",
                                                                  juce::StringArray { "Bars", "Time" }, 0));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "lengthMs", 1 }, "Length ms",
                                                                 juce::NormalisableRange<float> (20.0f, 4000.0f), 3000.0f));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "lengthBars", 1 }, "Length",
                                                                  juce::StringArray { "1/4", "1/2", "1", "2", "4", "8", "16", "32" }, 4));
        // Three choices lie at 0, 0.5 and 1 in normalised terms, which gives the snapping test
        // coarse steps.
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "threeWay", 1 }, "Three way",
                                                                  juce::StringArray { "A", "B", "C" }, 0));
        // Also discrete, but its 5000 values lie only about 0.0002 apart.
        layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "manySteps", 1 }, "Many steps", 0, 4999, 0));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "cutoff", 1 }, "Cutoff",
                                                                 juce::NormalisableRange<float> (20.0f, 20000.0f), 1000.0f,
                                                                 juce::AudioParameterFloatAttributes().withLabel ("Hz")));
        return layout;
    }

    // The returned function captures this object, so it must not be called once these parameters
    // are destroyed. An id that makeLayout does not add gives a null pointer.
    ParameterLookup lookup()
    {
        return [this] (const juce::String& id) { return state.getParameter (id); };
    }

    // Takes a 0..1 value, not the parameter's own units, and an id that makeLayout adds, since the
    // result is dereferenced. For lengthMode, 0 is Bars and 1 is Time.
    void set (const juce::String& id, float normalised) { state.getParameter (id)->setValueNotifyingHost (normalised); }

    juce::AudioProcessorValueTreeState state;
};

inline LanePoints pts (std::initializer_list<LanePoint> points)
{
    return LanePoints (points);
}

inline void expectPoints (const LanePoints& actual, const LanePoints& expected, float tolerance = 1.0e-4f)
{
    // A size mismatch returns from this helper before the loop can index past the shorter list;
    // the calling test itself carries on.
    ASSERT_EQ (actual.size(), expected.size());

    for (size_t i = 0; i < actual.size(); ++i)
    {
        EXPECT_NEAR (actual[i].x, expected[i].x, tolerance) << "point " << i;
        EXPECT_NEAR (actual[i].y, expected[i].y, tolerance) << "point " << i;
        EXPECT_NEAR (actual[i].curve, expected[i].curve, tolerance) << "point " << i;
        EXPECT_EQ (actual[i].mode, expected[i].mode) << "point " << i;
    }
}

inline constexpr int viewWidth = 1192;
inline constexpr int viewHeight = 356;

// With no picture and no timing the canvas shows its defaults: 8 s and a 2 s tail over 4 bars of
// 4/4, which puts the plot at x 72..1178, the curves at y 48..320 and the tail at x 956.8.
inline constexpr float plotX = 72.0f;
inline constexpr float plotWidth = 1106.0f;
inline constexpr float curveTop = 48.0f;
inline constexpr float curveHeight = 272.0f;
// The main part's share is 8 / (8 + 2) = 0.8, and 72 + 884.8 gives the 956.8.
inline constexpr float defaultTailStart = plotX + plotWidth * 0.8f;

/** A LANES tree with its model and undo history, and a canvas of the window's size over it. */
struct PassViewTest : public ::testing::Test
{
    juce::ValueTree state { "PARAMETERS" };
    juce::UndoManager undo;
    LaneModel model { state, &undo };
    CanvasParameters parameters;
    // Declared last so that it is destroyed first, while the model, undo manager and parameters it
    // was given still exist.
    std::unique_ptr<PassView> view;

    PassView& makeView (bool withLookup = false, std::vector<KnobInfo> catalogue = {})
    {
        // Without the lookup the canvas gets an empty function and has no parameters to read, so
        // tests of step snapping or reversal pass true.
        view = std::make_unique<PassView> (&model, &undo, withLookup ? parameters.lookup() : ParameterLookup(), std::move (catalogue));
        view->setSize (viewWidth, viewHeight);
        undo.clearUndoHistory();
        return *view;
    }

    void addLane (const juce::String& id, const LanePoints& points)
    {
        model.setCurve (id, points, 0.5f);
        undo.clearUndoHistory();
    }

    void addMotion (const juce::String& id, const MotionSettings& settings = {})
    {
        model.setMotion (id, settings);
        undo.clearUndoHistory();
    }

    LanePoints pointsOf (const juce::String& id) const { return readPoints (model.findLane (id)); }

    /** Brings the model's lanes into the view and selects one. */
    void show (const juce::String& id)
    {
        // The lane must be in the view before it can be selected, and the panels are then laid out
        // for that selection.
        view->syncFromModel();
        view->selectLane (id);
        view->layoutPanels();
    }

    /** A reversed render of 4 s (2 bars at 120 BPM) whose settings give a forward length of 3 s. */
    void showReversedPass()
    {
        // These settings reach the view through the parameter lookup, so it has to come from
        // makeView (true).
        parameters.set ("reverse", 1.0f);
        parameters.set ("lengthMode", 1.0f);
        // set wants a normalised value: (3000 - 20) / (4000 - 20) is about 0.749.
        parameters.set ("lengthMs", parameters.state.getParameter ("lengthMs")->convertTo0to1 (3000.0f));

        PassPicture reversed;
        reversed.valid = true;
        reversed.lengthSeconds = 4.0;
        reversed.totalSeconds = 4.0;
        reversed.releaseSeconds = 0.0;
        reversed.lengthBars = 2.0f;
        reversed.bpm = 120.0;
        reversed.beatsPerBar = 4;
        reversed.minima.assign (64, -0.5f);
        reversed.maxima.assign (64, 0.5f);
        view->picture = reversed;
        // The timing is worked out from the picture and parameters set above, and the layout from
        // that timing, so the order is fixed.
        view->updateTiming();
        view->layoutPanels();
    }

    juce::MouseEvent event (juce::Point<float> p, juce::ModifierKeys mods, juce::Point<float> down, bool dragged = true)
    {
        return kittest::mouseAt (*view, p, mods, down, dragged);
    }

    void press (juce::Point<float> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        view->mouseDown (kittest::mouseAt (*view, p, mods));
    }

    void dragTo (juce::Point<float> p, juce::Point<float> down, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        view->mouseDrag (event (p, mods, down));
    }

    void release (juce::Point<float> p, juce::Point<float> down, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // A release at the press position is reported as not dragged, which is what makes click a
        // plain click.
        view->mouseUp (event (p, mods, down, p != down));
    }

    void click (juce::Point<float> p)
    {
        press (p);
        release (p, p);
    }
};

inline const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys shiftDrag { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier };
inline const juce::ModifierKeys altDrag { juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier };
} // namespace hoven::passviewtest
