#pragma once

#include <atomic>

namespace hoven
{
/** Peak, RMS and left/right correlation of a stereo signal, measured block by block.

    Written on the audio thread and read by the editor without a lock. The smoothing states belong to the
    audio thread; the readings are published once per block as relaxed atomics, so a reader always sees a
    whole value (possibly peak and RMS from consecutive blocks together, which is fine for display).
*/
struct alignas (64) LevelMeter // a cache line of its own: only the audio thread writes it
{
    float rmsCoefficient = 0.9999f;
    float peakDecay = 0.9999f;
    float meanSquare[2] {};
    float peakState[2] {};
    float crossProduct = 0.0f;
    float power[2] {};

    // Published readings: store and load with std::memory_order_relaxed.
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    std::atomic<float> rmsLeft { 0.0f };
    std::atomic<float> rmsRight { 0.0f };
    std::atomic<float> correlation { 0.0f };

    LevelMeter() = default;

    /** Sets the 300 ms RMS and 400 ms peak-decay time constants for the rate and clears every state. */
    void prepare (double sampleRate) noexcept;

    /** Measures one block; a null right channel measures the left as both sides. */
    void process (const float* left, const float* right, int numSamples) noexcept;

    /** Measures one block on each of two meters in a single pass, with the same readings as two calls of
        process (the audio thread meters before and after the output guard on every block). */
    static void processPair (LevelMeter& first, const float* firstLeft, const float* firstRight,
                             LevelMeter& second, const float* secondLeft, const float* secondRight,
                             int numSamples) noexcept;

    /** Reader side: the published peak or RMS of channel 0 (left) or 1 (right). */
    float peak (int channel) const noexcept;
    float rms (int channel) const noexcept;

private:
    void publish() noexcept;
};

static_assert (std::atomic<float>::is_always_lock_free, "the meter readings must never take a lock");
} // namespace hoven
