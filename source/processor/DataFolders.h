#pragma once

#include <juce_core/juce_core.h>

namespace hoven
{
/** Roaming application data / "Olvane Media"; an empty juce::File when the application-data folder
    cannot be named. */
juce::File getMakerFolder();

/** The maker folder inside the given application-data folder (empty when that is empty). */
juce::File makerFolderIn (const juce::File& appDataFolder);

/** Takes over the data folder of the product's earlier name once: when maker / "Qelta" does not exist
    and maker / "Hoven" is a folder, the older folder is copied (and left in place). */
void migrateProductFolder();
void migrateProductFolder (const juce::File& makerFolder);

/** Documents / "Olvane Media" / "Qelta Renders", after moving an older "Hoven Renders" folder to that
    name. Creates nothing; when the move is refused, the older folder is returned and the move is
    tried again next time. */
juce::File getRendersFolder();
juce::File getRendersFolder (const juce::File& documentsFolder);
} // namespace hoven
