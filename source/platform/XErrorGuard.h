#pragma once

namespace hoven::platform
{
/** Keeps the X errors of the instrument's own display connection away from the host while a window of
    ours is open.

    Inside a host, JUCE's X connection has no error handler of its own: Xlib calls the one handler the
    host set for the whole process, and a toolkit's handler ends the program. JUCE asks the server about
    windows the host or the window manager may already have destroyed (walking a window's parents when
    the focus leaves or a top-level window moves, destroying its own window after the host's), so a
    closing window can kill the host. While a guard is held, the process's handler is one that swallows
    the errors of our display and hands every other display's errors to the handler it replaced.

    Every open editor holds one guard. The first installs the handler; when the last goes, the handler
    stays until the next turn of the message loop, because the window that carries the editor is torn
    down after it, and then leaves once the server has answered everything our connection sent. It puts
    the replaced handler back only if its own is still the one in place; a handler installed over ours
    keeps reaching the replaced one through ours. Unloading the plug-in puts it back at the latest.

    A standalone program has JUCE's own handlers, and with no X display there is nothing to guard: the
    guard does nothing then. Made and destroyed on the message thread; the handler runs on any thread.
*/
class XErrorGuard
{
public:
    XErrorGuard();
    ~XErrorGuard();

    XErrorGuard (const XErrorGuard&) = delete;
    XErrorGuard& operator= (const XErrorGuard&) = delete;

private:
    bool held = false;
};
} // namespace hoven::platform
