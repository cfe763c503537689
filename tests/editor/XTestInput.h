#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace editortest
{
/** Pointer and key events made by the X server itself (its XTest extension), as a user's hand makes
    them: they go to whichever X window the server gives them to, through the window manager and every
    focus change on the way, not straight into a JUCE peer. Between events it keeps the message thread
    running, as a program's event loop runs while a user moves and types.

    The X headers stay in the source file: their macros (KeyPress, None, Bool) clash with JUCE's names. */
class XTestInput
{
public:
    XTestInput();
    ~XTestInput();

    /** False without a display or without the XTest extension on it. */
    bool isAvailable() const noexcept;

    void moveTo (juce::Point<int> screen);

    /** Moves there, rests a moment (a menu ignores a release too soon after it opened, and a hand is
        never that quick), then presses and releases the left button. */
    void click (juce::Point<int> screen, int restMs = 120, int holdMs = 60);

    /** A key by its X key symbol (XK_Escape is 0xff1b, XK_Return 0xff0d). */
    void pressKeySym (unsigned long keySym);


    /** Types text of printable ASCII characters, with Shift held for those that need it. */
    void type (const juce::String& text, int msBetweenKeys = 40);

    /** The X window that holds the keyboard focus now (0 for none); a peer's native handle is one. */
    juce::uint64 focusWindow() const;

    static constexpr unsigned long escapeKey = 0xff1b;
    static constexpr unsigned long returnKey = 0xff0d;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;

    void sendKey (unsigned int keyCode, bool down);
};
} // namespace editortest
