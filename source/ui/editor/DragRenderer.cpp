#include "ui/editor/DragRenderer.h"

#include "processor/OfflineRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cmath>
#include <memory>
#include <sys/stat.h>

namespace trovan
{
namespace
{
    constexpr int stopTimeoutMs = 10000;
    constexpr int streamBufferBytes = 32768;
    constexpr int wavChannels = 2;
    constexpr int wavBitsPerSample = 24;
    constexpr int wavBytesPerFrame = wavChannels * wavBitsPerSample / 8;
    constexpr juce::int64 wavHeaderBytes = 44; // the smallest header JUCE writes: RIFF, fmt and data chunks

    juce::File newTempFolder()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("Qelta Drag")
            .getChildFile (juce::Uuid().toString());
    }

    /** The per-run folder, readable by this user only: the renders are the user's sound, and the shared
        temporary folder is everyone's. */
    bool createPrivateFolder (const juce::File& folder)
    {
        if (folder.isDirectory())
            return true;

        if (! folder.getParentDirectory().createDirectory())
            return false;

        if (::mkdir (folder.getFullPathName().toRawUTF8(), S_IRWXU) != 0 && errno != EEXIST)
            return false;

        return folder.isDirectory();
    }

    /** The file opened again as a reader agrees with what was written, and the disk holds every frame. */
    bool readsBackAs (const juce::File& file, double sampleRate, int numFrames)
    {
        if (file.getSize() < wavHeaderBytes + (juce::int64) numFrames * wavBytesPerFrame)
            return false;

        juce::WavAudioFormat wav;
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

        return reader != nullptr
            && reader->numChannels == (unsigned int) wavChannels
            && reader->bitsPerSample == (unsigned int) wavBitsPerSample
            && ! reader->usesFloatingPointData
            && juce::roundToInt (reader->sampleRate) == juce::roundToInt (sampleRate)
            && reader->lengthInSamples == (juce::int64) numFrames;
    }

    bool writeWavFile (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::File& file)
    {
        const auto numFrames = buffer.getNumSamples();
        if (buffer.getNumChannels() < 1 || numFrames < 1 || ! std::isfinite (sampleRate) || sampleRate < 1.0)
            return false;

        auto stream = file.createOutputStream (streamBufferBytes);
        if (stream == nullptr)
            return false;

        auto* const fileStream = stream.get();

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (fileStream, sampleRate, (unsigned int) wavChannels,
                                                                              wavBitsPerSample, {}, 0));
        if (writer == nullptr)
            return false; // the stream is still ours and closes here

        stream.release(); // the writer owns it now

        const float* channels[] = { buffer.getReadPointer (0),
                                    buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0),
                                    nullptr };

        bool ok = writer->writeFromFloatArrays (channels, wavChannels, numFrames);
        ok = writer->flush() && ok;
        fileStream->flush();
        ok = ok && fileStream->getStatus().wasOk();

        writer.reset(); // puts the final header in place and closes the file

        return ok && readsBackAs (file, sampleRate, numFrames);
    }
} // namespace

DragRenderer::DragRenderer()
    : DragRenderer ([] (const hoven::HovenSettings& settings, double sampleRate, const std::atomic<bool>* cancelFlag)
                    { return hoven::renderForExport (settings, sampleRate, cancelFlag); })
{
}

DragRenderer::DragRenderer (RenderFunction renderFunction)
    : juce::Thread ("Qelta drag render"), render (std::move (renderFunction)), tempFolder (newTempFolder())
{
    startThread (juce::Thread::Priority::low);
}

DragRenderer::~DragRenderer()
{
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (lock);
        cancel = true;
    }

    notify();
    stopThread (stopTimeoutMs);
    tempFolder.deleteRecursively();
}

void DragRenderer::request (const hoven::HovenSettings& settings, juce::uint32 serial)
{
    if (serial == 0)
        return;

    {
        const juce::ScopedLock sl (lock);

        if (serial == finishedSerial && ! juce::File (finishedFilePath).existsAsFile())
        {
            // Removed behind our back (a temp cleaner, the user): render it again rather than never.
            finishedSerial = 0;
            finishedFilePath.clear();
        }

        if (serial == finishedSerial || serial == renderingSerial || (hasPending && serial == pendingSerial))
            return;

        pendingSettings = settings;
        pendingSerial = serial;
        hasPending = true;

        if (renderingSerial != 0)
            cancel = true;
    }

    notify();
}

juce::File DragRenderer::finishedFileFor (juce::uint32 serial)
{
    const juce::ScopedLock sl (lock);

    if (serial == 0 || serial != finishedSerial || finishedFilePath.isEmpty())
        return {};

    const juce::File file (finishedFilePath);
    if (file.existsAsFile())
        return file;

    finishedSerial = 0;
    finishedFilePath.clear();
    return {};
}

juce::uint32 DragRenderer::getRenderingSerial() const
{
    const juce::ScopedLock sl (lock);
    return renderingSerial;
}

bool DragRenderer::writeWav (const juce::AudioBuffer<float>& buffer, double sampleRate, const juce::File& file)
{
    if (file == juce::File())
        return false;

    file.deleteFile();

    if (writeWavFile (buffer, sampleRate, file))
        return true;

    file.deleteFile(); // a half-written file must never look like a finished render
    return false;
}

bool DragRenderer::takeRequest (hoven::HovenSettings& settings, juce::uint32& serial)
{
    const juce::ScopedLock sl (lock);

    // Checked under the lock that the destructor raises cancel under: once it has, nothing new starts,
    // and a render that started just before sees the flag at its next block.
    if (! hasPending || threadShouldExit())
        return false;

    hasPending = false;
    if (pendingSerial == 0)
        return false;

    settings = pendingSettings;
    serial = pendingSerial;
    pendingSettings = {}; // the slot should not keep the old snapshot and clip alive
    renderingSerial = serial;
    cancel = false;
    return true;
}

void DragRenderer::finishRender (juce::uint32 serial, const juce::File& file, bool ok)
{
    const juce::ScopedLock sl (lock);
    renderingSerial = 0;

    if (! ok)
    {
        if (file.getFullPathName().isNotEmpty() && file.getFullPathName() != finishedFilePath)
            file.deleteFile();
        return;
    }

    if (finishedFilePath.isNotEmpty() && finishedFilePath != file.getFullPathName())
        juce::File (finishedFilePath).deleteFile();

    finishedFilePath = file.getFullPathName();
    finishedSerial = serial;
}

void DragRenderer::run()
{
    while (! threadShouldExit())
    {
        hoven::HovenSettings settings;
        juce::uint32 serial = 0;

        if (! takeRequest (settings, serial))
        {
            wait (-1);
            continue;
        }

        // The rate the offline render itself falls back to, so that the file says what was rendered.
        const auto sampleRate = std::isfinite (settings.sampleRate) && settings.sampleRate > 0.0 ? settings.sampleRate
                                                                                                 : hoven::offlineFallbackSampleRate;
        const auto buffer = render (settings, sampleRate, &cancel);

        const auto file = tempFolder.getChildFile ("render-" + juce::String (serial) + ".wav");
        const bool ok = ! threadShouldExit() && ! cancel.load() && buffer.getNumSamples() >= 1
                     && createPrivateFolder (tempFolder) && writeWav (buffer, sampleRate, file);

        finishRender (serial, file, ok);
    }
}
} // namespace trovan
