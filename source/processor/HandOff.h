#pragma once

#include <juce_core/juce_core.h>

namespace hoven
{
/** Hands immutable, reference-counted objects to the audio thread without it ever waiting or freeing.

    Publishers (serialised by a lock of the owner's) put every object into a release pool and make it
    the pending one; the audio thread takes the pending object with a single try of the spin lock per
    block. Because every object the audio thread can hold is also held by the pool, its dropped
    references never free anything: objects die on a publishing thread, when a later publication finds
    that only the pool still holds them.
*/
template <typename Object>
class HandOff
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Object>;

    /** Publisher side. The caller holds its publishing lock, so publishers never race each other. */
    void publish (Ptr object)
    {
        jassert (object != nullptr);

        // An object published again (a snapshot that still holds for unchanged lanes) is held once, so
        // it is let go like any other when only the pool still holds it.
        pool.addIfNotAlreadyThere (object);

        {
            // Spins once, then 20 more times, then yields until the audio thread lets go.
            const juce::SpinLock::ScopedLockType lock (spin);

            if (pending != object)
                pending = object;

            waiting = true;
        }

        for (int i = pool.size(); --i >= 0;)
            if (pool.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
                pool.remove (i);
    }

    /** Audio side: one attempt; when it succeeds and something is waiting, audioSide takes it. */
    void adopt (Ptr& audioSide) noexcept
    {
        if (! spin.tryEnter())
            return;

        if (waiting)
        {
            audioSide = pending;
            waiting = false;
        }

        spin.exit();
    }

    /** For tests and diagnostics on the publishing side. */
    int poolSize() const noexcept { return pool.size(); }

    /** The lock the audio side tries; exposed so a test can hold it from another thread. */
    juce::SpinLock& spinLock() noexcept { return spin; }

private:
    juce::SpinLock spin;
    Ptr pending;
    bool waiting = false;
    juce::ReferenceCountedArray<Object> pool;
};
} // namespace hoven
