/*
 * Shows the lanes of a LaneModel as a row of chips that scrolls between a fixed title and a fixed
 * button. A click or menu choice changes the model first; rebuild then reads the lanes back into
 * new chips, lays them out and repaints. Chip and "+ Lane" bounds are content coordinates, so
 * hit-testing adds scrollX to the mouse position and painting subtracts it from the bounds. Layout
 * must follow a change of chips and come before selectLane, which scrolls by the laid-out bounds.
 * Listeners hear of edits and selections through two optional callbacks.
 */
#include "ui/lanes/LaneBar.h"

#include "ui/kit/Paint.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"
#include "ui/lanes/LaneHelpers.h"

#include <cmath>

namespace hoven
{
namespace tokens = trovan::tokens;

namespace
{
constexpr float titleWidth = 46.0f;
constexpr float crossMinimumChipWidth = 71.0f; // narrower chips have no room for the cross

// Layout measures with the same fonts that painting uses; a change to one of them has to reach
// both, or the labels no longer fit their chips.
juce::Font buttonFont()
{
    return juce::Font (tokens::typefaces()[(size_t) tokens::plexMedium]).withHeight (12.0f);
}

juce::Font countFont()
{
    return tokens::fontFor (tokens::type::monoSmall);
}

float widthOf (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

juce::Rectangle<float> dotZone (const juce::Rectangle<float>& chip)
{
    // The zone is centred 13 px from the chip's left edge, exactly where paintChip draws the dot,
    // and is larger than the dot so that it is easier to hit.
    return { chip.getX() + 5.0f, chip.getCentreY() - 8.0f, 16.0f, 16.0f };
}

juce::Rectangle<float> crossZone (const juce::Rectangle<float>& chip)
{
    // Ends 8 px short of the right edge; paintChip takes the centre of this same zone for the
    // cross, so drawing and hit-testing move together.
    return { chip.getRight() - 24.0f, chip.getCentreY() - 8.0f, 16.0f, 16.0f };
}

/** Each channel moved toward white: c becomes 255 - (255 - c) * keep. */
juce::Colour lightened (juce::Colour c, float keep)
{
    // With keep at 0.8333333 a channel of 105 becomes 255 - 150 * 0.8333333 = 130, while 255 stays
    // 255. Alpha passes through unchanged.
    const auto channel = [keep] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) v) * keep); };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}
} // namespace

// The model and undo manager are borrowed and may be null; when set, they must outlive the bar.
// The rebuild here runs at zero size and before a callback can be assigned, so the real layout
// comes with the first resized.
LaneBar::LaneBar (LaneModel* model, juce::UndoManager* undo, ParameterLookup lookup, std::vector<KnobInfo>&& catalogue)
    : laneModel (model), undoManager (undo), parameterLookup (std::move (lookup)), knobCatalogue (std::move (catalogue))
{
    rebuild();
}

LaneBar::~LaneBar() = default;

//==============================================================================
juce::String LaneBar::labelFor (const juce::String& laneId) const
{
    // A BUILD lane is named by the last letter of its id, so "buildA" reads "Build A". Other ids
    // try the catalogue first, then the parameter's own name cut to 24 characters, and finally
    // show the raw id.
    if (isBuildLaneId (laneId))
        return "Build " + laneId.getLastCharacters (1).toUpperCase();
    if (const auto* knob = findKnobInfo (knobCatalogue, laneId))
        return knob->label;
    if (parameterLookup != nullptr)
        if (auto* parameter = parameterLookup (laneId))
            return parameter->getName (24);
    return laneId;
}

void LaneBar::rebuild()
{
    // Clearing the chips invalidates every reference into them, so callers copy a lane id before
    // they come here.
    chips.clear();

    if (laneModel != nullptr)
    {
        for (const auto& id : laneModel->getLaneIds())
        {
            Chip chip;
            chip.laneId = id;
            chip.label = labelFor (id);
            chip.countText = isBuildLaneId (id) ? juce::String ((int) laneModel->getRoutes (id).size())
                                                : juce::String ("1");
            chip.colour = laneColour (*laneModel, id);
            chip.on = laneModel->isLaneEnabled (id);
            chips.push_back (chip);
        }
    }

    // Chips are replaced wholesale, so the selection is kept by lane id and looked up again here.
    const auto stillThere = std::any_of (chips.begin(), chips.end(), [this] (const Chip& c) { return c.laneId == selectedLaneId; });
    if (selectedLaneId.isNotEmpty() && ! stillThere)
    {
        // With no lane left the selection becomes empty and the listener is told so with an empty
        // id. The listener runs before layout, while the new chips still have empty bounds.
        selectedLaneId = chips.empty() ? juce::String() : chips.back().laneId;
        if (onLaneSelected != nullptr)
            onLaneSelected (selectedLaneId);
    }

    layout();
    repaint();
}

void LaneBar::resized()
{
    layout();
}

void LaneBar::layout()
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto y = (h - rowHeight) / 2.0f;
    // Space is handed out in order: title, then "+ Automate", then chips, each limited to what is
    // left so that no width goes negative. A bar 300 px wide with a 100 px button gives 46 to the
    // title, leaves 254, and keeps 254 - 100 - 10 = 144 for the chips.
    const auto x0 = juce::jmin (w, titleWidth);
    const auto rest = w - x0;

    titleArea = { 0.0f, y, x0, rowHeight };

    const auto font = buttonFont();
    const auto a = juce::jmin (rest, widthOf (font, "+ Automate") + 28.0f);
    automateButton = { w - a, y, a, rowHeight };
    chipArea = { x0, y, juce::jmax (0.0f, rest - a - 10.0f), rowHeight };

    const auto b = widthOf (font, "+ Lane") + 24.0f;
    std::vector<float> natural;
    // Starts at the width of "+ Lane", so total equals b exactly when there are no chips; the test
    // total > b below then keeps the scale from dividing by zero.
    auto total = b;
    for (const auto& chip : chips)
    {
        // The 62 px cover what paintChip takes around the texts: 26 on the left for the dot, 26 on
        // the right for the cross, 8 between label and count, and 2 to spare.
        natural.push_back (widthOf (font, chip.label) + widthOf (countFont(), chip.countText) + 62.0f);
        total += natural.back() + chipGap;
    }

    // Chips shrink together to fit, but never below 72 px (or their own width when that is smaller).
    const auto f = (total > chipArea.getWidth() && total > b) ? juce::jmax (0.0f, chipArea.getWidth() - b) / (total - b) : 1.0f;

    auto x = chipArea.getX();
    for (size_t i = 0; i < chips.size(); ++i)
    {
        // At a scale of 0.5 a chip of natural width 100 gets max (50, 72) = 72, one of 200 gets
        // 100, and one of 66 keeps its 66. Once this floor takes effect the row can be wider than
        // the chip area, and scrolling covers the rest.
        const auto chipWidth = juce::jmax (natural[i] * f, juce::jmin (natural[i], minimumChipWidth));
        chips[i].bounds = { x, y, chipWidth, rowHeight };
        x += chipWidth + chipGap;
    }

    laneButton = { x, y, b, rowHeight };
    // At this point x is past the last chip and its gap, so the content runs from the first chip
    // to the right end of "+ Lane".
    contentWidth = b + x - chipArea.getX();
    // Applies the old offset again because the limit may have dropped. Content of 500 px in an
    // area of 400 can scroll by 100; widen the area to 450 and an offset of 100 has to come back
    // to 50.
    setScroll (scrollX);
}

void LaneBar::setScroll (float target)
{
    const auto limit = juce::jmax (0.0f, contentWidth - chipArea.getWidth());
    // Written as a negated comparison so that NaN ends up at 0 together with negative targets. If
    // everything fits, the limit is 0 and the bar cannot scroll.
    const auto next = ! (target > 0.0f) ? 0.0f : juce::jmin (target, limit);
    if (next != scrollX)
    {
        scrollX = next;
        repaint();
    }
}

void LaneBar::selectLane (const juce::String& laneId)
{
    // Selecting the current lane again does nothing, not even scroll, so a chip the user has
    // scrolled away stays where it is.
    if (laneId == selectedLaneId)
        return;

    selectedLaneId = laneId;
    for (const auto& chip : chips)
    {
        if (chip.laneId != laneId)
            continue;

        // Scrolls by the least amount that brings the hidden edge to the border of the chip area.
        // The left edge is tested first, so a chip wider than the area shows its start. An id
        // without a chip is still stored as the selection, but moves nothing.
        if (chip.bounds.getX() - scrollX < chipArea.getX())
            setScroll (chip.bounds.getX() - chipArea.getX());
        else if (chip.bounds.getRight() - scrollX > chipArea.getRight())
            setScroll (chip.bounds.getRight() - chipArea.getRight());
        break;
    }
    repaint();
}

//==============================================================================
void LaneBar::beginTransaction()
{
    // Called before each edit of the model, so that what the undo manager performs from here on
    // forms a step separate from the user's previous action.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

void LaneBar::addBuildLane()
{
    if (laneModel == nullptr)
        return;

    beginTransaction();
    const auto id = laneModel->addBuildLane();
    // An empty id means that no lane was added, so chips, selection and listeners stay untouched.
    if (id.isEmpty())
        return;

    // The order matters: the new chip needs its bounds before selectLane can scroll to it, and
    // listeners learn that the lanes changed before one of them is selected. During onLanesChanged
    // the previous lane is still the selected one.
    rebuild();
    if (onLanesChanged != nullptr)
        onLanesChanged();
    selectLane (id);
    if (onLaneSelected != nullptr)
        onLaneSelected (selectedLaneId);
}

void LaneBar::automateParameter (const juce::String& paramId)
{
    if (laneModel == nullptr || paramId.isEmpty())
        return;

    beginTransaction();
    // An existing lane is only switched on, which keeps its curve; calling setCurve here would
    // hand the model an empty one in its place.
    if (laneModel->hasLane (paramId))
    {
        laneModel->setLaneEnabled (paramId, true);
    }
    else
    {
        auto* parameter = parameterLookup != nullptr ? parameterLookup (paramId) : nullptr;
        // The new lane gets no points, only the knob's present normalised value to start from, or
        // the middle of the range when the parameter cannot be found.
        laneModel->setCurve (paramId, {}, parameter != nullptr ? parameter->getValue() : 0.5f);
    }

    rebuild();
    if (onLanesChanged != nullptr)
        onLanesChanged();
    selectLane (paramId);
    if (onLaneSelected != nullptr)
        onLaneSelected (selectedLaneId);
}

//==============================================================================
juce::PopupMenu LaneBar::buildAutomateMenu() const
{
    // The entry is greyed out only when all four BUILD lanes exist; without a model it stays
    // enabled, and addBuildLane then returns at once.
    const auto allBuildLanes = laneModel != nullptr && laneModel->hasLane ("buildA") && laneModel->hasLane ("buildB")
                               && laneModel->hasLane ("buildC") && laneModel->hasLane ("buildD");

    juce::PopupMenu menu;
    menu.addItem (newBuildLaneItem, "New BUILD lane (one curve, many knobs)", ! allBuildLanes);
    menu.addSectionHeader ("Draw automation for");

    // Submenus appear in the order in which their groups first occur in the catalogue, even if the
    // entries of a group are scattered.
    juce::StringArray groups;
    for (const auto& knob : knobCatalogue)
        groups.addIfNotAlreadyThere (knob.extra);

    for (const auto& group : groups)
    {
        juce::PopupMenu sub;
        for (size_t i = 0; i < knobCatalogue.size(); ++i)
        {
            const auto& knob = knobCatalogue[i];
            // The item id is the catalogue index plus one, because a menu reports 0 when it is
            // dismissed. Ids must stay below newBuildLaneItem, which limits the catalogue to 9,999
            // entries. A tick marks knobs that already have a lane.
            if (knob.extra == group)
                sub.addItem ((int) i + 1, knob.label, true, laneModel != nullptr && laneModel->hasLane (knob.paramId));
        }
        menu.addSubMenu (group, sub);
    }
    return menu;
}

void LaneBar::showMenu (juce::PopupMenu menu, std::function<void (int)> callback)
{
    // A menu is a window of its own and would otherwise take the stock look, not the one its opener wears.
    menu.setLookAndFeel (&getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withTargetScreenArea (localAreaToGlobal (automateButton.getSmallestIntegerContainer())),
                        std::move (callback));
}

void LaneBar::onAutomateMenuResult (int result)
{
    if (result <= 0)
        return;
    if (result == newBuildLaneItem)
        addBuildLane();
    else if (result <= (int) knobCatalogue.size())
        automateParameter (knobCatalogue[(size_t) (result - 1)].paramId);
}

//==============================================================================
LaneBar::PartHit LaneBar::partAt (juce::Point<float> p) const
{
    if (automateButton.contains (p))
        return { automate, -1 };
    if (! chipArea.contains (p))
        return {};

    // Only the point moves into content coordinates. The chip area was tested before that, in bar
    // coordinates, so chips scrolled out of sight cannot be hit.
    const auto content = p.translated (scrollX, 0.0f);
    if (laneButton.contains (content))
        return { addLane, -1 };

    for (int i = 0; i < (int) chips.size(); ++i)
    {
        const auto& bounds = chips[(size_t) i].bounds;
        if (! bounds.contains (content))
            continue;
        // The dot and the cross lie inside the chip's bounds, so they have to be tested before the
        // body claims the point.
        if (dotZone (bounds).contains (content))
            return { onOffDot, i };
        if (bounds.getWidth() > crossMinimumChipWidth && crossZone (bounds).contains (content))
            return { removeCross, i };
        return { chipBody, i };
    }
    return {};
}

void LaneBar::mouseMove (const juce::MouseEvent& e)
{
    const auto now = partAt (e.position);
    if (now != hover)
    {
        hover = now;
        repaint();
    }
}

void LaneBar::mouseExit (const juce::MouseEvent&)
{
    if (hover != PartHit {})
    {
        hover = {};
        repaint();
    }
}

void LaneBar::mouseUp (const juce::MouseEvent& e)
{
    // Press and release must land on the same part of the same chip: pressing a dot and releasing
    // on the chip's body does nothing. Both points are resolved with the scroll offset at release.
    const auto start = partAt (e.mouseDownPosition);
    const auto end = partAt (e.position);
    if (start != end || end.part == none)
        return;

    const auto isChip = end.index >= 0 && end.index < (int) chips.size();
    // A copy, not a reference, because rebuild destroys the chip while the id is still in use.
    const auto laneId = isChip ? chips[(size_t) end.index].laneId : juce::String();

    switch (end.part)
    {
        case automate:
            // The menu answers later, when the bar may already be deleted, so the callback holds a
            // SafePointer and does nothing once that is null.
            showMenu (buildAutomateMenu(), [safe = juce::Component::SafePointer<LaneBar> (this)] (int result) {
                if (auto* bar = safe.getComponent())
                    bar->onAutomateMenuResult (result);
            });
            break;

        case addLane:
            addBuildLane();
            break;

        case onOffDot:
            if (isChip && laneModel != nullptr)
            {
                beginTransaction();
                laneModel->setLaneEnabled (laneId, ! laneModel->isLaneEnabled (laneId));
                rebuild();
                if (onLanesChanged != nullptr)
                    onLanesChanged();
            }
            break;

        case removeCross:
            if (isChip && laneModel != nullptr)
            {
                beginTransaction();
                laneModel->removeLane (laneId);
                // If the removed lane was selected, rebuild picks another and fires
                // onLaneSelected, so that callback comes before onLanesChanged here.
                rebuild();
                if (onLanesChanged != nullptr)
                    onLanesChanged();
            }
            break;

        case chipBody:
            if (isChip)
            {
                selectLane (laneId);
                // Fires even when the lane was already selected, since selectLane itself never
                // calls back.
                if (onLaneSelected != nullptr)
                    onLaneSelected (selectedLaneId);
            }
            break;

        default:
            break;
    }
}

void LaneBar::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // The stronger axis wins, so a plain vertical wheel also moves the strip sideways. A delta of
    // 0.5 lowers scrollX by 60 px.
    const auto delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    setScroll (scrollX - delta * wheelPixels);
}

juce::String LaneBar::tooltipFor (int part)
{
    switch (part)
    {
        case chipBody: return "Edit this lane on the canvas (the number is how many knobs it moves)";
        case onOffDot: return "Turn this lane on or off (off = the knob's own value)";
        case removeCross: return "Remove this lane";
        case automate: return "Draw automation for any knob";
        case addLane: return "New BUILD lane: one drawn curve that moves many knobs";
        default: return {};
    }
}

juce::String LaneBar::getTooltip()
{
    return tooltipFor (hover.part);
}

//==============================================================================
bool LaneBar::crossShows (int index) const
{
    const auto& chip = chips[(size_t) index];
    const auto hovered = hover.index == index && (hover.part == chipBody || hover.part == onOffDot || hover.part == removeCross);
    // Layout squeezes chips to no less than 72 px, just above this limit, so only chips whose
    // natural width is 71 px or less go without a cross.
    return chip.bounds.getWidth() > crossMinimumChipWidth && (chip.laneId == selectedLaneId || hovered);
}

void LaneBar::paint (juce::Graphics& g)
{
    g.setFont (tokens::fontFor (tokens::type::eyebrow));
    g.setColour (tokens::textMuted);
    g.drawText ("LANES", titleArea, juce::Justification::centredLeft, false);

    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (chipArea.getSmallestIntegerContainer());
        for (int i = 0; i < (int) chips.size(); ++i)
            paintChip (g, i);
        paintLaneButton (g);
    }

    const auto visible = chipArea.getWidth();
    if (contentWidth > visible)
    {
        constexpr float fade = 18.0f;
        // A fade appears only on a side where content is hidden, with half a pixel of tolerance
        // for rounding. For 500 px of content in 400, the right fade goes once scrollX reaches
        // 99.5. Both are drawn after the clip is restored, on top of the chips.
        if (scrollX > 0.5f)
        {
            g.setGradientFill (juce::ColourGradient (tokens::backgroundMid, chipArea.getX(), 0.0f,
                                                     tokens::backgroundMid.withAlpha (0.0f), chipArea.getX() + fade, 0.0f, false));
            g.fillRect (chipArea.withWidth (fade));
        }
        if (scrollX < contentWidth - visible - 0.5f)
        {
            g.setGradientFill (juce::ColourGradient (tokens::backgroundMid, chipArea.getRight(), 0.0f,
                                                     tokens::backgroundMid.withAlpha (0.0f), chipArea.getRight() - fade, 0.0f, false));
            g.fillRect (chipArea.withTrimmedLeft (visible - fade));
        }
    }

    const auto automateHovered = hover.part == automate;
    trovan::paint::button (g, automateButton, false, automateHovered, false);
    g.setFont (buttonFont());
    g.setColour (automateHovered ? tokens::textBright : tokens::text);
    g.drawText ("+ Automate", automateButton, juce::Justification::centred, false);
}

void LaneBar::paintLaneButton (juce::Graphics& g)
{
    const auto hovered = hover.part == addLane;
    const auto area = laneButton.translated (-scrollX, 0.0f);

    juce::Path outline;
    const auto inset = area.reduced (0.5f);
    outline.addRoundedRectangle (inset, area.getHeight() / 2.0f);
    juce::Path dashed;
    const float dashes[] { 3.0f, 3.0f };
    // The dashed stroke comes back as a closed shape, so it is filled and not stroked again.
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (juce::Colours::white.withAlpha (hovered ? 0.22f : 0.12f));
    g.fillPath (dashed);

    g.setFont (buttonFont());
    g.setColour (hovered ? tokens::textBright : tokens::textMuted);
    g.drawText ("+ Lane", area, juce::Justification::centred, false);
}

void LaneBar::paintChip (juce::Graphics& g, int index)
{
    const auto& chip = chips[(size_t) index];
    const auto area = chip.bounds.translated (-scrollX, 0.0f);
    const auto radius = area.getHeight() / 2.0f;
    const auto selected = chip.laneId == selectedLaneId;
    const auto hovered = hover.index == index && (hover.part == chipBody || hover.part == onOffDot || hover.part == removeCross);

    if (selected)
        g.setGradientFill (juce::ColourGradient (tokens::controlTop, 0.0f, area.getY(), tokens::controlBottom, 0.0f, area.getBottom(), false));
    else if (hovered)
        g.setColour (lightened (tokens::cardTop, 0.9433963f));
    else
        g.setColour (tokens::cardBottom.withAlpha ((juce::uint8) 0xcc));
    g.fillRoundedRectangle (area, radius);

    g.setColour (selected ? chip.colour : juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
    // Inset by half the line width so the outline stays within the chip; the radius shrinks by the
    // same half pixel to keep the curves parallel.
    g.drawRoundedRectangle (area.reduced (0.5f), radius - 0.5f, 1.0f);

    const juce::Point<float> dot (area.getX() + 13.0f, area.getCentreY());
    const auto dotHovered = hover.part == onOffDot && hover.index == index;
    if (chip.on)
    {
        g.setColour (chip.colour.withAlpha ((juce::uint8) 0x59));
        g.fillEllipse (juce::Rectangle<float> (14.0f, 14.0f).withCentre (dot));
        g.setColour (dotHovered ? lightened (chip.colour, 0.8333333f) : chip.colour);
        g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (dot));
    }
    else
    {
        g.setColour (dotHovered ? tokens::text : tokens::textMuted);
        g.drawEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre (dot), 1.3f);
    }

    const auto cross = crossShows (index);
    const auto textWidth = juce::jmax (0.0f, juce::jmax (0.0f, area.getWidth() - 26.0f) - (cross ? 26.0f : 10.0f));
    auto text = juce::Rectangle<float> (area.getX() + 26.0f, area.getY(), textWidth, area.getHeight());

    // The count takes its width first and the label gets the rest. A selected chip of 72 px has 72
    // - 26 - 26 = 20 px for both.
    const auto countWidth = juce::jmin (text.getWidth(), widthOf (countFont(), chip.countText));
    g.setFont (countFont());
    g.setColour (tokens::textMuted);
    g.drawText (chip.countText, text.removeFromRight (countWidth), juce::Justification::centredRight, false);

    g.setFont (buttonFont());
    g.setColour (selected ? tokens::textBright : chip.on ? tokens::text : tokens::textMuted);
    // One line at a minimum scale of 1 means the label is never squashed; what does not fit is cut
    // short.
    g.drawFittedText (chip.label, text.withTrimmedRight (8.0f).getSmallestIntegerContainer(), juce::Justification::centredLeft, 1, 1.0f);

    if (cross)
    {
        const auto centre = crossZone (area).getCentre();
        g.setColour (hover.part == removeCross && hover.index == index ? tokens::textBright : tokens::textMuted);
        g.drawLine (centre.x - 4.0f, centre.y - 4.0f, centre.x + 4.0f, centre.y + 4.0f, 1.4f);
        g.drawLine (centre.x - 4.0f, centre.y + 4.0f, centre.x + 4.0f, centre.y - 4.0f, 1.4f);
    }
}
} // namespace hoven
