#include "HugeLane.h"

#include "model/LaneTree.h"
#include "processor/HovenAudioProcessor.h"
#include "ui/editor/HovenAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// The window at its default size with four lanes of eight points while one point of the selected lane
// is dragged: per step, the canvas's own write and the editor's timer tick that follows it, each with
// the canvas painting what they asked it to repaint. The tick should add little to the drag itself.

/** Collects what the canvas is asked to repaint, as a window's repaint queue would. */
struct RepaintQueue : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        whole = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::Rectangle<int> take (juce::Rectangle<int> all)
    {
        const auto dirty = whole ? all : areas.getBounds().getIntersection (all);
        whole = false;
        areas.clear();
        return dirty;
    }

    bool whole = false;
    juce::RectangleList<int> areas;
};

hoven::LanePoints eightPoints (int seed)
{
    hoven::LanePoints points;
    for (int i = 0; i < 8; ++i)
        points.push_back ({ (float) i / 7.0f, 0.5f + 0.4f * std::sin ((float) (i + seed)), 0.0f, 0 });
    return points;
}

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> down)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1,
                             pos != down);
}

void BM_EditorTickDuringLaneDrag (benchmark::State& state)
{
    std::unique_ptr<HovenAudioProcessor> processor (static_cast<HovenAudioProcessor*> (createPluginFilter()));
    auto editor = std::make_unique<HovenAudioProcessorEditor> (*processor);
    editor->stopTimer();
    editor->setSize (1280, 880);

    auto& model = processor->laneModel;
    model.clearAll();
    const char* ids[] { "cutoff", "reso", "pitch", "noiseLevel" };
    for (int i = 0; i < 4; ++i)
        model.setCurve (ids[i], eightPoints (i), 0.5f);

    auto& view = *editor->passView;
    auto* queue = new RepaintQueue();
    view.setCachedComponentImage (queue);
    editor->timerCallback();
    view.selectLane ("cutoff");
    editor->timerCallback();

    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true, juce::SoftwareImageType());
    const auto paintAsked = [&]() -> juce::int64 {
        const auto dirty = queue->take (view.getLocalBounds());
        if (dirty.isEmpty())
            return 0;
        image.clear (dirty);
        juce::Graphics g (image);
        g.reduceClipRegion (dirty);
        view.paint (g);
        return (juce::int64) dirty.getWidth() * dirty.getHeight();
    };
    paintAsked();

    const auto& p = view.selectedLane()->points[3];
    const auto start = view.pointToScreen (0, p.x, p.y);
    view.mouseDown (mouseAt (view, start, start));

    int step = 0;
    juce::int64 tickPixels = 0;
    for (auto _ : state)
    {
        const auto offset = (float) ((step++ % 8) - 4);
        view.mouseDrag (mouseAt (view, start.translated (offset, -2.0f * offset), start));
        paintAsked();

        editor->timerCallback();
        tickPixels += paintAsked();
        benchmark::ClobberMemory();
    }

    view.mouseUp (mouseAt (view, start, start));
    state.counters["tickRepaintedShare"] = (double) tickPixels / (double) std::max<juce::int64> (1, (juce::int64) state.iterations())
                                         / (double) (view.getWidth() * view.getHeight());
    editor.reset();
    processor.reset();
}
BENCHMARK (BM_EditorTickDuringLaneDrag)->Unit (benchmark::kMicrosecond);

// The window over a preset whose lanes hold 200,000 points each: "cutoff" with a motion, and a BUILD
// lane routed to "cutoff" and "reso", so two knobs draw marks from huge lanes. One timer tick must stay
// well inside its 33 ms, whether nothing changed (0), a knob was just turned, which changes the sound
// and so schedules a preview from the current settings (1), or another lane was just edited, which
// the processor and the lane views follow (2). A point of the eight-point lane beside them dragged in
// the canvas (3) costs, per step, the canvas's write, the processor's update and the tick together.
void BM_EditorTickWithHugeLanes (benchmark::State& state)
{
    std::unique_ptr<HovenAudioProcessor> processor (static_cast<HovenAudioProcessor*> (createPluginFilter()));
    auto editor = std::make_unique<HovenAudioProcessorEditor> (*processor);
    editor->stopTimer();
    editor->setSize (1280, 880);

    auto& model = processor->laneModel;
    model.clearAll();
    model.setCurve ("cutoff", benchlanes::hugeLanePoints (benchlanes::hugeLaneSize, 1), 0.5f);
    model.setMotion ("cutoff", hoven::MotionSettings());
    model.setCurve ("buildA", benchlanes::hugeLanePoints (benchlanes::hugeLaneSize, 2), 0.5f);
    model.setRoutes ("buildA", { { "cutoff", 0.5f, 0.0f, false, -1 }, { "reso", -0.4f, 0.3f, false, -1 } });
    model.setCurve ("pitch", eightPoints (3), 0.5f);
    processor->undoManager.clearUndoHistory();

    editor->timerCallback();
    editor->passView->selectLane ("cutoff");
    editor->timerCallback();

    const auto what = state.range (0);
    auto* knob = processor->apvts.getParameter ("noiseLevel");
    int step = 0;

    auto& view = *editor->passView;
    juce::Point<float> grabbed;
    if (what == 3)
    {
        view.selectLane ("pitch");
        editor->timerCallback();
        const auto& p = view.selectedLane()->points[3];
        grabbed = view.pointToScreen (0, p.x, p.y);
        view.mouseDown (mouseAt (view, grabbed, grabbed));
    }

    for (auto _ : state)
    {
        if (what == 1)
        {
            knob->setValueNotifyingHost ((float) (step++ % 16) / 16.0f);
        }
        else if (what == 2)
        {
            // What the processor's own update after the edit does, before the window's next tick.
            model.setCurve ("pitch", eightPoints (step++), 0.5f);
            processor->publishLaneSnapshot (processor->buildLaneSnapshot());
        }
        else if (what == 3)
        {
            const auto offset = (float) ((step++ % 8) - 4);
            view.mouseDrag (mouseAt (view, grabbed.translated (offset, -2.0f * offset), grabbed));
            processor->publishLaneSnapshot (processor->buildLaneSnapshot());
        }

        editor->timerCallback();
        benchmark::ClobberMemory();
    }

    if (what == 3)
        view.mouseUp (mouseAt (view, grabbed, grabbed));

    const char* labels[] { "nothing changed", "after a knob turn", "after another lane's edit", "dragging another lane's point" };
    state.SetLabel (labels[what]);
    editor.reset();
    processor.reset();
}
BENCHMARK (BM_EditorTickWithHugeLanes)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
} // namespace
