#pragma once

#include <juce_core/juce_core.h>

namespace hoven::test
{
/** Polls a condition that another thread makes true; false when it is still false after the time-out. */
template <typename Predicate>
bool waitFor (Predicate done, int timeoutMs = 20000)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) timeoutMs)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}
} // namespace hoven::test
