#pragma once

#include <juce_core/juce_core.h>

namespace hoven::platform
{
/** The per-user folder for application settings and data: $XDG_CONFIG_HOME, else ~/.config. The
    look-up creates nothing. When no absolute folder can be named (no usable home), the result is an
    empty juce::File, so that callers never end up writing at the file-system root.
*/
juce::File getRoamingAppDataFolder();

/** The user's documents folder: XDG_DOCUMENTS_DIR from ~/.config/user-dirs.dirs when that names an
    existing folder, else ~/Documents. Created by nobody here; empty when there is no usable home.
*/
juce::File getDocumentsFolder();

/** The child of a folder, or an empty juce::File when the folder itself is empty: juce::File would
    otherwise turn the child of an empty path into a path at the root.
*/
juce::File childOf (const juce::File& folder, const juce::String& name);
} // namespace hoven::platform
