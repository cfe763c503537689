#pragma once

#include "ui/kit/ValueText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace trovan::pelor
{
/** The floating exact-value label shared by every knob of a window. It lives as a child of the editor,
    follows whichever knob asked last and animates itself on the display's vertical blank. */
class ReadoutPill : public juce::Component,
                    private juce::ComponentListener
{
public:
    enum State : int
    {
        hidden = 0,
        pending = 1,
        shown = 2
    };

    static constexpr double hoverDelayMs = 300.0;
    static constexpr double holdMs = 600.0;
    static constexpr double fadeMs = 90.0;

    ReadoutPill (juce::Font valueFont, juce::Font unitFont, juce::Font tagFont);
    ~ReadoutPill() override;

    /** The window's pill, created on first use under the knob's editor (else its top-level component);
        null when the knob has no host but itself. */
    static ReadoutPill* findOrCreateFor (juce::Component& knob, juce::Font valueFont, juce::Font unitFont,
                                         juce::Font tagFont);

    // What a knob asks of the pill.
    void requestShow (juce::Component& owner, juce::Rectangle<float> ownerDialArea, juce::Colour ownerAccent,
                      bool immediate);
    void updateText (juce::Component& owner, const Parts& newParts, bool newFine);
    void requestHide (juce::Component& owner);

    void showNow();
    void hideNow();
    void startAnimation();
    virtual bool canAnimate() const;
    void updateBounds();

    /** One animation step at the given time (milliseconds of the high-resolution clock). */
    void tick (double nowMs);

    void paint (juce::Graphics& g) override;

    int getState() const { return state; }
    float getAlpha() const { return alpha; }
    bool isAnimating() const { return vblank != nullptr; }
    const Parts& getParts() const { return parts; }
    bool isFine() const { return fine; }
    juce::Component* getKnob() const { return knob.getComponent(); }

private:
    void componentBeingDeleted (juce::Component& component) override;
    void stopAnimation();
    void applyAlpha (float newAlpha);
    static double now();

    juce::Font valueFont;
    juce::Font unitFont;
    juce::Font tagFont;
    Parts parts;
    bool fine = false;
    juce::Colour accent { 0xffa98bff };
    juce::Component::SafePointer<juce::Component> knob;
    juce::Rectangle<float> dialArea;
    int state = hidden;
    float alpha = 0.0f;
    double hoverStart = 0.0;
    double hideRequestedAt = 0.0;
    double fadeStart = 0.0;
    std::unique_ptr<juce::VBlankAttachment> vblank;
    juce::Component* host = nullptr;
};
} // namespace trovan::pelor
