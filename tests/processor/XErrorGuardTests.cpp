#include "platform/XErrorGuard.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

// JUCE's X window system, whose display is the instrument's own connection, is declared only with the
// X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <vector>

// Xlib's own record of the process's error handler: reading it leaves it in place.
extern "C" XErrorHandler _XErrorFunction;

namespace
{
using hoven::platform::XErrorGuard;

/** The handler the host set for its process, and one that another plug-in sets over ours and that calls
    the one it replaced, as a well-behaved guard does. */
struct Handlers
{
    static int host (Display* display, XErrorEvent*)
    {
        hostSaw.push_back (display);
        return 0;
    }

    static int later (Display* display, XErrorEvent* event)
    {
        laterSaw.push_back (display);
        return laterReplaced != nullptr ? laterReplaced (display, event) : 0;
    }

    static inline std::vector<Display*> hostSaw, laterSaw;
    static inline XErrorHandler laterReplaced = nullptr;
};

/** The instrument's own connection (JUCE's) and another one of the process, as a host has. */
class XErrorGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* windowSystem = juce::XWindowSystem::getInstance();
        ours = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
        if (ours == nullptr)
            GTEST_SKIP() << "no X display";

        hosts = XOpenDisplay (nullptr);
        ASSERT_NE (hosts, nullptr);
        previous = XSetErrorHandler (Handlers::host);
        Handlers::hostSaw.clear();
        Handlers::laterSaw.clear();
    }

    void TearDown() override
    {
        if (hosts == nullptr)
            return;

        XSetErrorHandler (previous);
        XCloseDisplay (hosts);
    }

    /** An error of the given connection: a request for a window that was there a moment ago. */
    static void failOneRequest (Display* display)
    {
        const auto gone = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
        XDestroyWindow (display, gone);
        XMapWindow (display, gone);
        XSync (display, False);
    }

    static void letTheLastGuardLeave() { hoven::test::pumpMessages (50); }

    Display* ours = nullptr;
    Display* hosts = nullptr;
    XErrorHandler previous = nullptr;
};

TEST_F (XErrorGuardTest, SwallowsOurConnectionsErrorsAndHandsOnTheOthersWhileHeld)
{
    {
        const XErrorGuard guard;
        EXPECT_NE (_XErrorFunction, Handlers::host);

        failOneRequest (ours);
        failOneRequest (hosts);
        EXPECT_EQ (Handlers::hostSaw, std::vector<Display*> { hosts });

        // A second editor shares the one handler, and the first one's going leaves it in place.
        {
            const XErrorGuard second;
        }
        letTheLastGuardLeave();
        failOneRequest (ours);
        EXPECT_EQ (Handlers::hostSaw, std::vector<Display*> { hosts });
    }

    // Not at once: the window that carries an editor is torn down after it.
    EXPECT_NE (_XErrorFunction, Handlers::host);
    letTheLastGuardLeave();
    EXPECT_EQ (_XErrorFunction, Handlers::host);

    Handlers::hostSaw.clear();
    failOneRequest (ours);
    EXPECT_EQ (Handlers::hostSaw, std::vector<Display*> { ours });
}

TEST_F (XErrorGuardTest, AHandlerSetOverOursStaysAndStillReachesTheHostsThroughOurs)
{
    {
        const XErrorGuard guard;
        Handlers::laterReplaced = XSetErrorHandler (Handlers::later);
    }
    letTheLastGuardLeave();
    EXPECT_EQ (_XErrorFunction, Handlers::later);

    // With no editor open, ours passes everything on.
    failOneRequest (ours);
    failOneRequest (hosts);
    EXPECT_EQ (Handlers::laterSaw, (std::vector<Display*> { ours, hosts }));
    EXPECT_EQ (Handlers::hostSaw, (std::vector<Display*> { ours, hosts }));

    // An editor opened now guards again through the place ours still has, without a second copy of it
    // in the chain (which would call itself).
    Handlers::laterSaw.clear();
    Handlers::hostSaw.clear();
    {
        const XErrorGuard guard;
        EXPECT_EQ (_XErrorFunction, Handlers::later);
        failOneRequest (ours);
        failOneRequest (hosts);
        EXPECT_EQ (Handlers::laterSaw, (std::vector<Display*> { ours, hosts }));
        EXPECT_EQ (Handlers::hostSaw, std::vector<Display*> { hosts });
    }
    letTheLastGuardLeave();

    // The other plug-in goes and puts ours back; the next editor's going takes ours out as well.
    XSetErrorHandler (Handlers::laterReplaced);
    {
        const XErrorGuard guard;
    }
    letTheLastGuardLeave();
    EXPECT_EQ (_XErrorFunction, Handlers::host);
}
} // namespace
