/*
 * Makes pointer and key events on the X server through a connection separate from JUCE's. Each
 * public action checks isAvailable(), queues fake events, calls XSync so the server has them, then
 * pumps messages so the program can react. Typing goes from type() through pressKeySym() to
 * sendKey(), and click() begins with moveTo(). Where the display or the extension is absent, the
 * actions return without doing anything.
 */
#include "XTestInput.h"

#include "support/MessagePump.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace editortest
{
namespace
{
constexpr int keyHoldMs = 15;
constexpr int afterMoveMs = 20;
} // namespace

/** A connection of its own: the events it makes reach the editor's connection through the server. */
struct XTestInput::Connection
{
    // Opened by XTestInput's constructor and closed by its destructor; null when no display could
    // be opened.
    Display* display = nullptr;
    bool hasXTest = false;
};

XTestInput::XTestInput() : connection (std::make_unique<Connection>())
{
    connection->display = XOpenDisplay (nullptr);
    if (connection->display == nullptr)
        return;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The call insists on all four outputs, but only its result is kept.
    connection->hasXTest = XTestQueryExtension (connection->display, &eventBase, &errorBase, &major, &minor) == True;
}

XTestInput::~XTestInput()
{
    if (connection->display != nullptr)
        XCloseDisplay (connection->display);
}

bool XTestInput::isAvailable() const noexcept
{
    return connection->display != nullptr && connection->hasXTest;
}

juce::uint64 XTestInput::focusWindow() const
{
    // Asking for the focus needs the display alone, so this works without the XTest extension too.
    if (connection->display == nullptr)
        return 0;

    Window focused = 0;
    int revertTo = 0;
    XGetInputFocus (connection->display, &focused, &revertTo);
    return (juce::uint64) focused;
}

void XTestInput::moveTo (juce::Point<int> screen)
{
    if (! isAvailable())
        return;

    // JUCE positions are logical while X counts physical pixels: on a single display at scale 2,
    // (100, 50) becomes (200, 100).
    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (screen);
    XTestFakeMotionEvent (connection->display, -1, physical.x, physical.y, CurrentTime);
    // XSync sends the buffered request and waits for the server to handle it. Without it the event
    // could still sit in this connection's buffer while the messages are pumped.
    XSync (connection->display, False);
    hoven::test::pumpMessages (afterMoveMs);
}

void XTestInput::click (juce::Point<int> screen, int restMs, int holdMs)
{
    if (! isAvailable())
        return;

    moveTo (screen);
    hoven::test::pumpMessages (restMs);
    XTestFakeButtonEvent (connection->display, 1, True, CurrentTime);
    XSync (connection->display, False);
    hoven::test::pumpMessages (holdMs);
    XTestFakeButtonEvent (connection->display, 1, False, CurrentTime);
    XSync (connection->display, False);
    hoven::test::pumpMessages (afterMoveMs);
}

// Neither checks the connection nor flushes it: the caller does both, which lets several keys
// travel together before one XSync.
void XTestInput::sendKey (unsigned int keyCode, bool down)
{
    XTestFakeKeyEvent (connection->display, keyCode, down ? True : False, CurrentTime);
}

void XTestInput::pressKeySym (unsigned long keySym)
{
    if (! isAvailable())
        return;

    // A key code of 0 means that no key of the current layout gives this symbol; the stroke is
    // then left out.
    const auto keyCode = XKeysymToKeycode (connection->display, (KeySym) keySym);
    if (keyCode == 0)
        return;

    // The key's symbol without Shift tells whether the keyboard needs Shift for it (capitals, symbols).
    const auto shifted = XkbKeycodeToKeysym (connection->display, keyCode, 0, 0) != (KeySym) keySym;
    const auto shiftCode = XKeysymToKeycode (connection->display, XK_Shift_L);

    // Shift goes down with the key, as from a quick typist or xdotool: the program reads both at once.
    if (shifted)
        sendKey (shiftCode, true);
    sendKey (keyCode, true);
    XSync (connection->display, False);
    hoven::test::pumpMessages (keyHoldMs);

    // The key goes up before Shift, so it is never held without the Shift it was pressed with.
    sendKey (keyCode, false);
    if (shifted)
        sendKey (shiftCode, false);
    XSync (connection->display, False);
    hoven::test::pumpMessages (keyHoldMs);
}

void XTestInput::type (const juce::String& text, int msBetweenKeys)
{
    for (auto c : text)
    {
        // Latin-1 characters have key symbols equal to their code points.
        if (c >= 0x20 && c < 0x7f)
            pressKeySym ((unsigned long) c);
        // The pause follows a skipped character as well, so the time taken depends on the text's
        // length alone.
        hoven::test::pumpMessages (msBetweenKeys);
    }
}
} // namespace editortest
