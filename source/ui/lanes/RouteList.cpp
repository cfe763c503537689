/*
 * Shows the routes of one lane as rows and turns mouse input into edits of them. refresh copies
 * the routes from the model and layoutRows computes their rectangles, which painting and hit
 * testing then share, so what is drawn is what can be hit. Changes to an existing row end in
 * writeRoute, which updates the model's tree and the local copy in place; adding and removing
 * change the model's list and reload it through refresh. laneId has to be set before refresh,
 * since the lookups and edits here use it.
 */
#include "ui/lanes/RouteList.h"

#include "model/Curves.h"
#include "ui/kit/Paint.h"
#include "ui/kit/Typefaces.h"
#include "ui/lanes/LaneHelpers.h"

#include <cmath>

namespace hoven
{
namespace tokens = trovan::tokens;

namespace
{
constexpr float headerHeight = 20.0f; // the header row above the first slot
constexpr float slotHeight = 26.0f;   // one row and its gap
// Leaves 4 of the 26 pixels of a slot as the gap below the row.
constexpr float rowHeight = 22.0f;
constexpr float columnGap = 12.0f;
constexpr float maxColumnWidth = 560.0f;
constexpr float curveDeadZone = 0.04f; // a response this close to straight snaps to straight
constexpr float curveDragPixels = 80.0f; // dragging this far up turns a straight response into +1
// Compared with the rounded distance between press and release: 2.4 pixels round to 2 and still
// count as a click, 2.6 round to 3 and do not.
constexpr int clickSlop = 3;

// Scales mouse movement, so holding shift makes a drag ten times slower.
float fineFactor (const juce::MouseEvent& e)
{
    return e.mods.isShiftDown() ? 0.1f : 1.0f;
}
} // namespace

// Both pointers may be null and are not owned, so whatever they point to has to outlive the list.
// No rows exist until refresh is called.
RouteList::RouteList (LaneModel* model, juce::UndoManager* undo, ParameterLookup lookup, std::vector<KnobInfo> catalogue)
    : laneModel (model), undoManager (undo), parameterLookup (std::move (lookup)), knobCatalogue (std::move (catalogue))
{
}

RouteList::~RouteList() = default;

//==============================================================================
void RouteList::refresh()
{
    // Cleared before the checks, so a missing model or an id that is no build lane leaves an empty
    // list instead of the previous lane's rows.
    routes.clear();
    if (laneModel != nullptr && isBuildLaneId (laneId))
        routes = laneModel->getRoutes (laneId);

    layoutRows();
    repaint();
}

void RouteList::resized()
{
    layoutRows();
}

// Places the routes in slots, filling the first column from top to bottom before the second. The
// add button takes the slot after the last route. Has to run whenever the number of routes or the
// size changes, because rowLayouts is indexed by the same row numbers as routes.
void RouteList::layoutRows()
{
    rowLayouts.clear();
    // Without this reset the button of an earlier layout could still be drawn and hit once the
    // list is full.
    addArea = {};

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto count = (int) routes.size();

    // The last row of a column needs no gap below it, hence the extra 4. A height of 120 leaves
    // 100 under the header, and (100 + 4) / 26 gives 4 rows; without the 4 it would be 3. At least
    // 1 is kept because slotOrigin divides by this number.
    const auto perColumn = juce::jmax (1, (int) std::floor ((juce::jmax (h - headerHeight, 0.0f) + 4.0f) / slotHeight));
    const auto slots = count + (count < maxRoutes ? 1 : 0);
    const auto columns = slots > perColumn ? 2 : 1;
    // Width of one column. A panel 600 wide gives (600 - 12) / 2 = 294 with two columns, while a
    // single column stops at 560.
    const auto b = juce::jmax (0.0f, juce::jmin ((w - (float) (columns - 1) * columnGap) / (float) columns, maxColumnWidth));

    const auto slotOrigin = [&] (int slot) {
        return juce::Point<float> ((float) (slot / perColumn) * (b + columnGap),
                                   (float) (slot % perColumn) * slotHeight + headerHeight);
    };

    for (int i = 0; i < count; ++i)
    {
        const auto [x, y] = slotOrigin (i);
        // The fixed parts are cut from the right: remove first, then flip, then the curve, each
        // taking no more than what is left. In a narrow column the remove button therefore keeps
        // its width longest, and no width goes negative. A column of 294 gives 20, 40 and 36,
        // which leaves 198 for name and amount.
        const auto f = juce::jmin (b, 20.0f);
        const auto m = juce::jmin (b - f, 40.0f);
        const auto r = juce::jmin (b - f - m, 36.0f);
        const auto l = b - f - m - r;
        // The name gets 34 % of the remaining width, held between 90 and 160 but never above what
        // is there. For 198 that is 67.3, raised to 90, and the amount bar below becomes 198 - 90
        // - 12 = 96 wide.
        const auto n = juce::jmin (l, juce::jlimit (90.0f, 160.0f, 0.34f * l));

        RowLayout row;
        row.row = { x, y, b, rowHeight };
        row.name = { x, y + 1.0f, juce::jmax (n, 0.0f), 20.0f };
        row.amount = { x + n + 6.0f, y + 3.0f, juce::jmax (l - n - 12.0f, 0.0f), 16.0f };
        row.curve = { x + l + 3.0f, y + 1.0f, juce::jmax (r - 6.0f, 0.0f), 20.0f };
        row.flip = { x + l + r + 3.0f, y + 1.0f, juce::jmax (m - 6.0f, 0.0f), 20.0f };
        row.remove = { x + b - f, y, f, rowHeight };
        rowLayouts.push_back (row);
    }

    if (count < maxRoutes)
    {
        const auto [x, y] = slotOrigin (count);
        addArea = { x, y, juce::jmin (b, 120.0f), rowHeight };
    }
}

RouteList::PartHit RouteList::partAt (juce::Point<float> p) const
{
    if (addArea.contains (p))
        return { addButton, -1 };

    for (int i = 0; i < (int) rowLayouts.size(); ++i)
    {
        const auto& r = rowLayouts[(size_t) i];
        if (! r.row.contains (p))
            continue;
        if (r.name.contains (p))
            return { knobName, i };
        // The bar is thinner than its row; the margin makes the gaps beside it and the full row
        // height grab it too. The name is tested first and so keeps its own area.
        if (r.amount.expanded (6.0f, 3.0f).contains (p))
            return { amountBar, i };
        if (r.curve.contains (p))
            return { responseCurve, i };
        if (r.flip.contains (p))
            return { flipButton, i };
        if (r.remove.contains (p))
            return { removeButton, i };
    }
    // Reached outside the rows and also in the small gaps between a row's parts.
    return {};
}

//==============================================================================
void RouteList::beginTransaction()
{
    // Actions performed after this call join one undo step until the next call. writeRoute and
    // setAmount leave it to their callers: a call in there would split a drag into one step per
    // mouse event.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

void RouteList::addRoute (const KnobInfo& knob, float amount)
{
    if (laneModel == nullptr || ! isBuildLaneId (laneId) || (int) routes.size() >= maxRoutes)
        return;

    beginTransaction();
    // Reads the model again instead of using the local copy, because setRoutes writes the list as
    // a whole and the limit has to hold for what the model contains now.
    auto current = laneModel->getRoutes (laneId);
    if ((int) current.size() < maxRoutes)
    {
        LaneRoute route;
        route.to = knob.paramId;
        route.amount = amount;
        route.curve = 0.0f;
        route.flip = false;
        current.push_back (route);
        laneModel->setRoutes (laneId, current);
    }

    refresh();
    if (onChanged != nullptr)
        onChanged();
}

// A negative row stands for the add button and creates a route at +50 %. A row past the end is
// ignored. For an existing row only the target changes; amount, curve and flip stay.
void RouteList::setRouteTarget (int row, const KnobInfo& knob)
{
    if (row < 0)
    {
        addRoute (knob, 0.5f);
        return;
    }
    if (! isRow (row))
        return;

    beginTransaction();
    auto route = routes[(size_t) row];
    route.to = knob.paramId;
    writeRoute (row, route);
}

void RouteList::writeRoute (int row, const LaneRoute& route)
{
    // The row comes from a press or a menu opened earlier; the list may have been reloaded since.
    if (! isRow (row))
        return;

    if (laneModel != nullptr)
    {
        auto tree = laneModel->getRouteTree (laneId, row);
        // The namespace qualifier below is needed because this member function hides the free
        // function of the same name.
        if (tree.isValid())
            hoven::writeRoute (tree, route, laneModel->undoManager);
    }

    // The number of rows is unchanged, so updating the copy and repainting is enough and no new
    // layout is needed.
    routes[(size_t) row] = route;
    repaint();
    if (onChanged != nullptr)
        onChanged();
}

void RouteList::setAmount (int row, float value)
{
    if (! isRow (row))
        return;

    // The finite check comes first because a NaN would pass through jlimit unchanged.
    const auto v = std::isfinite (value) ? juce::jlimit (-1.0f, 1.0f, value) : 0.0f;
    auto route = routes[(size_t) row];
    // Stores whole percents, so 0.347 becomes 0.35 and the stored value agrees with the number
    // shown.
    route.amount = (float) std::round (v * 100.0f) / 100.0f;
    writeRoute (row, route);
}

//==============================================================================
juce::PopupMenu RouteList::buildRouteMenu (int row) const
{
    juce::StringArray groups;
    // Collects the group names in catalogue order. Lanes are skipped here as well as below, so a
    // group made up of lanes alone does not produce an empty submenu.
    for (const auto& knob : knobCatalogue)
        if (! isBuildLaneId (knob.paramId))
            groups.addIfNotAlreadyThere (knob.extra);

    const auto current = isRow (row) ? routes[(size_t) row].to : juce::String();

    juce::PopupMenu menu;
    menu.addSectionHeader (row < 0 ? "Route " + laneDisplayName (laneId) + " to" : juce::String ("Drive"));

    for (const auto& group : groups)
    {
        juce::PopupMenu sub;
        for (size_t i = 0; i < knobCatalogue.size(); ++i)
        {
            const auto& knob = knobCatalogue[i];
            // A BUILD lane is a source of routes, never a target.
            if (knob.extra != group || isBuildLaneId (knob.paramId))
                continue;
            // The item id is the catalogue index plus 1, because JUCE reports 0 for a menu closed
            // without a choice. onRouteMenuResult takes the 1 off again. Only the menu of an
            // existing row ticks its current target.
            sub.addItem ((int) i + 1, knob.label, true, row >= 0 && knob.paramId == current);
        }
        menu.addSubMenu (group, sub);
    }
    return menu;
}

void RouteList::showRouteMenu (int row)
{
    // The menu is asynchronous: by the time it answers, the list may be gone or show another lane.
    // The callback therefore holds a SafePointer and its own copy of the lane id.
    showMenu (buildRouteMenu (row),
              [safe = juce::Component::SafePointer<RouteList> (this), menuLaneId = laneId, row] (int result) {
                  if (auto* list = safe.getComponent())
                      list->onRouteMenuResult (menuLaneId, row, result);
              });
}

void RouteList::showMenu (juce::PopupMenu menu, std::function<void (int)> callback)
{
    // A menu is a window of its own and would otherwise take the stock look, not the one its opener wears.
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(), std::move (callback));
}

void RouteList::onRouteMenuResult (const juce::String& menuLaneId, int row, int result)
{
    // Drops a dismissed menu (0) and ids outside the catalogue. The row is not checked here;
    // setRouteTarget does that.
    if (result <= 0 || result > (int) knobCatalogue.size() || menuLaneId != laneId)
        return;

    const auto knob = knobCatalogue[(size_t) (result - 1)];
    setRouteTarget (row, knob);
}

//==============================================================================
void RouteList::mouseMove (const juce::MouseEvent& e)
{
    const auto now = partAt (e.position);
    // Repaints only when the part or row under the mouse changes, not on each movement. The stored
    // hit also selects the tooltip.
    if (now != hover)
    {
        hover = now;
        repaint();
    }
}

void RouteList::mouseExit (const juce::MouseEvent&)
{
    if (hover != PartHit {})
    {
        hover = {};
        repaint();
    }
}

void RouteList::mouseDown (const juce::MouseEvent& e)
{
    pressed = partAt (e.position);
    lastMouse = e.position;

    if (pressed.part == amountBar && isRow (pressed.row))
    {
        beginTransaction();
        const auto bar = rowLayouts[(size_t) pressed.row].amount;
        // The bar's centre is 0 and its ends are -1 and +1. On a bar 96 wide, a press 24 pixels
        // right of the centre gives 24 / 48 = 0.5, and the amount jumps there at once.
        const auto half = bar.getWidth() * 0.5f;
        // A bar squeezed to nothing has no position to read; it counts as its centre.
        const auto v = half > 0.0f ? juce::jlimit (-1.0f, 1.0f, (e.position.x - bar.getCentreX()) / half) : 0.0f;
        dragValue = v;
        setAmount (pressed.row, v);
    }
    else if (pressed.part == responseCurve && isRow (pressed.row))
    {
        beginTransaction();
        // The curve does not jump on a press; the drag continues from the stored value.
        dragValue = routes[(size_t) pressed.row].curve;
    }
}

void RouteList::mouseDrag (const juce::MouseEvent& e)
{
    // Movement is taken from event to event, not from the press, so pressing or releasing shift
    // during a drag changes the speed without a jump in the value.
    const auto delta = e.position - lastMouse;
    lastMouse = e.position;

    // The list may have been reloaded with fewer rows since the press.
    if (! isRow (pressed.row) || pressed.row >= (int) rowLayouts.size())
        return;

    const auto fine = fineFactor (e);

    if (pressed.part == amountBar)
    {
        const auto width = juce::jmax (rowLayouts[(size_t) pressed.row].amount.getWidth(), 1.0f);
        // The bar's width covers the range of 2 from -1 to +1: on 96 pixels, 24 pixels add 0.5, or
        // 0.05 with shift. dragValue keeps the unrounded sum. One pixel with shift adds about
        // 0.002, which would be lost each time if the drag built on the rounded amount.
        dragValue = juce::jlimit (-1.0f, 1.0f, dragValue + delta.x * fine * 2.0f / width);
        setAmount (pressed.row, dragValue);
    }
    else if (pressed.part == responseCurve)
    {
        // Screen y grows downwards, so the minus makes an upward drag raise the value: 40 pixels
        // up add 0.5.
        dragValue = juce::jlimit (-1.0f, 1.0f, dragValue - delta.y * fine / curveDragPixels);
        auto route = routes[(size_t) pressed.row];
        // Only the written value snaps to 0. dragValue keeps moving inside the dead zone,
        // otherwise a slow drag could not get out of it.
        route.curve = std::abs (dragValue) < curveDeadZone ? 0.0f : dragValue;
        writeRoute (pressed.row, route);
    }
}

void RouteList::mouseUp (const juce::MouseEvent& e)
{
    const auto start = partAt (e.mouseDownPosition);
    const auto end = partAt (e.position);
    // Press and release have to hit the same part of the same row, so sliding off a button before
    // letting go cancels it.
    const auto isClick = juce::roundToInt (e.position.getDistanceFrom (e.mouseDownPosition)) < clickSlop && start == end;

    // Cleared before the actions below, which can remove rows and make the pressed index stale.
    pressed = {};

    if (isClick)
    {
        switch (end.part)
        {
            case flipButton:
                if (isRow (end.row))
                {
                    beginTransaction();
                    auto route = routes[(size_t) end.row];
                    route.flip = ! route.flip;
                    writeRoute (end.row, route);
                }
                break;

            case removeButton:
                if (isRow (end.row) && laneModel != nullptr)
                {
                    beginTransaction();
                    laneModel->removeRoute (laneId, end.row);
                    // The rows behind the removed one move up by one index, so the list is
                    // reloaded rather than patched.
                    refresh();
                    if (onChanged != nullptr)
                        onChanged();
                }
                break;

            case knobName:
                showRouteMenu (end.row);
                break;

            case addButton:
                showRouteMenu (-1);
                break;

            // The amount bar and the response curve end up here; the press and the drag have
            // already written their values.
            default:
                break;
        }
    }

    repaint();
}

void RouteList::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto hit = partAt (e.position);
    if (hit.part != amountBar || ! isRow (hit.row))
        return;

    // The presses of the double click have already moved the amount to the mouse position. The
    // reset comes after them as an undo step of its own.
    beginTransaction();
    setAmount (hit.row, 0.0f);
}

//==============================================================================
juce::String RouteList::tooltipFor (int part)
{
    switch (part)
    {
        case knobName: return "Which knob this row drives";
        case amountBar: return "How far the BUILD curve pushes it (-100..+100 % of its range; double-click = 0)";
        case responseCurve: return "Response curve: drag up = fast start, down = slow start";
        case flipButton: return "L/R flip: the right channel moves the opposite way";
        case removeButton: return "Remove this route";
        case addButton: return "Send this BUILD curve to another knob";
        default: return {};
    }
}

juce::String RouteList::getTooltip()
{
    return tooltipFor (hover.part);
}

juce::String RouteList::amountText (float amount)
{
    // The sign is chosen from the rounded percentage, so -0.004 reads "0 %" without a minus. abs
    // removes the number's own hyphen, as the typographic minus sign is put in front instead.
    const auto p = juce::roundToInt (amount * 100.0f);
    juce::String sign;
    if (p >= 1)
        sign = "+";
    else if (p < 0)
        sign = juce::String::charToString ((juce::juce_wchar) 0x2212);
    return sign + juce::String (std::abs (p)) + " %";
}

juce::String RouteList::targetName (const juce::String& paramId) const
{
    if (const auto* knob = findKnobInfo (knobCatalogue, paramId))
        return knob->label;
    // Covers ids that are not in the catalogue; the parameter's name is limited to 24 characters.
    if (parameterLookup != nullptr)
        if (auto* parameter = parameterLookup (paramId))
            return parameter->getName (24);
    return paramId;
}

void RouteList::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setFont (tokens::fontFor (tokens::type::eyebrow));
    g.setColour (tokens::textMuted);
    g.drawText (juce::String ("ROUTES") + "  " + juce::String::charToString ((juce::juce_wchar) 0x00b7) + "  "
                    + (routes.empty() ? "SEND THIS CURVE TO ANY KNOB" : "THIS CURVE ADDS TO"),
                juce::Rectangle<float> (4.0f, 0.0f, juce::jmax (w - 4.0f, 0.0f), juce::jmin (h, 18.0f)),
                juce::Justification::centredLeft, true);

    for (int i = 0; i < (int) rowLayouts.size() && i < (int) routes.size(); ++i)
        paintRow (g, i);

    if (! addArea.isEmpty())
    {
        const auto hovered = hover.part == addButton;
        trovan::paint::button (g, addArea, false, hovered, false);
        g.setFont (tokens::fontFor (tokens::type::body));
        // With 10 pixels of padding on both sides, a button 120 wide has 100 inside: 12 for the
        // plus sign and 88 for the word.
        const auto plusWidth = juce::jmin (juce::jmax (addArea.getWidth() - 20.0f, 0.0f), 12.0f);
        g.setColour (colour);
        g.drawText ("+", juce::Rectangle<float> (addArea.getX() + 10.0f, addArea.getY(), plusWidth, addArea.getHeight()),
                    juce::Justification::centredLeft, false);
        g.setColour (hovered ? tokens::textBright : tokens::text);
        g.drawText ("Route",
                    juce::Rectangle<float> (addArea.getX() + 10.0f + plusWidth, addArea.getY(),
                                            juce::jmax (addArea.getWidth() - 20.0f - plusWidth, 0.0f), addArea.getHeight()),
                    juce::Justification::centredLeft, true);
    }
}

void RouteList::paintRow (juce::Graphics& g, int i)
{
    const auto& layout = rowLayouts[(size_t) i];
    const auto& route = routes[(size_t) i];
    const auto hovered = [this, i] (int part) { return hover.part == part && hover.row == i; };

    // Knob name.
    {
        const auto r = layout.name;
        trovan::paint::button (g, r, false, hovered (knobName), false);
        g.setColour (colour);
        g.fillEllipse (r.getX() + 6.0f, r.getCentreY() - 3.0f, 6.0f, 6.0f);
        g.setFont (tokens::fontFor (tokens::type::body));
        g.setColour (tokens::textBright);
        g.drawFittedText (targetName (route.to),
                          juce::Rectangle<float> (r.getX() + 18.0f, r.getY(), juce::jmax (r.getWidth() - 24.0f, 0.0f), r.getHeight())
                              .toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.8f);
    }

    // Amount bar.
    {
        const auto r = layout.amount;
        const auto a = juce::jlimit (-1.0f, 1.0f, route.amount);
        const juce::Rectangle<float> track (r.getX(), r.getY() + (r.getHeight() - 6.0f) / 2.0f, r.getWidth(), 6.0f);
        g.setColour (tokens::track);
        g.fillRoundedRectangle (track, 3.0f);

        const auto c = r.getX() + r.getWidth() / 2.0f;
        const auto u = c + a * r.getWidth() / 2.0f;
        g.setColour (colour.withAlpha (hovered (amountBar) ? 0.95f : 0.8f));
        // The fill runs between the centre and the value whichever side it is on. At -0.25 on a
        // bar 96 wide, u lies 12 pixels left of the centre, so the fill starts at u and is 12
        // wide.
        g.fillRoundedRectangle (juce::Rectangle<float> (juce::jmin (c, u), track.getY(), std::abs (u - c), 6.0f), 3.0f);

        if (r.getBottom() - 2.0f > r.getY() + 2.0f)
        {
            g.setColour (tokens::disabled);
            g.fillRect (juce::Rectangle<float> (c - 0.5f, r.getY() + 2.0f, 1.0f, r.getHeight() - 4.0f));
        }

        g.setColour (tokens::textBright);
        g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ u, track.getCentreY() }));

        g.setFont (tokens::fontFor (tokens::type::value));
        g.setColour (tokens::text);
        // The number goes in the half that the fill leaves free: left for zero and positive
        // amounts, right for negative ones.
        if (a >= 0.0f)
            g.drawText (amountText (a), juce::Rectangle<float> (r.getX(), r.getY(), juce::jmax (r.getWidth() / 2.0f - 6.0f, 0.0f), r.getHeight()),
                        juce::Justification::centredLeft, false);
        else
            g.drawText (amountText (a), juce::Rectangle<float> (c + 6.0f, r.getY(), juce::jmax (r.getRight() - c - 6.0f, 0.0f), r.getHeight()),
                        juce::Justification::centredRight, false);
    }

    // Response curve.
    {
        const auto r = layout.curve;
        trovan::paint::button (g, r, false, hovered (responseCurve), false);
        const auto innerHeight = juce::jmax (r.getHeight() - 8.0f, 0.0f);
        const auto innerWidth = juce::jmax (r.getWidth() - 12.0f, 0.0f);
        juce::Path line;
        // Draws the response as 16 straight segments, using the route's own curve value. The
        // height is subtracted because y grows downwards, so an output of 0 lies at the bottom of
        // the inner area and 1 at the top.
        for (int k = 0; k <= 16; ++k)
        {
            const auto m = (float) k / 16.0f;
            const auto o = curveShape (m, route.curve);
            const juce::Point<float> p (r.getX() + 6.0f + m * innerWidth, r.getY() + 4.0f + innerHeight - innerHeight * o);
            if (k == 0)
                line.startNewSubPath (p);
            else
                line.lineTo (p);
        }
        // The cast selects the overload that takes 0 to 255; 0xe6 is 230, about 90 % opaque.
        g.setColour (colour.withAlpha ((juce::uint8) 0xe6));
        g.strokePath (line, juce::PathStrokeType (1.4f));
    }

    // Flip.
    {
        const auto r = layout.flip;
        trovan::paint::button (g, r, route.flip, hovered (flipButton), false);
        g.setFont (tokens::fontFor (tokens::type::eyebrow));
        g.setColour (route.flip ? colour : tokens::textMuted);
        g.drawText ("L/R", r, juce::Justification::centred, false);
    }

    // Remove.
    {
        const auto centre = layout.remove.getCentre();
        g.setColour (hovered (removeButton) ? tokens::textBright : tokens::textMuted);
        g.drawLine (centre.x - 3.5f, centre.y - 3.5f, centre.x + 3.5f, centre.y + 3.5f, 1.4f);
        g.drawLine (centre.x - 3.5f, centre.y + 3.5f, centre.x + 3.5f, centre.y - 3.5f, 1.4f);
    }
}
} // namespace hoven
