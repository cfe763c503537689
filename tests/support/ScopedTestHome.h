#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <unistd.h>

namespace hoven::test
{
/** The instrument keeps presets and its default sound under the user's folders. A test program gets a
    home of its own, set before anything runs, so that nothing reads or writes the real one; the process
    id keeps apart the many test processes that CTest runs at once. */
struct ScopedTestHome
{
    ScopedTestHome()
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTestHome() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("qelta-test-home-" + juce::String ((int) getpid()), {}, false);
};
} // namespace hoven::test
