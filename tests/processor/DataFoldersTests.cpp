/*
 * Checks where the data folders lie and how folders under an older name are taken over. The
 * platform tests point HOME and XDG_CONFIG_HOME at temporary folders or at unusable values and ask
 * again after each change, so the lookups must read the environment anew on every call. The folder
 * tests pass a temporary base folder and look at what is on disk afterwards.
 */
#include "platform/PlatformFolders.h"
#include "processor/DataFolders.h"

#include "TemporaryFolders.h"

#include <gtest/gtest.h>

using namespace hoven;
using hoven::test::ScopedEnvironment;
using hoven::test::ScopedHome;
using hoven::test::TemporaryFolder;

namespace
{
// Creates the parent folders first, because callers name paths whose folders may not exist yet. A
// failed ASSERT returns from this helper only; the calling test is marked as failed but runs on.
void writeFile (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}
} // namespace

//==============================================================================
TEST (PlatformFolders, AppDataIsTheConfigHomeElseDotConfigAndIsNeverCreated)
{
    const ScopedHome home;

    {
        const ScopedEnvironment config ("XDG_CONFIG_HOME", home.home.folder.getChildFile ("cfg").getFullPathName());
        EXPECT_EQ (platform::getRoamingAppDataFolder(), home.home.folder.getChildFile ("cfg"));
    }

    // Unset, empty and relative values are all treated alike and lead to .config under the home
    // folder.
    for (const auto& unusable : { std::optional<juce::String>(), std::optional<juce::String> (""),
                                                        std::optional<juce::String> ("relative/cfg") })
    {
        const ScopedEnvironment config ("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ (platform::getRoamingAppDataFolder(), home.home.folder.getChildFile (".config"));
    }

    // Checked after all the lookups above, so that a folder created by any of them would show.
    EXPECT_FALSE (home.config().exists());
}

TEST (PlatformFolders, WithoutAHomeEveryFolderIsEmptyRatherThanAtTheRoot)
{
    // The root itself and a relative path count as no home, just like an unset or empty variable.
    for (const auto& unusable : { std::optional<juce::String>(), std::optional<juce::String> (""),
                                                        std::optional<juce::String> ("/"), std::optional<juce::String> ("nowhere") })
    {
        const ScopedEnvironment homeVariable ("HOME", unusable);
        // Left set, this variable could supply an application data folder even without a home.
        const ScopedEnvironment config ("XDG_CONFIG_HOME", std::nullopt);

        EXPECT_EQ (platform::getRoamingAppDataFolder(), juce::File());
        EXPECT_EQ (platform::getDocumentsFolder(), juce::File());
        EXPECT_EQ (getMakerFolder(), juce::File());
        EXPECT_EQ (getRendersFolder(), juce::File());
    }

    // An empty parent has to stay empty, or the child would end up as a path directly under the
    // root.
    EXPECT_EQ (platform::childOf (juce::File(), "Olvane Media"), juce::File());
}

TEST (PlatformFolders, DocumentsFollowTheUserDirsFileWhenItNamesAFolder)
{
    const ScopedHome home;
    EXPECT_EQ (platform::getDocumentsFolder(), home.home.folder.getChildFile ("Documents"));

    // Named but missing: the usual folder.
    writeFile (home.home.folder.getChildFile (".config/user-dirs.dirs"),
               "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ (platform::getDocumentsFolder(), home.home.folder.getChildFile ("Documents"));

    // Creating the folder is all that changes between the two lookups, so its existence is tested
    // on each call. $HOME in the file stands for the temporary home.
    home.home.folder.getChildFile ("Papers").createDirectory();
    EXPECT_EQ (platform::getDocumentsFolder(), home.home.folder.getChildFile ("Papers"));
}

//==============================================================================
TEST (DataFolders, TheOlderProductFolderIsCopiedOnceAndLeftInPlace)
{
    const TemporaryFolder maker;
    const auto older = maker.folder.getChildFile ("Hoven");
    const auto current = maker.folder.getChildFile ("Qelta");

    writeFile (older.getChildFile ("Default.xml"), "<HovenPreset/>");
    // A file one level down shows that the copy takes in subfolders.
    writeFile (older.getChildFile ("Presets/My Lift.xml"), "<HovenPreset/>");

    migrateProductFolder (maker.folder);

    EXPECT_TRUE (current.getChildFile ("Default.xml").existsAsFile());
    EXPECT_TRUE (current.getChildFile ("Presets/My Lift.xml").existsAsFile());
    EXPECT_TRUE (older.getChildFile ("Default.xml").existsAsFile());

    // Once the new folder exists, the older one is never looked at again.
    writeFile (older.getChildFile ("Presets/Later.xml"), "<HovenPreset/>");
    // Removed so that a second copy would give itself away by bringing the file back.
    current.getChildFile ("Default.xml").deleteFile();
    migrateProductFolder (maker.folder);

    EXPECT_FALSE (current.getChildFile ("Presets/Later.xml").exists());
    EXPECT_FALSE (current.getChildFile ("Default.xml").exists());
}

TEST (DataFolders, NothingIsCopiedWithoutAnOlderFolderOrWithoutAMakerFolder)
{
    const TemporaryFolder maker;
    migrateProductFolder (maker.folder);
    EXPECT_FALSE (maker.folder.getChildFile ("Qelta").exists());

    // An empty maker folder must be refused, as a child of it could otherwise be created at the
    // root.
    migrateProductFolder (juce::File());
    EXPECT_FALSE (juce::File ("/Qelta").exists());
}

TEST (DataFolders, RendersFolderIsNotCreatedAndTakesOverTheOlderName)
{
    const TemporaryFolder documents;
    const auto base = documents.folder.getChildFile ("Olvane Media");
    const auto current = base.getChildFile ("Qelta Renders");
    const auto older = base.getChildFile ("Hoven Renders");

    // Asking for the path creates nothing, not even the parent folder.
    EXPECT_EQ (getRendersFolder (documents.folder), current);
    EXPECT_FALSE (base.exists());

    writeFile (older.getChildFile ("take 1.wav"), "RIFF");
    // The lookup itself does the move: with just the older folder present, its contents turn up
    // under the current name and the older folder is gone.
    EXPECT_EQ (getRendersFolder (documents.folder), current);
    EXPECT_TRUE (current.getChildFile ("take 1.wav").existsAsFile());
    EXPECT_FALSE (older.exists());

    // With both present the current one wins and the older one is left alone.
    writeFile (older.getChildFile ("take 2.wav"), "RIFF");
    EXPECT_EQ (getRendersFolder (documents.folder), current);
    EXPECT_TRUE (older.getChildFile ("take 2.wav").existsAsFile());
}

TEST (DataFolders, MakerFolderLiesInTheApplicationData)
{
    const ScopedHome home;
    EXPECT_EQ (getMakerFolder(), home.maker());
    // An empty base gives an empty result, so a missing home carries through to the callers.
    EXPECT_EQ (makerFolderIn (juce::File()), juce::File());
    EXPECT_EQ (getRendersFolder(), home.home.folder.getChildFile ("Documents/Olvane Media/Qelta Renders"));
}
