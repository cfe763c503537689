#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trovan
{
/** The body of every "my value changed" callback in the kit: the owning control redraws itself. */
inline void repaintOwner (juce::Component& owner)
{
    owner.repaint();
}
} // namespace trovan
