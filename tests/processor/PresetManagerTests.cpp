/*
 * Drives a whole processor through its preset manager and checks what a user would see or hear:
 * name, bank, parameter values, lanes, undo steps, the modified mark and, at the end, the rendered
 * level. PresetFixture builds a processor in a temporary home; tests write preset files there,
 * then load, step, save or build a second processor over the same folders. Order matters: a
 * default preset is picked up at construction, so it has to be on disk before a processor is made,
 * and undo history is cleared after setup edits. FactorySound adds offline rendering to the same
 * fixture.
 */
#include "processor/HovenAudioProcessor.h"
#include "processor/PresetManager.h"

#include "model/LaneTree.h"
#include "processor/OfflineRender.h"

#include "TemporaryFolders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace hoven;
using hoven::test::ScopedHome;

namespace
{
/** A processor living in a home of its own, so every test starts from an empty data folder. */
struct PresetFixture : public ::testing::Test
{
    // Goes through the plugin's own entry point. The cast holds only because that factory creates
    // a HovenAudioProcessor, and the returned raw pointer is owned by the unique_ptr from here on.
    std::unique_ptr<HovenAudioProcessor> makeProcessor()
    {
        // The home is shared by the processors one test makes, so a second call sees the files
        // that the test or an earlier processor left on disk.
        return std::unique_ptr<HovenAudioProcessor> (static_cast<HovenAudioProcessor*> (createPluginFilter()));
    }

    // Reads the value in the parameter's own units, not in 0 to 1. The id has to exist, because
    // the lookup gives a null pointer for an unknown one and it is dereferenced at once.
    float real (const char* id) { return p->apvts.getRawParameterValue (id)->load(); }

    // Takes a value in the parameter's own units and sends it the way a host or a knob would, so
    // listeners run. The trip through 0 to 1 can round, which is why many checks on such values
    // allow a tolerance.
    void setReal (const char* id, float value)
    {
        auto* parameter = p->apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    PresetManager& manager() { return p->presetManager; }

    // Loads the first entry with this name. Factory entries come before user entries in the list,
    // so a shared name picks the factory preset. An unknown name gives false, just as a failed
    // load does.
    bool load (const juce::String& name)
    {
        for (const auto& entry : manager().getPresetList())
            if (entry.name == name)
                return manager().loadPreset (entry);

        return false;
    }

    /** Counts the load-state calls while passing them on to the processor. */
    int countLoadCalls()
    {
        // The old handler is copied before it is replaced, since the processor's own bookkeeping
        // depends on it still being called. Each further call on the same processor would wrap
        // once more and count double, and a processor made later starts without the wrapper.
        auto original = manager().onLoadStateChanged;
        manager().onLoadStateChanged = [this, original] (bool starting)
        {
            ++loadCalls;
            original (starting);
        };
        // A snapshot taken before any load is counted; tests read the loadCalls member afterwards
        // instead.
        return loadCalls;
    }

    // Creates missing parent folders first, because a fresh home has no product or presets folder.
    // A failed assertion here ends only this helper: the test is marked as failed but carries on.
    static void write (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (text));
    }

    // Has to stay declared before p. Members are built in this order, so the temporary home is in
    // place when makeProcessor runs, and they are destroyed in reverse, so the processor goes
    // before its folders do.
    ScopedHome home;
    // Replacing it in a test builds the new processor while the old one still exists; the old one
    // is destroyed only when the assignment completes.
    std::unique_ptr<HovenAudioProcessor> p = makeProcessor();
    int loadCalls = 0;
};

// Mixes usable entries with unusable ones: a value that is no number, one too large for a float, a
// missing value, an unknown id and a missing id. It also names the two outClip parameters, which a
// load leaves alone, and carries one lane, so a loaded copy is easy to tell from Init with its
// four lanes.
const char* const tweakedPresetFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<HovenPreset product="Qelta" name="Whatever">
  <PARAM id="cutoff" value="500"/>
  <PARAM id="lengthBars" value="2"/>
  <PARAM id="outClipOn" value="0"/>
  <PARAM id="outClipMode" value="1"/>
  <PARAM id="reso" value="nan"/>
  <PARAM id="blend" value="1e999"/>
  <PARAM id="pitch"/>
  <PARAM id="noSuchParameter" value="3"/>
  <PARAM value="3"/>
  <LANES>
    <LANE param="volume" on="1">
      <PT x="0" y="0.2" c="0" m="0"/>
      <PT x="1" y="0.9" c="0" m="0"/>
    </LANE>
  </LANES>
</HovenPreset>
)";
} // namespace

//==============================================================================
TEST_F (PresetFixture, AFreshInstallationStartsOnTheFactoryInit)
{
    EXPECT_EQ (manager().getCurrentPresetName(), "Init");
    EXPECT_EQ (manager().getCurrentBank(), "Basics");
    // Putting Init in place at startup must not leave a step behind, or the first undo would take
    // the user to a state they never saw.
    EXPECT_FALSE (p->undoManager.canUndo());
    EXPECT_FALSE (manager().isModified());
    EXPECT_FALSE (manager().hasSavedDefault());
    EXPECT_EQ (p->laneModel.getLaneIds(), juce::StringArray ({ "pitch", "cutoff", "volume", "noiseLevel" }));

    // Looking up the folders created nothing.
    EXPECT_FALSE (home.config().exists());
}

TEST_F (PresetFixture, ASavedDefaultIsTheStartupSoundUnderTheNameDefault)
{
    // The fixture's first processor started before this file existed and is on Init. Only the one
    // made next can find the default.
    write (home.product().getChildFile ("Default.xml"), tweakedPresetFile);

    p = makeProcessor();
    EXPECT_EQ (manager().getCurrentPresetName(), "Default");
    EXPECT_EQ (manager().getCurrentBank(), "Saved default");
    EXPECT_NEAR (real ("cutoff"), 500.0f, 0.01f);
    EXPECT_EQ (p->laneModel.getLaneIds(), juce::StringArray ({ "volume" }));
    // A default read from disk follows the same rules as Init: no undo step, and it is its own
    // reference for the modified mark.
    EXPECT_FALSE (p->undoManager.canUndo());
    EXPECT_FALSE (manager().isModified());
}

TEST_F (PresetFixture, AnUnreadableDefaultFallsBackToInit)
{
    // The XML breaks off inside a tag, so the file exists but cannot be parsed. Startup then has
    // to end on the complete Init sound, checked through its output value of -1.7.
    write (home.product().getChildFile ("Default.xml"), "<HovenPreset><PARAM");

    p = makeProcessor();
    EXPECT_EQ (manager().getCurrentPresetName(), "Init");
    EXPECT_NEAR (real ("output"), -1.7f, 1.0e-4f);
    EXPECT_FALSE (p->undoManager.canUndo());
}

TEST_F (PresetFixture, SaveAsDefaultAndResetDefault)
{
    setReal ("cutoff", 1234.0f);
    ASSERT_TRUE (manager().saveAsDefault());
    EXPECT_TRUE (manager().hasSavedDefault());
    // The file keeps the name of the preset it was made from, Init, yet the next processor shows
    // Default. The stored name does not decide what is displayed.
    EXPECT_EQ (readPresetXml (home.product().getChildFile ("Default.xml"))->getStringAttribute ("name"), "Init");

    p = makeProcessor();
    EXPECT_EQ (manager().getCurrentPresetName(), "Default");
    EXPECT_NEAR (real ("cutoff"), 1234.0f, 0.5f);

    manager().resetDefault();
    EXPECT_FALSE (manager().hasSavedDefault());
    manager().resetDefault(); // nothing there: fine
}

TEST_F (PresetFixture, TheOlderDataFolderIsTakenOverAtTheFirstStart)
{
    // The fixture's first processor has already run in this home, but a start without any files
    // creates no folders, so the next one still counts as the first start for the older data.
    const auto older = home.maker().getChildFile ("Hoven");
    write (older.getChildFile ("Default.xml"), tweakedPresetFile);
    write (older.getChildFile ("Presets/Old Riser.xml"), tweakedPresetFile);

    p = makeProcessor();
    EXPECT_EQ (manager().getCurrentPresetName(), "Default");
    EXPECT_NEAR (real ("cutoff"), 500.0f, 0.01f);
    EXPECT_EQ (manager().getUserPresetNames(), juce::StringArray ({ "Old Riser" }));
    // The older file is still there afterwards: the take-over copies and does not move, so
    // whatever still reads the older folder keeps its presets.
    EXPECT_TRUE (older.getChildFile ("Default.xml").existsAsFile());
    EXPECT_TRUE (home.product().getChildFile ("Presets/Old Riser.xml").existsAsFile());
}

//==============================================================================
TEST_F (PresetFixture, ALoadIsOneUndoStepThatBringsBackValuesAndLanes)
{
    setReal ("reso", 40.0f);
    // Drops the reso edit from the history. Otherwise the later check that nothing is left to undo
    // would find this setup step.
    p->undoManager.clearUndoHistory();

    ASSERT_TRUE (load ("Clean Slate"));
    EXPECT_EQ (manager().getCurrentPresetName(), "Clean Slate");
    EXPECT_EQ (manager().getCurrentBank(), "Basics");
    EXPECT_FLOAT_EQ (real ("output"), -3.1f);
    EXPECT_FLOAT_EQ (real ("reso"), 10.0f); // unnamed values go back to their defaults
    EXPECT_TRUE (p->laneModel.getLaneIds().isEmpty());
    EXPECT_EQ (p->undoManager.getUndoDescription(), "Load preset");
    // The count of running loads has to be back at zero, since a load that stayed open would look
    // unfinished to whoever reads it.
    EXPECT_EQ (p->loadsInProgress.load(), 0);

    // One undo has to bring back parameters and lanes together. That canUndo is false right after
    // it shows the load was a single transaction and not one per value.
    ASSERT_TRUE (p->undoManager.undo());
    EXPECT_FALSE (p->undoManager.canUndo());
    EXPECT_NEAR (real ("output"), -1.7f, 1.0e-4f);
    EXPECT_FLOAT_EQ (real ("reso"), 40.0f);
    EXPECT_EQ (p->laneModel.getLaneIds(), juce::StringArray ({ "pitch", "cutoff", "volume", "noiseLevel" }));

    // The name and its reference stay, so the sound now shows as changed.
    EXPECT_EQ (manager().getCurrentPresetName(), "Clean Slate");
    EXPECT_TRUE (manager().isModified());
}

TEST_F (PresetFixture, LoadingLeavesTheOutputGuardAlone)
{
    // Both guard values are set by hand first and must survive two kinds of load, from a file and
    // from the factory list, although other parameters a preset does not name go back to their
    // defaults.
    setReal ("outClipOn", 0.0f);
    setReal ("outClipMode", 1.0f);

    const auto file = home.home.folder.getChildFile ("tweaked.xml");
    write (file, tweakedPresetFile);
    ASSERT_TRUE (manager().loadPresetFile (file, "Tweaked"));
    EXPECT_FLOAT_EQ (real ("outClipOn"), 0.0f);
    EXPECT_FLOAT_EQ (real ("outClipMode"), 1.0f);

    ASSERT_TRUE (load ("Festival Lift"));
    EXPECT_FLOAT_EQ (real ("outClipOn"), 0.0f);
    EXPECT_FLOAT_EQ (real ("outClipMode"), 1.0f);

    // Nor does the guard count as a change of the sound.
    setReal ("outClipOn", 1.0f);
    // The guard is left out of the comparison as well as out of loading. If it counted, switching
    // it would mark a preset as changed although loading the preset again could not bring it back.
    EXPECT_FALSE (manager().isModified());
}

TEST_F (PresetFixture, APresetFileSkipsWhatItCannotUse)
{
    // These start values differ from the ones expected after the load (40 against 10, 80 against
    // 50, 5 against 0), so the checks below cannot pass merely because the load left a parameter
    // untouched.
    setReal ("reso", 40.0f);
    setReal ("blend", 80.0f);
    setReal ("pitch", 5.0f);

    const auto file = home.home.folder.getChildFile ("tweaked.xml");
    write (file, tweakedPresetFile);
    ASSERT_TRUE (manager().loadPresetFile (file, "Tweaked"));

    EXPECT_EQ (manager().getCurrentPresetName(), "Tweaked"); // the caller's name, not the file's
    // The call passes only a file and a name, and a name given this way is shown under the bank
    // Factory.
    EXPECT_EQ (manager().getCurrentBank(), "Factory");
    EXPECT_NEAR (real ("cutoff"), 500.0f, 0.01f);
    EXPECT_FLOAT_EQ (real ("lengthBars"), 2.0f);
    EXPECT_FLOAT_EQ (real ("reso"), 10.0f);  // not a number: skipped, so the default stands
    EXPECT_FLOAT_EQ (real ("blend"), 50.0f); // beyond any float: skipped
    EXPECT_FLOAT_EQ (real ("pitch"), 0.0f);  // no value reads as 0
    EXPECT_EQ (p->laneModel.getLaneIds(), juce::StringArray ({ "volume" }));
}

TEST_F (PresetFixture, MalformedOrForeignFilesChangeNothing)
{
    setReal ("cutoff", 700.0f);
    p->undoManager.clearUndoHistory();
    // Counting starts after the setup edit, so any call counted from here on comes from one of the
    // refused files.
    countLoadCalls();

    // Read after cutoff was set, because that edit may itself move the counter. An equal value at
    // the end shows that refused files did not signal a new sound.
    const auto counter = p->soundChangeCounter.load();
    const auto folder = home.home.folder;
    // Four ways to be refused: XML that breaks off, well-formed XML with another root element, a
    // preset preceded by a DOCTYPE, and text that is no XML. Three of them mention cutoff 500, so
    // a partial load would show against the 700 set above.
    const std::pair<const char*, const char*> files[] = {
        { "broken.xml", "<HovenPreset><PARAM id=\"cutoff\" value=\"500\"" },
        { "state.xml", "<PARAMETERS><PARAM id=\"cutoff\" value=\"500\"/></PARAMETERS>" },
        { "doctype.xml", "<!DOCTYPE HovenPreset><HovenPreset><PARAM id=\"cutoff\" value=\"500\"/></HovenPreset>" },
        { "text.xml", "cutoff = 500" },
    };

    for (const auto& [name, text] : files)
    {
        write (folder.getChildFile (name), text);
        EXPECT_FALSE (manager().loadPresetFile (folder.getChildFile (name), name)) << name;
    }

    EXPECT_FALSE (manager().loadPresetFile (folder.getChildFile ("missing.xml"), "missing"));

    // No call at all means a file is parsed and checked before the load is announced, so a bad
    // file does not disturb the audio thread.
    EXPECT_EQ (loadCalls, 0);
    EXPECT_FALSE (p->undoManager.canUndo());
    EXPECT_NEAR (real ("cutoff"), 700.0f, 0.5f);
    EXPECT_EQ (manager().getCurrentPresetName(), "Init");
    EXPECT_EQ (p->laneModel.getLaneIds().size(), 4);
    EXPECT_EQ (p->soundChangeCounter.load(), counter);
}

TEST_F (PresetFixture, EveryLoadIsBracketedForTheAudioThread)
{
    countLoadCalls();
    ASSERT_TRUE (load ("Macro Build"));
    // One call opens the load and one closes it. The wrapper passes both on to the processor,
    // which is why loadsInProgress can return to zero below.
    EXPECT_EQ (loadCalls, 2);
    EXPECT_EQ (p->loadsInProgress.load(), 0);
    EXPECT_EQ (p->laneModel.getRoutes ("buildA").size(), 4u);
    EXPECT_FALSE (manager().isModified());
}

TEST_F (PresetFixture, EveryFactoryPresetLoadsAndReportsUnmodified)
{
    // The home holds no user presets here, so each entry is a factory one and its index is valid
    // for factoryPresets().
    for (const auto& entry : manager().getPresetList())
    {
        ASSERT_TRUE (manager().loadPreset (entry)) << entry.name;
        EXPECT_EQ (manager().getCurrentPresetName(), entry.name);
        EXPECT_EQ (manager().getCurrentBank(), entry.bank);
        EXPECT_FALSE (manager().isModified()) << entry.name;

        // The lanes are a dynamic object with one property per lane. A preset without lanes has no
        // such object, and the null pointer then stands for zero expected lanes.
        auto* lanes = factoryPresets()[(size_t) entry.index].lanes.getDynamicObject();
        EXPECT_EQ (p->laneModel.getLaneIds().size(), lanes != nullptr ? lanes->getProperties().size() : 0) << entry.name;
    }

    // The name and bank are those of a real entry, but the index is not usable. The call has to
    // return false instead of reading outside the factory table or falling back to the name.
    EXPECT_FALSE (manager().loadPreset ({ "Init", "Basics", true, 107 }));
    EXPECT_FALSE (manager().loadPreset ({ "Init", "Basics", true, -1 }));
}

//==============================================================================
TEST_F (PresetFixture, SteppingWrapsRoundTheList)
{
    const auto list = manager().getPresetList();
    ASSERT_FALSE (list.empty());

    // Init is the first entry, so one step back has to come out at the last one, and one step
    // forward from there returns to Init.
    ASSERT_TRUE (manager().stepPreset (-1));
    EXPECT_EQ (manager().getCurrentPresetName(), list.back().name);
    ASSERT_TRUE (manager().stepPreset (1));
    EXPECT_EQ (manager().getCurrentPresetName(), "Init");
    ASSERT_TRUE (manager().stepPreset (2));
    EXPECT_EQ (manager().getCurrentPresetName(), list[2].name);
    // A step as long as the list is a full turn and ends on the entry it started from, here index
    // 2.
    ASSERT_TRUE (manager().stepPreset ((int) list.size()));
    EXPECT_EQ (manager().getCurrentPresetName(), list[2].name);
    // Adding the largest or smallest int to a position would overflow, so the step has to be
    // reduced to the list's length first. Only success is checked here; PresetStepOrder checks
    // where such steps land.
    ASSERT_TRUE (manager().stepPreset (std::numeric_limits<int>::max()));
    ASSERT_TRUE (manager().stepPreset (std::numeric_limits<int>::min()));

    // A name no longer in the list: +1 goes to the first entry, -1 to the last.
    p->apvts.state.setProperty ("presetName", "Gone", nullptr);
    ASSERT_TRUE (manager().stepPreset (1));
    EXPECT_EQ (manager().getCurrentPresetName(), "Init");
    // Set again because the successful step before it stored a real name in the state.
    p->apvts.state.setProperty ("presetName", "Gone", nullptr);
    ASSERT_TRUE (manager().stepPreset (-1));
    EXPECT_EQ (manager().getCurrentPresetName(), list.back().name);
}

// Uses five user files, of which only Alpha and Zed load. Since they sort to the end of the list,
// stepping back from Init reaches Zed, and stepping back from Zed has to cross the three that
// fail.
TEST_F (PresetFixture, TheArrowsStepPastUserPresetsThatFailToLoad)
{
    const auto presets = home.presets();
    write (presets.getChildFile ("Alpha.xml"), tweakedPresetFile);
    // The first 120 characters end just after the cutoff line, so the root element is never
    // closed. A loader that applied values as it read would already have set cutoff to 500.
    write (presets.getChildFile ("Broken.xml"), juce::String (tweakedPresetFile).substring (0, 120));
    write (presets.getChildFile ("Garbage.xml"), "\x01\x02 not a preset at all <<<");
    write (presets.getChildFile ("Gone.xml"), tweakedPresetFile);
    write (presets.getChildFile ("Zed.xml"), "<HovenPreset><PARAM id=\"cutoff\" value=\"2000\"/></HovenPreset>");
    // The files were written past the manager, so they appear in the list only after a scan. The
    // scan goes by file name and lists Broken and Garbage too; their contents matter only when
    // they are loaded.
    manager().rescanUserPresets();
    ASSERT_TRUE (presets.getChildFile ("Gone.xml").deleteFile()); // listed, then removed behind our back
    ASSERT_EQ (manager().getUserPresetNames(), juce::StringArray ({ "Alpha", "Broken", "Garbage", "Gone", "Zed" }));
    const auto lastFactory = manager().getPresetList()[factoryPresets().size() - 1].name;
    // Taken while the processor is still on Init, as the expected cutoff for the steps that come
    // back to it.
    const auto initCutoff = real ("cutoff");

    countLoadCalls();
    struct Step { int delta; const char* from; const char* lands; float cutoff; };
    // The steps form a chain: each one starts where the one before it landed, which the loop
    // asserts first. Changing one row means changing its neighbours.
    const Step steps[] = {
        { -1, "Init", "Zed", 2000.0f },      // the last entry, as ever
        { -1, "Zed", "Alpha", 500.0f },      // past Gone, Garbage and Broken
        { 1, "Alpha", "Zed", 2000.0f },      // past the same three the other way
        { 1, "Zed", "Init", initCutoff },    // round the end of the list
        { -1, "Init", "Zed", 2000.0f },
        { 1, "Zed", "Init", initCutoff },
    };

    for (const auto& step : steps)
    {
        ASSERT_EQ (manager().getCurrentPresetName(), step.from);
        setReal ("reso", 40.0f); // a tweak the load replaces
        p->undoManager.clearUndoHistory();
        // The counter runs on over all steps, so each step is measured as a difference.
        const auto callsBefore = loadCalls;

        ASSERT_TRUE (manager().stepPreset (step.delta)) << step.from << " " << step.delta;
        EXPECT_EQ (manager().getCurrentPresetName(), step.lands) << step.from << " " << step.delta;
        EXPECT_EQ (manager().getCurrentBank(), juce::String (step.lands) == "Init" ? "Basics" : "User");
        EXPECT_NEAR (real ("cutoff"), step.cutoff, 1.0f) << step.lands;
        EXPECT_FALSE (manager().isModified()) << step.lands;
        EXPECT_EQ (loadCalls - callsBefore, 2) << "only the load that succeeded touches the sound";

        // The failed attempts left nothing behind: one undo is the whole step.
        EXPECT_EQ (p->undoManager.getUndoDescription(), "Load preset");
        ASSERT_TRUE (p->undoManager.undo());
        EXPECT_FALSE (p->undoManager.canUndo());
        EXPECT_FLOAT_EQ (real ("reso"), 40.0f);
        // Puts the loaded sound back after the undo check, so the next step starts from the preset
        // its row names and not from the tweaked one.
        ASSERT_TRUE (p->undoManager.redo());
    }

    // Where the entry a step lands on loads, the step is the one it always was.
    ASSERT_TRUE (load (lastFactory));
    ASSERT_TRUE (manager().stepPreset (1));
    EXPECT_EQ (manager().getCurrentPresetName(), "Alpha");
}

TEST (PresetStepOrder, TriesEachOtherEntryOnceInTheDirectionOfTheStep)
{
    // The order holds the list indices to try, first to last. A current of -1 stands for a name
    // that is not in the list.
    struct Case { size_t count; int current; int delta; std::vector<size_t> order; };
    // With three entries and current 0, intMax is 1 modulo 3: the step lands on 1 and goes up to
    // 2. intMin is also 1 modulo 3, but its direction is down: after 1 comes 0, the current entry,
    // which is skipped, then 2. Both orders are therefore 1, 2.
    const auto intMax = std::numeric_limits<int>::max();
    const auto intMin = std::numeric_limits<int>::min();
    // For count 5, current 1 and delta 2, the landing place is 3. From there it goes on by one to
    // 4, 0, past 1 because that is the current entry, and ends with 2. The current entry is tried
    // only if the step lands on it, as with delta 5 or 0, and delta 0 tries nothing else.
    const Case cases[] = {
        { 5, 2, 1, { 3, 4, 0, 1 } },
        { 5, 2, -1, { 1, 0, 4, 3 } },
        { 5, 4, 1, { 0, 1, 2, 3 } },
        { 5, 0, -1, { 4, 3, 2, 1 } },
        { 5, 1, 2, { 3, 4, 0, 2 } },       // a longer step lands as before, then goes on one at a time
        { 5, 2, 5, { 2, 3, 4, 0, 1 } },    // a whole turn lands on the current entry first, as before
        { 5, 2, 0, { 2 } },
        { 5, -1, 1, { 0, 1, 2, 3, 4 } },   // a name not in the list: every entry may be the one
        { 5, -1, -1, { 4, 3, 2, 1, 0 } },
        { 1, 0, 1, { 0 } },                // the only entry is the current one: the step reloads it
        { 1, 0, -1, { 0 } },
        { 2, 0, 1, { 1 } },                // the only other entry fails: nothing more to try
        { 0, -1, 1, {} },
        { 3, 0, intMax, { 1, 2 } },
        { 3, 0, intMin, { 1, 2 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (presetStepOrder (c.count, c.current, c.delta), c.order)
            << c.count << " entries, current " << c.current << ", delta " << c.delta;
}

TEST_F (PresetFixture, SavingWritesALegalNameRescansAndOverwrites)
{
    setReal ("cutoff", 900.0f);
    // The blanks at both ends and the question mark are dropped, giving My Lift. The same cleaned
    // name is used for the file and as the current name, so the entry can be found again in the
    // list.
    ASSERT_TRUE (manager().saveUserPreset (" My Lift? "));

    EXPECT_TRUE (home.presets().getChildFile ("My Lift.xml").existsAsFile());
    EXPECT_EQ (manager().getCurrentPresetName(), "My Lift");
    EXPECT_EQ (manager().getCurrentBank(), "User");
    EXPECT_FALSE (manager().isModified());

    // Saving scans the folder again by itself: the new entry is in the list without a call to
    // rescanUserPresets, and it stands after the factory entries.
    const auto list = manager().getPresetList();
    EXPECT_EQ (list.back().name, "My Lift");
    EXPECT_FALSE (list.back().isFactory);

    // Saved again under the same name: one file, the newer values.
    setReal ("cutoff", 3000.0f);
    ASSERT_TRUE (manager().saveUserPreset ("My Lift"));
    EXPECT_EQ (home.presets().findChildFiles (juce::File::findFiles, false).size(), 1);

    // Loading Init in between replaces the live values, so the 3000 checked below can only have
    // come from the saved file.
    ASSERT_TRUE (load ("Init"));
    ASSERT_TRUE (load ("My Lift"));
    EXPECT_NEAR (real ("cutoff"), 3000.0f, 1.0f);
    EXPECT_EQ (manager().getCurrentBank(), "User");

    // Files dropped into the folder appear at the next scan, sorted ignoring case.
    write (home.presets().getChildFile ("alpha.xml"), "<HovenPreset/>");
    write (home.presets().getChildFile ("Beta.xml"), "<HovenPreset/>");
    write (home.presets().getChildFile ("notes.txt"), "not a preset");
    // A folder whose name ends in .xml must not be listed as a preset, just as notes.txt is left
    // out for its extension.
    home.presets().getChildFile ("folder.xml").createDirectory();
    manager().rescanUserPresets();
    // Sorting by character code would put Beta before alpha, since capitals come first; this order
    // shows that case is ignored.
    EXPECT_EQ (manager().getUserPresetNames(), juce::StringArray ({ "alpha", "Beta", "My Lift" }));
}

TEST_F (PresetFixture, NamesThatAreNotFileNamesAreRefusedOrStayInThePresetsFolder)
{
    // Nothing usable is left of the first three once blanks and illegal characters are gone, and
    // the last two name folders. A refused save also has to leave the current name as it was.
    for (const auto* refused : { "", "   ", "???", ".", ".." })
    {
        EXPECT_FALSE (manager().saveUserPreset (refused)) << refused;
        EXPECT_EQ (manager().getCurrentPresetName(), "Init");
    }

    // Only the slashes are removed. The two pairs of dots run together into the start of an
    // ordinary name, ....escape, so the file stays inside the presets folder.
    ASSERT_TRUE (manager().saveUserPreset ("../../escape"));
    EXPECT_EQ (manager().getCurrentPresetName(), "....escape");
    EXPECT_TRUE (home.presets().getChildFile ("....escape.xml").existsAsFile());
    EXPECT_EQ (home.presets().findChildFiles (juce::File::findFiles, false).size(), 1);
    EXPECT_FALSE (home.product().getChildFile ("escape.xml").exists());

    // A user entry can be built by hand with any name, so loading has to refuse a path too and
    // cannot rely on the name having gone through a save.
    EXPECT_FALSE (manager().loadPreset ({ "../../Default", "User", false, 0 }));

    // A leading "~" is an ordinary character here, not a home folder.
    ASSERT_TRUE (manager().saveUserPreset ("~root"));
    // The path is joined as text because getChildFile treats a leading ~ as an absolute path on
    // systems where it means the home folder, and would look in another place.
    EXPECT_TRUE (juce::File (home.presets().getFullPathName() + "/~root.xml").existsAsFile());
    EXPECT_TRUE (manager().loadPreset ({ "~root", "User", false, 0 }));
}

TEST_F (PresetFixture, AUserPresetNamedLikeAFactoryPresetTakesItsBank)
{
    ASSERT_TRUE (load ("Sub Dive"));
    ASSERT_TRUE (manager().saveUserPreset ("Sub Dive"));
    // The bank is looked up by name and the factory entry is found first, so the saved copy shows
    // Downlifters and not User.
    EXPECT_EQ (manager().getCurrentBank(), "Downlifters");

    // Stepping continues from the factory entry of that name.
    ASSERT_TRUE (manager().stepPreset (1));
    EXPECT_EQ (manager().getCurrentPresetName(), "Falling Static");
}

//==============================================================================
TEST_F (PresetFixture, ModifiedFollowsKnobsAndLanesAndComesBackWhenTheyDo)
{
    EXPECT_FALSE (manager().isModified());

    const auto cutoff = p->apvts.getParameter ("cutoff");
    // The normalised value, 0 to 1. The offsets below are in the same scale, not in the
    // parameter's own units.
    const auto stored = cutoff->getValue();

    cutoff->setValueNotifyingHost (stored - 0.25f);
    EXPECT_TRUE (manager().isModified());
    EXPECT_TRUE (manager().isModified()); // the cached answer

    // A difference of 0.000005 of the range counts as unchanged. Without such a tolerance,
    // rounding between the two scales could mark an untouched preset as modified.
    cutoff->setValueNotifyingHost (stored + 5.0e-6f);
    EXPECT_FALSE (manager().isModified());

    // Starts a transaction of its own, so the undo below takes back the curve and not the knob
    // moves made before it.
    p->undoManager.beginNewTransaction();
    p->laneModel.setCurve ("volume", { { 0.0f, 0.9f, 0.0f, 0 }, { 1.0f, 0.1f, 0.0f, 0 } }, 0.5f);
    EXPECT_TRUE (manager().isModified());

    ASSERT_TRUE (p->undoManager.undo());
    EXPECT_FALSE (manager().isModified());

    p->laneModel.removeLane ("noiseLevel");
    EXPECT_TRUE (manager().isModified());
}

TEST_F (PresetFixture, ModifiedKeepsItsAnswerAcrossEditsUndoLoadsSavesAndRestores)
{
    // Each case starts on the factory Init (lanes pitch, cutoff, volume, noiseLevel) and asks after
    // every step, so that a later step finds the answers of the earlier ones kept.
    using Act = std::function<void (PresetFixture&)>;
    // The expected answer belongs to the moment right after the act. Since the question is put
    // after each step, an answer that was kept too long shows up at the very next one.
    struct Step { const char* what; Act act; bool modified; };
    struct Case { const char* name; std::vector<Step> steps; };

    const LanePoints rising { { 0.0f, 0.1f, 0.0f, 0 }, { 1.0f, 0.9f, 0.0f, 0 } };
    const LanePoints falling { { 0.0f, 0.9f, 0.0f, 0 }, { 1.0f, 0.1f, 0.0f, 0 } };

    // Captures the id and the points by value, because the returned function runs long after this
    // call has ended. Each edit opens its own transaction, so one undo step takes back exactly one
    // edit.
    const auto edit = [] (const char* id, LanePoints points) -> Act
    {
        return [id, points] (PresetFixture& f)
        {
            f.p->undoManager.beginNewTransaction();
            f.p->laneModel.setCurve (id, points, 0.5f);
        };
    };
    const Act undo = [] (PresetFixture& f) { ASSERT_TRUE (f.p->undoManager.undo()); };
    const Act redo = [] (PresetFixture& f) { ASSERT_TRUE (f.p->undoManager.redo()); };
    // A ValueTree is a handle to shared data, so writing to the returned point changes the live
    // lane, not a copy.
    const auto firstPoint = [] (PresetFixture& f, const char* id) { return f.p->laneModel.findLane (id).getChild (0); };
    const auto lanesOf = [] (PresetFixture& f) { return f.p->apvts.state.getChildWithName (laneIds::LANES); };

    // A state whose lanes are another preset's, as a host hands it back.
    const Act restoreOther = [&] (PresetFixture& f)
    {
        // A second processor in the same home produces the state, so f's own undo history and
        // lanes take no part in making it. The load helper works on p only, hence the search
        // through the list here.
        auto other = f.makeProcessor();
        const auto list = other->presetManager.getPresetList();
        const auto entry = std::find_if (list.begin(), list.end(), [] (const PresetEntry& e) { return e.name == "Festival Lift"; });
        ASSERT_NE (entry, list.end());
        ASSERT_TRUE (other->presetManager.loadPreset (*entry));

        juce::MemoryBlock blob;
        other->getStateInformation (blob);
        f.p->setStateInformation (blob.getData(), (int) blob.getSize());
        ASSERT_EQ (f.manager().getCurrentPresetName(), "Festival Lift");
    };

    // Declared outside the cases because several steps share them by reference: one step fills
    // them and a later one uses them. They must outlive the loop that runs the steps.
    juce::ValueTree removed;
    juce::var heldY;

    // Writes given a null undo manager are not undoable, so such a step is reversed by hand or
    // left in place. The removed pitch lane shows why a kept answer needs care: it is changed
    // while detached, and undo brings back that same node, now different. Undoing a load or an
    // edit that was saved reads as modified, since the reference stays with what was loaded or
    // saved.
    const std::vector<Case> cases {
        { "an edit and its undo and redo",
          { { "edit volume", edit ("volume", falling), true },
            { "undo", undo, false },
            { "redo", redo, true },
            { "undo again", undo, false } } },
        { "an edit in one lane beside another that is untouched, then in that other",
          { { "edit volume", edit ("volume", falling), true },
            { "edit cutoff", edit ("cutoff", rising), true },
            { "undo cutoff; volume still differs", undo, true },
            { "undo volume", undo, false },
            { "edit pitch", edit ("pitch", rising), true },
            { "undo pitch", undo, false } } },
        { "direct writes into a point, and back; a motion and its undo",
          { { "move a point", [&] (PresetFixture& f) { heldY = firstPoint (f, "cutoff")[laneIds::y]; firstPoint (f, "cutoff").setProperty (laneIds::y, 0.123, nullptr); }, true },
            { "the point back", [&] (PresetFixture& f) { firstPoint (f, "cutoff").setProperty (laneIds::y, heldY, nullptr); }, false },
            { "a motion added", [] (PresetFixture& f) { f.p->undoManager.beginNewTransaction(); f.p->laneModel.setMotion ("pitch", MotionSettings()); }, true },
            { "undo the motion", undo, false } } },
        { "lanes removed and added",
          { { "remove noiseLevel", [] (PresetFixture& f) { f.p->undoManager.beginNewTransaction(); f.p->laneModel.removeLane ("noiseLevel"); }, true },
            { "undo the removal", undo, false },
            { "add reso", edit ("reso", rising), true },
            { "undo the addition", undo, false },
            { "remove pitch", [&] (PresetFixture& f) { f.p->undoManager.beginNewTransaction(); removed = f.p->laneModel.findLane ("pitch"); f.p->laneModel.removeLane ("pitch"); }, true },
            { "written to while out of the tree", [&] (PresetFixture&) { removed.getChild (0).setProperty (laneIds::y, 0.321, nullptr); }, true },
            { "undo the removal brings it back changed", undo, true } } },
        { "the order of the lanes and the LANES element's own properties",
          { { "move the first lane last", [&] (PresetFixture& f) { lanesOf (f).moveChild (0, 3, &f.p->undoManager); }, true },
            { "undo the move", undo, false },
            { "a property on LANES", [&] (PresetFixture& f) { lanesOf (f).setProperty ("note", "x", &f.p->undoManager); }, true },
            { "undo it", undo, false },
            { "LANES taken out of the state", [&] (PresetFixture& f) { f.p->apvts.state.removeChild (lanesOf (f), &f.p->undoManager); }, true },
            { "and put back", undo, false } } },
        { "a restored state with other lanes is the new reference",
          { { "edit volume", edit ("volume", falling), true },
            { "restore", restoreOther, false },
            { "edit one of its lanes", [&] (PresetFixture& f) { firstPoint (f, "cutoff").setProperty (laneIds::y, 0.456, nullptr); }, true },
            { "restore again", restoreOther, false },
            { "remove a lane", [] (PresetFixture& f) { f.p->laneModel.removeLane (f.p->laneModel.getLaneIds()[0]); }, true } } },
        { "a factory preset loaded is the new reference",
          { { "edit volume", edit ("volume", falling), true },
            { "load Sub Dive", [] (PresetFixture& f) { ASSERT_TRUE (f.load ("Sub Dive")); }, false },
            { "edit one of its lanes", [&] (PresetFixture& f) { f.p->undoManager.beginNewTransaction(); firstPoint (f, f.p->laneModel.getLaneIds()[0].toRawUTF8()).setProperty (laneIds::y, 0.4321, &f.p->undoManager); }, true },
            { "undo the edit", undo, false },
            { "undo the load", undo, true },
            { "redo the load", redo, false } } },
        { "a save is the new reference",
          { { "edit volume", edit ("volume", falling), true },
            { "save", [] (PresetFixture& f) { ASSERT_TRUE (f.manager().saveUserPreset ("Mine")); }, false },
            { "undo the edit", undo, true },
            { "redo it", redo, false },
            { "edit cutoff", edit ("cutoff", rising), true },
            { "load what was saved", [] (PresetFixture& f) { ASSERT_TRUE (f.load ("Mine")); }, false } } },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh processor on Init with an empty history, though the home and any
        // file saved by an earlier case remain.
        p = makeProcessor();
        ASSERT_FALSE (manager().isModified()) << c.name;

        for (const auto& step : c.steps)
        {
            // An assertion that fails inside an act ends only that act; the check after it still
            // runs and names the case and the step.
            step.act (*this);
            EXPECT_EQ (manager().isModified(), step.modified) << c.name << ": " << step.what;
        }
    }
}

TEST_F (PresetFixture, ARestoredStateIsTheNewReference)
{
    ASSERT_TRUE (load ("Festival Lift"));
    // Makes the sound differ from the preset on purpose. After the restore it must read as
    // unmodified with cutoff still at 800, so the reference is the restored state itself and not
    // the factory preset of that name.
    setReal ("cutoff", 800.0f);

    juce::MemoryBlock blob;
    p->getStateInformation (blob);

    auto other = makeProcessor();
    other->setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_EQ (other->presetManager.getCurrentPresetName(), "Festival Lift");
    EXPECT_EQ (other->presetManager.getCurrentBank(), "Classic Up");
    EXPECT_FALSE (other->presetManager.isModified());
    EXPECT_NEAR (other->apvts.getRawParameterValue ("cutoff")->load(), 800.0f, 0.5f);
}

TEST_F (PresetFixture, AFileWrittenWithoutLanesClearsTheLanesWhenLoaded)
{
    ASSERT_TRUE (load ("Clean Slate"));
    const auto file = home.home.folder.getChildFile ("bare.xml");
    ASSERT_TRUE (manager().writePresetFile (file, "Bare"));
    // With no lanes the element is left out altogether, so a missing LANES has to be read as no
    // lanes and not as keep the present ones.
    EXPECT_EQ (readPresetXml (file)->getChildByName ("LANES"), nullptr);

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    // Once the CR LF pairs are removed no line feed may remain, which shows that every line in the
    // file ends in the same way.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // Init brings four lanes and an output of -1.7, so the load of the bare file has something to
    // clear and to replace.
    ASSERT_TRUE (load ("Init"));
    ASSERT_TRUE (manager().loadPresetFile (file, "Bare"));
    EXPECT_TRUE (p->laneModel.getLaneIds().isEmpty());
    EXPECT_FLOAT_EQ (real ("output"), -3.1f);
}

//==============================================================================
namespace
{
/** A factory preset as it sounds: loaded into the processor and rendered offline. */
struct FactorySound : public PresetFixture
{
    static constexpr double rate = 24000.0;

    // Has to run before levelDb, which reads the sound and length stored here. A failed assertion
    // leaves them as they were after the previous render.
    void render (const char* name)
    {
        ASSERT_TRUE (load (name)) << name;
        const auto settings = p->makeSettings();
        // Kept separately from the buffer because the rendered sound need not have exactly this
        // length; levelDb takes its fractions from this value.
        lengthSeconds = settings.lengthSeconds();
        sound = renderForward (settings, rate);
        ASSERT_EQ (sound.getNumChannels(), 2);
    }

    /** Level in dB between two points of the hoven's length (fractions of it). */
    float levelDb (double from, double to) const
    {
        // For a length of 0.3 s, the fraction 0.25 falls near sample 1800 (0.25 x 0.3 x 24000).
        // Both ends are held inside the buffer and the end is not allowed before the start, so the
        // sample count cannot be negative.
        const auto start = juce::jlimit (0, sound.getNumSamples(), (int) (from * lengthSeconds * rate));
        const auto end = juce::jlimit (start, sound.getNumSamples(), (int) (to * lengthSeconds * rate));
        // Takes the louder channel, so a sound that sits to one side is not judged by its quiet
        // side.
        const auto rms = std::max (sound.getRMSLevel (0, start, end - start), sound.getRMSLevel (1, start, end - start));
        // Silence, or a stretch with no samples, comes out as -200 dB instead of minus infinity,
        // which keeps the sums and comparisons in the tests finite.
        return juce::Decibels::gainToDecibels (rms, -200.0f);
    }

    juce::AudioBuffer<float> sound;
    double lengthSeconds = 0.0;
};
} // namespace

TEST_F (FactorySound, RisersGetLouderAndDownersQuieterOverTheirLength)
{
    for (const auto* riser : { "Quick Lift", "Half Bar Zip", "Tech Snap Up", "Zap Up Fill" })
    {
        render (riser);
        // Compares the last quarter with the first one. The 3 dB margin keeps a sound of nearly
        // constant level from passing.
        EXPECT_GT (levelDb (0.75, 1.0), levelDb (0.0, 0.25) + 3.0f) << riser;
    }

    for (const auto* downer : { "Short Downer 1 Bar", "Sub Drop 1 Bar", "Laser Zap Down" })
    {
        render (downer);
        EXPECT_GT (levelDb (0.0, 0.25), levelDb (0.75, 1.0) + 3.0f) << downer;
    }
}

TEST_F (FactorySound, ImpactsAreShortAndGatesChop)
{
    render ("Punch Hit");
    EXPECT_NEAR (lengthSeconds, 0.3, 1.0e-6);
    // The whole render, including anything that rings on after the 0.3 s, has to stay under one
    // second, which is 24000 samples.
    EXPECT_LT (sound.getNumSamples(), (int) (rate * 1.0));
    // Rules out passing with silence, which would also be short.
    EXPECT_GT (sound.getMagnitude (0, sound.getNumSamples()), 0.1f);

    render ("Sixteenth Chop");
    // The start values are extremes: -200 is the floor levelDb returns, so the first window
    // replaces loudest, and quietest comes down from full scale.
    float loudest = -200.0f, quietest = 0.0f;
    // Looks at the middle half only, so a fade at the start or end cannot pass for chopping. The
    // windows are 0.5 percent of the length each, about 100 in all, and have to be short enough to
    // fall inside a single gap.
    for (double t = 0.25; t < 0.75; t += 0.005)
    {
        loudest = std::max (loudest, levelDb (t, t + 0.005));
        quietest = std::min (quietest, levelDb (t, t + 0.005));
    }
    EXPECT_GT (loudest - quietest, 20.0f);
}
