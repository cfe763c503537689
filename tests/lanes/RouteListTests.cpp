/*
 * Drives a RouteList with synthetic mouse events and checks four things: the routes stored in the
 * LaneModel, the list's own shown copy, the undo history and the painted pixels. The list shows
 * the routes of the lane named by laneId as they were at its last refresh, so a test that changes
 * the model directly must refresh before it reads rows or layouts. Popup menus are recorded in the
 * list's shown vector with their callbacks, and a test picks an entry by calling the callback with
 * its id. Setup clears the undo history, so each test counts just its own steps.
 */
#include "ui/KitMouse.h"
#include "ui/KitProcessor.h"

#include "model/LaneModel.h"
#include "ui/lanes/RouteList.h"

#include "lanes/MenuRecording.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using hoven::KnobInfo;
using hoven::LaneRoute;
using hoven::RouteList;

const juce::ModifierKeys left = juce::ModifierKeys::leftButtonModifier;
// Holding Shift slows amount and curve drags to a tenth.
const juce::ModifierKeys leftShift (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

using MenuRecordingList = MenuRecording<RouteList>;

// A plain copy of one menu entry that tests can index and compare. A submenu's entries nest in
// sub, which std::vector allows although Item is still incomplete at that point.
struct Item
{
    juce::String text;
    int id = 0;
    bool ticked = false;
    bool header = false;
    std::vector<Item> sub;
};

// Calls itself for submenus, so the result mirrors the menu's tree. Section headers take a place
// in the vector too and shift the indexes of the entries after them.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& i = it.getItem();
        items.push_back ({ i.text, i.itemID, i.isTicked, i.isSectionHeader, i.subMenu != nullptr ? itemsOf (*i.subMenu) : std::vector<Item> {} });
    }
    return items;
}

// The order matters: a menu id is the position here plus one, so Cutoff is 3 and Heat drive is 2.
// The two Sound knobs are kept apart on purpose of grouping, which has to gather them into one
// submenu.
std::vector<KnobInfo> catalogue()
{
    return { { "oscAPitch", "Pitch A", "Sound", 0 },
             { "fxHeatDrive", "Heat drive", "FX", 0 },
             { "filterCutoff", "Cutoff", "Sound", 0 },
             { "tremoloDepth", "Tremolo", "Timeline", 0 } };
}

// Member order matters: the model refers to state and undo, and the list refers to the model, undo
// and processor, so the list is declared after them and destroyed before them.
struct RouteListFixture : ::testing::Test
{
    // Holds one parameter that the catalogue lacks, so a name for it can come only through the
    // lookup function.
    kittest::ParamsProcessor processor { std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { "fxEchoMix", 1 }, "Echo mix", juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f) };
    juce::ValueTree state { "PARAMETERS" };
    juce::UndoManager undo;
    hoven::LaneModel model { state, &undo };
    MenuRecordingList list { &model, &undo,
                             [this] (const juce::String& id) { return processor.state.getParameter (id); },
                             catalogue() };
    // Counts the calls of onChanged.
    int changes = 0;

    RouteListFixture()
    {
        model.addBuildLane();
        model.addBuildLane();
        // Adding the two lanes must not count as undoable steps, or the canUndo checks at the end
        // of the undo tests would fail.
        undo.clearUndoHistory();
        list.onChanged = [this] { ++changes; };
        list.setSize (600, 200);
        show ("buildA");
    }

    // Setting laneId is not enough; the routes and row layouts are reloaded by refresh.
    void show (const juce::String& id)
    {
        list.laneId = id;
        list.refresh();
    }

    // Writes to the model directly, past the list's editing methods, so it neither counts as a
    // change nor leaves an undo step behind.
    void setRoutes (std::initializer_list<LaneRoute> routes)
    {
        model.setRoutes (list.laneId, routes);
        undo.clearUndoHistory();
        list.refresh();
    }

    // The defaults, +50 %, straight and not flipped, are the same as those of a route made through
    // the add menu.
    static LaneRoute route (const juce::String& to, float amount = 0.5f, float curve = 0.0f, bool flip = false)
    {
        LaneRoute r;
        r.to = to;
        r.amount = amount;
        r.curve = curve;
        r.flip = flip;
        return r;
    }

    // Reads the model, not the list's shown copy, which is what list.getRoutes() gives. A missing
    // row throws from at() and fails the test.
    LaneRoute stored (int row) { return model.getRoutes (list.laneId).at ((size_t) row); }

    // Returns a reference into the list's layouts. Copy the rectangle you need before anything
    // that refreshes the list.
    const RouteList::RowLayout& row (int i) { return list.getRowLayouts().at ((size_t) i); }

    // A negative down.x stands for no earlier press, as for a first mouseDown or a plain move.
    // Drags and releases pass the point where the button went down.
    juce::MouseEvent at (juce::Point<float> p, juce::ModifierKeys mods = left, juce::Point<float> down = { -1.0f, -1.0f })
    {
        return kittest::mouseAt (list, p, mods, down, down.x >= 0.0f);
    }

    /** A press, drags through the given points (all with the same modifiers) and a release at the last one. */
    void drag (juce::Point<float> from, std::initializer_list<juce::Point<float>> through, juce::ModifierKeys mods = left)
    {
        list.mouseDown (at (from, mods));
        auto last = from;
        for (auto p : through)
        {
            // Each event carries the original press point, not the previous position, so distances
            // are measured from the start of the drag.
            list.mouseDrag (at (p, mods, from));
            last = p;
        }
        list.mouseUp (at (last, mods, from));
    }

    void click (juce::Point<float> p)
    {
        list.mouseDown (at (p));
        list.mouseUp (at (p, left, p));
    }
};

TEST_F (RouteListFixture, LayoutSplitsIntoTwoColumnsOnlyWhenTheSlotsOverflowOne)
{
    struct Case
    {
        int width, height, routes;
        int rowsPerColumn;
        float columnWidth;
        bool addButton;
    };

    // 200 px high: (180 + 4) / 26 = 7.07 rows per column; 7 routes plus the add button overflow it.
    for (const auto& c : { Case { 600, 200, 6, 7, 560.0f, true }, Case { 600, 200, 7, 7, 294.0f, true },
                           Case { 1000, 200, 8, 7, 494.0f, false }, Case { 2000, 200, 7, 7, 560.0f, true },
                           Case { 400, 100, 2, 3, 400.0f, true } })
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + ", " + juce::String (c.routes) + " routes");
        std::vector<LaneRoute> routes ((size_t) c.routes, route ("oscAPitch"));
        model.setRoutes ("buildA", routes);
        list.setSize (c.width, c.height);
        list.refresh();

        ASSERT_EQ (list.getRowLayouts().size(), (size_t) c.routes);
        // Two columns share the width less a gap of 12 px, and a column is at most 560 px wide:
        // (600 - 12) / 2 = 294 and (1000 - 12) / 2 = 494, but (2000 - 12) / 2 = 994 is cut to 560.
        EXPECT_FLOAT_EQ (row (0).row.getWidth(), c.columnWidth);
        EXPECT_EQ (row (0).row.getY(), 20.0f);
        // With exactly seven routes it is the add button that moves to the second column, so there
        // is no eighth row to look at.
        if (c.routes > c.rowsPerColumn)
        {
            EXPECT_FLOAT_EQ (row (c.rowsPerColumn).row.getX(), c.columnWidth + 12.0f);
        }
        // Eight routes is the most a lane takes, so the button's area is then empty and uses no
        // slot.
        EXPECT_EQ (list.getAddArea().isEmpty(), ! c.addButton);

        const auto& last = row (c.routes - 1);
        EXPECT_LE (last.name.getRight(), last.amount.getX());
        EXPECT_LE (last.amount.getRight(), last.curve.getX());
        EXPECT_LE (last.curve.getRight(), last.flip.getX());
        EXPECT_LE (last.flip.getRight(), last.remove.getX());
        EXPECT_FLOAT_EQ (last.remove.getRight(), last.row.getRight());
    }
}

TEST_F (RouteListFixture, ShortListsPutTheLastSlotsOffToTheRight)
{
    // 94..119 px high holds 3 rows per column; only two columns are ever sized, so slots 6 and 7 lie past the edge.
    list.setSize (400, 110);
    setRoutes ({ route ("oscAPitch"), route ("oscAPitch"), route ("oscAPitch"), route ("oscAPitch"), route ("oscAPitch"),
                 route ("oscAPitch"), route ("oscAPitch") });
    // Each column is (400 - 12) / 2 = 194 px wide, so the second starts at 194 + 12 = 206. A third
    // at the same spacing starts at 412, beyond the list's 400 px.
    EXPECT_FLOAT_EQ (row (3).row.getX(), 206.0f);
    EXPECT_GE (row (6).row.getX(), 400.0f);
    EXPECT_GE (list.getAddArea().getX(), 400.0f);
}

TEST_F (RouteListFixture, PartsAreFoundLeftToRightAndTheAmountBarHasASlop)
{
    setRoutes ({ route ("oscAPitch") });
    const auto& r = row (0);
    struct Case
    {
        juce::Point<float> p;
        int part, row;
    };
    // The third case lies 5 px left of the amount bar and 2 px above it and must still hit it. The
    // add button belongs to no row, hence its -1.
    for (const auto& c : { Case { r.name.getCentre(), RouteList::knobName, 0 },
                           Case { r.amount.getCentre(), RouteList::amountBar, 0 },
                           Case { { r.amount.getX() - 5.0f, r.amount.getY() - 2.0f }, RouteList::amountBar, 0 },
                           Case { r.curve.getCentre(), RouteList::responseCurve, 0 },
                           Case { r.flip.getCentre(), RouteList::flipButton, 0 },
                           Case { r.remove.getCentre(), RouteList::removeButton, 0 },
                           Case { list.getAddArea().getCentre(), RouteList::addButton, -1 },
                           Case { { r.row.getRight(), r.row.getCentreY() }, RouteList::none, -1 }, // half-open
                           Case { { 300.0f, 5.0f }, RouteList::none, -1 } })
    {
        const auto hit = list.partAt (c.p);
        EXPECT_EQ (hit.part, c.part) << c.p.toString();
        EXPECT_EQ (hit.row, c.row) << c.p.toString();

        // The tooltip follows the part last moved over, so the move has to come before the
        // question.
        list.mouseMove (at (c.p));
        EXPECT_EQ (list.getTooltip(), RouteList::tooltipFor (c.part));
    }

    EXPECT_EQ (RouteList::tooltipFor (RouteList::amountBar), "How far the BUILD curve pushes it (-100..+100 % of its range; double-click = 0)");
    EXPECT_EQ (RouteList::tooltipFor (RouteList::addButton), "Send this BUILD curve to another knob");
    list.mouseExit (at ({ 0.0f, 0.0f }));
    EXPECT_EQ (list.getTooltip(), juce::String());
}

TEST_F (RouteListFixture, AmountPressLandsWhereItIsAndDoubleClickResets)
{
    setRoutes ({ route ("oscAPitch", 0.5f) });
    const auto bar = row (0).amount;
    struct Case
    {
        float x;
        float amount;
    };
    // The position maps linearly from -1 at the left edge to +1 at the right: a quarter of the way
    // across gives 0.25 * 2 - 1 = -0.5. A press in the slop beyond the edge is clamped to the end
    // value.
    for (const auto& c : { Case { bar.getCentreX(), 0.0f }, Case { bar.getRight(), 1.0f }, Case { bar.getX(), -1.0f },
                           Case { bar.getRight() + 5.0f, 1.0f }, Case { bar.getX() + bar.getWidth() * 0.25f, -0.5f } })
    {
        list.mouseDown (at ({ c.x, bar.getCentreY() }));
        list.mouseUp (at ({ c.x, bar.getCentreY() }, left, { c.x, bar.getCentreY() }));
        EXPECT_FLOAT_EQ (stored (0).amount, c.amount) << c.x;
        // An edit has to reach the shown copy as well as the model, without a refresh in between.
        EXPECT_FLOAT_EQ (list.getRoutes()[0].amount, c.amount);
    }

    // The double-click lands 40 px off the centre, so the zero comes from the reset and not from
    // the position.
    list.mouseDoubleClick (at (bar.getCentre().translated (40.0f, 0.0f)));
    EXPECT_FLOAT_EQ (stored (0).amount, 0.0f);
    EXPECT_EQ (RouteList::amountText (0.0f), "0 %");
    EXPECT_EQ (RouteList::amountText (0.5f), "+50 %");
    // The minus sign is not ASCII, so it has to be built with fromUTF8, and a plain hyphen would
    // not compare equal.
    EXPECT_EQ (RouteList::amountText (-0.25f), juce::String::fromUTF8 ("\xe2\x88\x92") + "25 %");
}

TEST_F (RouteListFixture, ShiftDragsATenthAsFastAndKeepsTheFractions)
{
    setRoutes ({ route ("oscAPitch", 0.0f) });
    const auto bar = row (0).amount;
    const auto centre = bar.getCentre();
    const auto unitPixels = bar.getWidth() / 200.0f; // one percent of the amount

    // The press on the centre sets 0, and ten units of one percent then add 0.10.
    drag (centre, { centre.translated (10.0f * unitPixels, 0.0f) });
    EXPECT_FLOAT_EQ (stored (0).amount, 0.10f);

    // The same distance with Shift moves a tenth as far; many small steps add up although each rounds away.
    list.mouseDown (at (centre, leftShift));
    for (int i = 1; i <= 30; ++i)
        list.mouseDrag (at (centre.translated ((float) i * unitPixels, 0.0f), leftShift, centre));
    // The press put the amount back to 0, and 30 steps of a tenth of a percent make 0.03. The drag
    // value keeps the fractions that the stored amount, rounded to whole percents, drops; adding
    // up rounded steps would stay at 0.
    EXPECT_NEAR (list.getDragValue(), 0.03f, 1.0e-4f);
    EXPECT_FLOAT_EQ (stored (0).amount, 0.03f);
    list.mouseUp (at (centre.translated (30.0f * unitPixels, 0.0f), leftShift, centre));

    // Dragging across the whole bar spans the whole range, and no further.
    drag ({ bar.getX(), centre.y }, { { bar.getRight(), centre.y }, { bar.getRight() + 300.0f, centre.y } });
    // The press on the left edge gives -1, a full bar width adds 2, and the further 300 px are
    // clamped away.
    EXPECT_FLOAT_EQ (stored (0).amount, 1.0f);
}

TEST_F (RouteListFixture, CurveDragSnapsNearStraightToZeroAndReachesOneAt80Pixels)
{
    setRoutes ({ route ("oscAPitch") });
    const auto box = row (0).curve.getCentre();

    // At 80 px for a whole unit, 2.4 px is 2.4 / 80 = 0.03, near enough to straight to become
    // exactly 0. Upward is positive.
    drag (box, { box.translated (0.0f, -2.4f) }); // 0.03
    EXPECT_EQ (stored (0).curve, 0.0f);
    EXPECT_EQ (list.getRoutes()[0].curve, 0.0f);

    // The points would give 0.5, 1.0 and 1.5; the last is clamped to 1.
    drag (box, { box.translated (0.0f, -40.0f), box.translated (0.0f, -80.0f), box.translated (0.0f, -120.0f) });
    EXPECT_FLOAT_EQ (stored (0).curve, 1.0f);

    drag (box, { box.translated (0.0f, 40.0f) }, leftShift); // from +1 a tenth as fast
    // Unlike the amount bar, a press on the curve box does not jump: the drag starts at the stored
    // +1 and goes down by 40 / 80 / 10 = 0.05.
    EXPECT_NEAR (stored (0).curve, 0.95f, 1.0e-5f);
}

TEST_F (RouteListFixture, OneDragIsOneUndoStep)
{
    setRoutes ({ route ("oscAPitch", 0.5f, 0.0f) });
    const auto centre = row (0).amount.getCentre();
    drag (centre.translated (20.0f, 0.0f), { centre.translated (30.0f, 0.0f), centre.translated (60.0f, 0.0f), centre.translated (90.0f, 0.0f) });
    const auto box = row (0).curve.getCentre();
    drag (box, { box.translated (0.0f, -20.0f), box.translated (0.0f, -40.0f) });
    ASSERT_GT (stored (0).amount, 0.5f);
    ASSERT_FLOAT_EQ (stored (0).curve, 0.5f);

    // Steps come back in reverse order: the first undo takes back the whole curve drag and must
    // leave the amount alone, the second takes back every step of the amount drag.
    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (stored (0).curve, 0.0f);
    EXPECT_GT (stored (0).amount, 0.5f);
    ASSERT_TRUE (undo.undo());
    EXPECT_FLOAT_EQ (stored (0).amount, 0.5f);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (RouteListFixture, FlipTogglesOnAClickButNotAfterASlide)
{
    setRoutes ({ route ("oscAPitch") });
    const auto flip = row (0).flip.getCentre();

    drag (flip, { flip.translated (4.0f, 0.0f) }); // 4 px: not a click
    EXPECT_FALSE (stored (0).flip);
    list.mouseDown (at (flip));
    list.mouseUp (at (flip.translated (2.0f, 0.0f), left, flip)); // within 3 px
    EXPECT_TRUE (stored (0).flip);
    EXPECT_TRUE (list.getRoutes()[0].flip);

    // A release on another part, even a pixel away, is no click: pressed on the name, released on the bar.
    const auto name = row (0).name;
    // One pixel inside the name's right edge, so that a move of 2 px stays within the click
    // distance yet ends on another part.
    const juce::Point<float> onName (name.getRight() - 1.0f, name.getCentreY());
    list.mouseDown (at (onName));
    list.mouseUp (at (onName.translated (2.0f, 0.0f), left, onName));
    // A click on the name opens a menu, so an empty record shows that the press and release were
    // not taken as a click.
    EXPECT_TRUE (list.shown.empty());
    click (onName);
    EXPECT_EQ (list.shown.size(), 1u);
}

TEST_F (RouteListFixture, FlipRemoveAndAddAreEachOneUndoStep)
{
    setRoutes ({ route ("oscAPitch"), route ("fxHeatDrive") });
    click (row (0).flip.getCentre());
    click (row (1).remove.getCentre());
    list.addRoute (catalogue()[2], 0.5f);
    // Two routes less the removed one plus the added one make two again, so the undo steps below
    // have to tell them apart by size and target.
    ASSERT_EQ (model.getRoutes ("buildA").size(), 2u);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (model.getRoutes ("buildA").size(), 1u);
    ASSERT_TRUE (undo.undo());
    ASSERT_EQ (model.getRoutes ("buildA").size(), 2u);
    EXPECT_EQ (stored (1).to, "fxHeatDrive");
    // Undoing the add and the remove must not touch the earlier flip, which goes with the third
    // undo.
    EXPECT_TRUE (stored (0).flip);
    ASSERT_TRUE (undo.undo());
    EXPECT_FALSE (stored (0).flip);
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (RouteListFixture, RemoveAndAddRoutesUpToEight)
{
    setRoutes ({ route ("oscAPitch"), route ("fxHeatDrive") });
    click (row (0).remove.getCentre());
    ASSERT_EQ (model.getRoutes ("buildA").size(), 1u);
    EXPECT_EQ (stored (0).to, "fxHeatDrive");
    EXPECT_EQ (list.getRoutes().size(), 1u);
    // Just the click on the remove button is counted; loading the routes in setRoutes is not.
    EXPECT_EQ (changes, 1);

    for (int i = 0; i < 9; ++i)
        list.addRoute ({ "filterCutoff", "Cutoff", "Sound", 0 }, 0.25f);
    // One route was left and nine are added, which would make ten; the last two adds are refused.
    EXPECT_EQ (model.getRoutes ("buildA").size(), 8u);
    EXPECT_TRUE (list.getAddArea().isEmpty());
    EXPECT_FLOAT_EQ (stored (7).amount, 0.25f);

    // A lane that is not a BUILD lane shows nothing and takes nothing.
    model.setCurve ("oscAPitch", {}, 0.5f);
    show ("oscAPitch");
    EXPECT_TRUE (list.getRoutes().empty());
    list.addRoute ({ "filterCutoff", "Cutoff", "Sound", 0 }, 0.5f);
    EXPECT_TRUE (model.getRoutes ("oscAPitch").empty());
}

TEST_F (RouteListFixture, MenusCarryTheirHeaderGroupsAndTick)
{
    show ("buildB");
    click (list.getAddArea().getCentre());
    ASSERT_EQ (list.shown.size(), 1u);
    auto items = itemsOf (list.shown[0].menu);
    ASSERT_EQ (items.size(), 4u);
    EXPECT_TRUE (items[0].header);
    EXPECT_EQ (items[0].text, "Route BUILD B to");
    EXPECT_EQ (items[1].text, "Sound");
    EXPECT_EQ (items[2].text, "FX");
    EXPECT_EQ (items[3].text, "Timeline");
    ASSERT_EQ (items[1].sub.size(), 2u);
    EXPECT_EQ (items[1].sub[1].text, "Cutoff");
    // The id counts through the whole catalogue from 1, not within the submenu, where Cutoff is
    // second.
    EXPECT_EQ (items[1].sub[1].id, 3);
    EXPECT_FALSE (items[1].sub[1].ticked);

    // Choosing a knob in the add menu makes a route at +50 %, straight, not flipped.
    list.shown[0].callback (3);
    ASSERT_EQ (model.getRoutes ("buildB").size(), 1u);
    EXPECT_EQ (stored (0).to, "filterCutoff");
    EXPECT_FLOAT_EQ (stored (0).amount, 0.5f);
    EXPECT_EQ (stored (0).curve, 0.0f);
    EXPECT_FALSE (stored (0).flip);

    click (row (0).name.getCentre());
    ASSERT_EQ (list.shown.size(), 2u);
    items = itemsOf (list.shown[1].menu);
    EXPECT_EQ (items[0].text, "Drive");
    // The tick marks the row's present target, Cutoff, inside its group.
    EXPECT_TRUE (items[1].sub[1].ticked);
    EXPECT_FALSE (items[1].sub[0].ticked);

    // JUCE reports 0 when a menu is closed without a choice, so no entry may use that id and the
    // route has to stay as it is.
    list.shown[1].callback (0); // dismissed
    EXPECT_EQ (stored (0).to, "filterCutoff");
    list.shown[1].callback (2);
    EXPECT_EQ (stored (0).to, "fxHeatDrive");
    // Choosing from a row's menu changes the target of that route in place and adds none.
    EXPECT_EQ (model.getRoutes ("buildB").size(), 1u);
}

TEST_F (RouteListFixture, LateResultsForVanishedRowsOrAnotherLaneChangeNothing)
{
    setRoutes ({ route ("oscAPitch"), route ("fxHeatDrive"), route ("filterCutoff") });
    // The first recorded menu belongs to row 2 and the second to the add button; both callbacks
    // are kept and called later, when the list has changed.
    click (row (2).name.getCentre());
    click (list.getAddArea().getCentre());
    ASSERT_EQ (list.shown.size(), 2u);

    // The model loses two routes behind the list's back; the shown copy is reloaded.
    model.removeRoute ("buildA", 2);
    // The higher index went first, because removing a row moves the ones after it down.
    model.removeRoute ("buildA", 1);
    list.refresh();
    // Id 4 is a valid knob, but row 2 no longer exists, so the choice must be dropped and not land
    // on the row that is left.
    list.shown[0].callback (4);
    ASSERT_EQ (model.getRoutes ("buildA").size(), 1u);
    EXPECT_EQ (stored (0).to, "oscAPitch");

    // Rows from an earlier press are checked too.
    list.setAmount (2, 0.9f);
    // Each method has to check the row itself, since callers may hold an index from before a
    // reload.
    list.writeRoute (5, route ("tremoloDepth"));
    list.setRouteTarget (3, catalogue()[0]);
    EXPECT_EQ (list.getRoutes().size(), 1u);

    // A row still shown whose ROUTE is gone from the model: only the shown copy changes, until the next reload.
    setRoutes ({ route ("oscAPitch", 0.5f), route ("fxHeatDrive", 0.5f) });
    model.removeRoute ("buildA", 1);
    list.setAmount (1, -0.4f);
    EXPECT_FLOAT_EQ (list.getRoutes()[1].amount, -0.4f);
    ASSERT_EQ (model.getRoutes ("buildA").size(), 1u);
    EXPECT_FLOAT_EQ (stored (0).amount, 0.5f);
    list.refresh();
    EXPECT_EQ (list.getRoutes().size(), 1u);

    // The add menu was opened for BUILD A; the list now shows BUILD B.
    show ("buildB");
    list.shown[1].callback (1);
    EXPECT_TRUE (model.getRoutes ("buildB").empty());
    // The choice does not go to BUILD A either, the lane the menu was opened for: once the list
    // shows another lane, it is dropped.
    EXPECT_EQ (model.getRoutes ("buildA").size(), 1u);

    // A result that arrives after the list is gone does nothing.
    auto doomed = std::make_unique<MenuRecordingList> (&model, &undo, hoven::ParameterLookup(), catalogue());
    doomed->laneId = "buildA";
    doomed->setSize (600, 200);
    doomed->refresh();
    doomed->showRouteMenu (-1);
    // The callback is copied out first because the record that holds it dies with the list. It
    // must notice by itself that the list is gone.
    auto late = doomed->shown[0].callback;
    doomed.reset();
    late (1);
    EXPECT_EQ (model.getRoutes ("buildA").size(), 1u);
}

TEST_F (RouteListFixture, ZeroWidthAmountBarGivesZeroNotNaN)
{
    list.setSize (150, 200); // the name takes the whole left part, the amount bar has no width
    setRoutes ({ route ("oscAPitch", 0.5f) });
    const auto bar = row (0).amount;
    ASSERT_EQ (bar.getWidth(), 0.0f);
    // The bar has no width, so the point can hit it only through the slop around it.
    const juce::Point<float> p (bar.getX() + 2.0f, bar.getCentreY());
    ASSERT_EQ (list.partAt (p).part, RouteList::amountBar);

    list.mouseDown (at (p));
    // Position over width would divide by zero here; the press has to store a plain 0.
    EXPECT_EQ (stored (0).amount, 0.0f);
    EXPECT_EQ (list.getRoutes()[0].amount, 0.0f);
    list.mouseDrag (at (p.translated (0.25f, 0.0f), left, p)); // divides by at least one pixel
    list.mouseUp (at (p.translated (0.25f, 0.0f), left, p));
    // With the width taken as 1 px, 0.25 px of the full range of 2 gives 0.25 * 2 = 0.5.
    EXPECT_FLOAT_EQ (stored (0).amount, 0.5f);
    // NaN would slip through a clamp made of comparisons, so it has to be turned into 0 before it
    // is stored.
    list.setAmount (0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (stored (0).amount, 0.0f);
}

TEST_F (RouteListFixture, RowsNameTheirKnobAndPaintTheAmountFromTheCentre)
{
    // Three sources in turn: the catalogue's name, then the name of the parameter found by the
    // lookup, and last the id itself.
    EXPECT_EQ (list.targetName ("fxHeatDrive"), "Heat drive");
    EXPECT_EQ (list.targetName ("fxEchoMix"), "Echo mix");
    EXPECT_EQ (list.targetName ("noSuchKnob"), "noSuchKnob");

    list.colour = juce::Colour (0xff4fe0b0);
    setRoutes ({ route ("oscAPitch", 0.8f), route ("oscAPitch", -0.8f) });
    const auto image = kittest::paintOf (list);
    // An amount of +0.8 fills the bar from its middle at 0.5 to 0.5 + 0.8 / 2 = 0.9 of its width,
    // so 0.7 is coloured and 0.3 is not; -0.8 is the mirror image.
    const auto sample = [&] (int r, float proportion) {
        const auto bar = row (r).amount;
        return image.getPixelAt (juce::roundToInt (bar.getX() + bar.getWidth() * proportion), juce::roundToInt (bar.getCentreY()));
    };
    EXPECT_TRUE (kittest::near (sample (0, 0.7f), list.colour, 60));
    EXPECT_FALSE (kittest::near (sample (0, 0.3f), list.colour, 60));
    EXPECT_TRUE (kittest::near (sample (1, 0.3f), list.colour, 60));
    EXPECT_FALSE (kittest::near (sample (1, 0.7f), list.colour, 60));
}

TEST_F (RouteListFixture, CurveBoxRisesFastForAPositiveCurveAndFlipLightsInTheLaneColour)
{
    list.colour = juce::Colour (0xff4fe0b0);
    setRoutes ({ route ("oscAPitch", 0.5f, 1.0f, true), route ("oscAPitch", 0.5f, -1.0f), route ("oscAPitch", 0.5f, 0.0f) });

    // 4x, so the thin line has a few pixels to be found in; at a quarter of the way across a fast
    // start is already most of the way up, a slow one still at the bottom, a straight one a quarter up.
    constexpr float scale = 4.0f;
    // Starts out cleared to transparent, and the software image type keeps its pixels in memory
    // where getPixelAt can read them.
    juce::Image image (juce::Image::ARGB, list.getWidth() * (int) scale, list.getHeight() * (int) scale, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        list.paint (g);
    }

    /** Height of the drawn line at a quarter of the box, as a fraction of its inner height (0 bottom, 1 top). */
    const auto riseAtQuarter = [&] (int r) {
        const auto box = row (r).curve;
        const auto inner = box.reduced (6.0f, 4.0f);
        // Layouts are in list coordinates and the image is four times larger, so positions are
        // scaled before a pixel is read and divided by the scale again for the result.
        const auto x = juce::roundToInt ((inner.getX() + inner.getWidth() * 0.25f) * scale);
        float bestY = -1.0f;
        int bestAlpha = -1;
        for (int y = (int) (box.getY() * scale); y < (int) (box.getBottom() * scale); ++y)
        {
            const auto c = image.getPixelAt (x, y);
            const auto score = kittest::near (c, list.colour, 70) ? c.getAlpha() : -1;
            // Keeps the most opaque pixel near the lane colour; on a tie the strict comparison
            // keeps the higher one, since the scan goes from the top down.
            if (score > bestAlpha)
            {
                bestAlpha = score;
                bestY = (float) y / scale;
            }
        }
        // When no pixel matches, -1 is returned, which is outside the tolerance of all three
        // expected heights, so a line that was not drawn fails the test.
        return bestAlpha < 0 ? -1.0f : (inner.getBottom() - bestY) / inner.getHeight();
    };

    struct Case
    {
        int row;
        float rise;
    };
    for (const auto& c : { Case { 0, 0.78f }, Case { 1, 0.01f }, Case { 2, 0.25f } })
        EXPECT_NEAR (riseAtQuarter (c.row), c.rise, 0.12f) << "row " << c.row;

    // The flipped row's "L/R" is in the lane colour, the others' in the muted text colour.
    const auto lit = [&] (int r) {
        // Trims 4 image pixels, one pixel of the list, from each side, so that the edge of the
        // button is not counted with its text.
        const auto area = (row (r).flip * scale).toNearestInt().reduced (4);
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += kittest::near (image.getPixelAt (x, y), list.colour, 40) ? 1 : 0;
        return count;
    };
    EXPECT_GT (lit (0), 20);
    EXPECT_EQ (lit (1), 0);
}
} // namespace
