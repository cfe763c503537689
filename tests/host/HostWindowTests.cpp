#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Xlib's own record of the process's error handler. Reading it leaves it in place, where asking
// XSetErrorHandler would swap it.
extern "C" XErrorHandler _XErrorFunction;

namespace
{
using namespace Steinberg;

/** The host's process-wide X error handler, as strict as a toolkit's: a toolkit ends the program at
    the first error, this one keeps every error for the test to fail on. */
struct StrictErrors
{
    struct Error
    {
        Display* display;
        int requestCode;
        int errorCode;
    };

    static int record (Display* display, XErrorEvent* event)
    {
        const std::lock_guard<std::mutex> hold (lock);
        errors.push_back ({ display, event->request_code, event->error_code });
        return 0;
    }

    static std::vector<Error> take()
    {
        const std::lock_guard<std::mutex> hold (lock);
        return std::exchange (errors, {});
    }

    /** Each kind of error once, in the order of its first arrival, with how often it came. */
    static std::string describe (const std::vector<Error>& list)
    {
        std::vector<std::pair<Error, int>> kinds;
        for (const auto& error : list)
        {
            const auto same = std::find_if (kinds.begin(), kinds.end(), [&] (auto& kind) {
                return kind.first.requestCode == error.requestCode && kind.first.errorCode == error.errorCode;
            });
            if (same != kinds.end())
                ++same->second;
            else
                kinds.push_back ({ error, 1 });
        }

        std::ostringstream text;
        for (const auto& [error, count] : kinds)
            text << "[request " << error.requestCode << ", error " << error.errorCode << ", " << count << "x] ";
        return text.str();
    }

    static inline std::mutex lock;
    static inline std::vector<Error> errors;
};

/** The host's side of an editor view: its frame, which offers the Linux run loop the way a host does, so
    the plug-in's X connection and message queue are served here, on the test's thread. */
class HostFrame final : public IPlugFrame,
                        public Linux::IRunLoop
{
public:
    /** The window is followed by reference: once the host has destroyed it, there is none to resize. */
    HostFrame (Display* displayToUse, const Window& windowToResize)
        : display (displayToUse), window (windowToResize) {}

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *object = static_cast<IPlugFrame*> (this);
        else if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
            *object = static_cast<Linux::IRunLoop*> (this);
        else
            *object = nullptr;

        return *object != nullptr ? kResultOk : kNoInterface;
    }

    // The test owns the frame for as long as the view lives.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
    {
        if (window != 0)
            XResizeWindow (display, window, (unsigned int) size->getWidth(), (unsigned int) size->getHeight());
        return view->onSize (size);
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.push_back ({ handler, fd });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (auto& h) { return h.handler == handler; }),
                        handlers.end());
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        timers.push_back ({ handler, std::chrono::milliseconds (milliseconds), Clock::now() });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (auto& t) { return t.handler == handler; }),
                      timers.end());
        return kResultTrue;
    }

    /** Serves the plug-in's descriptors and timers like a host's main loop until the time is up or the
        condition holds. */
    template <typename Condition>
    bool runUntil (Condition&& done, int milliseconds = 5000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (milliseconds);
        while (Clock::now() < deadline)
        {
            if (done())
                return true;

            runOnce();
        }
        return done();
    }

    void runFor (int milliseconds)
    {
        runUntil ([] { return false; }, milliseconds);
    }

private:
    using Clock = std::chrono::steady_clock;

    struct Handler
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };

    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point last;
    };

    void runOnce()
    {
        std::vector<pollfd> fds;
        for (const auto& h : handlers)
            fds.push_back ({ h.fd, POLLIN, 0 });

        ::poll (fds.data(), (nfds_t) fds.size(), 5);

        // A callback may register or drop descriptors: each ready one is looked up again first.
        for (const auto& ready : fds)
        {
            if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;

            const auto found = std::find_if (handlers.begin(), handlers.end(), [&] (auto& h) { return h.fd == ready.fd; });
            if (found != handlers.end())
                found->handler->onFDIsSet (ready.fd);
        }

        const auto now = Clock::now();
        for (auto* handler : dueTimers (now))
            handler->onTimer();
    }

    std::vector<Linux::ITimerHandler*> dueTimers (Clock::time_point now)
    {
        std::vector<Linux::ITimerHandler*> due;
        for (auto& t : timers)
        {
            if (now - t.last >= t.interval)
            {
                t.last = now;
                due.push_back (t.handler);
            }
        }
        return due;
    }

    Display* display;
    const Window& window;
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

/** A loaded Qelta with an edit controller made through the plug-in's own factory and connected to the
    loaded component, the way a host makes the pair; the controller makes the raw editor views. */
struct HostedController
{
    HostedController()
    {
        plugin = loadQelta();
        if (plugin == nullptr)
            return;

        struct ComponentOf final : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Vst::IComponent* component = nullptr;
        } visitor;
        plugin->getExtensions (visitor);

        auto* component = visitor.component;
        TUID controllerId {};
        if (component == nullptr || component->getControllerClassId (controllerId) != kResultOk)
            return;

        // JUCE's hosting has the module loaded already; this asks the loader for that same copy.
        const auto modules = juce::File (QELTA_VST3_PATH).getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
        if (modules.isEmpty() || (module = ::dlopen (modules[0].getFullPathName().toRawUTF8(), RTLD_LAZY | RTLD_NOLOAD)) == nullptr)
            return;

        using GetFactory = IPluginFactory* (PLUGIN_API*) ();
        const auto getFactory = reinterpret_cast<GetFactory> (::dlsym (module, "GetPluginFactory"));
        factory = getFactory != nullptr ? getFactory() : nullptr;
        if (factory == nullptr
            || factory->createInstance (controllerId, Vst::IEditController::iid, (void**) &controller) != kResultOk
            || controller == nullptr)
            return;

        controller->initialize (nullptr);
        component->queryInterface (Vst::IConnectionPoint::iid, (void**) &componentPoint);
        controller->queryInterface (Vst::IConnectionPoint::iid, (void**) &controllerPoint);
        if (componentPoint != nullptr && controllerPoint != nullptr)
            connected = controllerPoint->connect (componentPoint) == kResultTrue;
    }

    ~HostedController()
    {
        if (connected)
            controllerPoint->disconnect (componentPoint);
        if (controllerPoint != nullptr)
            controllerPoint->release();
        if (componentPoint != nullptr)
            componentPoint->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (factory != nullptr)
            factory->release();
        if (module != nullptr)
            ::dlclose (module);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    void* module = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    bool connected = false;
};

/** The host's own X connection, with the host's process-wide error handler. */
struct HostConnection
{
    HostConnection()
    {
        display = XOpenDisplay (nullptr);
        if (display != nullptr)
            replaced = XSetErrorHandler (StrictErrors::record);
    }

    ~HostConnection()
    {
        if (display == nullptr)
            return;

        XSync (display, False);
        XSetErrorHandler (replaced);
        XCloseDisplay (display);
    }

    Display* display = nullptr;
    XErrorHandler replaced = nullptr;
};

/** A window-manager frame at the root and the host's top-level window in it, where the editor is
    embedded. */
struct HostWindows
{
    explicit HostWindows (Display* displayToUse) : display (displayToUse)
    {
        // Override-redirect: a window manager on the display leaves this frame alone, since it plays one.
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        frame = XCreateWindow (display, DefaultRootWindow (display), 40, 40, 800, 600, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect, &attributes);
        topLevel = XCreateSimpleWindow (display, frame, 0, 0, 800, 600, 0, 0, 0);
        XMapWindow (display, topLevel);
        XMapWindow (display, frame);
        XSync (display, False);
    }

    ~HostWindows()
    {
        if (frame != 0)
            XDestroyWindow (display, frame);
        XSync (display, False);
    }

    Window pluginWindow() const
    {
        Window rootReturn = 0, parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window first = 0;
        if (XQueryTree (display, topLevel, &rootReturn, &parentReturn, &children, &count) != 0 && count > 0)
            first = children[0];
        if (children != nullptr)
            XFree (children);
        return first;
    }

    /** What a window manager does as a window closes: it moves the frame one last time (a settling
        resize, a placement) and destroys it, with everything in it. */
    void destroyFrame()
    {
        XMoveWindow (display, frame, 60, 60);
        XDestroyWindow (display, frame);
        XSync (display, False);
        frame = 0;
        topLevel = 0;
    }

    Display* display;
    Window frame = 0;
    Window topLevel = 0;
};

/** An editor view attached to the host's window, its frame serving the plug-in's events; it is removed
    and released before the frame goes. */
struct OpenEditor
{
    OpenEditor (Display* display, Vst::IEditController& controller)
        : windows (display), frame (display, windows.topLevel), view (controller.createView (Vst::ViewType::kEditor))
    {
        if (view == nullptr || view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
            return;

        view->setFrame (&frame);

        ViewRect size;
        if (view->getSize (&size) == kResultOk)
            XResizeWindow (display, windows.topLevel, (unsigned int) size.getWidth(), (unsigned int) size.getHeight());

        attached = view->attached ((void*) windows.topLevel, kPlatformTypeX11EmbedWindowID) == kResultTrue;
    }

    ~OpenEditor() { close(); }

    void close()
    {
        if (view == nullptr)
            return;

        if (attached)
            view->removed();
        view->release();
        view = nullptr;
        attached = false;
    }

    /** The user drags the window's corner: the host resizes its window and tells the view. */
    void resize (int width, int height)
    {
        XResizeWindow (windows.display, windows.topLevel, (unsigned int) width, (unsigned int) height);
        ViewRect size (0, 0, width, height);
        view->onSize (&size);
    }

    HostWindows windows;
    HostFrame frame;
    IPlugView* view;
    bool attached = false;
};

/** Queues an XEmbed message for the plug-in's window, as the embedder sends it. */
void sendXEmbed (Display* display, Window window, long message)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "_XEMBED", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = message;
    XSendEvent (display, window, False, NoEventMask, &event);
}

constexpr long xembedFocusOut = 5;

/** Makes an X error of the host's own connection: a request for a window that was there a moment ago. */
void failOneRequest (Display* display)
{
    const auto gone = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow (display, gone);
    XMapWindow (display, gone);
    XSync (display, False);
}

bool hostHandlerIsInPlace()
{
    // The plug-in's own message thread, which serves it once no host loop does, puts the handler back.
    for (int i = 0; i < 300 && _XErrorFunction != StrictErrors::record; ++i)
        juce::Thread::sleep (10);
    return _XErrorFunction == StrictErrors::record;
}

/** The window is closed right after a resize, with a focus change on its way: the window manager's
    frame is gone, with the host's window and the plug-in's, before the plug-in hears of any of it. JUCE
    then asks the server about its own window and its parents, and destroys its window once more as the
    view goes. Closed and opened again, for the guard's second round. */
TEST (HostWindowOnDesktop, ClosingTheHostWindowUnderTheEditorRaisesNoXErrorInTheHost)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";

    HostConnection host;
    ASSERT_NE (host.display, nullptr);
    HostedController hosted;
    ASSERT_TRUE (hosted.connected);

    for (int opening = 1; opening <= 2; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));

        OpenEditor editor (host.display, *hosted.controller);
        ASSERT_TRUE (editor.attached);
        ASSERT_TRUE (editor.frame.runUntil ([&] { return editor.windows.pluginWindow() != 0; }))
            << "the editor never reached the host's window";
        editor.frame.runFor (300);
        EXPECT_EQ (StrictErrors::describe (StrictErrors::take()), "") << "X errors while the editor opened";

        // The host's own errors still reach the host's handler.
        failOneRequest (host.display);
        const auto own = StrictErrors::take();
        ASSERT_EQ (own.size(), 1u) << StrictErrors::describe (own);
        EXPECT_EQ (own[0].display, host.display);
        EXPECT_EQ (own[0].errorCode, BadWindow);

        editor.resize (1400, 900);
        sendXEmbed (host.display, editor.windows.pluginWindow(), xembedFocusOut);
        editor.windows.destroyFrame();

        editor.frame.runFor (500);
        EXPECT_EQ (StrictErrors::describe (StrictErrors::take()), "") << "X errors of the plug-in's connection reached the host";

        editor.close();
        EXPECT_EQ (StrictErrors::describe (StrictErrors::take()), "") << "X errors while the editor closed";

        EXPECT_TRUE (hostHandlerIsInPlace()) << "the plug-in left its error handler in place";
        failOneRequest (host.display);
        EXPECT_EQ (StrictErrors::take().size(), 1u);
    }
}
} // namespace
