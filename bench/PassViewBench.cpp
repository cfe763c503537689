#include "HugeLane.h"

#include "model/LaneModel.h"
#include "model/LaneMotion.h"
#include "ui/lanes/PassView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
using namespace hoven;

// The canvas at the window's default size with four lanes of eight points, one of them moving, over a
// picture of 1024 columns: what a busy sound shows. A drag step (one point move written to the lanes
// tree plus the repaint it asks for) should stay under 2 ms, so drawing keeps up with the display.
constexpr int canvasWidth = 1192;
constexpr int canvasHeight = 356;
constexpr int pictureColumns = 1024;

LanePoints eightPoints (int seed)
{
    LanePoints points;

    for (int i = 0; i < 8; ++i)
    {
        const auto x = (float) i / 7.0f;
        points.push_back ({ x, 0.5f + 0.4f * std::sin ((float) (i + seed)), 0.3f * (float) ((i + seed) % 3 - 1), (i + seed) % 3 });
    }

    return points;
}

struct Canvas
{
    /** hugeLane names a lane that holds 200,000 points instead of eight. */
    explicit Canvas (const juce::String& hugeLane = {})
    {
        const char* ids[] { "cutoff", "reso", "pitch", "buildA" };

        for (int i = 0; i < 4; ++i)
            model.setCurve (ids[i], hugeLane == ids[i] ? benchlanes::hugeLanePoints (benchlanes::hugeLaneSize) : eightPoints (i), 0.5f);

        MotionSettings wobble;
        wobble.shape = motion::triangle;
        wobble.stereo = 0.25f;
        model.setMotion ("cutoff", wobble);
        undo.clearUndoHistory();

        view = std::make_unique<PassView> (&model, &undo, ParameterLookup(), std::vector<KnobInfo>());

        PassPicture p;
        p.valid = true;
        p.lengthSeconds = 8.0;
        p.totalSeconds = 10.0;
        p.releaseSeconds = 2.0;
        p.lengthBars = 4.0f;

        for (int i = 0; i < pictureColumns; ++i)
        {
            const auto level = 0.9f * std::abs (std::sin ((float) i * 0.031f)) * (float) i / (float) pictureColumns;
            p.minima.push_back (-level);
            p.maxima.push_back (level * 0.95f);
        }

        view->picture = p;
        view->stale = false;
        view->updateTiming();
        view->setSize (canvasWidth, canvasHeight);
        view->syncFromModel();
        view->selectLane ("cutoff");
        view->setPanelMode (1); // the motion panel stays open whichever lane is dragged
    }

    void paint (juce::Rectangle<int> clip)
    {
        image.clear (clip); // the canvas is not opaque: what lies beneath is cleared first
        juce::Graphics g (image);
        g.reduceClipRegion (clip);
        view->paint (g);
    }

    juce::ValueTree state { "PARAMETERS" };
    juce::UndoManager undo;
    LaneModel model { state, &undo };
    std::unique_ptr<PassView> view;
    juce::Image image { juce::Image::ARGB, canvasWidth, canvasHeight, true, juce::SoftwareImageType() };
};

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> down)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, down, now, 1, pos != down);
}

void BM_PassViewFullPaint (benchmark::State& state)
{
    Canvas canvas;
    const auto rebuildPicture = state.range (0) != 0;

    for (auto _ : state)
    {
        canvas.view->imageDirty = rebuildPicture;
        canvas.paint (canvas.view->getLocalBounds());
        benchmark::ClobberMemory();
    }

    state.SetLabel (rebuildPicture ? "with the picture outline redrawn" : "picture blitted from its cache");
}
BENCHMARK (BM_PassViewFullPaint)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

void BM_PassViewDragStep (benchmark::State& state)
{
    Canvas canvas;
    auto& view = *canvas.view;
    const auto withMotion = state.range (0) != 0;
    view.selectLane (withMotion ? "cutoff" : "reso");
    canvas.paint (view.getLocalBounds()); // the cached images exist before the drag

    const auto& p = view.selectedLane()->points[3];
    const auto start = view.pointToScreen (0, p.x, p.y);
    view.mouseDown (mouseAt (view, start, start));
    view.pendingRepaint = {};

    int step = 0;
    int64_t paintedPixels = 0;

    for (auto _ : state)
    {
        // Back and forth across a few pixels, as a hand does.
        const auto offset = (float) ((step++ % 8) - 4);
        view.mouseDrag (mouseAt (view, start.translated (offset, -2.0f * offset), start));

        const auto dirty = view.pendingRepaint;
        paintedPixels += (int64_t) dirty.getWidth() * dirty.getHeight();
        canvas.paint (dirty);
        benchmark::ClobberMemory();
    }

    view.mouseUp (mouseAt (view, start, start));
    state.SetLabel (withMotion ? "a point of the lane with motion" : "a point of a plain lane");
    state.counters["repaintedShare"] = (double) paintedPixels / (double) juce::jmax<int64_t> (1, state.iterations())
                                     / (double) (canvasWidth * canvasHeight);
}
BENCHMARK (BM_PassViewDragStep)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

// A preset whose lane holds 200,000 points must leave the window as responsive as any other: one
// paint of the whole canvas stays well inside the 33 ms of a display frame, whether the huge lane is
// the selected one (its markers and curve drawn on top, with its motion band or with its glow), or
// lies in the cached layers below, which a new picture or a change of layout redraws.
void BM_PassViewHugeLanePaint (benchmark::State& state)
{
    struct Case
    {
        const char* hugeLane;
        const char* selected;
        bool redrawLayers;
        const char* label;
    };

    static const Case cases[] {
        { "cutoff", "cutoff", false, "huge lane selected, with its motion; layers below cached" },
        { "reso", "reso", false, "huge lane selected, with its glow; layers below cached" },
        { "pitch", "cutoff", true, "huge lane behind the selected one; every layer redrawn" },
        { "cutoff", "cutoff", true, "huge lane selected, with its motion; every layer redrawn" },
    };

    const auto& c = cases[state.range (0)];
    Canvas canvas (c.hugeLane);
    canvas.view->selectLane (c.selected);
    canvas.paint (canvas.view->getLocalBounds());

    for (auto _ : state)
    {
        canvas.view->imageDirty = c.redrawLayers;
        canvas.paint (canvas.view->getLocalBounds());
        benchmark::ClobberMemory();
    }

    state.SetLabel (c.label);
}
BENCHMARK (BM_PassViewHugeLanePaint)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);

// What the canvas does when the lanes tree changed: it reads the lanes again and lays them out. A
// change of another lane must not cost the huge lane's reading and path building again.
void BM_PassViewHugeLaneResync (benchmark::State& state)
{
    Canvas canvas ("pitch");
    int step = 0;

    for (auto _ : state)
    {
        auto points = eightPoints (step++);
        canvas.model.setCurve ("reso", points, 0.5f);
        canvas.view->syncFromModel();
        canvas.view->layoutPanels();
        benchmark::ClobberMemory();
    }

    state.SetLabel ("an eight-point lane edited beside a huge one");
}
BENCHMARK (BM_PassViewHugeLaneResync)->Unit (benchmark::kMillisecond);
} // namespace
