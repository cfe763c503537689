#pragma once

#include <algorithm>
#include <vector>

namespace hoven
{
/** A delay line of power-of-two size read at a moving, fractional delay.

    The size is a power of two so that every index wraps with a mask. At read time the sample written
    d writes ago sits at writeIndex - d; reads stay at 2 samples or more, so the four-point read never
    reaches the slot about to be overwritten.
*/
struct ModDelayLine
{
    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;
    float maxDelay = 2.0f;

    /** Sizes the line for delays up to maximumDelay samples, with room for the read's outer points,
        and empties it. Re-preparing for the same length keeps the buffer, so it allocates nothing. */
    void prepare (int maximumDelay)
    {
        const int wanted = std::max (maximumDelay, 0) + 8;
        int size = 1;

        while (size < wanted)
            size <<= 1;

        buffer.assign ((size_t) size, 0.0f);
        mask = size - 1;
        writeIndex = 0;
        maxDelay = (float) std::max (maximumDelay, 2);
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    /** Takes over another line's contents and write position; both lines have the same size. */
    void copyFrom (const ModDelayLine& other) noexcept
    {
        if (other.buffer.size() == buffer.size())
        {
            std::copy (other.buffer.begin(), other.buffer.end(), buffer.begin());
            writeIndex = other.writeIndex;
        }
    }

    bool isPrepared() const noexcept { return ! buffer.empty(); }

    void write (float x) noexcept
    {
        buffer[(size_t) writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
    }
};

/** The line read delay samples back with a four-point Catmull-Rom interpolation. The delay is held
    within 2..maxDelay (a NaN delay reads at 2, so no undefined conversion reaches the index). */
inline float readFractionalCubic (const ModDelayLine& line, float delay) noexcept
{
    const float d = delay >= 2.0f ? std::min (delay, line.maxDelay) : 2.0f;
    const int i = (int) d;
    const float a = d - (float) i;
    const float* b = line.buffer.data();
    const int w = line.writeIndex;
    const int m = line.mask;

    const float yM1 = b[(w - i + 1) & m];
    const float y0 = b[(w - i) & m];
    const float y1 = b[(w - i - 1) & m];
    const float y2 = b[(w - i - 2) & m];

    return ((((y0 - y1) * 1.5f + (y2 - yM1) * 0.5f) * a + (yM1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2)) * a
            + (y1 - yM1) * 0.5f)
               * a
           + y0;
}
} // namespace hoven
