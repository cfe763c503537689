/*
 * Checks that lanes of 200,000 points behave like the same shape given as nine corners. The
 * fixture writes both curves to preset files through the processor's own lane model. The test
 * loads the sparse preset to record knob marks and a painted canvas, then holds the dense one
 * against them. It goes on to edit, undo, reroute, reload and restore a state on that same editor.
 * Each change is followed by settle(), so marks and lane views are read after a timer tick.
 */
#include "EditorFixture.h"

#include "model/Curves.h"
#include "model/LaneTree.h"

#include <cmath>

using editortest::EditorFixture;

namespace
{
// A preset whose lanes hold 200,000 points each (about 6 MB as a file) against the same curves drawn
// with their nine corners: it loads, the window shows it, and the knobs' marks follow every change.
constexpr int hugeSize = 200000;

// Points sit at x = 0, 1/8, 2/8 up to 1, with 0.2 at even indexes and 0.8 at odd ones. Index 3,
// for example, is (0.375, 0.8). The curve starts and ends low.
hoven::LanePoints triangleCorners()
{
    hoven::LanePoints points;
    for (int i = 0; i <= 8; ++i)
        points.push_back ({ (float) i / 8.0f, i % 2 == 0 ? 0.2f : 0.8f, 0.0f, 0 });
    return points;
}

// Samples the nine-corner curve at count evenly spaced positions. With 200,000 points the inner
// corners fall between samples (x = 0.125 would need index 24,999.875), so peaks can come out a
// hair off, which the tolerances of the test absorb.
hoven::LanePoints triangleOf (int count)
{
    const auto corners = triangleCorners();
    hoven::LanePoints points;
    points.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        // Dividing by count - 1 puts the last point at exactly 1. The count must be at least 2,
        // since 1 would divide zero by zero.
        const auto x = (float) i / (float) (count - 1);
        points.push_back ({ x, hoven::evaluateCurve (corners, x), 0.0f, 0 });
    }
    return points;
}

struct EditorHugeLane : EditorFixture
{
    void SetUp() override
    {
        // The base set-up has to run first, because the calls below already use its editor and
        // processor.
        EditorFixture::SetUp();
        editor->setSize (1280, 880);
        fewFile = writePreset ("Nine Corners", triangleCorners());
        hugeFile = writePreset ("Huge Lanes", triangleOf (hugeSize));
    }

    void TearDown() override
    {
        fewFile.deleteFile();
        hugeFile.deleteFile();
        EditorFixture::TearDown();
    }

    /** A user preset with the curve on "cutoff" and on a BUILD lane routed to "reso". */
    juce::File writePreset (const juce::String& name, const hoven::LanePoints& curve)
    {
        auto& model = processor->laneModel;
        // The model works without an undo manager until this function returns, so the final
        // clearAll is covered too. The setter then puts the old pointer back, which the test's
        // undo step relies on.
        const juce::ScopedValueSetter<juce::UndoManager*> unrecorded (model.undoManager, nullptr);
        model.clearAll();
        model.setCurve ("cutoff", curve, 0.5f);
        model.setCurve ("buildA", curve, 0.5f);
        model.setRoutes ("buildA", { { "reso", 0.5f, 0.0f, false, -1 } });

        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, ".xml");
        // An ASSERT cannot be used here, as it returns without a value and this function returns a
        // file.
        EXPECT_TRUE (processor->presetManager.writePresetFile (file, name));
        // Leaves the model empty, so a curve seen later must have come from loading a preset.
        model.clearAll();
        processor->undoManager.clearUndoHistory();
        return file;
    }

    // Queued messages are handled first, then the timer callback is called directly, so a tick
    // surely follows them even if the timer did not fire within the 30 ms.
    void settle()
    {
        hoven::test::pumpMessages (30);
        editor->timerCallback();
    }

    // Returns a copy, so marks recorded from one preset stay unchanged when the next one loads.
    // The ID must belong to a knob the editor has.
    std::vector<trovan::ModMark> marksOf (const juce::String& id) { return knobFor (id)->getModMarks(); }

    static void expectSameMarks (const std::vector<trovan::ModMark>& actual, const std::vector<trovan::ModMark>& expected)
    {
        // Guards the indexing below. On a mismatch it leaves only this helper, and the calling
        // test goes on.
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
        {
            EXPECT_NEAR (actual[i].lo, expected[i].lo, 1.0e-4f) << "mark " << i;
            EXPECT_NEAR (actual[i].hi, expected[i].hi, 1.0e-4f) << "mark " << i;
            EXPECT_EQ (actual[i].colour, expected[i].colour) << "mark " << i;
        }
    }

    /** The canvas with no lane selected, so every curve is drawn as the lanes behind a selection are,
        over no picture (a preview arrives when its render ends, which would make two paints differ). */
    juce::Image paintCanvas()
    {
        auto& view = *editor->passView;
        view.selectLane ({});
        view.picture = {};
        view.imageDirty = true;
        view.updateTiming();
        view.layoutPanels();
        view.stale = false;

        // The software image type draws with JUCE's own renderer, so the pixel comparison does not
        // depend on a platform's graphics. The image starts out cleared.
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        view.paint (g);
        return image;
    }

    juce::File fewFile, hugeFile;
};
} // namespace

// The steps share one editor and each starts from the state the last one left, so their order
// matters.
TEST_F (EditorHugeLane, TheHugePresetLoadsShowsItsCurveAndItsMarksStayFresh)
{
    auto& presets = processor->presetManager;
    auto& view = *editor->passView;

    ASSERT_TRUE (presets.loadPresetFile (fewFile, "Nine Corners"));
    settle();
    const auto fewCutoff = marksOf ("cutoff");
    const auto fewReso = marksOf ("reso");
    ASSERT_EQ (fewCutoff.size(), 1u);
    ASSERT_EQ (fewReso.size(), 1u);
    EXPECT_NEAR (fewCutoff[0].lo, 0.2f, 1.0e-4f);
    EXPECT_NEAR (fewCutoff[0].hi, 0.8f, 1.0e-4f);
    const auto fewPicture = paintCanvas();

    ASSERT_TRUE (presets.loadPresetFile (hugeFile, "Huge Lanes"));
    settle();
    // The cutoff lane comes first, so laneViews[0] means that lane in all the checks below.
    ASSERT_EQ (view.laneViews.size(), 2u);
    EXPECT_EQ (view.laneViews[0].points.size(), (size_t) hugeSize);
    expectSameMarks (marksOf ("cutoff"), fewCutoff);
    expectSameMarks (marksOf ("reso"), fewReso);

    // The same curves, drawn from 200,000 points each.
    const auto hugePicture = paintCanvas();
    const juce::Image::BitmapData a (fewPicture, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (hugePicture, juce::Image::BitmapData::readOnly);
    int differing = 0;
    for (int y = 0; y < fewPicture.getHeight(); ++y)
        for (int x = 0; x < fewPicture.getWidth(); ++x)
        {
            const auto ca = a.getPixelColour (x, y);
            const auto cb = b.getPixelColour (x, y);
            // A pixel counts once when its largest channel difference exceeds 12. Differences of
            // (10, 3, 13) count, (12, 12, 12) do not.
            differing += juce::jmax (std::abs (ca.getRed() - cb.getRed()), std::abs (ca.getGreen() - cb.getGreen()),
                                     std::abs (ca.getBlue() - cb.getBlue()))
                                 > 12
                             ? 1
                             : 0;
        }
    EXPECT_LT (differing, 120) << "only a few edge pixels of the two lines may differ";

    // An edit shows at the next tick, an undo brings the huge curve's marks back, and so does a reload.
    processor->undoManager.beginNewTransaction();
    // The transaction begun above keeps this edit apart from earlier changes, so one undo takes
    // back just this. A flat curve gives a mark whose ends are both 0.9.
    processor->laneModel.setCurve ("cutoff", { { 0.0f, 0.9f, 0.0f, 0 }, { 1.0f, 0.9f, 0.0f, 0 } }, 0.5f);
    settle();
    ASSERT_EQ (marksOf ("cutoff").size(), 1u);
    EXPECT_NEAR (marksOf ("cutoff")[0].lo, 0.9f, 1.0e-4f);
    EXPECT_NEAR (marksOf ("cutoff")[0].hi, 0.9f, 1.0e-4f);
    EXPECT_EQ (view.laneViews[0].points.size(), 2u);

    processor->undoManager.undo();
    settle();
    expectSameMarks (marksOf ("cutoff"), fewCutoff);
    EXPECT_EQ (view.laneViews[0].points.size(), (size_t) hugeSize);

    processor->laneModel.setRoutes ("buildA", { { "reso", -0.5f, 0.0f, false, -1 } });
    settle();
    ASSERT_EQ (marksOf ("reso").size(), 1u);
    EXPECT_LT (marksOf ("reso")[0].lo, fewReso[0].lo) << "the route now pulls the knob down";

    ASSERT_TRUE (presets.loadPresetFile (hugeFile, "Huge Lanes"));
    settle();
    expectSameMarks (marksOf ("cutoff"), fewCutoff);
    expectSameMarks (marksOf ("reso"), fewReso);

    // A host restoring an earlier state replaces the whole tree.
    juce::MemoryBlock hugeState;
    processor->getStateInformation (hugeState);
    ASSERT_TRUE (presets.loadPresetFile (fewFile, "Nine Corners"));
    settle();
    // Nine points show that the sparse preset has replaced the dense one, so the restore that
    // follows has something to change.
    EXPECT_EQ (view.laneViews[0].points.size(), 9u);
    processor->setStateInformation (hugeState.getData(), (int) hugeState.getSize());
    settle();
    EXPECT_EQ (view.laneViews[0].points.size(), (size_t) hugeSize);
    expectSameMarks (marksOf ("cutoff"), fewCutoff);
}
