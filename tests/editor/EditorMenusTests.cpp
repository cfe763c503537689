/*
 * Checks the contents of the editor's menus and the behaviour of its save dialog. Menus are built
 * but not shown: itemsOf flattens one into plain records, and choices are made by passing a result
 * number to the editor's handler. The dialog tests open the real alert window, fill its name field
 * and hand it key presses, then look at the files in the presets folder. That folder is deleted
 * before and after each of them, so file counts are exact.
 */
#include "EditorFixture.h"

using editortest::EditorFixture;
using hoven::test::pumpMessages;

namespace
{
// A copy of what the tests read from a menu item, so the records remain valid after a temporary
// menu is gone.
struct MenuItem
{
    int id;
    juce::String text;
    bool enabled, ticked, hasSubMenu;
};

std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> out;
    // The iterator starts before the first item, so next() must be called before getItem(). It
    // does not descend into submenus.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separators are kept as entries, so they count in the sizes and indexes that the tests
        // use.
        if (item.isSeparator)
            out.push_back ({ 0, "---", false, false, false });
        else
            out.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.subMenu != nullptr });
    }
    return out;
}

/** The save dialog with a presets folder the test can take away. */
struct EditorSaveDialog : EditorFixture
{
    void SetUp() override
    {
        if (! editortest::hasDisplay())
            GTEST_SKIP() << "an alert window needs an X display (the test set-up starts Xvfb)";
        EditorFixture::SetUp();
        editor->setSize (1280, 880);
        presets = processor->presetManager.getPresetsFolder();
        // Stops before the recursive delete below if the manager gives no folder.
        ASSERT_TRUE (presets.getFullPathName().isNotEmpty());
        presets.deleteRecursively();
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp. The folder is then still the default File, and
        // there is nothing to delete.
        if (presets != juce::File())
            presets.deleteRecursively();
        EditorFixture::TearDown();
    }

    // Replaces the field's whole text directly, without key events. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    void type (const juce::String& text)
    {
        ASSERT_NE (editor->saveDialog, nullptr);
        auto* field = editor->saveDialog->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        field->setText (text);
    }

    void press (int keyCode)
    {
        ASSERT_NE (editor->saveDialog, nullptr);
        // The call goes through the Component base, where keyPressed is public. As it is virtual,
        // the dialog's own handler still runs.
        static_cast<juce::Component&> (*editor->saveDialog).keyPressed (juce::KeyPress (keyCode));
        // A modal window's result is delivered through the message queue, so the dialog's answer
        // is seen only after pumping.
        pumpMessages (30);
    }

    juce::File presets;
};
} // namespace

TEST_F (EditorFixture, ResetDefaultIsOnlyOfferedWhenADefaultExists)
{
    auto& manager = processor->presetManager;
    // Clears a default left from before, so the first checks start from a known state.
    manager.resetDefault();

    const auto resetEnabled = [] (const juce::PopupMenu& menu) {
        for (const auto& item : itemsOf (menu))
            if (item.text == "Reset the default to Init")
                return item.enabled;
        // A missing item would otherwise look the same as a disabled one.
        ADD_FAILURE() << "no reset item";
        return false;
    };

    EXPECT_FALSE (resetEnabled (editor->buildSettingsMenu()));
    EXPECT_FALSE (resetEnabled (editor->buildSaveMenu()));

    // The numbers belong to their menus: 3 saves the default in the settings menu, but removes it
    // in the save menu below.
    editor->handleSettingsMenuResult (3);
    EXPECT_TRUE (manager.hasSavedDefault());
    EXPECT_TRUE (resetEnabled (editor->buildSettingsMenu()));
    EXPECT_TRUE (resetEnabled (editor->buildSaveMenu()));

    editor->handleSaveMenuResult (3);
    EXPECT_FALSE (manager.hasSavedDefault());

    const auto settings = itemsOf (editor->buildSettingsMenu());
    ASSERT_EQ (settings.size(), 6u);
    EXPECT_EQ (settings[0].text, "Qelta");
    EXPECT_EQ (settings[1].text, "Show presets folder");
    EXPECT_EQ (settings[2].text, "Show renders folder (Drag audio files)");
    EXPECT_EQ (settings[4].text, "Save this sound as the default for new instances");
}

TEST_F (EditorFixture, PresetBrowserGroupsBanksAndTicksTheCurrentPreset)
{
    std::vector<hoven::PresetEntry> list {
        { "A1", "A", true, 0 }, { "A2", "A", true, 1 }, { "A3", "A", true, 2 }, { "B1", "B", true, 3 }, { "B2", "B", true, 4 },
    };

    auto items = itemsOf (editor->buildPresetBrowser (list, "B2"));
    ASSERT_EQ (items.size(), 5u);
    EXPECT_EQ (items[0].text, "5 presets");
    EXPECT_EQ (items[1].text, "A  (3)");
    EXPECT_FALSE (items[1].ticked);
    EXPECT_EQ (items[2].text, "B  (2)");
    EXPECT_TRUE (items[2].ticked);
    EXPECT_EQ (items[3].text, "---");
    // With no user presets a disabled line stands in their place. Its ID of -1 keeps it apart from
    // the preset IDs.
    EXPECT_EQ (items[4].id, -1);
    EXPECT_EQ (items[4].text, "Your presets: save one with the Save button");
    EXPECT_FALSE (items[4].enabled);

    // The menu is held in a variable because the iterator refers to it and the submenu belongs to
    // it.
    const auto browser = editor->buildPresetBrowser (list, "B2");
    juce::PopupMenu::MenuItemIterator it (browser);
    // Three steps from before the first item land on the third entry, bank B.
    for (int i = 0; i < 3; ++i)
        it.next();
    const auto bankB = itemsOf (*it.getItem().subMenu);
    ASSERT_EQ (bankB.size(), 2u);
    // An ID is the position in the whole list plus one, not the position within the bank: B2 is at
    // index 4, so its ID is 5. JUCE keeps 0 for a menu closed without a choice.
    EXPECT_EQ (bankB[1].id, 5);
    EXPECT_TRUE (bankB[1].ticked);
    EXPECT_FALSE (bankB[0].ticked);

    list.push_back ({ "Mine", "User", false, 0 });
    items = itemsOf (editor->buildPresetBrowser (list, "Mine"));
    EXPECT_EQ (items.back().text, "Your presets");
    EXPECT_TRUE (items.back().hasSubMenu);
    EXPECT_TRUE (items.back().ticked);
}

TEST_F (EditorSaveDialog, ReturnSavesTheTrimmedNameAndCloses)
{
    editor->showSaveDialog();
    ASSERT_NE (editor->saveDialog, nullptr);
    EXPECT_EQ (editor->saveDialog->getTextEditorContents ("name"), "") << "Init starts an empty field";
    EXPECT_EQ (editor->saveDialogMessage, "Name this hoven.");

    type ("  Riser  ");
    press (juce::KeyPress::returnKey);

    EXPECT_TRUE (presets.getChildFile ("Riser.xml").existsAsFile());
    EXPECT_EQ (processor->presetManager.getCurrentPresetName(), "Riser");
    EXPECT_EQ (editor->saveDialog, nullptr);

    // The current name fills the field next time; a name with path and reserved characters stays in the folder.
    editor->showSaveDialog();
    EXPECT_EQ (editor->saveDialog->getTextEditorContents ("name"), "Riser");
    type ("a/b:c?");
    press (juce::KeyPress::returnKey);
    // The slash, colon and question mark are dropped, so "a/b:c?" becomes "abc" and no subfolder
    // is made.
    EXPECT_TRUE (presets.getChildFile ("abc.xml").existsAsFile());
    EXPECT_EQ (presets.getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (EditorSaveDialog, BlankNamesAndEscapeSaveNothing)
{
    // Each case has one reason to save nothing: a blank name confirmed with Return, or a usable
    // name given up with Escape.
    const std::pair<const char*, int> cases[] { { "   ", juce::KeyPress::returnKey }, { "Kept", juce::KeyPress::escapeKey } };
    for (const auto& [text, key] : cases)
    {
        editor->showSaveDialog();
        type (text);
        press (key);
        EXPECT_EQ (editor->saveDialog, nullptr);
        // SetUp deleted the folder and nothing may have made it again, so its absence counts as no
        // files too.
        EXPECT_FALSE (presets.exists() && presets.getNumberOfChildFiles (juce::File::findFiles) > 0) << text;
    }
}

TEST_F (EditorSaveDialog, AFailedSaveKeepsTheDialogOpenWithTheReason)
{
    // A file where the Presets folder should be makes every save fail.
    presets.getParentDirectory().createDirectory();
    // The parent folder must exist first, or this file could not be written.
    ASSERT_TRUE (presets.replaceWithText ("not a folder"));

    editor->showSaveDialog();
    type ("Riser");
    press (juce::KeyPress::returnKey);

    ASSERT_NE (editor->saveDialog, nullptr);
    EXPECT_EQ (editor->saveDialogMessage, "Could not save the preset.");
    EXPECT_EQ (editor->saveDialog->getTextEditorContents ("name"), "Riser") << "the typed name is kept";
    // Passing false accepts the dialog anywhere among the modal components, not just in front.
    EXPECT_TRUE (editor->saveDialog->isCurrentlyModal (false));
    EXPECT_NE (processor->presetManager.getCurrentPresetName(), "Riser");

    // Once the folder can be written again the same dialog saves.
    presets.deleteFile();
    // Nothing is typed again, so this save also relies on the dialog having kept the name.
    press (juce::KeyPress::returnKey);
    EXPECT_EQ (editor->saveDialog, nullptr);
    EXPECT_TRUE (presets.getChildFile ("Riser.xml").existsAsFile());
}

TEST_F (EditorSaveDialog, AFailedDefaultSaveAsksForANameInstead)
{
    const auto product = processor->presetManager.getProductFolder();
    const auto defaultFile = product.getChildFile ("Default.xml");
    defaultFile.deleteRecursively();
    // A folder that cannot simply be removed stands where the file should go.
    ASSERT_TRUE (defaultFile.createDirectory());
    // The file inside keeps the folder from being removed by a delete that is not recursive.
    ASSERT_TRUE (defaultFile.getChildFile ("keep").replaceWithText ("x"));

    // Result 2 tries to save the default. When that fails, the editor opens the name dialog with
    // the reason as its message.
    editor->handleSaveMenuResult (2);
    ASSERT_NE (editor->saveDialog, nullptr);
    EXPECT_EQ (editor->saveDialogMessage, "Could not save the preset.");

    press (juce::KeyPress::escapeKey);
    // TearDown clears only the presets folder, so the blocking folder has to be removed here or
    // later default saves would fail as well.
    defaultFile.deleteRecursively();
}
