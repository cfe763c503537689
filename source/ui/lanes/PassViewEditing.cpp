/*
 * Turns mouse input on the selected lane into edits of its curves. A pointer position is resolved
 * first to an area number, then to a point, a segment or empty space within that area, and the
 * hover and press handlers share these lookups. A press copies the curve into workingPoints and
 * sets dragMode: 1 moves a point, 3 is a press on a segment that is still undecided, 2 bends that
 * segment. Drags change the working copy and pass it to writeCurve, so the model follows the
 * pointer. Release commits the pending edit and then resets the drag.
 */
#include "ui/lanes/PassView.h"

#include "model/Curves.h"

#include <cmath>

namespace hoven
{
namespace
{
    constexpr float pointHitRadius = 9.0f;
    constexpr float segmentHitDistance = 7.0f;
    constexpr float bendStartPixels = 3.0f;
    constexpr float bendPixelsPerUnit = 140.0f;
    constexpr float bendSnapToZero = 0.04f;
    // Smallest spacing in time between a dragged or added point and its neighbours, on the curve's
    // 0 to 1 scale and not in pixels.
    constexpr float neighbourGap = 0.002f;
    constexpr float fineFactor = 0.1f;

    // The right and bottom edges are excluded, so two rectangles that share an edge can't both
    // claim a point on it. An empty rectangle contains nothing.
    bool containsHalfOpen (juce::Rectangle<float> r, juce::Point<float> p)
    {
        return r.getWidth() > 0.0f && r.getHeight() > 0.0f && p.x >= r.getX() && p.x < r.getRight() && p.y >= r.getY()
            && p.y < r.getBottom();
    }

    // Each side moves out by dx or dy, so the size grows by twice that. A box at x 100, 50 wide,
    // with dx 9 accepts x from 91 up to but not including 159.
    bool insideGrown (juce::Rectangle<float> r, float dx, float dy, juce::Point<float> p)
    {
        const auto x = r.getX() - dx;
        const auto y = r.getY() - dy;
        const auto w = juce::jmax (r.getWidth() + 2.0f * dx, 0.0f);
        const auto h = juce::jmax (r.getHeight() + 2.0f * dy, 0.0f);
        return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h;
    }
} // namespace

//==============================================================================
int PassView::tabAt (juce::Point<float> p) const
{
    if (containsHalfOpen (motionTab, p))
        return 0;

    if (containsHalfOpen (routesTab, p))
        return 1;

    return -1;
}

// Returns 1 for the rate box, 2 for the depth box, 3 for the draw box, 4 for the rest of the panel
// and 0 for everything else. The boxes are tested with margins and before the panel, so the order
// decides where those regions overlap. A result of 0 doesn't prove that a lane is selected;
// isEditable checks that.
int PassView::areaAt (juce::Point<float> p) const
{
    const auto* lane = selectedLane();

    if (lane != nullptr && panelMode == 1 && lane->hasMotion)
    {
        if (insideGrown (drawArea, 6.0f, 20.0f, p))
            return 3;

        // The rate and depth margins stop counting 4 pixels past tailStartX, even where the grown
        // boxes reach further right.
        if (p.x <= tailStartX + 4.0f)
        {
            if (insideGrown (rateArea, 9.0f, 5.0f, p))
                return 1;

            if (insideGrown (depthArea, 9.0f, 5.0f, p))
                return 2;
        }
    }

    if (isPanelShown())
        return p.y >= panelArea.getY() - 2.0f ? 4 : 0;

    return 0;
}

// Kind 0 needs just a selected lane. Kinds 1 and 2 also need the motion panel open and a lane with
// motion, and kind 3 needs shape 6 on top of that. Area 4 is rejected by the range check, so
// callers can pass the result of areaAt straight in.
bool PassView::isEditable (int kind) const
{
    const auto* lane = selectedLane();

    if (lane == nullptr || kind < 0 || kind > 3)
        return false;

    if (kind == 0)
        return true;

    if (panelMode != 1 || ! lane->hasMotion)
        return false;

    return kind != 3 || lane->shape == 6;
}

bool PassView::isInEditArea (int kind, juce::Point<float> p) const
{
    if (! isEditable (kind))
        return false;

    // The two ends are sorted, so the test holds whichever way positions run across the screen.
    const auto a = xForPosition (0.0f);
    const auto b = xForPosition (1.0f);
    const auto low = juce::jmin (a, b);
    const auto high = juce::jmax (a, b);

    if (kind == 0)
    {
        const auto bottom = isPanelShown() ? panelArea.getY() : plotArea.getBottom();
        return p.x > low && p.x < high && p.y >= plotArea.getY() && p.y <= bottom;
    }

    const auto r = areaOfKind (kind);
    // The band reaches 5 pixels past the box at top and bottom: a box at y 100, 50 high, accepts
    // 95 to 155.
    const auto inBand = p.y >= r.getY() - 5.0f && p.y <= r.getY() - 5.0f + juce::jmax (r.getHeight() + 10.0f, 0.0f);

    if (kind == 3)
        return p.x > drawArea.getX() && p.x < drawArea.getX() + juce::jmax (drawArea.getWidth(), 1.0f) && inBand;

    return p.x > low && p.x < high && inBand;
}

// Returns the index of the nearest point within 9 pixels, or -1. Starting bestDistance at the hit
// radius makes one comparison serve as both the range check and the search for the nearest.
int PassView::pointAt (int kind, juce::Point<float> p) const
{
    const auto* lane = selectedLane();
    if (lane == nullptr)
        return -1;

    const auto* points = curveOfLane (*lane, kind);
    if (points == nullptr)
        return -1;

    int best = -1;
    auto bestDistance = pointHitRadius;

    for (int i = 0; i < (int) points->size(); ++i)
    {
        const auto& point = (*points)[(size_t) i];
        const auto distance = pointToScreen (kind, point.x, point.y).getDistanceFrom (p);

        // The later point wins a tie, so the end of a vertical step is reachable.
        if (distance <= bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }

    return best;
}

// Returns the index of the point that starts the segment under p, or -1. Distance is measured
// vertically from the evaluated curve, so a bent segment is hit where it is drawn and not along
// the straight line between its points.
int PassView::segmentAt (int kind, juce::Point<float> p) const
{
    const auto* lane = selectedLane();
    if (lane == nullptr)
        return -1;

    const auto* points = curveOfLane (*lane, kind);
    if (points == nullptr || points->size() < 2)
        return -1;

    float low, high;

    if (kind == 3)
    {
        low = drawArea.getX();
        high = drawArea.getX() + juce::jmax (drawArea.getWidth(), 1.0f);
    }
    else
    {
        const auto a = xForPosition (0.0f);
        const auto b = xForPosition (1.0f);
        low = juce::jmin (a, b);
        high = juce::jmax (a, b);
    }

    if (p.x < low || p.x > high)
        return -1;

    const auto t = positionForX (kind, p.x);

    for (size_t i = 1; i < points->size(); ++i)
    {
        // The first point at or after t ends the segment. With points at 0, 0.4 and 1, t = 0.5
        // stops at i = 2 and gives segment 1, while t = 0.4 still belongs to segment 0.
        if (t <= (*points)[i].x)
        {
            const auto value = evaluateCurve (*points, t);
            return std::abs (p.y - yForValue (kind, value)) <= segmentHitDistance ? (int) i - 1 : -1;
        }
    }

    return -1;
}

//==============================================================================
void PassView::addPoint (juce::Point<float> p, juce::ModifierKeys mods)
{
    const auto alt = mods.isAltDown();
    const auto r = areaOfKind (dragKind);

    // Clamping after the snap keeps a new point off the curve's ends, between 0.002 and 0.998,
    // even when the snap lands on 0 or 1.
    const auto t = juce::jlimit (neighbourGap, 1.0f - neighbourGap, snapTime (dragKind, positionForX (dragKind, p.x), alt));
    const auto v = snapValue (dragKind, (r.getBottom() - p.y) / juce::jmax (r.getHeight(), 1.0f), alt);

    int index = -1;

    for (int i = 0; i < (int) workingPoints.size(); ++i)
    {
        // A point already this close in time takes the new value instead of gaining a near
        // duplicate beside it.
        if (std::abs (workingPoints[(size_t) i].x - t) < neighbourGap)
        {
            workingPoints[(size_t) i].y = v;
            index = i;
            break;
        }
    }

    if (index < 0)
    {
        size_t insertAt = 0;
        // Passing equal times keeps the list sorted: with points at 0, 0.5 and 1, t = 0.7 is
        // inserted at index 2.
        while (insertAt < workingPoints.size() && workingPoints[insertAt].x <= t)
            ++insertAt;

        LanePoint point;
        point.x = t;
        point.y = v;

        if (insertAt > 0)
        {
            // Splitting a segment gives its second half the same curve and mode as the first,
            // which stay on the point to the left.
            point.curve = workingPoints[insertAt - 1].curve;
            point.mode = workingPoints[insertAt - 1].mode;
        }

        workingPoints.insert (workingPoints.begin() + (std::ptrdiff_t) insertAt, point);
        index = (int) insertAt;
    }

    dragMode = 1;
    dragIndex = index;
    dragTime = workingPoints[(size_t) index].x;
    dragValue = workingPoints[(size_t) index].y;
    writeCurve (dragKind, workingPoints);

    // The new point shifts the indices every cached dirty area was measured with.
    repaintAll();
}

// Takes movement since the last event, not a position. dragTime and dragValue hold the unsnapped
// place of the point, so small steps add up instead of being swallowed by the snap each time.
void PassView::movePoint (float dx, float dy, juce::ModifierKeys mods)
{
    const auto i = dragIndex;
    const auto n = (int) workingPoints.size();

    if (i < 0 || i >= n)
        return;

    const auto alt = mods.isAltDown();
    const auto r = areaOfKind (dragKind);
    auto& point = workingPoints[(size_t) i];

    // The running value itself is clamped, so after pushing past the top the point responds as
    // soon as the pointer turns back.
    dragValue = juce::jlimit (0.0f, 1.0f, dragValue - dy / juce::jmax (r.getHeight(), 1.0f));
    point.y = snapValue (dragKind, dragValue, alt);

    // The ends of a curve stay at its start and end; only their value moves.
    if (i > 0 && i < n - 1)
    {
        const auto lo = workingPoints[(size_t) i - 1].x + neighbourGap;
        const auto hi = workingPoints[(size_t) i + 1].x - neighbourGap;
        const auto w = dragKind == 3 ? juce::jmax (drawArea.getWidth(), 1.0f) : laneWidth();

        auto x = dx / w + dragTime;
        // Neighbours less than two gaps apart leave no valid range, and jlimit needs ordered
        // limits. With neighbours at 0.500 and 0.503, lo is 0.502 and hi 0.501, so the point is
        // held at 0.502.
        x = lo > hi ? lo : juce::jlimit (lo, hi, x);
        dragTime = x;

        const auto t = snapTime (dragKind, x, alt);
        // A snapped time that would come too close to a neighbour is dropped in favour of the
        // unsnapped one, which keeps the points in order.
        point.x = (t >= lo && t <= hi) ? t : x;
    }

    writeCurve (dragKind, workingPoints);
}

juce::Rectangle<int> PassView::hoverDirtyArea (int point, int segment, int area, int tab) const
{
    // Hovering lights a point, a segment's bend handle, the DRAW box or a tab, and nothing else.
    juce::Rectangle<float> dirty;
    const auto* lane = selectedLane();
    const auto* points = lane != nullptr ? curveOfLane (*lane, area) : nullptr;

    if (points != nullptr && point >= 0 && point < (int) points->size())
    {
        const auto& p = (*points)[(size_t) point];
        dirty = juce::Rectangle<float> (36.0f, 36.0f).withCentre (pointToScreen (area, p.x, p.y));
    }

    if (points != nullptr && segment >= 0 && segment + 1 < (int) points->size())
    {
        const auto m = ((*points)[(size_t) segment].x + (*points)[(size_t) segment + 1].x) / 2.0f;
        dirty = dirty.getUnion (juce::Rectangle<float> (16.0f, 16.0f).withCentre (pointToScreen (area, m, evaluateCurve (*points, m))));
    }

    if (area == 3)
        dirty = dirty.getUnion (drawArea.expanded (8.0f));

    if (tab == 0)
        dirty = dirty.getUnion (motionTab.expanded (2.0f));
    else if (tab == 1)
        dirty = dirty.getUnion (routesTab.expanded (2.0f));

    return dirty.getSmallestIntegerContainer();
}

//==============================================================================
void PassView::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto area = areaAt (p);
    int point = -1;
    int segment = -1;

    if (isEditable (area))
    {
        point = pointAt (area, p);
        // A point takes precedence over the segment it sits on, as it does in mouseDown, so the
        // highlight shows what a press would grab.
        segment = point < 0 ? segmentAt (area, p) : -1;
    }

    const auto tab = tabAt (p);

    if (point != hoverPoint || segment != hoverSegment || area != hoverArea || tab != hoverTab)
    {
        // The old area has to be measured before the hover fields are overwritten, or the previous
        // highlight would stay on screen.
        const auto before = hoverDirtyArea (hoverPoint, hoverSegment, hoverArea, hoverTab);
        hoverPoint = point;
        hoverSegment = segment;
        hoverArea = area;
        hoverTab = tab;
        repaintArea (before.getUnion (hoverDirtyArea (point, segment, area, tab)));
    }

    if (tab >= 0)
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    else if (point >= 0)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (segment >= 0)
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else if (area == 3 && ! isEditable (3))
        setMouseCursor (juce::MouseCursor::PointingHandCursor); // a click opens the motion menu
    else
        setMouseCursor (isInEditArea (area, p) ? juce::MouseCursor::CrosshairCursor : juce::MouseCursor::NormalCursor);
}

void PassView::mouseExit (const juce::MouseEvent&)
{
    // Area 4 with no point, segment or tab is the resting state set below, so a repeated exit
    // repaints nothing.
    if (hoverPoint == -1 && hoverSegment == -1 && hoverTab == -1 && hoverArea == 4)
        return;

    const auto before = hoverDirtyArea (hoverPoint, hoverSegment, hoverArea, hoverTab);
    hoverPoint = hoverSegment = hoverTab = -1;
    hoverArea = 4;
    repaintArea (before);
}

void PassView::mouseDown (const juce::MouseEvent& e)
{
    // Any edit still open is closed first, because the code below overwrites pendingEdit and the
    // working copy.
    endEdit();

    const auto p = e.position;

    if (const auto tab = tabAt (p); tab >= 0)
    {
        const auto* lane = selectedLane();
        if (lane == nullptr)
            return;

        if (tab == 1)
        {
            panelMode = panelMode == 2 ? 0 : 2;
            layoutPanels();
            repaintAll();
        }
        else if (! lane->hasMotion)
        {
            addMotion();
        }
        else
        {
            setPanelMode (panelMode == 1 ? 0 : 1);
        }

        return;
    }

    const auto area = areaAt (p);

    if (e.mods.isRightButtonDown())
    {
        if (area == 3)
            showMotionMenu();
        else
            showLaneMenu (area, p);

        return;
    }

    if (area == 3 && ! isEditable (3))
    {
        showMotionMenu();
        return;
    }

    if (! isEditable (area) || laneModel == nullptr)
        return;

    // A stored curve may hold fewer than two points; the model cannot record a drag from such a curve
    // as one undo step, so it is not dragged: its lane menu gives it a shape first.
    const auto* curve = curveOf (area);
    if (curve == nullptr || curve->size() < 2)
        return;

    beginTransaction();
    pendingEdit.active = true;
    pendingEdit.kind = area;
    pendingEdit.laneId = selectedLaneId;
    // The untouched curve is kept here before the first write, while workingPoints changes during
    // the drag.
    pendingEdit.pointsBefore = *curve;
    laneModel->suppressUndo = true;
    dragKind = area;
    workingPoints = *curve;
    lastMouse = p;

    if (const auto point = pointAt (area, p); point >= 0)
    {
        dragMode = 1;
        dragIndex = point;
        dragTime = workingPoints[(size_t) point].x;
        dragValue = workingPoints[(size_t) point].y;
        repaintArea (selectedLaneDirtyArea());
    }
    else if (const auto segment = segmentAt (area, p); segment >= 0)
    {
        // A press on a segment may become a bend or a new point. mouseDrag turns it into a bend
        // after enough vertical travel; otherwise mouseUp adds the point.
        dragMode = 3;
        dragIndex = segment;
        dragTime = 0.0f;
        dragValue = workingPoints[(size_t) segment].curve;
    }
    else if (isInEditArea (area, p))
    {
        addPoint (p, e.mods);
    }
}

void PassView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragMode == 0)
        return;

    const auto fine = e.mods.isShiftDown() ? fineFactor : 1.0f;
    const auto dx = (e.position.x - lastMouse.x) * fine;
    const auto dy = (e.position.y - lastMouse.y) * fine;
    // Updated even when the event is then ignored, so the travel used up in reaching the bend
    // threshold doesn't make the curve jump.
    lastMouse = e.position;

    if (dragMode == 3)
    {
        if (std::abs (e.position.y - e.mouseDownPosition.y) < bendStartPixels)
            return;

        dragMode = 2;
    }

    if (dragMode == 2)
    {
        const auto i = dragIndex;
        if (i < 0 || i + 1 >= (int) workingPoints.size())
            return;

        // Dragging up raises the curve on a rising segment but lowers it on a falling one, so the
        // sign makes the gesture follow the slope. Moving up 70 pixels adds 0.5 on a rising
        // segment, or 0.05 with Shift held.
        const auto sign = workingPoints[(size_t) i + 1].y >= workingPoints[(size_t) i].y ? 1.0f : -1.0f;
        dragValue = juce::jlimit (-1.0f, 1.0f, dragValue - dy / bendPixelsPerUnit * sign);

        // The snap applies to a copy. If dragValue itself were zeroed, slow drags of a pixel at a
        // time, about 0.007 each, could never leave the snap zone.
        auto c = dragValue;
        if (std::abs (c) < bendSnapToZero && ! e.mods.isAltDown())
            c = 0.0f;

        workingPoints[(size_t) i].curve = c;
        writeCurve (dragKind, workingPoints);
        return;
    }

    movePoint (dx, dy, e.mods);
}

void PassView::mouseUp (const juce::MouseEvent& e)
{
    // The press never became a bend, so it counts as a click and adds a point where the button
    // went down. This has to precede the commit so that the point belongs to the same edit.
    if (dragMode == 3 && isInEditArea (dragKind, e.mouseDownPosition))
        addPoint (e.mouseDownPosition, e.mods);

    commitPendingEdit();
    resetDrag();
    repaintAll();
}

void PassView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto area = areaAt (p);

    if (! isEditable (area))
        return;

    const auto* curve = curveOf (area);
    if (curve == nullptr)
        return;

    const auto i = pointAt (area, p);
    // The first and last points can't be removed, so a curve of two points keeps both. The test
    // also covers a miss, where i is -1.
    if (i <= 0 || i >= (int) curve->size() - 1)
        return;

    auto copy = *curve;
    copy.erase (copy.begin() + i);
    resetDrag();
    writeCurve (area, copy);
    // The stored index referred to the removed point and would now name the one after it.
    hoverPoint = -1;
}
} // namespace hoven
