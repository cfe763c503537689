/*
 * Builds mouse events, paints components into images and compares colours, so tests can drive and
 * inspect a control without a window.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kittest
{
/** A synthetic mouse event on a component, for driving its handlers without a window. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                 juce::Point<float> downPos = { -1.0f, -1.0f }, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    // A negative downPos.x means that no press point was given, and pos is used, so the event
    // looks like a click that did not move. The click count is fixed at 1.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                             downPos.x < 0.0f ? pos : downPos, now, 1, dragged);
}

// Runs only the component's own paint, without children or paintOverChildren. Give the component a
// size first, since the image takes its dimensions from it.
inline juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    c.paint (g);
    return image;
}

// The limit is inclusive and applies to each channel separately. Alpha is ignored.
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace kittest
