#include "MessagePump.h"

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own message dispatch, which its modal loop uses; it is part of juce_events on every platform.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace hoven::test
{
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace hoven::test
