/*
 * Builds the maker, product and renders paths by chaining childOf, so an empty starting folder
 * comes out as an empty result. The functions without a parameter look up the platform folder and
 * pass it to the ones that work on a given folder. Data under the older product name is copied,
 * while an older renders folder is moved.
 */
#include "processor/DataFolders.h"

#include "platform/PlatformFolders.h"

namespace hoven
{
namespace
{
    const juce::String makerName { "Olvane Media" };
    const juce::String productName { "Qelta" };
    const juce::String olderProductName { "Hoven" };
    const juce::String rendersSuffix { " Renders" };
} // namespace

juce::File makerFolderIn (const juce::File& appDataFolder)
{
    return platform::childOf (appDataFolder, makerName);
}

juce::File getMakerFolder()
{
    return makerFolderIn (platform::getRoamingAppDataFolder());
}

void migrateProductFolder()
{
    migrateProductFolder (getMakerFolder());
}

void migrateProductFolder (const juce::File& makerFolder)
{
    const auto current = platform::childOf (makerFolder, productName);
    const auto older = platform::childOf (makerFolder, olderProductName);

    // Both paths share one parent and so are empty together: current is a real path whenever the
    // copy runs.
    if ((current == juce::File() || ! current.exists()) && older != juce::File() && older.isDirectory())
        older.copyDirectoryTo (current);
}

juce::File getRendersFolder()
{
    return getRendersFolder (platform::getDocumentsFolder());
}

juce::File getRendersFolder (const juce::File& documentsFolder)
{
    const auto base = platform::childOf (documentsFolder, makerName);
    const auto current = platform::childOf (base, productName + rendersSuffix);

    // Tested first: once the new folder exists, an older one beside it is neither moved nor
    // merged.
    if (current != juce::File() && current.exists())
        return current;

    const auto older = platform::childOf (base, olderProductName + rendersSuffix);
    if (older != juce::File() && older.isDirectory())
        return older.moveFileTo (current) ? current : older;

    return current;
}
} // namespace hoven
