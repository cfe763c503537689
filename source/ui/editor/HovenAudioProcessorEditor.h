#pragma once

#include "platform/XErrorGuard.h"
#include "processor/HovenAudioProcessor.h"
#include "ui/editor/DragOut.h"
#include "ui/kit/EdgeMeter.h"
#include "ui/kit/FxBar.h"
#include "ui/kit/HovenLookAndFeel.h"
#include "ui/kit/LengthSlider.h"
#include "ui/kit/PresetBar.h"
#include "ui/kit/SmallControls.h"
#include "ui/lanes/KnobInfo.h"
#include "ui/lanes/LaneBar.h"
#include "ui/lanes/PassPicture.h"
#include "ui/lanes/PassView.h"
#include "ui/lanes/PreviewRenderer.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace trovan
{
class FxCell;
class Knob;
} // namespace trovan

/** The instrument's window: meters down both edges, the header with the logo, the preset bar, the
    "Drag audio" box and the gear, the Timeline strip, the lane bar and canvas, and a section area that
    shows either the Sound cards or the FX stages around the selected one, above the FX bar.

    It polls the processor every 33 ms instead of listening to its parameters; its only listener is on
    the state tree, for changes under "LANES" (besides one on the keyboard focus, which keeps an open save
    dialog's focus in its name field). Message thread only, except the preview and drag-render
    threads it owns. The class is split over several source files: construction, sections, layout,
    timer, menus and painting.

    The members are public so that the window's tests can reach the parts a user sees and drives.
*/
class HovenAudioProcessorEditor final : public juce::AudioProcessorEditor,
                                        public juce::Timer,
                                        public juce::ValueTree::Listener,
                                        public juce::FocusChangeListener
{
public:
    /** One titled group of controls with an optional switch parameter and optional pages. */
    struct SectionSpec
    {
        juce::String title;
        juce::String switchParamId;
        std::vector<hoven::KnobInfo> controls;
        juce::StringArray pageNames;
        juce::String stage;
    };

    /** One section list with everything built from it; deleting the group deletes its components. */
    struct SectionGroup
    {
        std::vector<SectionSpec> specs;
        juce::OwnedArray<juce::Component> owned;
        std::vector<std::vector<juce::Component*>> controls;
        std::vector<trovan::SectionLamp*> lamps;
        std::vector<trovan::PageTabs*> tabs;
        std::vector<juce::Rectangle<int>> cards;
    };

    /** One FX section as the FX page places it. */
    struct SectionLayout
    {
        int stage = 0;
        juce::String title;
        juce::String detail;
        juce::String ownSwitch;
        trovan::SectionLamp* lamp = nullptr;
        trovan::PageTabs* tabs = nullptr;
        int tabsWidth = 0;
        std::vector<std::vector<juce::Component*>> pages;
        int selectedPage = 0;
        bool forcedDim = false;
        juce::Rectangle<int> bounds;
    };

    /** Placement and dimming of the FX sections: the stages around the selected one, packed into as many
        rows of cards as the area holds. */
    struct FxPageLayout
    {
        explicit FxPageLayout (juce::AudioProcessorValueTreeState& stateToUse) : state (stateToUse) {}

        using Rows = std::vector<std::vector<int>>;

        int cardWidth (const SectionLayout& entry) const;
        int stageWidth (int stageIndex) const;
        Rows packRows (int first, int end) const;
        bool fitsRows (int first, int end, int rows) const;
        std::pair<int, int> visibleRange (int rows) const;
        void place (const Rows& packed, int limit);
        void updateVisibility();
        bool updateDimmed (bool force);
        bool isDimmed (const SectionLayout& entry) const;
        bool isSwitchOn (const juce::String& paramId) const;
        void paintCard (juce::Graphics& g, const SectionLayout& entry, bool dimmed, bool highlighted) const;

        std::vector<SectionLayout> entries;
        juce::AudioProcessorValueTreeState& state;
        juce::StringArray stageSwitches;
        std::vector<bool> dimmedBits;
        juce::Rectangle<int> bounds;
        int firstStage = 0;
        int endStage = 0;
        int stage = 0;
        bool visible = false;
    };

    /** One piece of the header's summary row: a value is set in the mono face, a text in the hint face. */
    struct SummaryPart
    {
        juce::String text;
        bool isValue = false;
    };

    /** The millisecond counter the preview schedule runs on; tests drive it by hand. */
    using MillisecondClock = std::function<juce::uint32()>;

    static constexpr int minWidth = 1200;
    static constexpr int minHeight = 680;
    static constexpr int maxWidth = 2560;
    static constexpr int maxHeight = 1600;
    static constexpr int noCap = 0x100000;

    explicit HovenAudioProcessorEditor (HovenAudioProcessor&);
    ~HovenAudioProcessorEditor() override;

    /** The opening size for a primary display's user area, or for no display information at all. */
    static juce::Point<int> initialSizeFor (std::optional<juce::Rectangle<double>> userArea);

    // Construction, ownership and hooks
    void mouseDown (const juce::MouseEvent&) override;
    void onPlay();

    // Sections and the control catalogue
    void buildSections();
    SectionSpec buildOscSection (const juce::String& letter) const;
    void createSectionControls (SectionGroup& group, bool withLamps);
    juce::Component* createControl (const hoven::KnobInfo& entry, juce::Colour accent);
    std::vector<hoven::KnobInfo> buildLaneTargets() const;
    void collectLaneTargets (const SectionGroup& group, const juce::String& groupName,
                             std::vector<hoven::KnobInfo>& out) const;
    static juce::String laneTargetName (const SectionSpec& section, const hoven::KnobInfo& entry, bool inTimeline);
    juce::String displayNameFor (const juce::String& paramId) const;
    void revealParam (const juce::String& paramId);
    void selectSectionPage (SectionGroup& group, int index, int page);
    void updateSectionVisibility();
    void setFxView (bool fx);
    void selectStage (int index);
    bool isTimeMode() const;
    static bool isSectionOn (juce::AudioProcessorValueTreeState& state, const juce::String& switchParamId);
    static void setControlInactive (juce::Component* control, bool inactive);
    static juce::Colour paletteKeyFor (const juce::String& title);
    juce::RangedAudioParameter* lookupParameter (const juce::String& paramId) const;

    // Layout
    void resized() override;
    void layoutTimelineStrip (juce::Rectangle<int> strip);
    void layoutSectionArea (juce::Rectangle<int> cardArea);
    void buildFxLayout();
    int controlWidth (juce::Component* control, int knobWidth, int choiceCap) const;
    int soundCardWidth (int section, int knobWidth, int inset, int choiceCap) const;
    static int titleWidth (const juce::String& text);
    static void paintSoundCard (juce::Graphics& g, juce::Rectangle<int> card, const juce::String& title, bool hasLamp,
                                bool on, int tabsWidth, int inset);

    // Timer and preview scheduling
    void timerCallback() override;
    void refreshPresetBar();
    void updatePreview();
    void onPictureReady (const hoven::PassPicture& picture);
    void updateSectionStates (bool force);
    void updateLaneBadges();
    void resyncLaneViews();
    void valueTreeChanged (juce::ValueTree& changed);
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override;
    void valueTreeRedirected (juce::ValueTree&) override;

    // Menus and the save dialog
    juce::PopupMenu buildSettingsMenu();
    juce::PopupMenu buildSaveMenu();
    juce::PopupMenu buildPresetBrowser (const std::vector<hoven::PresetEntry>& list, const juce::String& current) const;
    juce::PopupMenu buildAutomationMenu (const juce::String& paramId) const;
    void showSettingsMenu();
    void showSaveMenu();
    void showPresetBrowser();
    void showAutomationMenu (const juce::String& paramId, juce::Point<int> screenPosition);
    void showSaveDialog();
    void showSaveDialog (const juce::String& message, const juce::String& name);
    void handleSettingsMenuResult (int id);
    void handleSaveMenuResult (int id);
    void handlePresetBrowserResult (const std::vector<hoven::PresetEntry>& list, int id);
    void handleAutomationMenuResult (const juce::String& paramId, int id);
    void handleSaveDialogResult (int result);
    void focusSaveDialogField();
    void globalFocusChanged (juce::Component* focused) override;
    void saveAsDefaultOrAsk();
    void showPresetsFolder();
    void showRendersFolder();
    juce::Rectangle<int> presetBarSegmentOnScreen (int segmentType) const;

    static constexpr const char* saveMessage = "Name this hoven.";
    static constexpr const char* saveFailedMessage = "Could not save the preset.";

    // Painting
    void paint (juce::Graphics&) override;
    void buildBackground();
    std::pair<juce::String, juce::String> lengthReadout() const;
    std::vector<SummaryPart> summaryRow() const;

    HovenAudioProcessor& processor;
    hoven::platform::XErrorGuard xErrorGuard; // before every window of ours, and gone after the last
    trovan::HovenLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow;
    trovan::PresetBar presetBar;
    trovan::GearButton gearButton;
    trovan::DragOut dragOut;
    std::unique_ptr<juce::AlertWindow> saveDialog;
    trovan::LengthSlider lengthSlider;
    SectionGroup timelineSections;
    std::unique_ptr<hoven::PassView> passView;
    std::unique_ptr<hoven::LaneBar> laneBar;
    hoven::PassPicture headerPicture;
    hoven::PassTiming currentTiming;
    hoven::PreviewRenderer previewRenderer;
    juce::uint32 lastSoundSerial = 0xffffffffu;
    juce::uint32 requestedSerial = 0xffffffffu;
    juce::uint32 lastChangeMs = 0;
    juce::uint32 firstChangeMs = 0;
    juce::uint32 dragPrerenderSerial = 0;
    bool lanesDirty = true;
    SectionGroup soundSections;
    SectionGroup fxSections;
    FxPageLayout fxLayout;
    juce::StringArray fxStageNames, fxStageSwitches, fxStageCategories;
    std::unique_ptr<trovan::FxBar> fxBar;
    bool showingFx = false;
    int selectedStage = 0;
    int lastMotionMode = -1;
    std::vector<int> soundSectionDimmed;
    std::map<juce::Component*, juce::String> controlParams;
    std::map<juce::String, trovan::Knob*> knobsByParam;
    std::map<juce::Component*, int> minControlWidths;
    std::set<juce::String> badgedParams;
    trovan::EdgeMeter voiceMeter;
    trovan::EdgeMeter outMeter;
    juce::Rectangle<int> headerBounds, logoBounds, timelineBounds, lengthLabelBounds, summaryBounds, passViewBounds,
        sectionAreaBounds, fxBarBounds;
    int cardInset = 12;
    juce::Image backgroundCache;

    juce::String saveDialogMessage; // what the open save dialog says

    MillisecondClock millisecondClock { [] { return juce::Time::getMillisecondCounter(); } };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HovenAudioProcessorEditor)
};
