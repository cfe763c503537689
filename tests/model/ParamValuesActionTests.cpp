/*
 * Checks an undoable change of several parameters, run directly or through juce::UndoManager. The
 * action takes a processor, parameter indices, the values before and the values after; undo writes
 * the first list of values and perform the second. The test processor listens to its own
 * parameters and counts what reaches it.
 */
#include "model/ParamValuesAction.h"
#include "support/BareProcessor.h"

#include <gtest/gtest.h>

namespace hoven
{
namespace
{
    /** The smallest processor with three plain parameters and a count of host notifications. */
    struct ThreeKnobProcessor : public test::BareProcessor, private juce::AudioProcessorParameter::Listener
    {
        ThreeKnobProcessor()
        {
            for (int i = 0; i < 3; ++i)
            {
                // addParameter hands the object to the processor, which deletes it.
                auto* p = new juce::AudioParameterFloat (juce::ParameterID { "knob" + juce::String (i), 1 }, "Knob", 0.0f, 1.0f, 0.0f);
                p->addListener (this);
                addParameter (p);
            }
        }

        void parameterValueChanged (int, float) override { ++notifications; }
        void parameterGestureChanged (int, bool) override { ++gestures; }

        float value (int i) const { return getParameters()[i]->getValue(); }


        int notifications = 0;
        int gestures = 0;
    };

    TEST (ParamValuesAction, PerformUndoRedoThroughTheUndoManager)
    {
        ThreeKnobProcessor processor;
        juce::UndoManager undo;

        // the gesture has already moved the knob from 0.2 to 0.7
        processor.getParameters()[1]->setValueNotifyingHost (0.7f);
        // Setting the knob above was counted as well, so the count restarts here.
        processor.notifications = 0;

        undo.beginNewTransaction();
        // The undo manager takes ownership and performs at once. The knob is already at 0.7, so
        // nothing is sent; undo and redo then send one notification each.
        undo.perform (new ParamValuesAction (processor, { 1 }, { 0.2f }, { 0.7f }));
        EXPECT_EQ (processor.notifications, 0);
        EXPECT_FLOAT_EQ (processor.value (1), 0.7f);

        ASSERT_TRUE (undo.undo());
        EXPECT_FLOAT_EQ (processor.value (1), 0.2f);
        ASSERT_TRUE (undo.redo());
        EXPECT_FLOAT_EQ (processor.value (1), 0.7f);
        EXPECT_EQ (processor.notifications, 2);
        EXPECT_EQ (processor.gestures, 0);
    }

    TEST (ParamValuesAction, SkipsValuesAlreadySetAndIndicesOutsideTheList)
    {
        ThreeKnobProcessor processor;
        processor.getParameters()[0]->setValueNotifyingHost (0.5f);
        processor.notifications = 0;

        // Called with undo, so the first value list applies. Indices -1 and 3 lie outside 0 to 2,
        // knob 0 is within rounding of its value and NaN is skipped, which leaves the change of
        // knob 2.
        ParamValuesAction action (processor, { -1, 0, 3, 2, 1 }, { 0.9f, 0.5f + 5e-8f, 0.9f, 0.4f, std::nanf ("") }, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
        EXPECT_TRUE (action.undo());
        EXPECT_EQ (processor.notifications, 1);
        EXPECT_FLOAT_EQ (processor.value (0), 0.5f);
        EXPECT_FLOAT_EQ (processor.value (2), 0.4f);
        EXPECT_FLOAT_EQ (processor.value (1), 0.0f);
    }

    TEST (ParamValuesAction, SizeAndMismatchedLists)
    {
        ThreeKnobProcessor processor;
        EXPECT_EQ (ParamValuesAction (processor, { 0, 1, 2 }, { 0, 0, 0 }, { 1, 1, 1 }).getSizeInUnits(), 40);

        // With one value for three indices, knob 0 is set and the others stay put.
        ParamValuesAction shortAfter (processor, { 0, 1, 2 }, { 0, 0, 0 }, { 0.3f });
        EXPECT_TRUE (shortAfter.perform());
        EXPECT_FLOAT_EQ (processor.value (0), 0.3f);
        EXPECT_FLOAT_EQ (processor.value (1), 0.0f);
    }
} // namespace
} // namespace hoven
