/*
 * Keeps the lane views, layout and pending edits of a component that shows lane curves over the
 * time axis of a pass. Model data flows in through syncFromModel, which fills laneViews;
 * updateTiming picks the time axis from the picture or the parameters; layoutPanels turns both
 * into rectangles that the coordinate helpers read. Edits flow back through writeCurve, which
 * updates the model, refreshes the selected view, marks the picture stale and notifies the owner.
 * After a model change the order is sync, then layout, because panel visibility depends on the
 * fresh views.
 */
#include "ui/lanes/PassView.h"

#include "model/Curves.h"
#include "ui/kit/Typefaces.h"
#include "ui/lanes/LaneHelpers.h"

#include <algorithm>
#include <cmath>

namespace hoven
{
namespace
{
    constexpr float labelColumnWidth = 72.0f;
    constexpr float rulerHeight = 26.0f;
    constexpr float plotTop = 38.0f;
    constexpr float plotRightMargin = 14.0f;
    constexpr float minSplit = 0.72f;
    constexpr float maxSplit = 0.9f;
    constexpr float minPanelHeight = 92.0f;
    constexpr float maxPanelHeight = 176.0f;
    constexpr int playPadSize = 30;

    // The halo of an active point is 28 px across; the dirty area of a drag keeps a little more.
    constexpr int pointHaloMargin = 18;
} // namespace

//==============================================================================
PassView::PlayPad::PlayPad()
    : juce::Button ("Play")
{
    setTooltip ("Play the hoven");
}

//==============================================================================
PassView::PassView (LaneModel* model, juce::UndoManager* undo, ParameterLookup lookup, std::vector<KnobInfo> catalogue)
    : laneModel (model),
      undoManager (undo),
      parameterLookup (std::move (lookup)),
      knobCatalogue (std::move (catalogue)),
      routeList (model, undo, parameterLookup, knobCatalogue)
{
    playPad.onClick = [this]
    {
        if (onPlay)
            onPlay();
    };

    // Passing false skips layoutPanels, so routeList.refresh() is not called from inside the
    // list's own callback.
    routeList.onChanged = [this]
    {
        reloadAndNotify (false);
    };

    addAndMakeVisible (playPad);
    addChildComponent (routeList);
    setOpaque (false);

    syncFromModel();
}

PassView::~PassView()
{
    // A press whose release never came still owes the undo history its one step.
    commitPendingEdit();
}

void PassView::resized()
{
    layoutPanels();
}

//==============================================================================
void PassView::selectLane (const juce::String& id)
{
    if (id == selectedLaneId)
        return;

    // The drag index refers to the old lane's points, so the edit is closed before the id changes.
    // Layout comes after it, since the new lane decides whether a panel shows. onLaneSelected is
    // not called here, unlike in the fallback of syncFromModel.
    endEdit();
    selectedLaneId = id;
    layoutPanels();
    repaintAll();
}

bool PassView::ViewTiming::operator== (const ViewTiming& other) const
{
    return lengthSeconds == other.lengthSeconds && tailSeconds == other.tailSeconds && releaseSeconds == other.releaseSeconds
        && bpm == other.bpm && laneSeconds == other.laneSeconds && lengthBars == other.lengthBars && beatsPerBar == other.beatsPerBar
        && lanesReversed == other.lanesReversed && timeMode == other.timeMode;
}

// Equality here lets syncFromModel reuse finished paths, so any layout value the paths come to
// depend on has to be part of this comparison.
bool PassView::PathsLayout::operator== (const PathsLayout& other) const
{
    return plot == other.plot && curve == other.curve && tailStart == other.tailStart && timing == other.timing;
}

bool PassView::LayoutKey::operator== (const LayoutKey& other) const
{
    return valid == other.valid && bounds == other.bounds && plot == other.plot && upper == other.upper && curve == other.curve
        && panel == other.panel && tailStart == other.tailStart && selected == other.selected && panelMode == other.panelMode
        && timing == other.timing;
}

PassView::PathsLayout PassView::currentPathsLayout() const
{
    return { plotArea, curveArea, tailStartX, viewTiming };
}

// Tells whether the cached layers can stay. Entry i of keptInPlace belongs to laneViews[i]; a kept
// view was moved out of before, so its old entry holds nothing to compare and has to be skipped
// first.
bool PassView::othersLookTheSame (const std::vector<LaneView>& before, const std::vector<bool>& keptInPlace) const
{
    if (before.size() != laneViews.size())
        return false;

    for (size_t i = 0; i < before.size(); ++i)
    {
        if (keptInPlace[i])
            continue;

        const auto& a = before[i];
        const auto& b = laneViews[i];

        if (a.paramId != b.paramId || a.colour != b.colour || a.on != b.on)
            return false;

        // The selected lane is drawn above the cached layers; only its panel's look is among them.
        if (b.paramId == selectedLaneId)
        {
            if (a.hasMotion != b.hasMotion || a.isBuild != b.isBuild)
                return false;

            continue;
        }

        if (! (a.curvePath == b.curvePath) || ! (a.tailPath == b.tailPath) || ! (a.motionPath == b.motionPath))
            return false;
    }

    return true;
}

void PassView::syncFromModel()
{
    auto before = std::move (laneViews);
    const auto selectedBefore = selectedLaneId;
    laneViews.clear();

    // Which views come back from the same place unchanged, colour and all.
    std::vector<bool> keptInPlace;

    if (laneModel != nullptr)
    {
        const auto layout = currentPathsLayout();

        for (const auto& id : laneModel->getLaneIds())
        {
            // A lane the model has not read again since is as it was: only its place, and so its
            // colour, can have moved. A huge lane then costs neither a new reading nor new paths.
            const auto previous = std::find_if (before.begin(), before.end(), [&id] (const LaneView& v) { return v.paramId == id; });

            // The paths hold screen coordinates, so an unchanged reading is not enough: the view
            // must also have been laid out for the present plot. A view that never had a reading
            // is built anew.
            if (previous != before.end() && previous->source != nullptr && previous->source == laneModel->getLaneReading (id)
                && previous->pathsLayout == layout)
            {
                const auto colour = laneColour (*laneModel, id);
                // Measured before the push, so laneViews.size() is the index the view is about to
                // take: a lane that was third stays in place only if two views already stand
                // before it.
                keptInPlace.push_back (previous - before.begin() == (std::ptrdiff_t) laneViews.size() && previous->colour == colour);
                laneViews.push_back (std::move (*previous));
                laneViews.back().colour = colour;
                continue;
            }

            keptInPlace.push_back (false);
            LaneView view;
            view.paramId = id;
            buildLaneView (view);
            rebuildLanePaths (view);
            laneViews.push_back (std::move (view));
        }
    }

    // When the selected lane has gone, the last remaining lane takes over, or an empty id if there
    // is none. laneViews is complete when the callback runs, but the panels are still laid out for
    // the old selection. An empty selection is left empty.
    if (selectedLaneId.isNotEmpty() && selectedLane() == nullptr)
    {
        endEdit();
        selectedLaneId = laneViews.empty() ? juce::String() : laneViews.back().paramId;

        if (onLaneSelected)
            onLaneSelected (selectedLaneId);
    }

    if (selectedLaneId != selectedBefore || ! othersLookTheSame (before, keptInPlace))
        baseDirty = true;
}

// Copies the lane's model state into the view but leaves its paths alone, so rebuildLanePaths has
// to follow, as it does in both callers.
void PassView::buildLaneView (LaneView& view) const
{
    if (laneModel == nullptr)
        return;

    const auto& id = view.paramId;
    const auto tree = laneModel->findLane (id);

    // One reading serves the points, the motion and the runtime; the model keeps it until the lane changes.
    const auto reading = laneModel->getLaneReading (id);

    view.colour = laneColour (*laneModel, id);
    view.on = laneModel->isLaneEnabled (id);
    view.isBuild = isBuildLaneId (id);
    view.points = reading->runtime.points;
    view.hasMotion = tree.getChildWithName (laneIds::MOTION).isValid();
    view.motionOn = laneModel->isMotionEnabled (id);

    const auto& settings = reading->motion;
    view.shape = settings.shape;
    view.polarity = settings.polarity;
    view.sync = settings.sync;
    view.stereo = settings.stereo;
    view.duty = settings.duty;
    view.seed = (int) settings.seed;
    view.rate = settings.rate;
    view.depth = settings.depth;
    view.draw = settings.draw;

    // A copy of the view's own, so writeCurve can replace its points without touching the reading
    // held in source. syncFromModel later compares source with the model's current reading to
    // decide on reuse.
    view.runtime = reading->runtime;
    view.source = reading;
    view.routeCount = view.isBuild ? (int) laneModel->getRoutes (id).size() : 0;
}

//==============================================================================
bool PassView::isParamOn (const juce::String& paramId) const
{
    if (! parameterLookup)
        return false;

    if (auto* parameter = parameterLookup (paramId))
        return parameter->getValue() > 0.5f;

    return false;
}

// Works out the forward length from the parameters; 0 means unknown, and updateTiming then leaves
// the lanes unreversed.
double PassView::paramLengthSeconds (double secondsPerBar, bool timeMode) const
{
    if (! parameterLookup)
        return 0.0;

    if (timeMode)
    {
        auto* parameter = parameterLookup ("lengthMs");
        if (parameter == nullptr)
            return 0.0;

        const auto ms = (double) parameter->convertFrom0to1 (parameter->getValue());
        // Milliseconds become seconds within 0.02 to 4, so 500 gives 0.5 and 5000 gives 4.
        return juce::jlimit (0.02, 4.0, ms * 0.001);
    }

    auto* parameter = parameterLookup ("lengthBars");
    if (parameter == nullptr)
        return 0.0;

    // The bar count is read from the displayed text: "1/2" gives 0.5, which at 2 s per bar is 1 s.
    // A denominator below 1, or one that does not parse, counts as 1.
    const auto text = parameter->getCurrentValueAsText();
    double bars = 0.0;

    if (text.contains ("/"))
        bars = text.upToFirstOccurrenceOf ("/", false, false).getDoubleValue()
             / juce::jmax (1.0, text.fromFirstOccurrenceOf ("/", false, false).getDoubleValue());
    else
        bars = text.getDoubleValue();

    return bars * secondsPerBar;
}

// Chooses the time axis in order of preference: a picture made for the current parameters, then
// the parameter timing, then the defaults of ViewTiming. It only stores the result, so
// layoutPanels must run afterwards for rectangles and paths to follow.
void PassView::updateTiming()
{
    const auto usable = picture.valid && (! hasParamTiming || picture.timing == paramTiming);
    const auto modeFromParameters = hasParamTiming ? paramTiming.timeMode : isParamOn ("lengthMode");

    auto beatsFrom = [] (int beats) { return beats < 2 ? 1 : beats; };

    ViewTiming t;

    if (usable && picture.lengthBars > 0.0f && picture.lengthSeconds > 0.0)
    {
        t.lengthSeconds = picture.lengthSeconds;
        // Everything after the length is tail: a picture of 2.5 s with a length of 2 s leaves 0.5
        // s. A total shorter than the length gives no tail.
        t.tailSeconds = juce::jmax (picture.totalSeconds - picture.lengthSeconds, 0.0);
        t.releaseSeconds = picture.releaseSeconds;
        t.lengthBars = picture.lengthBars;
        t.bpm = picture.bpm > 0.0 ? picture.bpm : 120.0;
        t.beatsPerBar = beatsFrom (picture.beatsPerBar);
        t.timeMode = modeFromParameters;
    }
    else if (hasParamTiming && paramTiming.lengthSeconds > 0.0)
    {
        t.lengthSeconds = paramTiming.lengthSeconds;
        t.tailSeconds = paramTiming.releaseSeconds;
        t.releaseSeconds = paramTiming.releaseSeconds;
        t.bpm = paramTiming.bpm;
        t.lengthBars = paramTiming.lengthBars;
        t.timeMode = paramTiming.timeMode;
        t.beatsPerBar = beatsFrom (paramTiming.beatsPerBar);
    }
    else
    {
        t.timeMode = modeFromParameters;
    }

    t.laneSeconds = t.lengthSeconds;
    t.lanesReversed = false;

    // A reversed render holds the whole reversed buffer with no release: the lanes then span only the
    // forward length, drawn leftwards from where the tail would begin.
    if (usable && isParamOn ("reverse") && picture.releaseSeconds <= 0.0
        && std::abs (picture.totalSeconds - picture.lengthSeconds) < 1e-6)
    {
        // Seconds per bar come from the picture itself. A 3 s picture of 1.5 bars has 2 s bars, so
        // a length parameter of one bar gives a forward length of 2 s, and the lanes cover 2 of
        // the 3 seconds.
        const auto forward = paramLengthSeconds (t.lengthSeconds / juce::jmax ((double) t.lengthBars, 0.001), t.timeMode);

        // A forward length that is unknown or longer than the picture is rejected; the lanes then
        // run left to right over the whole length. The small allowance absorbs rounding when both
        // are equal.
        if (forward > 0.0 && forward <= t.lengthSeconds + 1e-6)
        {
            t.laneSeconds = forward;
            t.lanesReversed = true;
        }
    }

    viewTiming = t;
}

//==============================================================================
void PassView::layoutPanels()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    const auto L = juce::jmin (w, labelColumnWidth);
    const auto R = juce::jmin (h, rulerHeight);
    labelArea = { 0.0f, 0.0f, L, h };
    plotArea = { L, plotTop, juce::jmax (w - L - plotRightMargin, 0.0f), juce::jmax (h - R - plotTop, 0.0f) };
    rulerArea = { L, h - R, plotArea.getWidth(), R };

    const auto total = viewTiming.lengthSeconds + viewTiming.tailSeconds;
    // The tail gets between 10 and 28 percent of the width whatever its real share. A length of 2
    // s with 0.5 s of tail splits at 0.8, 3 s with 3 s is raised from 0.5 to 0.72, and no tail at
    // all still stops at 0.9. Body and tail may therefore have different scales, which timeToX
    // accounts for.
    const auto split = total > 0.0 ? juce::jlimit (minSplit, maxSplit, (float) (viewTiming.lengthSeconds / total)) : maxSplit;
    tailStartX = plotArea.getX() + plotArea.getWidth() * split;

    panelArea = rateArea = depthArea = drawArea = {};
    upperArea = plotArea;
    curveArea = { plotArea.getX(), plotArea.getY() + 10.0f, plotArea.getWidth(), juce::jmax (plotArea.getHeight() - 20.0f, 0.0f) };

    if (isPanelShown())
    {
        // A 300 px plot gives a 114 px panel and a 600 px plot the maximum of 176. In a plot
        // shorter than the minimum the panel reaches above the plot's top, which is why the upper
        // area's height below is held at 0 or more.
        const auto H = juce::jlimit (minPanelHeight, maxPanelHeight, 0.38f * plotArea.getHeight());
        panelArea = { plotArea.getX(), plotArea.getBottom() - H, plotArea.getWidth(), H };
        upperArea = { plotArea.getX(), juce::jmin (panelArea.getY() - 4.0f, plotArea.getY()), plotArea.getWidth(),
                      juce::jmax (panelArea.getY() - 4.0f - plotArea.getY(), 0.0f) };
        curveArea = { plotArea.getX(), upperArea.getY() + 10.0f, plotArea.getWidth(), juce::jmax (upperArea.getHeight() - 20.0f, 0.0f) };

        if (panelMode == 1)
        {
            // These calls need tailStartX, set above. Reversed lanes run leftwards, so position 1
            // can lie left of position 0 and the two are sorted before use.
            const auto a = xForPosition (0.0f);
            const auto b = xForPosition (1.0f);
            const auto x0 = juce::jmin (a, b);
            const auto x1 = juce::jmax (a, b);
            // A 112 px panel leaves N = 100, hence two graphs of 40 px that start 11 and 61 px
            // below its top.
            const auto N = juce::jmax (panelArea.getHeight() - 12.0f, 0.0f);
            const auto half = N / 2.0f;

            rateArea = { x0, panelArea.getY() + 11.0f, x1 - x0, juce::jmax (half - 10.0f, 0.0f) };
            depthArea = { x0, panelArea.getY() + 11.0f + half, x1 - x0, juce::jmax (N - half - 10.0f, 0.0f) };

            // The draw graph stands to the right of the tail start, centred in the room there and
            // at most 2.2 times as wide as high.
            const auto left = tailStartX + 10.0f;
            const auto room = juce::jmax (panelArea.getRight() - left - 6.0f, 0.0f);
            const auto height = juce::jmax (panelArea.getHeight() - 44.0f, 0.0f);
            const auto width = juce::jmin (2.2f * height, room);
            drawArea = { left + (room - width) / 2.0f, panelArea.getY() + 22.0f, width, height };
        }
    }

    const auto* lane = selectedLane();
    const auto showRoutes = lane != nullptr && panelMode == 2 && lane->isBuild;

    routeList.setVisible (showRoutes);
    routeList.setBounds (juce::Rectangle<float> (juce::jmin (plotArea.getRight(), panelArea.getX()) + 6.0f,
                                                 panelArea.getY() + 6.0f,
                                                 juce::jmax (juce::jmax (plotArea.getRight() - panelArea.getX(), 0.0f) - 12.0f, 0.0f),
                                                 juce::jmax (panelArea.getHeight() - 12.0f, 0.0f))
                             .toNearestInt());

    if (lane != nullptr && lane->isBuild)
    {
        routeList.laneId = lane->paramId;
        routeList.colour = lane->colour;
        routeList.refresh();
    }

    layoutTabs();

    const auto padCorner = juce::Point<float> (plotArea.getRight() - 36.0f, upperArea.getBottom() - 36.0f).roundToInt();
    playPad.setBounds (padCorner.x, padCorner.y, playPadSize, playPadSize);

    LayoutKey key;
    key.bounds = getLocalBounds();
    key.plot = plotArea;
    key.upper = upperArea;
    key.curve = curveArea;
    key.panel = panelArea;
    key.tailStart = tailStartX;
    key.timing = viewTiming;
    key.selected = selectedLaneId;
    key.panelMode = panelMode;
    key.valid = true;

    // Paths are rebuilt and the cached layers marked dirty only when something in the key differs,
    // so a new layout value that affects either has to join LayoutKey. Views that syncFromModel
    // built against the previous layout get their right coordinates here.
    if (! (key == layoutKey))
    {
        layoutKey = key;
        imageDirty = true;
        baseDirty = true;

        for (auto& view : laneViews)
            rebuildLanePaths (view);
    }

    // The cursor is stored in pixels, so it has to be worked out again once the plot or the tail
    // start has moved.
    if (playing)
        cursorX = timeToX (playSeconds);
}

void PassView::layoutTabs()
{
    // Cleared first, so that no tab rectangle outlives the lane it belonged to.
    motionTab = routesTab = {};

    const auto* lane = selectedLane();
    if (lane == nullptr)
        return;

    const auto right = tailStartX - 14.0f;
    const auto font = trovan::tokens::fontFor (trovan::tokens::type::eyebrow);
    const auto w1 = font.getStringWidthFloat ("~ MOTION") + 20.0f;
    motionTab = { right - w1, 9.0f, w1, 22.0f };

    if (lane->isBuild)
    {
        // Measured on a fixed one-digit text, so the tab keeps its width as the number of routes
        // changes.
        const auto w2 = font.getStringWidthFloat ("ROUTES 8") + 20.0f;
        routesTab = { right - w1 - 6.0f - w2, 9.0f, w2, 22.0f };
    }
}

//==============================================================================
PassView::LaneView* PassView::selectedLane()
{
    // The pointer leads into laneViews, which syncFromModel empties and refills, so it must not be
    // kept across a sync.
    for (auto& view : laneViews)
        if (view.paramId == selectedLaneId)
            return &view;

    return nullptr;
}

const PassView::LaneView* PassView::selectedLane() const
{
    for (auto& view : laneViews)
        if (view.paramId == selectedLaneId)
            return &view;

    return nullptr;
}

// Fixes the curve numbering used throughout: 0 is the lane's main curve, 1 its motion rate, 2 its
// depth and 3 its drawn shape. The model counts motion curves from 0, hence the kind - 1 in
// writeCurve.
const LanePoints* PassView::curveOfLane (const LaneView& lane, int kind) const
{
    switch (kind)
    {
        case 0: return &lane.points;
        case 1: return &lane.rate;
        case 2: return &lane.depth;
        case 3: return &lane.draw;
        default: return nullptr;
    }
}

// Changes made through this pointer reach only the view's copy; the model learns of a curve
// through writeCurve. The cast is valid because selectedLane() is the non-const overload here.
LanePoints* PassView::curveOf (int kind)
{
    if (auto* lane = selectedLane())
        return const_cast<LanePoints*> (curveOfLane (*lane, kind));

    return nullptr;
}

// panelMode survives a change of lane, so the panel disappears for a lane that lacks the motion or
// routes it needs and comes back with one that has them.
bool PassView::isPanelShown() const
{
    const auto* lane = selectedLane();
    return lane != nullptr && ((panelMode == 1 && lane->hasMotion) || (panelMode == 2 && lane->isBuild));
}

juce::Rectangle<float> PassView::areaOfKind (int kind) const
{
    switch (kind)
    {
        case 1: return rateArea;
        case 2: return depthArea;
        case 3: return drawArea;
        default: return curveArea;
    }
}

//==============================================================================
float PassView::laneWidth() const
{
    // The width is signed. With the plot at x = 72, the tail starting at 672 and lanes covering 2
    // of 3 s, it is -400, so position 0 lies at 672 and position 1 at 272. The floor of one pixel
    // keeps the division in positionForX away from zero.
    auto w = juce::jmax (tailStartX - plotArea.getX(), 1.0f);

    if (viewTiming.lanesReversed)
        w *= -(float) (viewTiming.laneSeconds / juce::jmax (viewTiming.lengthSeconds, 1e-6));

    return w;
}

float PassView::xForPosition (float t) const
{
    const auto origin = viewTiming.lanesReversed ? tailStartX : plotArea.getX();
    return origin + t * laneWidth();
}

// The inverse of pointToScreen along x. The draw graph has its own axis, which runs left to right
// even when the lanes are reversed. The result is not limited to 0..1.
float PassView::positionForX (int kind, float x) const
{
    if (kind == 3)
        return (x - drawArea.getX()) / juce::jmax (drawArea.getWidth(), 1.0f);

    const auto origin = viewTiming.lanesReversed ? tailStartX : plotArea.getX();
    return (x - origin) / laneWidth();
}

float PassView::yForValue (int kind, float v) const
{
    const auto r = areaOfKind (kind);
    return r.getBottom() - r.getHeight() * v;
}

juce::Point<float> PassView::pointToScreen (int kind, float t, float v) const
{
    if (kind == 3)
        return { drawArea.getX() + juce::jmax (drawArea.getWidth(), 1.0f) * t, yForValue (3, v) };

    return { xForPosition (t), yForValue (kind, v) };
}

// Maps time in two pieces, one scale up to the length and another for the tail. With the plot from
// 100 to 600, a length of 2 s and a tail of 0.5 s, the tail starts at 500: 1 s falls at 300 and
// 2.25 s at 550. Without a tail, later times stay at the tail start.
float PassView::timeToX (double seconds) const
{
    const auto& t = viewTiming;

    if (seconds <= t.lengthSeconds)
        return plotArea.getX()
             + (float) (juce::jmax (seconds, 0.0) / juce::jmax (t.lengthSeconds, 1e-6)) * juce::jmax (tailStartX - plotArea.getX(), 1.0f);

    if (t.tailSeconds <= 0.0)
        return tailStartX;

    return tailStartX + (float) ((seconds - t.lengthSeconds) / t.tailSeconds) * (plotArea.getRight() - tailStartX);
}

float PassView::snapTime (int kind, float t, bool altDown) const
{
    double step = 0.0;

    if (kind == 3)
    {
        step = 1.0 / 16.0;
    }
    else if (snapBars > 0.0f)
    {
        auto bars = (double) viewTiming.lengthBars;

        if (viewTiming.lanesReversed)
            bars = viewTiming.laneSeconds
                 / juce::jmax (viewTiming.lengthSeconds / juce::jmax ((double) viewTiming.lengthBars, 0.001), 1e-6);

        // snapBars is a distance in bars, while t runs over the whole lane. A quarter bar in a
        // 4-bar lane is a step of 0.0625, so 0.3 rounds to 5 steps, 0.3125. Reversed lanes use the
        // bars of their forward length instead.
        step = snapBars / juce::jmax (bars, 0.0625);
    }

    if (altDown || step <= 0.0)
        return t;

    return (float) (std::round (t / step) * step);
}

float PassView::snapValue (int kind, float v, bool altDown) const
{
    v = juce::jlimit (0.0f, 1.0f, v);
    const auto* lane = selectedLane();

    if (kind == 1 && lane != nullptr && lane->sync && ! altDown)
    {
        auto best = v;
        // Larger than any distance possible within 0..1, so the first note value always replaces
        // it.
        auto bestDistance = 2.0f;

        for (const auto& division : noteDivisions())
        {
            // The rate axis is logarithmic, from 1/16 cycle per beat at 0 to 16 at 1. One cycle
            // per beat sits at 0.5, two at 0.625 and a quarter at 0.25.
            const auto position = juce::jlimit (0.0f, 1.0f, (float) ((std::log2 (juce::jmax (division.cyclesPerBeat, 1e-9)) + 4.0) / 8.0));
            const auto distance = std::abs (position - v);

            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = position;
            }
        }

        return best;
    }

    if (kind == 0 && lane != nullptr)
    {
        if (auto* parameter = selectedParameter(); parameter != nullptr && parameter->isDiscrete())
        {
            const auto n = parameter->getNumSteps();

            // With 5 steps the levels are quarters, so 0.6 becomes round(2.4) / 4 = 0.5. Fewer
            // than 2 steps would divide by zero, and above 4095 the value passes unrounded. Alt
            // does not lift this rounding, only that of a synced rate.
            if (n >= 2 && n <= 4095)
                return (float) std::round ((float) (n - 1) * v) / (float) (n - 1);
        }
    }

    return v;
}

juce::RangedAudioParameter* PassView::selectedParameter() const
{
    if (! parameterLookup || selectedLaneId.isEmpty())
        return nullptr;

    return parameterLookup (selectedLaneId);
}

//==============================================================================
void PassView::beginTransaction()
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

void PassView::notifyLanesChanged()
{
    if (onLanesChanged)
        onLanesChanged();
}

void PassView::repaintArea (juce::Rectangle<int> area)
{
    area = area.getIntersection (getLocalBounds());

    if (area.isEmpty())
        return;

    // Gathers one rectangle around the areas asked for so far; nothing here clears it.
    pendingRepaint = pendingRepaint.isEmpty() ? area : pendingRepaint.getUnion (area);
    repaint (area);
}

void PassView::repaintAll()
{
    repaintArea (getLocalBounds());
}

juce::Rectangle<int> PassView::selectedLaneDirtyArea() const
{
    const auto* lane = selectedLane();
    if (lane == nullptr)
        return {};

    juce::Rectangle<float> area;
    const auto n = (int) lane->points.size();

    if (dragKind == 0 && (dragMode == 1 || dragMode == 2) && dragIndex >= 0 && dragIndex < n)
    {
        // Moving a point or bending a segment changes the curve only between the neighbouring points
        // (and the held tail after the last one); the fill below it reaches down to the curve area's
        // bottom, and a motion band moves with its curve there and nowhere else.
        const auto first = juce::jmax (0, dragMode == 1 ? dragIndex - 1 : dragIndex);
        const auto last = juce::jmin (n - 1, dragIndex + 1);
        auto a = xForPosition (lane->points[(size_t) first].x);
        auto b = xForPosition (lane->points[(size_t) last].x);

        if (last == n - 1)
            b = viewTiming.lanesReversed ? plotArea.getX() : plotArea.getRight();

        area = juce::Rectangle<float>::leftTopRightBottom (juce::jmin (a, b), plotArea.getY() - 24.0f, juce::jmax (a, b), curveArea.getBottom());
    }
    else
    {
        // Without a single known segment, the change may lie anywhere on the curve, so the bounds
        // of all the lane's paths are taken.
        area = lane->fillPath.getBounds()
                   .getUnion (lane->curvePath.getBounds())
                   .getUnion (lane->tailPath.getBounds())
                   .getUnion (lane->motionPath.getBounds());
    }

    // The points and labels of a curve sit on it; the motion curves live in the panel.
    if (dragKind != 0)
        area = area.getUnion (panelArea);

    // The play cursor's dot follows the curve.
    if (playing && cursorX >= 0.0f)
        area = area.getUnion ({ cursorX - 10.0f, plotArea.getY() - 10.0f, 20.0f, plotArea.getHeight() + 10.0f });

    return area.getSmallestIntegerContainer().expanded (pointHaloMargin);
}

void PassView::rebuildSelectedLane()
{
    if (auto* lane = selectedLane())
    {
        buildLaneView (*lane);
        rebuildLanePaths (*lane);
    }
}

void PassView::writeCurve (int kind, LanePoints points)
{
    normalisePoints (points);

    if (laneModel == nullptr || selectedLane() == nullptr)
        return;

    // The model creates a MOTION child for a motion curve written to a lane without one; a late menu
    // answer or a resync after an undo must not bring back a motion the user removed.
    if (kind != 0 && ! laneModel->findLane (selectedLaneId).getChildWithName (laneIds::MOTION).isValid())
        return;

    // During a drag only the lane and its readout change, once the picture already shows as stale:
    // the first change of a sound dims the whole picture.
    const auto local = dragMode != 0;
    // Taken before the write, while the view still holds the old curve. The repaint below joins it
    // with the new area, or traces of the old curve would stay on screen.
    auto dirty = local ? selectedLaneDirtyArea().getUnion (readoutDirtyArea()) : juce::Rectangle<int>();

    // Asked before the write, because setCurve may be what brings the lane into being; such a lane
    // needs a full rebuild and not just new points.
    const auto existed = laneModel->hasLane (selectedLaneId);

    if (kind == 0)
        laneModel->setCurve (selectedLaneId, points, 0.5f);
    else
        laneModel->setMotionCurve (selectedLaneId, kind - 1, points);

    auto* lane = selectedLane();

    if (kind == 0 && existed)
    {
        // The main curve changes nothing of the motion: its tables stay and only the points follow. The
        // view keeps the reading it was built from, so the next resync builds it from the model anew.
        lane->points = laneModel->getLaneReading (selectedLaneId)->runtime.points;
        lane->runtime.points = lane->points;
        rebuildLanePaths (*lane);
    }
    else
    {
        rebuildSelectedLane();
    }

    if (local && stale)
        repaintArea (dirty.getUnion (selectedLaneDirtyArea()).getUnion (readoutDirtyArea()));
    else
        repaintAll();

    // Set only after the test above. Any earlier, the first change would take the local branch and
    // leave most of the picture undimmed.
    stale = true;

    notifyLanesChanged();
}

// Clears the gesture only and leaves pendingEdit alone, so a drag that still owes an undo step has
// to end through endEdit.
void PassView::resetDrag()
{
    dragMode = 0;
    dragKind = 0;
    dragIndex = -1;
    lastMouse = {};
    dragTime = 0.0f;
    dragValue = 0.0f;
    workingPoints.clear();
}

void PassView::commitPendingEdit()
{
    if (! pendingEdit.active)
        return;

    // Cleared before the model is called, so a call that comes back during commitDrag finds
    // nothing left to commit. Without a model the edit is simply dropped.
    pendingEdit.active = false;

    if (laneModel == nullptr)
        return;

    // Rate maps to 0, depth to 1 and the drawn shape to 2. The main curve also lands on 2 and is
    // told apart by the flag passed beside it.
    const auto which = pendingEdit.kind == 1 ? 0 : (pendingEdit.kind == 2 ? 1 : 2);
    laneModel->commitDrag (pendingEdit.laneId, pendingEdit.pointsBefore, pendingEdit.kind == 0, which);
    laneModel->suppressUndo = false;
}

void PassView::endEdit()
{
    commitPendingEdit();
    resetDrag();
}

void PassView::setPanelMode (int mode)
{
    panelMode = mode;
    layoutPanels();
    repaintAll();
}

void PassView::addMotion()
{
    const auto* lane = selectedLane();
    if (lane == nullptr || laneModel == nullptr)
        return;

    if (! lane->hasMotion)
    {
        // Starts a transaction of its own, so one undo removes the motion without taking the edit
        // before it along.
        beginTransaction();
        laneModel->setMotion (selectedLaneId, MotionSettings());
    }

    panelMode = 1;
    // isPanelShown reads hasMotion from the view, so the sync has to come before the layout or the
    // new motion's panel would stay closed.
    syncFromModel();
    layoutPanels();
    stale = true;
    repaintAll();
    notifyLanesChanged();
}

// Does the work of reloadAndNotify (true) without calling onLanesChanged, so an owner can use it
// without being notified in return.
void PassView::reload()
{
    syncFromModel();
    layoutPanels();
    stale = true;
    repaintAll();
}

void PassView::reloadAndNotify (bool relayout)
{
    syncFromModel();

    // False suits changes that leave the panels where they are; the tabs are still laid out again,
    // since they depend on the selected lane.
    if (relayout)
        layoutPanels();
    else
        layoutTabs();

    stale = true;
    repaintAll();
    notifyLanesChanged();
}
} // namespace hoven
