/*
 * Works out the per-user settings and documents folders from environment variables and the XDG
 * user-dirs file. An empty juce::File stands for "no usable folder" throughout: the environment
 * look-up produces it, callers test for it before turning to a fallback, and childOf passes it on.
 * Paths are only computed and tested here; nothing is created on disk.
 */
#include "platform/PlatformFolders.h"

#include <cstdlib>

namespace hoven::platform
{
namespace
{
    /** An environment variable that holds an absolute path, as a folder; empty otherwise. Relative
        values are ignored, as the XDG rules say. */
    juce::File absoluteFolderFromEnvironment (const char* name)
    {
        const auto* value = std::getenv (name);
        if (value == nullptr)
            return {};

        const auto path = juce::String::fromUTF8 (value).trim();
        if (! path.startsWithChar ('/'))
            return {};

        const juce::File folder (path);
        // HOME=/ counts as unset; otherwise the settings folder would become /.config at the root.
        return folder.getFullPathName() == "/" ? juce::File() : folder;
    }

    juce::File homeFolder() { return absoluteFolderFromEnvironment ("HOME"); }

    juce::File documentsFromUserDirs (const juce::File& home)
    {
        juce::StringArray lines;
        home.getChildFile (".config/user-dirs.dirs").readLines (lines);

        for (const auto& rawLine : lines)
        {
            const auto line = rawLine.trimStart();
            // A commented-out entry still begins with # after trimming, so it is passed over.
            if (! line.startsWith ("XDG_DOCUMENTS_DIR"))
                continue;

            // e.g. XDG_DOCUMENTS_DIR="$HOME/Documents"
            const auto path = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted()
                                  .replace ("$HOME", home.getFullPathName());

            // With home /home/a, "$HOME/Docs" has become /home/a/Docs here. An entry that is
            // relative, the root or not an existing folder does not end the search: later lines
            // still get their turn.
            if (path.startsWithChar ('/'))
                if (const juce::File folder (path); folder.getFullPathName() != "/" && folder.isDirectory())
                    return folder;
        }

        return {};
    }
} // namespace

juce::File getRoamingAppDataFolder()
{
    if (auto config = absoluteFolderFromEnvironment ("XDG_CONFIG_HOME"); config != juce::File())
        return config;

    return childOf (homeFolder(), ".config");
}

juce::File getDocumentsFolder()
{
    const auto home = homeFolder();
    if (home == juce::File())
        return {};

    if (auto documents = documentsFromUserDirs (home); documents != juce::File())
        return documents;

    return home.getChildFile ("Documents");
}

juce::File childOf (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File())
        return {};

    return folder.getChildFile (name);
}
} // namespace hoven::platform
