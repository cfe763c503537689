/*
 * Checks how the editor groups parameters into Sound and FX sections: the names and targets
 * offered for automation, the control built for each kind of parameter, the tab pages, the two
 * views and the dimming of sections that are switched off. The tests act through the editor's own
 * calls or write a parameter with setReal, then read the editor's internal state directly. A
 * parameter write is followed by updateSectionStates or timerCallback, called by hand, before
 * dimming or pages are read. Sections are looked up by title, and the index found serves the
 * parallel tabs, lamps and layout entries.
 */
#include "EditorFixture.h"

#include "model/ParamIds.h"
#include "model/ParamSpecTable.h"
#include "ui/kit/FxCells.h"
#include "ui/kit/SmallControls.h"
#include "ui/lanes/LaneHelpers.h"

using editortest::EditorFixture;

namespace
{
using EditorSections = EditorFixture;

bool isLaneable (const juce::String& id)
{
    // An unknown id gives a negative index, which has to be ruled out before the cast: -1 as a
    // size_t would read far outside the table. Such an id counts as not laneable.
    const auto index = hoven::paramIndexOf (id);
    return index >= 0 && hoven::ParamSpecTable::get().laneable[(size_t) index];
}
} // namespace

TEST_F (EditorSections, CatalogueNamesFollowTheirSection)
{
    const std::pair<const char*, const char*> names[] {
        { "oscADetuneCurve", "Osc A Curve" }, { "blend", "Mix A / B" },         { "volume", "Amp Volume" },
        { "fxGritDrive", "Grit Drive" },      { "fxMotionFeedback", "Motion F.Back" }, { "releaseCurve", "Release Curve" },
        { "release", "Release" },             { "pitch", "Pitch" },
    };
    for (const auto& [id, name] : names)
        EXPECT_EQ (editor->displayNameFor (id), juce::String (name)) << id;

    // An id without a parameter comes back unchanged instead of as an empty name.
    EXPECT_EQ (editor->displayNameFor ("noSuchParameter"), "noSuchParameter");
}

TEST_F (EditorSections, CatalogueHoldsOnlyLaneableKnobsInListOrder)
{
    const auto catalogue = editor->buildLaneTargets();
    ASSERT_FALSE (catalogue.empty());

    const juce::StringArray groups { "Timeline", "Sound", "FX" };
    int lastGroup = 0;
    for (const auto& entry : catalogue)
    {
        SCOPED_TRACE (entry.paramId);
        EXPECT_TRUE (isLaneable (entry.paramId));
        EXPECT_FALSE (hoven::isBuildLaneId (entry.paramId));
        EXPECT_NE (entry.paramId, "lengthBars");
        EXPECT_FALSE (entry.paramId.startsWith ("fxRelay"));

        // indexOf gives -1 for a text that is not in the list, so the one comparison catches both
        // an unknown group and a step back, such as Sound (1) after FX (2).
        const auto group = groups.indexOf (entry.extra);
        ASSERT_GE (group, lastGroup) << "groups come Timeline, Sound, FX";
        lastGroup = group;

        const auto expected = editor->displayNameFor (entry.paramId);
        EXPECT_EQ (entry.label, expected);

        const auto inAmpOut = entry.label.startsWith ("Amp ");
        // Compared as unsigned because the opaque alpha 0xff sets the top bit, which would make
        // the same colour negative in a signed 32-bit integer.
        EXPECT_EQ ((juce::uint32) entry.value, inAmpOut ? 0xffd8dde5u : 0xffa98bffu);
    }

    // Switches and the length choice never appear; a plain knob of each list does.
    for (const char* id : { "reverse", "fmLock", "fxGritSide", "outClipOn", "lengthBars", "release", "releaseCurve" })
        EXPECT_EQ (hoven::findKnobInfo (catalogue, id), nullptr) << id;
    for (const char* id : { "pitch", "cutoff", "fxSpaceMix" })
        EXPECT_NE (hoven::findKnobInfo (catalogue, id), nullptr) << id;
}

TEST_F (EditorSections, ControlsAreBuiltByParameterKind)
{
    // Finds the control by its parameter id, or null. A dynamic_cast of null is null too, so a
    // missing control fails the checks below just like one of the wrong type.
    const auto controlFor = [this] (const juce::String& id) -> juce::Component* {
        for (const auto& [control, paramId] : editor->controlParams)
            if (paramId == id)
                return control;
        return nullptr;
    };

    EXPECT_NE (dynamic_cast<trovan::Knob*> (controlFor ("cutoff")), nullptr);
    EXPECT_NE (dynamic_cast<trovan::StageLamp*> (controlFor ("reverse")), nullptr);
    EXPECT_NE (dynamic_cast<trovan::FxChoice*> (controlFor ("fxSweepMode")), nullptr);
    // Compares addresses: the length is handled by the editor's own slider member, not by a second
    // control built for the parameter.
    EXPECT_EQ (controlFor ("lengthBars"), &editor->lengthSlider);

    // The AMP / OUT knobs wear the neutral colour, the others the accent.
    EXPECT_EQ (knobFor ("volume")->getSlider().findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0xffd8dde5));
    EXPECT_EQ (knobFor ("cutoff")->getSlider().findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0xffa98bff));

    // Sections with one page get no tabs; every switched Sound and FX section has a lamp.
    const auto mix = sectionIndex (editor->soundSections, "MIX");
    const auto sub = sectionIndex (editor->soundSections, "SUB");
    // A section without tabs or lamp keeps a null entry, so the same index fits every list.
    EXPECT_EQ (editor->soundSections.tabs[(size_t) mix], nullptr);
    EXPECT_EQ (editor->soundSections.lamps[(size_t) mix], nullptr);
    EXPECT_NE (editor->soundSections.lamps[(size_t) sub], nullptr);
    EXPECT_EQ (editor->fxSections.specs.size(), 16u);
    EXPECT_EQ (editor->fxStageNames.size(), 8);
}

TEST_F (EditorSections, RevealTurnsTheTabsToTheParametersPage)
{
    editor->setSize (1280, 880);
    auto* tremolo = editor->soundSections.tabs[(size_t) sectionIndex (editor->soundSections, "TREMOLO")];
    auto* filter = editor->soundSections.tabs[(size_t) sectionIndex (editor->soundSections, "FILTER")];
    ASSERT_NE (tremolo, nullptr);
    ASSERT_NE (filter, nullptr);

    editor->revealParam ("tremHit");
    EXPECT_EQ (tremolo->selected, 1);
    // Both knobs belong to TREMOLO but sit on different pages, so turning to one hides the other.
    EXPECT_TRUE (knobFor ("tremHit")->isVisible());
    EXPECT_FALSE (knobFor ("tremDepth")->isVisible());

    // Turned away from the first page by hand, so that revealing cutoff has something to change.
    filter->selected = 1;
    editor->revealParam ("cutoff");
    EXPECT_EQ (filter->selected, 0);
    EXPECT_TRUE (knobFor ("cutoff")->isVisible());

    // A parameter on a section without tabs changes no tabs.
    editor->revealParam ("fmAmount");
    // These are the pages left by the two reveals above.
    EXPECT_EQ (tremolo->selected, 1);
    EXPECT_EQ (filter->selected, 0);

    // An FX section's page follows too.
    auto* mode = editor->fxSections.tabs[(size_t) sectionIndex (editor->fxSections, "MODE")];
    ASSERT_NE (mode, nullptr);
    editor->revealParam ("fxMotionDelay");
    EXPECT_EQ (mode->selected, 2);
}

TEST_F (EditorSections, StageSelectionIsClampedAndViewsSwitch)
{
    editor->setSize (1280, 880);

    // There are eight stages, 0 to 7: 9 is pulled down to 7, -1 up to 0, and 3 stays. The editor,
    // the bar and the layout each hold the number and must agree.
    const std::pair<int, int> stages[] { { 9, 7 }, { -1, 0 }, { 3, 3 } };
    for (const auto& [asked, chosen] : stages)
    {
        editor->selectStage (asked);
        EXPECT_EQ (editor->selectedStage, chosen);
        EXPECT_EQ (editor->fxBar->selectedStage, chosen);
        EXPECT_EQ (editor->fxLayout.stage, chosen);
    }

    editor->setFxView (true);
    EXPECT_EQ (editor->fxBar->view, trovan::FxBar::fx);
    for (auto* owned : editor->soundSections.owned)
        EXPECT_FALSE (owned->isVisible());

    // The FX bar's own tabs switch the view back.
    editor->fxBar->onViewChange (trovan::FxBar::sound);
    EXPECT_FALSE (editor->showingFx);
    EXPECT_TRUE (knobFor ("cutoff")->isVisible());
}

TEST_F (EditorSections, SwitchedOffSectionsDimTheirControls)
{
    editor->setSize (1280, 880);

    setReal ("subOn", 0.0f);
    editor->updateSectionStates (false);
    EXPECT_TRUE (knobFor ("subLevel")->getSlider().inactive);

    setReal ("subOn", 1.0f);
    editor->updateSectionStates (false);
    EXPECT_FALSE (knobFor ("subLevel")->getSlider().inactive);

    // FOLD has its own switch under GRIT's; either one off dims it.
    const auto fold = (size_t) sectionIndex (editor->fxSections, "FOLD");
    // GRIT is on here, so only FOLD's own switch can be the cause of the dimming.
    setReal ("fxGritOn", 1.0f);
    setReal ("fxGritFoldOn", 0.0f);
    editor->updateSectionStates (false);
    EXPECT_TRUE (editor->fxLayout.isDimmed (editor->fxLayout.entries[fold]));
    EXPECT_TRUE (knobFor ("fxGritDrive")->getSlider().inactive);

    setReal ("fxGritFoldOn", 1.0f);
    editor->updateSectionStates (false);
    EXPECT_FALSE (knobFor ("fxGritDrive")->getSlider().inactive);

    // MOTION's mode 2 dims TUNING and turns the paged MOTION sections to their third page.
    setReal ("fxMotionMode", 2.0f);
    // A full tick this time, since the mode has to reach the tab pages as well as the dimming.
    // Pages count from 0, so page 2 is the third.
    editor->timerCallback();
    const auto tuning = (size_t) sectionIndex (editor->fxSections, "TUNING");
    EXPECT_TRUE (editor->fxLayout.entries[tuning].forcedDim);
    EXPECT_EQ (editor->fxSections.tabs[(size_t) sectionIndex (editor->fxSections, "MODE")]->selected, 2);

    setReal ("fxMotionMode", 0.0f);
    editor->timerCallback();
    EXPECT_FALSE (editor->fxLayout.entries[tuning].forcedDim);
}
