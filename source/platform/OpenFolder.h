#pragma once

#include <juce_core/juce_core.h>

namespace hoven::platform
{
/** Shows a folder in the desktop's file browser through xdg-open. The path goes to it as one argument,
    with no shell in between, so no character of a folder name can turn into a command. The helper runs
    detached: it is nobody's child here, so nothing is left to reap and no zombie stays behind.

    True once xdg-open has started; false for an empty or missing folder, when xdg-open is not on the
    PATH, or when it could not be started. What the browser does with the folder is the desktop's.
*/
bool openFolder (const juce::File& folder);
} // namespace hoven::platform
