#pragma once

#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace editortest
{
/** Drives a window through its peer, the way the window system delivers a pointer. */
struct PeerMouse
{
    explicit PeerMouse (juce::Component& top) : window (top) {}

    void send (juce::Point<float> p, juce::ModifierKeys mods)
    {
        time += 40;
        // The window system keeps the buttons held in JUCE's modifier state too; a menu reads them there.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (
            mods.getRawFlags() & juce::ModifierKeys::allMouseButtonModifiers);
        if (auto* peer = window.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                    juce::MouseInputSource::defaultPressure, 0.0f, time);
    }

    void press (juce::Point<float> p, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        send (p, {});
        // X11 brings the window a button goes down in to the front and gives it the focus first.
        if (auto* peer = window.getPeer(); peer != nullptr && pressRaisesWindow)
            peer->toFront (true);
        send (p, button);
    }

    /** A click; a hand holds the button a moment, in which the window system's answers to the press
        (focus changes) arrive before the release. */
    void click (juce::Point<float> p, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier, int holdMs = 0)
    {
        press (p, button);
        if (holdMs > 0)
            hoven::test::pumpMessages (holdMs);
        send (p, {});
        time += 1000;
    }

    void drag (juce::Point<float> from, juce::Point<float> to)
    {
        press (from);
        for (int i = 1; i <= 8; ++i)
            send (from + (to - from) * ((float) i / 8.0f), juce::ModifierKeys::leftButtonModifier);
        send (to, {});
        // A second press at the same place must not count as a double-click.
        time += 1000;
    }

    juce::Component& window;
    juce::int64 time = juce::Time::currentTimeMillis();
    bool pressRaisesWindow = false;
};

/** Key strokes as the window system hands them to a peer: each one goes to the component that holds the
    keyboard focus, or to the window when nothing does. */
inline void pressKey (juce::ComponentPeer& peer, int keyCode, juce::juce_wchar character = 0)
{
    peer.handleKeyUpOrDown (true);
    peer.handleKeyPress (keyCode, character);
    peer.handleKeyUpOrDown (false);
}

inline void typeText (juce::ComponentPeer& peer, const juce::String& text)
{
    for (auto c : text)
        pressKey (peer, (int) c, c);
}

inline juce::Point<float> centreIn (juce::Component& top, juce::Component& c)
{
    return top.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
}
} // namespace editortest
