#include "platform/XErrorGuard.h"

// JUCE's X window system and its table of libX11 functions are declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <mutex>

namespace hoven::platform
{
namespace
{
    using SetErrorHandlerFunction = XErrorHandler (*) (XErrorHandler);
    using SyncFunction = int (*) (::Display*, Bool);

    std::atomic<::Display*> guardedDisplay { nullptr };
    std::atomic<XErrorHandler> replacedHandler { nullptr };

    int handleError (::Display* display, XErrorEvent* event)
    {
        // The server has told JUCE of a window that is gone; the empty answer JUCE's call gets back
        // already reads as "no such window", so nothing is left to do with it.
        if (display != nullptr && display == guardedDisplay.load())
            return 0;

        const auto next = replacedHandler.load();
        return next != nullptr ? next (display, event) : 0;
    }

    /** The libX11 that JUCE's own X calls go to, opened once more so that it stays mapped while our
        handler may be in place. A process can hold more than one libX11, and a handler set in another
        one would never hear of our connection's errors. */
    struct XLibrary
    {
        void* handle = nullptr;
        SetErrorHandlerFunction setErrorHandler = nullptr;
        SyncFunction sync = nullptr;

        bool open()
        {
            if (handle != nullptr)
                return true;

            Dl_info info {};
            const auto juceSetter = juce::X11Symbols::getInstance()->xSetErrorHandler;
            if (::dladdr (reinterpret_cast<void*> (juceSetter), &info) == 0 || info.dli_fname == nullptr)
                return false;

            // NOLOAD: only the library already in the process, never a fresh copy from the search path.
            handle = ::dlopen (info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
            if (handle == nullptr)
                return false;

            setErrorHandler = reinterpret_cast<SetErrorHandlerFunction> (::dlsym (handle, "XSetErrorHandler"));
            sync = reinterpret_cast<SyncFunction> (::dlsym (handle, "XSync"));

            if (setErrorHandler == nullptr || sync == nullptr)
            {
                close();
                return false;
            }

            return true;
        }

        void close()
        {
            if (handle != nullptr)
                ::dlclose (handle);

            handle = nullptr;
            setErrorHandler = nullptr;
            sync = nullptr;
        }
    };

    class Installation
    {
    public:
        static Installation& get()
        {
            static Installation installation;
            return installation;
        }

        bool acquire()
        {
            // JUCE sets handlers of its own in a standalone program.
            if (juce::JUCEApplicationBase::isStandaloneApp())
                return false;

            auto* windowSystem = juce::XWindowSystem::getInstance();
            auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
            if (display == nullptr)
                return false;

            const std::lock_guard<std::mutex> hold (lock);
            if (! library.open())
                return false;

            ++holders;
            guardedDisplay = display;

            if (! inChain)
            {
                replacedHandler = library.setErrorHandler (handleError);
                inChain = true;
            }

            return true;
        }

        void release()
        {
            const std::lock_guard<std::mutex> hold (lock);
            if (--holders > 0)
                return;

            // The editor's own window and the one JUCE wraps it in are destroyed after the editor: the
            // handler leaves at the next turn of the message loop, once that teardown has been sent.
            const auto ticket = ++releases;
            if (! juce::MessageManager::callAsync ([ticket] { get().removeAfter (ticket); }))
                remove (true);
        }

    private:
        Installation() = default;

        // At unload JUCE may have closed its display already: the handler goes without a last sync.
        ~Installation() { remove (false); }

        void removeAfter (std::uint64_t ticket)
        {
            const std::lock_guard<std::mutex> hold (lock);
            if (holders == 0 && ticket == releases)
                remove (true);
        }

        void remove (bool syncFirst)
        {
            if (! inChain)
                return;

            if (syncFirst)
                if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
                    if (auto* display = windowSystem->getDisplay(); display != nullptr && display == guardedDisplay.load())
                        library.sync (display, False); // the errors of everything sent so far arrive now, at ours

            guardedDisplay = nullptr;

            const auto current = library.setErrorHandler (replacedHandler.load());
            if (current != handleError)
            {
                // Someone set a handler over ours and calls ours in turn: it stays, passing everything on.
                library.setErrorHandler (current);
                return;
            }

            inChain = false;
            library.close();
        }

        std::mutex lock;
        int holders = 0;
        bool inChain = false;
        std::uint64_t releases = 0;
        XLibrary library;
    };
} // namespace

XErrorGuard::XErrorGuard()
    : held (Installation::get().acquire())
{
}

XErrorGuard::~XErrorGuard()
{
    if (held)
        Installation::get().release();
}
} // namespace hoven::platform
