/*
 * Runs openFolder against a fake xdg-open put first on the PATH and checks what reaches it, when
 * the call returns false and that no child process remains. A FakeOpener has to exist before the
 * call, because its members set the PATH and the log variable that the script reads. The log file
 * is the script's one channel back to the test.
 */
#include "platform/OpenFolder.h"

#include "TemporaryFolders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>

namespace
{
using hoven::platform::openFolder;
using namespace hoven::test;

/** A stand-in xdg-open on the PATH that writes the arguments it was given, one a line, into a log. */
struct FakeOpener
{
    FakeOpener()
    {
        bin.createDirectory();
        // The first line logged is the argument count. Writing to the .part file and renaming it
        // means a waiting reader never sees half a log.
        script.replaceWithText ("#!/bin/sh\n"
                                "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$QELTA_OPEN_LOG.part\"\n"
                                "mv \"$QELTA_OPEN_LOG.part\" \"$QELTA_OPEN_LOG\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }

    juce::StringArray waitForArguments() const
    {
        // Waits at most 2500 * 2 ms = 5 s; after that the missing log gives an empty array and the
        // size check fails.
        for (int i = 0; i < 2500 && ! log.existsAsFile(); ++i)
            juce::Thread::sleep (2);

        juce::StringArray lines;
        log.readLines (lines);
        lines.removeEmptyStrings (false);
        return lines;
    }

    // Declared first because the paths below derive from it, and so destroyed last.
    TemporaryFolder temp;
    juce::File bin = temp.folder.getChildFile ("bin");
    juce::File script = bin.getChildFile ("xdg-open");
    juce::File log = temp.folder.getChildFile ("open.log");
    ScopedEnvironment path { "PATH", bin.getFullPathName() + ":" + juce::String (std::getenv ("PATH")) };
    ScopedEnvironment logVariable { "QELTA_OPEN_LOG", log.getFullPathName() };
};

bool hasChildProcesses()
{
    // waitpid gives 0 for a running child and its id for an ended one; just -1 with ECHILD means
    // there are none.
    return ::waitpid (-1, nullptr, WNOHANG) != -1 || errno != ECHILD;
}

TEST (OpenFolder, ThePathIsOneArgumentWhateverItHolds)
{
    FakeOpener opener;
    const auto folder = opener.temp.folder.getChildFile ("Olvane Media; touch pwned $(touch pwned) 'q\" `touch pwned`")
                                          .getChildFile ("Qelta Renders");
    ASSERT_TRUE (folder.createDirectory());

    ASSERT_TRUE (openFolder (folder));

    const auto arguments = opener.waitForArguments();
    ASSERT_EQ (arguments.size(), 2) << arguments.joinIntoString ("|");
    EXPECT_EQ (arguments[0], "1");
    EXPECT_EQ (arguments[1], folder.getFullPathName());
    EXPECT_FALSE (opener.temp.folder.getChildFile ("pwned").exists());
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (hasChildProcesses()) << "the helper runs detached, nothing is left to reap";
}

TEST (OpenFolder, NothingStartsForAMissingFolderOrHelper)
{
    FakeOpener opener;
    EXPECT_FALSE (openFolder (juce::File()));
    EXPECT_FALSE (openFolder (opener.temp.folder.getChildFile ("missing")));
    EXPECT_FALSE (openFolder (opener.script)) << "a file is not a folder";

    {
        const ScopedEnvironment noHelper ("PATH", opener.temp.folder.getChildFile ("empty").getFullPathName());
        EXPECT_FALSE (openFolder (opener.temp.folder));
    }

    // On the PATH but not a program: the failed start is reported, not taken for success.
    ASSERT_TRUE (opener.script.replaceWithData ("\x7f" "garbage", 8));
    ASSERT_TRUE (opener.script.setExecutePermission (true));
    EXPECT_FALSE (openFolder (opener.temp.folder));

    // Gives a helper started by mistake time to write its log.
    juce::Thread::sleep (20);
    EXPECT_FALSE (opener.log.exists());
    EXPECT_FALSE (hasChildProcesses());
}
} // namespace
