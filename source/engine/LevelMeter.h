#pragma once

namespace hoven
{
/** Peak, RMS and left/right correlation of a stereo signal, measured block by block.

    Written on the audio thread and read by the editor without a lock: the outputs are plain floats,
    each written whole, and serve only for display.
*/
struct LevelMeter
{
    float rmsCoefficient = 0.9999f;
    float peakDecay = 0.9999f;
    float meanSquare[2] {};
    float peakState[2] {};
    float crossProduct = 0.0f;
    float power[2] {};

    // Outputs, read directly by the meters.
    float peak[2] {};
    float rms[2] {};
    float correlation = 0.0f;

    LevelMeter() = default;

    /** Sets the 300 ms RMS and 400 ms peak-decay time constants for the rate and clears every state. */
    void prepare (double sampleRate) noexcept;

    /** Measures one block; a null right channel measures the left as both sides. */
    void process (const float* left, const float* right, int numSamples) noexcept;
};
} // namespace hoven
