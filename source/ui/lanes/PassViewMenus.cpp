/*
 * Builds the lane and motion popup menus, opens them asynchronously and turns the chosen item id
 * into an edit of the selected lane. A result passes through handleMenuResultFor, which drops it
 * if the lane it was meant for is no longer current, and then handleMenuResult, which deals with
 * snap, shape and segment items itself and hands motion settings on. Those are read from the
 * model, changed in a copy and stored through writeMotion. Builders and handlers are tied together
 * by id arithmetic, so ids, table order and offsets have to change together.
 */
#include "ui/lanes/PassView.h"

#include "model/LaneMotion.h"
#include "ui/lanes/LaneHelpers.h"

#include <cmath>

namespace hoven
{
namespace
{
    // Fractions of a cycle, matched index by index with stereoDegrees: 0.125 * 360 = 45. The menu
    // ticks by degrees while the handler stores the fraction, so an entry changed in one array
    // needs the same change in the other.
    constexpr float stereoOffsets[] { 0.0f, 0.125f, 0.25f, 0.5f };
    constexpr int stereoDegrees[] { 0, 45, 90, 180 };

    bool isDriftShape (int shape) { return shape >= motion::driftSmooth && shape <= motion::driftChaos; }

    // Synced rates span 1/16..16 cycles per beat over 8 octaves, free ones 1/16..64 Hz over 10.
    double rateFromValue (float v, bool synced)
    {
        // The scale is exponential, so equal steps of v multiply the rate equally: v = 0.5 gives
        // 2^0 = 1 cycle per beat when synced, but 2^1 = 2 Hz when free.
        v = juce::jlimit (0.0f, 1.0f, v);
        return std::pow (2.0, (synced ? 8.0 : 10.0) * v - 4.0);
    }

    float valueFromRate (double rate, bool synced)
    {
        // Inverse of rateFromValue. The 1e-9 floor keeps log2 finite for a zero rate; rates
        // outside the range end at 0 or 1 and so do not survive a round trip.
        const auto v = (std::log2 (juce::jmax (rate, 1e-9)) + 4.0) / (synced ? 8.0 : 10.0);
        return juce::jlimit (0.0f, 1.0f, (float) v);
    }
} // namespace

const std::vector<PassView::SnapChoice>& PassView::snapChoices()
{
    // The position in this list is the menu id less snapOff, both when building and when handling,
    // so the list must cover the ids up to snapSixteenthBar. Ticking by exact float comparison
    // works for a choice made here, as handleMenuResult copies bars from this same list.
    static const std::vector<SnapChoice> choices {
        { 0.0f, "Off" }, { 1.0f, "1 bar" }, { 0.5f, "1/2 bar" }, { 0.25f, "1/4 bar" }, { 0.125f, "1/8 bar" }, { 0.0625f, "1/16 bar" }
    };
    return choices;
}

//==============================================================================
juce::PopupMenu PassView::buildLaneMenu (int area, juce::Point<float> position, int& segmentOut) const
{
    juce::PopupMenu menu;
    segmentOut = -1;

    const auto* lane = selectedLane();

    if (isEditable (area) && lane != nullptr)
    {
        const auto* curve = curveOfLane (*lane, area);
        const auto n = curve != nullptr ? (int) curve->size() : 0;

        // A segment is named by its left point, so the last point, which starts none, picks the
        // one before it: with four points, a hit on point 3 gives segment 2.
        if (const auto point = pointAt (area, position); point >= 0 && n >= 2)
            segmentOut = juce::jmin (point, n - 2);
        else
            segmentOut = segmentAt (area, position);

        // Passes only for a segment with a point on both sides; a missing curve has n = 0 and
        // fails too. segmentOut then returns to -1, which handleMenuResult refuses.
        if (segmentOut >= 0 && segmentOut < n - 1)
        {
            const auto mode = (*curve)[(size_t) segmentOut].mode;
            menu.addSectionHeader ("Segment");
            menu.addItem (segmentCurve, "Curve", true, mode == 0);
            menu.addItem (segmentStep, "Step", true, mode == 1);
            menu.addItem (segmentSmooth, "Smooth", true, mode == 2);
        }
        else
        {
            segmentOut = -1;
        }
    }

    // Shapes are offered for area 0 alone, matching the handler, which writes them to curve 0
    // without looking at the clicked area.
    if (lane != nullptr && area == 0)
    {
        menu.addSectionHeader ("Shape");
        menu.addItem (shapeRampUp, "Ramp up");
        menu.addItem (shapeRampDown, "Ramp down");
        menu.addItem (shapeEaseIn, "Ease in (slow start)");
        menu.addItem (shapeEaseOut, "Ease out (fast start)");
        menu.addItem (shapeSCurve, "S-curve");
        menu.addItem (shapeSwell, "Swell (up, then down)");
        menu.addItem (shapeDip, "Dip (down, then up)");
        menu.addItem (shapeFlat, "Flat");
    }

    menu.addSectionHeader ("Snap");
    const auto& choices = snapChoices();
    for (int i = 0; i < (int) choices.size(); ++i)
        menu.addItem (snapOff + i, choices[(size_t) i].label, true, choices[(size_t) i].bars == snapBars);

    if (lane != nullptr)
    {
        menu.addSeparator();

        if (lane->hasMotion)
            menu.addItem (motionShow, "Show motion", true, panelMode == 1);
        else
            menu.addItem (motionAdd, "Add motion (wobble / chop / drift)");

        if (lane->isBuild)
            menu.addItem (routesShow, "Show routes", true, panelMode == 2);

        menu.addItem (mirrorLane, "Mirror lane (play it backwards)");
        menu.addItem (mirrorAllLanes, "Mirror all lanes (hoven <-> downlifter)");
        menu.addItem (laneToggle, lane->on ? "Disable lane" : "Enable lane");
        menu.addItem (laneRemove, "Remove lane");
    }

    return menu;
}

juce::PopupMenu PassView::buildMotionMenu() const
{
    juce::PopupMenu menu;
    const auto* lane = selectedLane();

    if (lane == nullptr || ! lane->hasMotion)
        return menu;

    const auto names = motionShapeNames();
    menu.addSectionHeader ("Motion shape");

    // The list position is the shape number itself, so the names must stay in the order of the
    // motion constants.
    for (int i = 0; i < names.size(); ++i)
    {
        if (i == motion::driftSmooth)
            menu.addSectionHeader ("Drift (seeded random)");

        menu.addItem (motionShapeFirst + i, names[i], true, lane->shape == i);
    }

    // The id carries the duty as (id - 559) quarters: 561 reads "50 %" here and is stored as 0.5
    // by applyMotionItemTo.
    if (lane->shape == motion::gate)
        for (int id = gateDutyFirst; id <= gateDutyFirst + 2; ++id)
            menu.addItem (id, "Gate " + juce::String ((id - 559) * 25) + " % open", true,
                          std::abs (lane->duty - (float) (id - 559) * 0.25f) < 0.01f);

    // The label shows just the last four decimal digits, so two different seeds can carry the same
    // number.
    if (isDriftShape (lane->shape))
        menu.addItem (newSeed, "New seed (now #" + juce::String ((juce::uint32) lane->seed % 10000u) + ")");

    menu.addSectionHeader ("Moves");
    menu.addItem (motionMovesFirst, "Around the line", true, lane->polarity == 0);
    menu.addItem (motionMovesFirst + 1, "Below the line", true, lane->polarity == 1);
    menu.addItem (motionMovesFirst + 2, "Above the line", true, lane->polarity == 2);

    menu.addSectionHeader ("Rate in");
    menu.addItem (rateSynced, "Note values (follows tempo)", true, lane->sync);
    menu.addItem (rateFree, "Hz (free)", true, ! lane->sync);

    menu.addSectionHeader ("Stereo offset");
    // Compared in degrees with half a degree of play, so a stored offset slightly off 0.125 still
    // ticks 45, while one well between the presets ticks nothing.
    for (int i = 0; i < 4; ++i)
        menu.addItem (stereoOffsetFirst + i, juce::String (stereoDegrees[i]) + juce::String::fromUTF8 ("\xc2\xb0"), true,
                      std::abs (lane->stereo * 360.0f - (float) stereoDegrees[i]) < 0.5f);

    menu.addSeparator();
    menu.addItem (motionBypass, lane->motionOn ? "Bypass motion" : "Turn motion back on");
    menu.addItem (motionRemove, "Remove motion");
    return menu;
}

void PassView::showLaneMenu (int area, juce::Point<float> position)
{
    int segment = -1;
    auto menu = buildLaneMenu (area, position, segment);
    // Remembered now and compared when the result arrives. The segment is captured by value as
    // well, so buildLaneMenu has to fill it before the callback is made.
    const auto openedLaneId = selectedLaneId;
    juce::Component::SafePointer<PassView> safe (this);

    presentMenu (std::move (menu), localPointToGlobal (position),
                 [safe, openedLaneId, area, segment] (int result)
                 {
                     if (safe != nullptr)
                         safe->handleMenuResultFor (openedLaneId, result, area, segment);
                 });
}

void PassView::showMotionMenu()
{
    const auto* lane = selectedLane();
    if (lane == nullptr || ! lane->hasMotion)
        return;

    auto menu = buildMotionMenu();
    const auto openedLaneId = selectedLaneId;
    juce::Component::SafePointer<PassView> safe (this);

    presentMenu (std::move (menu), juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(),
                 [safe, openedLaneId] (int result)
                 {
                     // The kind is read for segment items alone, which this menu lacks, and -1
                     // stands for no segment.
                     if (safe != nullptr)
                         safe->handleMenuResultFor (openedLaneId, result, 3, -1);
                 });
}

void PassView::presentMenu (juce::PopupMenu menu, juce::Point<float> screenPosition, std::function<void (int)> onResult)
{
    // A menu is a window of its own and would otherwise take the stock look, not the one its opener wears.
    menu.setLookAndFeel (&getLookAndFeel());
    // Setting the target component also sets the target area to its bounds, so the one-pixel area
    // at the click has to come after it to take effect.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withTargetScreenArea (juce::Rectangle<int> (1, 1) + screenPosition.roundToInt()),
                        std::move (onResult));
}

//==============================================================================
void PassView::handleMenuResultFor (const juce::String& openedLaneId, int id, int kind, int segment)
{
    // A menu closed without a choice reports 0.
    if (id <= 0)
        return;

    // Snap belongs to the view and not to a lane, so its result is accepted whatever became of the
    // lane.
    const auto isSnap = id >= snapOff && id <= snapSixteenthBar;

    // The view stays live while a menu is open: a resync (undo, a preset, a lane removed in the lane bar)
    // may have selected another lane or removed this one, and the result must not land on that.
    if (! isSnap)
    {
        if (openedLaneId != selectedLaneId)
            return;

        // The view can still hold the id of a lane the model has dropped, so equal ids alone are
        // not enough.
        if (openedLaneId.isNotEmpty() && (laneModel == nullptr || ! laneModel->hasLane (openedLaneId)))
            return;
    }

    handleMenuResult (id, kind, segment);
}

void PassView::handleMenuResult (int id, int kind, int segment)
{
    if (id <= 0)
        return;

    if (id >= snapOff && id <= snapSixteenthBar)
    {
        // Set without a transaction, as this is a view setting and not lane data. The cached grid
        // follows because paint compares snapBars with the value it was built for.
        snapBars = snapChoices()[(size_t) (id - snapOff)].bars;
        repaintAll();
        return;
    }

    auto* lane = selectedLane();
    if (lane == nullptr || laneModel == nullptr)
        return;

    const auto laneId = selectedLaneId;

    if (id >= shapeRampUp && id <= shapeFlat)
    {
        // Starting inverted sends a lane without points into the hi - lo < 0.01 case, which uses
        // the full range. Otherwise the new shape keeps the old span: points between 0.2 and 0.7
        // pass on lo = 0.2 and hi = 0.7.
        float lo = 1.0f, hi = 0.0f;
        for (const auto& p : lane->points)
        {
            lo = juce::jmin (lo, p.y);
            hi = juce::jmax (hi, p.y);
        }

        if (id == shapeFlat)
        {
            // A stored LANE may carry no points at all; it then has no value of its own to keep.
            lo = hi = lane->points.empty() ? 0.5f : lane->points.front().y;
        }
        else if (hi - lo < 0.01f)
        {
            lo = 0.0f;
            hi = 1.0f;
        }

        beginTransaction();
        // The shape number is the menu id less one, so the shape ids must keep the order
        // shapePoints expects.
        writeCurve (0, shapePoints (id - 1, lo, hi));
        return;
    }

    if (id >= segmentCurve && id <= segmentSmooth)
    {
        const auto* curve = curveOfLane (*lane, kind);
        // Checked again because the curve may have lost points while the menu was open.
        if (curve == nullptr || segment < 0 || segment >= (int) curve->size() - 1)
            return;

        auto copy = *curve;
        // The offset of the id is the mode: 0 curve, 1 step, 2 smooth, the same numbers the
        // builder ticks by.
        copy[(size_t) segment].mode = id - segmentCurve;
        beginTransaction();
        writeCurve (kind, copy);
        return;
    }

    switch (id)
    {
        case laneToggle:
            beginTransaction();
            laneModel->setLaneEnabled (laneId, ! laneModel->isLaneEnabled (laneId));
            reload();
            notifyLanesChanged();
            return;

        case laneRemove:
            beginTransaction();
            laneModel->removeLane (laneId);
            reload();
            notifyLanesChanged();
            return;

        case motionAdd:
            addMotion();
            return;

        case motionShow:
            // Choosing the panel that is already shown switches back to mode 0.
            setPanelMode (panelMode == 1 ? 0 : 1);
            return;

        case motionRemove:
        {
            auto laneTree = laneModel->findLane (laneId);
            const auto motionTree = laneTree.getChildWithName (laneIds::MOTION);

            if (motionTree.isValid())
            {
                beginTransaction();
                laneTree.removeChild (motionTree, laneModel->undoManager);
            }

            reloadAndNotify (true);
            return;
        }

        case motionBypass:
            beginTransaction();
            laneModel->setMotionEnabled (laneId, ! laneModel->isMotionEnabled (laneId));
            reloadAndNotify (false);
            return;

        case routesShow:
            setPanelMode (panelMode == 2 ? 0 : 2);
            return;

        case mirrorLane:
            beginTransaction();
            laneModel->mirrorLane (laneId);
            reload();
            notifyLanesChanged();
            return;

        case mirrorAllLanes:
            // One transaction covers the whole loop, so the lanes are mirrored and undone
            // together.
            beginTransaction();
            for (const auto& each : laneModel->getLaneIds())
                laneModel->mirrorLane (each);
            reload();
            notifyLanesChanged();
            return;

        default:
            break;
    }

    // Twenty ids are set aside for shapes, numbers 0 to 19. The remaining motion settings start at
    // motionMovesFirst, and an id that fits neither range is ignored.
    if (id >= motionShapeFirst && id < motionShapeFirst + 20)
        setMotionShape (id - motionShapeFirst);
    else if (id >= motionMovesFirst)
        applyMotionItem (id, viewTiming.bpm);
}

//==============================================================================
void PassView::setMotionShape (int shape)
{
    const auto* lane = selectedLane();
    if (lane == nullptr || ! lane->hasMotion || laneModel == nullptr)
        return;

    const auto laneId = selectedLaneId;
    auto settings = laneModel->getMotionSettings (laneId);
    // The unchanged copy lets writeMotion tell which curves have to be rewritten.
    const auto before = settings;

    // A drawn cycle starts from what was heard; the random shapes have no cycle, so a triangle stands in.
    if (shape == motion::drawn && settings.shape != motion::drawn)
        settings.draw = motion::shapePoints (isDriftShape (settings.shape) ? motion::triangle : settings.shape, settings.duty);

    // Assigned only now, because the drawn cycle above is taken from the old shape.
    settings.shape = shape;

    writeMotion (laneId, before, settings);
}

void PassView::writeMotion (const juce::String& laneId, const MotionSettings& before, const MotionSettings& settings)
{
    // A new shape brings its DRAW cycle and a switch between synced and free rates its RATE curve, so both
    // are written with the properties as one undo step.
    beginTransaction();
    laneModel->setMotionProperties (laneId, settings);

    // Curve 2 is the drawn cycle and curve 0 the rate. A change of polarity, offset, seed or duty
    // leaves both unwritten.
    if (settings.shape != before.shape)
        laneModel->setMotionCurve (laneId, 2, settings.draw);

    if (settings.sync != before.sync)
        laneModel->setMotionCurve (laneId, 0, settings.rate);

    reloadAndNotify (false);
}

void PassView::applyMotionItem (int id, double tempo)
{
    const auto* lane = selectedLane();
    if (lane == nullptr || ! lane->hasMotion || laneModel == nullptr)
        return;

    const auto laneId = selectedLaneId;
    auto settings = laneModel->getMotionSettings (laneId);
    const auto before = settings;

    applyMotionItemTo (id, tempo, settings);

    writeMotion (laneId, before, settings);
}

void PassView::applyMotionItemTo (int id, double tempo, MotionSettings& settings)
{
    // Each test is just an upper bound, so the ids must rise in the order moves, rate, stereo
    // offset, newSeed, gate duty. Whatever lies above newSeed is read as a duty.
    if (id < rateSynced)
    {
        settings.polarity = juce::jlimit (0, 2, id - motionMovesFirst);
        return;
    }

    if (id <= rateFree)
    {
        const auto synced = id == rateSynced;

        if (synced != settings.sync)
        {
            const auto beatsPerSecond = juce::jmax (tempo, 1e-9) / 60.0;

            // Each point keeps its speed: cycles per beat and hertz differ by the tempo.
            for (auto& point : settings.rate)
            {
                // At 120 bpm there are 2 beats per second, so 4 Hz, stored as 0.6, becomes 2
                // cycles per beat, stored as 0.625. A result beyond the new scale is limited: 64
                // Hz would need 32 cycles per beat and stays at 16.
                const auto rate = rateFromValue (point.y, settings.sync);
                const auto converted = synced ? rate / beatsPerSecond : rate * beatsPerSecond;
                point.y = valueFromRate (converted, synced);
            }

            // Changed after the loop, which still reads the old scale from it.
            settings.sync = synced;
        }

        return;
    }

    if (id < newSeed)
    {
        // Limiting the index keeps an id between the groups from reading outside the four offsets.
        settings.stereo = stereoOffsets[juce::jlimit (0, 3, id - stereoOffsetFirst)];
        return;
    }

    if (id == newSeed)
    {
        // One step of the system generator's 48-bit sequence; its upper 30 bits make the seed.
        auto& random = juce::Random::getSystemRandom();
        random.nextInt();
        const auto state = (juce::uint64) random.getSeed() & 0xffffffffffffULL;
        // Dropping 18 of 48 bits leaves 30, and adding 1 gives seeds from 1 to 2^30, so 0 cannot
        // occur.
        settings.seed = (juce::uint32) ((state >> 18) + 1);
        return;
    }

    settings.duty = (float) (id - 559) * 0.25f;
}
} // namespace hoven
