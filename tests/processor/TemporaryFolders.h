#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace hoven::test
{
/** A fresh folder for one test, removed afterwards. The process id keeps apart the folders of the test
    processes that CTest runs at once. */
struct TemporaryFolder
{
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("qelta-test-" + juce::String ((int) getpid()), {}, false);
};

/** Sets an environment variable (or removes it, for nullopt) for the scope and puts back what was there. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, std::optional<juce::String> value) : name (variableName)
    {
        if (const auto* old = std::getenv (name))
            previous = std::string (old);

        if (value.has_value())
            setenv (name, value->toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

/** A home of the test's own: HOME and XDG_CONFIG_HOME point into a fresh folder while it lives. */
struct ScopedHome
{
    TemporaryFolder home;
    ScopedEnvironment homeVariable { "HOME", home.folder.getFullPathName() };
    ScopedEnvironment configVariable { "XDG_CONFIG_HOME", home.folder.getChildFile (".config").getFullPathName() };

    juce::File config() const { return home.folder.getChildFile (".config"); }
    juce::File maker() const { return config().getChildFile ("Olvane Media"); }
    juce::File product() const { return maker().getChildFile ("Qelta"); }
    juce::File presets() const { return product().getChildFile ("Presets"); }
};
} // namespace hoven::test
