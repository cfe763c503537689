#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

/** Signals and measurements for driving one effect stage alone, the way the chain does. */
namespace hoven::test::measure
{
inline constexpr double pi = 3.141592653589793;
inline constexpr int chainBlock = 32;

/** The frequency of FFT bin "bin" of an n-point transform: a sine there fills the window with whole
    periods, so its harmonics and their aliases all land exactly on bins. */
inline double binHz (int bin, double sampleRate, int n) { return bin * sampleRate / n; }

inline std::vector<float> sine (double hz, double amplitude, double sampleRate, int n, double phase = 0.0)
{
    std::vector<float> x ((size_t) n);

    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * hz * i / sampleRate + phase));

    return x;
}

/** Uniform noise in [-amplitude, amplitude) from a fixed seed. */
inline std::vector<float> noise (double amplitude, int n, juce::int64 seed = 1234)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) n);

    for (auto& v : x)
        v = (float) (amplitude * (2.0 * random.nextDouble() - 1.0));

    return x;
}

inline juce::AudioBuffer<float> stereo (const std::vector<float>& left, const std::vector<float>& right)
{
    juce::AudioBuffer<float> b (2, (int) left.size());
    b.copyFrom (0, 0, left.data(), (int) left.size());
    b.copyFrom (1, 0, right.data(), (int) right.size());
    return b;
}

inline juce::AudioBuffer<float> stereo (const std::vector<float>& both) { return stereo (both, both); }

/** Runs process (block view, block index) over the buffer in 32-sample blocks, in place. */
template <typename Process>
void inBlocks (juce::AudioBuffer<float>& buffer, Process&& process)
{
    const int n = buffer.getNumSamples();

    for (int start = 0, index = 0; start < n; start += chainBlock, ++index)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                       std::min (chainBlock, n - start));
        process (view, index);
    }
}

inline std::vector<float> channel (const juce::AudioBuffer<float>& b, int c, int start = 0, int count = -1)
{
    if (count < 0)
        count = b.getNumSamples() - start;

    const float* p = b.getReadPointer (c) + start;
    return std::vector<float> (p, p + count);
}

inline double rms (const std::vector<float>& x)
{
    double sum = 0.0;

    for (float v : x)
        sum += (double) v * v;

    return x.empty() ? 0.0 : std::sqrt (sum / (double) x.size());
}

inline double peak (const std::vector<float>& x)
{
    double p = 0.0;

    for (float v : x)
        p = std::max (p, (double) std::abs (v));

    return p;
}

inline double mean (const std::vector<float>& x)
{
    double sum = 0.0;

    for (float v : x)
        sum += v;

    return x.empty() ? 0.0 : sum / (double) x.size();
}

inline double dB (double ratio) { return 20.0 * std::log10 (std::max (ratio, 1e-30)); }

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;

    return true;
}

/** Amplitude of each bin of a rectangular-window transform of x (a power-of-two length): the peak
    amplitude of a sine that sits exactly on that bin. */
inline std::vector<double> amplitudeSpectrum (const std::vector<float>& x)
{
    const int n = (int) x.size();
    const int order = (int) std::lround (std::log2 ((double) n));
    juce::dsp::FFT fft (order);

    std::vector<float> work ((size_t) (2 * n), 0.0f);
    std::copy (x.begin(), x.end(), work.begin());
    fft.performFrequencyOnlyForwardTransform (work.data());

    std::vector<double> amplitude ((size_t) (n / 2 + 1));

    for (int k = 0; k <= n / 2; ++k)
        amplitude[(size_t) k] = (k == 0 ? 1.0 : 2.0) * work[(size_t) k] / n;

    return amplitude;
}

/** The spectrum of a tone on bin "fundamentalBin" split into its harmonics and everything else. */
struct HarmonicSplit
{
    double fundamental = 0.0;          // amplitude
    std::vector<double> harmonics;     // amplitude of harmonic 1, 2, 3 ... below Nyquist (index 0 = fundamental)
    double harmonicPower = 0.0;        // harmonics 2 and up
    double otherPower = 0.0;           // every other bin but DC: aliases and noise

    double thdDb() const { return 10.0 * std::log10 (std::max (harmonicPower, 1e-30) / (fundamental * fundamental)); }
    double otherDb() const { return 10.0 * std::log10 (std::max (otherPower, 1e-30) / (fundamental * fundamental)); }
    double harmonicDb (int h) const { return dB (harmonics[(size_t) h - 1] / fundamental); }
};

inline HarmonicSplit splitHarmonics (const std::vector<float>& x, int fundamentalBin)
{
    const auto a = amplitudeSpectrum (x);
    const int nyquistBin = (int) a.size() - 1;

    HarmonicSplit s;
    s.fundamental = a[(size_t) fundamentalBin];

    for (int k = 1; k < nyquistBin; ++k)
    {
        const double p = a[(size_t) k] * a[(size_t) k];

        if (k % fundamentalBin == 0)
        {
            s.harmonics.push_back (a[(size_t) k]);

            if (k > fundamentalBin)
                s.harmonicPower += p;
        }
        else
        {
            s.otherPower += p;
        }
    }

    return s;
}
} // namespace hoven::test::measure
