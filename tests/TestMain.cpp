#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
/** The instrument keeps presets and its default sound under the user's folders. The tests get a home
    of their own, set before anything runs, so that nothing reads or writes the real one. */
struct ScopedTestHome
{
    ScopedTestHome()
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedTestHome() { folder.deleteRecursively(); }

    // CTest runs many test processes at once: the process id keeps their homes apart.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("qelta-test-home-" + juce::String ((int) getpid()), {}, false);
};
} // namespace

int main (int argc, char** argv)
{
    const ScopedTestHome testHome;

    // Parameters, value trees and the processor expect JUCE's message manager to exist.
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
