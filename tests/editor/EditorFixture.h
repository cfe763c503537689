#pragma once

#include "processor/HovenAudioProcessor.h"
#include "support/MessagePump.h"
#include "ui/editor/HovenAudioProcessorEditor.h"
#include "ui/kit/Knob.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>

namespace editortest
{
inline std::unique_ptr<HovenAudioProcessor> makeProcessor()
{
    return std::unique_ptr<HovenAudioProcessor> (static_cast<HovenAudioProcessor*> (createPluginFilter()));
}

/** A plug-in's windows live in a host, which answers X protocol errors; JUCE installs its own answer only
    in a standalone program. Without one, Xlib ends the process at the first harmless error (a window
    property the bare X server of a test has no atom for), so the test program plays the host here. */
inline void answerXErrorsAsAHostDoes()
{
    static const bool installed = [] {
        using Handler = int (*) (void*, void*);
        using SetHandler = Handler (*) (Handler);
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD))
            if (auto set = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
                set ([] (void*, void*) { return 0; });
        return true;
    }();
    juce::ignoreUnused (installed);
}

inline bool hasDisplay()
{
    const auto available = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    if (available)
        answerXErrorsAsAHostDoes();
    return available;
}

/** A processor and its editor at a given size, with the editor's timer stopped so a test drives the
    ticks itself. */
struct EditorFixture : public ::testing::Test
{
    void SetUp() override
    {
        hasDisplay(); // answers X errors from here on when there is a display
        processor = makeProcessor();
        editor = std::make_unique<HovenAudioProcessorEditor> (*processor);
        editor->stopTimer();
    }

    void TearDown() override
    {
        editor.reset();
        hoven::test::pumpMessages (20);
        processor.reset();
    }

    void setReal (const juce::String& id, float value)
    {
        auto* parameter = processor->apvts.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    trovan::Knob* knobFor (const juce::String& id)
    {
        const auto found = editor->knobsByParam.find (id);
        return found != editor->knobsByParam.end() ? found->second : nullptr;
    }

    int sectionIndex (const HovenAudioProcessorEditor::SectionGroup& group, const juce::String& title)
    {
        for (size_t i = 0; i < group.specs.size(); ++i)
            if (group.specs[i].title == title)
                return (int) i;
        return -1;
    }

    std::unique_ptr<HovenAudioProcessor> processor;
    std::unique_ptr<HovenAudioProcessorEditor> editor;
};
} // namespace editortest
