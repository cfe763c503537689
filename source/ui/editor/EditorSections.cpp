/*
 * Turns tables of section specs into the editor's controls, and decides which of them are visible.
 * buildSections() fills the spec lists first, then createSectionControls() makes controls, lamps
 * and tabs in vectors that share the index of the spec, and fxLayout.entries is addressed by that
 * same index. Later changes arrive through callbacks: tabs call selectSectionPage(), the FX bar
 * calls setFxView() and selectStage(), and each of these updates visibility or layout again. The
 * specs also supply the names and targets for modulation lanes, so an edit to a table changes more
 * than the look of a card.
 */
#include "ui/editor/HovenAudioProcessorEditor.h"

#include "model/LaneTree.h"
#include "model/ParamIds.h"
#include "model/ParamSpecTable.h"
#include "ui/kit/FxCells.h"
#include "ui/kit/Knob.h"
#include "ui/kit/Tokens.h"
#include "ui/kit/Typefaces.h"

#include <cmath>

namespace
{
using Entry = hoven::KnobInfo;
using Spec = HovenAudioProcessorEditor::SectionSpec;

// In these tables the last field of KnobInfo, value, is the page the control sits on. The helper
// does not decide the widget; createControl() does that from the type of the parameter.
Entry knob (const char* id, const char* caption, int page = 0)
{
    return { id, caption, {}, page };
}

// Puts the caption into extra and leaves label empty. createControl() prefers extra for switches,
// and laneTargetName() falls back to it when label is empty.
Entry toggle (const char* id, const char* caption, int page = 0)
{
    return { id, {}, caption, page };
}

// The fields of a spec are title, switch parameter, controls, page names and FX stage. No section
// here has a switch or pages, so none gets a lamp or tabs.
std::vector<Spec> timelineList()
{
    return {
        { "RELEASE", {}, { knob ("release", "Release"), knob ("releaseCurve", "Curve") }, {}, {} },
        { "KEY", {}, { knob ("key", "Key") }, {}, {} },
        { "PITCH", {}, { knob ("pitch", "Pitch") }, {}, {} },
        { "REVERSE", {}, { toggle ("reverse", "REVERSE") }, {}, {} },
    };
}

// A page number is an index into the section's page names: in NOISE, the controls marked 1 appear
// under its "FILTER" tab. A number without a matching name could not be reached by a tab.
std::vector<Spec> soundListAfterOscillators()
{
    return {
        { "MIX", {}, { knob ("blend", "A / B"), knob ("fmAmount", "FM"), knob ("rmAmount", "RM"), toggle ("fmLock", "LOCK") }, {}, {} },
        { "SUB", "subOn", { knob ("subWave", "Wave"), knob ("subOct", "Oct"), knob ("subLevel", "Level") }, {}, {} },
        { "NOISE", "noiseOn",
          { knob ("noiseColour", "Colour"), knob ("noiseLevel", "Level"), knob ("noiseWidth", "Width"),
            knob ("noiseMode", "Mode"), knob ("noiseTrack", "Track"), knob ("noiseFilter", "Filter", 1),
            knob ("noiseCutoff", "Cutoff", 1), knob ("noiseReso", "Reso", 1), toggle ("noisePostFilter", "BYPASS", 1) },
          { "NOISE", "FILTER" }, {} },
        { "FILTER", "filterOn",
          { knob ("filterType", "Type"), knob ("cutoff", "Cutoff"), knob ("reso", "Reso"), knob ("filterDrive", "Drive"),
            knob ("filterMorph", "Morph"), knob ("filterTrack", "Track", 1), knob ("combTune", "Comb Tune", 1),
            knob ("combPolarity", "Polarity", 1) },
          { "MAIN", "KEY + COMB" }, {} },
        { "TREMOLO", {},
          { knob ("tremDepth", "Depth"), toggle ("tremSync", "SYNC"), knob ("tremDiv", "Div"), knob ("tremRate", "Rate"),
            knob ("tremShape", "Shape", 1), knob ("tremPhase", "Phase", 1), knob ("tremHit", "Hit", 1),
            knob ("tremHitDecay", "Decay", 1) },
          { "LFO", "SHAPE + HIT" }, {} },
        { "AMP / OUT", {},
          { knob ("volume", "Volume"), knob ("output", "Output"), toggle ("outClipOn", "GUARD"), knob ("outClipMode", "Mode"),
            knob ("pan", "Pan", 1), knob ("lengthMode", "Length", 1), knob ("lengthMs", "Time", 1), knob ("tailMode", "Tail", 1) },
          { "OUT", "PAN+TIME" }, {} },
    };
}

// The last field ties a section to one of fxStageNames, and several sections can share a stage:
// GRIT has four. Titles alone are not unique, since "RATE" occurs under both GRIT and MOTION.
// timerCallback() looks for the stage "MOTION" and the title "TUNING" by their text, so renaming
// either one here has to be matched there.
std::vector<Spec> fxList()
{
    return {
        { "HEAT", "fxHeatOn", { knob ("fxHeatMode", "Mode"), knob ("fxHeatDrive", "Drive"), knob ("fxHeatMix", "Mix") }, {}, "HEAT" },
        { "GRIT", "fxGritOn", { toggle ("fxGritSide", "SIDE"), knob ("fxGritMix", "Mix") }, {}, "GRIT" },
        { "FOLD", "fxGritFoldOn", { knob ("fxGritDrive", "Drive"), knob ("fxGritShape", "Shape") }, {}, "GRIT" },
        { "CRUSH", "fxGritCrushOn", { knob ("fxGritBits", "Bits"), toggle ("fxGritDither", "DITHER") }, {}, "GRIT" },
        { "RATE", "fxGritRateOn", { knob ("fxGritRate", "Rate"), toggle ("fxGritSmooth", "SMOOTH") }, {}, "GRIT" },
        { "SCULPT", "fxSculptOn",
          { knob ("fxSculptHp", "H.Pass"), knob ("fxSculptLow", "Low"), knob ("fxSculptMid", "Mid"),
            knob ("fxSculptMidHz", "Mid Hz"), knob ("fxSculptMidQ", "Mid Q"), knob ("fxSculptHigh", "High"),
            knob ("fxSculptLp", "L.Pass") },
          {}, "SCULPT" },
        { "SWEEP", "fxSweepOn",
          { knob ("fxSweepMode", "Mode"), knob ("fxSweepKnob", "Sweep"), knob ("fxSweepReso", "Reso"),
            knob ("fxSweepDrive", "Drive") },
          {}, "SWEEP" },
        { "MOTION", "fxMotionOn",
          { knob ("fxMotionMode", "Mode"), knob ("fxMotionShape", "Shape"), knob ("fxMotionPos", "Position"),
            knob ("fxMotionMix", "Mix") },
          {}, "MOTION" },
        { "RATE", {},
          { knob ("fxMotionRate", "Rate"), toggle ("fxMotionSync", "SYNC"), knob ("fxMotionDivision", "Div"),
            knob ("fxMotionDepth", "Depth"), knob ("fxMotionWidth", "Width") },
          {}, "MOTION" },
        { "TUNING", {},
          { toggle ("fxMotionTrack", "TRACK"), knob ("fxMotionInterval", "Interval"), knob ("fxMotionCentre", "Centre"),
            knob ("fxMotionFeedback", "F.Back") },
          {}, "MOTION" },
        { "MODE", {},
          { toggle ("fxMotionTz", "THRU 0", 0), knob ("fxMotionStages", "Stages", 1), knob ("fxMotionSpread", "Spread", 1),
            knob ("fxMotionDelay", "Delay", 2) },
          { "JET", "PHASE", "ENSEMBLE" }, "MOTION" },
        { "PRESS", "fxPressOn",
          { knob ("fxPressMode", "Mode"), knob ("fxPressAmount", "Amount"), knob ("fxPressMix", "Mix"),
            knob ("fxPressPos", "Position") },
          {}, "PRESS" },
        { "ECHO", "fxEchoOn",
          { knob ("fxEchoTime", "Time"), toggle ("fxEchoSync", "SYNC"), knob ("fxEchoDivision", "Div"),
            knob ("fxEchoFeedback", "F.Back"), knob ("fxEchoMix", "Mix"), toggle ("fxEchoPingPong", "PING") },
          {}, "ECHO" },
        { "TAPE", {},
          { toggle ("fxEchoTape", "TAPE"), knob ("fxEchoWow", "Wow"), knob ("fxEchoWowRate", "Wow Rate"),
            knob ("fxEchoLowCut", "Low Cut"), knob ("fxEchoHighCut", "High Cut") },
          {}, "ECHO" },
        { "SPACE", "fxSpaceOn",
          { knob ("fxSpaceType", "Type"), knob ("fxSpaceSize", "Size"), knob ("fxSpaceDecay", "Decay"),
            knob ("fxSpacePreDelay", "Pre"), knob ("fxSpaceDamp", "Damp"), knob ("fxSpaceMix", "Mix") },
          {}, "SPACE" },
        { "COLOUR", {},
          { knob ("fxSpaceMotion", "Motion"), knob ("fxSpaceLowCut", "Low Cut"), knob ("fxSpaceFreeze", "Freeze") },
          {}, "SPACE" },
    };
}

// The range test comes before the table access, so an id whose index falls outside the table
// simply counts as not laneable.
bool isLaneable (const juce::String& id)
{
    const auto index = hoven::paramIndexOf (id);
    return index >= 0 && index < hoven::numParams && hoven::ParamSpecTable::get().laneable[(size_t) index];
}
} // namespace

// A case sensitive search anywhere in the title. "AMP / OUT" is the one that matches now, but a
// new title such as "ROUTE" would turn neutral as well.
juce::Colour HovenAudioProcessorEditor::paletteKeyFor (const juce::String& title)
{
    return title.contains ("OUT") ? trovan::tokens::neutral : trovan::tokens::accent;
}

// Both oscillators share this one table. The letter goes between "osc" and the suffix, so "A" with
// "Wave" gives the parameter id "oscAWave"; a parameter added here has to exist for A and B.
HovenAudioProcessorEditor::SectionSpec HovenAudioProcessorEditor::buildOscSection (const juce::String& letter) const
{
    const auto id = [&letter] (const char* suffix) { return "osc" + letter + suffix; };
    const auto k = [&id] (const char* suffix, const char* caption, int page) {
        return hoven::KnobInfo { id (suffix), caption, {}, page };
    };

    SectionSpec desc;
    desc.title = "OSC " + letter;
    desc.switchParamId = id ("On");
    desc.pageNames = { "OSC", "UNISON", "WARP" };
    desc.controls = {
        k ("Wave", "Wave", 0), k ("Oct", "Oct", 0), k ("Semi", "Semi", 0), k ("Fine", "Fine", 0),
        k ("Level", "Level", 0), k ("Phase", "Phase", 0),
        k ("Voices", "Voices", 1), k ("Detune", "Detune", 1), k ("DetuneCurve", "Curve", 1),
        k ("Spread", "Spread", 1), k ("UniBlend", "Blend", 1), k ("Stack", "Stack", 1),
        k ("Pitch", "Pitch", 2), k ("WarpMode", "Warp", 2), k ("Warp", "Amount", 2), k ("WarpShape", "Shape", 2),
    };
    return desc;
}

// Sets up all three groups in dependency order: specs, then controls made from them, then the FX
// layout and bar, and last the visibility of the sound sections.
void HovenAudioProcessorEditor::buildSections()
{
    timelineSections.specs = timelineList();

    // The oscillators go in first and so take indices 0 and 1; the sections of the fixed table
    // follow from index 2.
    soundSections.specs.clear();
    soundSections.specs.push_back (buildOscSection ("A"));
    soundSections.specs.push_back (buildOscSection ("B"));
    for (auto& desc : soundListAfterOscillators())
        soundSections.specs.push_back (std::move (desc));

    // Three parallel lists whose index is the stage number used by selectStage() and the FX bar.
    // Reordering one means reordering all of them.
    fxStageNames = { "HEAT", "GRIT", "SCULPT", "SWEEP", "MOTION", "PRESS", "ECHO", "SPACE" };
    fxStageSwitches = { "fxHeatOn", "fxGritOn", "fxSculptOn", "fxSweepOn", "fxMotionOn", "fxPressOn", "fxEchoOn", "fxSpaceOn" };
    fxStageCategories = { "Saturation", "Distortion", "EQ", "Filter", "Modulation", "Compressor", "Delay", "Reverb" };

    fxSections.specs = fxList();

    createSectionControls (timelineSections, false);
    createSectionControls (soundSections, true);
    createSectionControls (fxSections, true);

    // The length slider does not come from a spec table, so createSectionControls() has not
    // registered it.
    controlParams[&lengthSlider] = "lengthBars";

    buildFxLayout();

    // The bar reports back through two callbacks: a view switch ends in setFxView(), a chosen
    // stage in selectStage().
    fxBar = std::make_unique<trovan::FxBar> (processor.apvts, fxStageNames, fxStageSwitches);
    fxBar->details = fxStageCategories;
    fxBar->repaint();
    fxBar->onViewChange = [this] (trovan::FxBar::View view) { setFxView (view == trovan::FxBar::fx); };
    fxBar->onStageOpen = [this] (int index) { selectStage (index); };
    addAndMakeVisible (*fxBar);

    // Controls are added hidden, and updateSectionVisibility() handles just the sound sections.
    // The timeline has no pages, so its controls are shown here once.
    for (auto& list : timelineSections.controls)
        for (auto* control : list)
            control->setVisible (true);

    updateSectionVisibility();
}

// Fills a group's vectors from its specs. group.owned holds the components and deletes them; the
// pointers in controls, lamps and tabs, and the keys in controlParams, refer to them without
// owning.
void HovenAudioProcessorEditor::createSectionControls (SectionGroup& group, bool withLamps)
{
    const auto count = group.specs.size();
    // Every vector gets one slot for each spec, with null for a lamp or tab strip the section
    // lacks. Other methods index them without a bounds check and test for null instead.
    group.controls.assign (count, {});
    group.lamps.assign (count, nullptr);
    group.tabs.assign (count, nullptr);
    group.cards.assign (count, {});

    for (size_t i = 0; i < count; ++i)
    {
        const auto& desc = group.specs[i];
        const auto accent = paletteKeyFor (desc.title);

        for (const auto& entry : desc.controls)
        {
            auto* control = createControl (entry, accent);
            group.owned.add (control);
            controlParams[control] = entry.paramId;
            // Added invisible, so nothing flashes up on a page or view that is not selected.
            addChildComponent (control);
            group.controls[i].push_back (control);
        }

        if (withLamps && desc.switchParamId.isNotEmpty())
        {
            auto* lamp = new trovan::SectionLamp (processor.apvts, desc.switchParamId, desc.title);
            group.owned.add (lamp);
            // Dims the section at once instead of at the next timer tick. The full repaint is
            // needed because the cards are drawn by the editor itself, not by the lamp.
            lamp->onChange = [this] {
                updateSectionStates (false);
                repaint();
            };
            addChildComponent (lamp);
            group.lamps[i] = lamp;
        }

        if (desc.pageNames.size() > 1)
        {
            auto* tabs = new trovan::PageTabs (desc.pageNames);
            tabs->selected = 0;
            tabs->hovered = -1;
            tabs->setTooltip ("More controls for this section");
            group.owned.add (tabs);
            // The group is captured by reference and must therefore outlive its tabs, which holds
            // for the editor's own groups but not for a temporary. The index is copied, since the
            // loop variable is gone by the time a tab is clicked.
            tabs->onChange = [this, &group, index = (int) i] (int page) { selectSectionPage (group, index, page); };
            addChildComponent (tabs);
            group.tabs[i] = tabs;
        }
    }
}

// Chooses the widget by parameter type: a switch becomes a StageLamp, a choice an FxChoice,
// anything else a Knob, and an id without a parameter an FxKnob. The caller takes ownership of the
// result.
juce::Component* HovenAudioProcessorEditor::createControl (const hoven::KnobInfo& entry, juce::Colour accent)
{
    auto* parameter = processor.apvts.getParameter (entry.paramId);

    if (parameter == nullptr)
        return new trovan::FxKnob (processor.apvts, entry.paramId, entry.label, accent);

    if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        return new trovan::StageLamp (processor.apvts, entry.paramId, entry.extra.isNotEmpty() ? entry.extra : entry.label,
                                      accent);

    if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
        return new trovan::FxChoice (processor.apvts, entry.paramId, entry.label);

    auto* k = new trovan::Knob (processor.apvts, entry.paramId, entry.label, accent);
    // Just this last kind enters knobsByParam, so lamps and choices get no modulation marks from
    // updateLaneBadges().
    knobsByParam[entry.paramId] = k;
    const auto font = trovan::tokens::fontFor (trovan::tokens::type::body);
    // The label width is rounded up and given 6 pixels of air: 31.2 becomes 32 and then 38.
    minControlWidths[k] = (int) std::ceil (font.getStringWidthFloat (entry.label)) + 6;
    return k;
}

void HovenAudioProcessorEditor::collectLaneTargets (const SectionGroup& group, const juce::String& groupName,
                                                    std::vector<hoven::KnobInfo>& out) const
{
    // The group is recognised by its address, so callers have to pass the member itself, not a
    // copy.
    const auto inTimeline = &group == &timelineSections;

    for (const auto& section : group.specs)
    {
        for (const auto& entry : section.controls)
        {
            if (hoven::isBuildLaneId (entry.paramId) || ! isLaneable (entry.paramId))
                continue;

            // From here KnobInfo means something else than in the section tables: label is the
            // full target name, extra the group name, and value the bits of the ARGB colour
            // instead of a page.
            out.push_back ({ entry.paramId, laneTargetName (section, entry, inTimeline), groupName,
                             (int) paletteKeyFor (section.title).getARGB() });
        }
    }
}

std::vector<hoven::KnobInfo> HovenAudioProcessorEditor::buildLaneTargets() const
{
    std::vector<hoven::KnobInfo> targets;
    collectLaneTargets (timelineSections, "Timeline", targets);
    collectLaneTargets (soundSections, "Sound", targets);
    collectLaneTargets (fxSections, "FX", targets);
    return targets;
}

// Makes a name that can be understood away from its card, such as "Osc A Wave", "Amp Volume" or
// "Motion Rate".
juce::String HovenAudioProcessorEditor::laneTargetName (const SectionSpec& section, const hoven::KnobInfo& entry,
                                                        bool inTimeline)
{
    const auto base = entry.label.isNotEmpty() ? entry.label : entry.extra;

    // Timeline captions stand alone, except that "Curve" needs its section and becomes "Release
    // Curve". The "release" parameter is left out of that rule, or it would read "Release
    // Release".
    if (inTimeline)
        return (section.title == "RELEASE" && entry.paramId != "release") ? "Release " + base : base;

    // The stage wins over the title, so the "TAPE" card's "Wow" becomes "Echo Wow". A title with a
    // slash keeps the part before it: "AMP / OUT" becomes "AMP".
    auto source = section.stage.isNotEmpty() ? section.stage : section.title;
    if (source.contains (" /"))
        source = source.upToFirstOccurrenceOf (" /", false, false);

    juce::StringArray words;
    words.addTokens (source.toLowerCase(), " ", {});

    juce::String joined;
    for (const auto& word : words)
    {
        if (word.isEmpty())
            continue;
        // Raises the first letter of each word, "osc a" to "Osc A", and leaves a space at the end
        // for the caption to follow.
        joined << (word.length() == 1 ? word.toUpperCase() : word.substring (0, 1).toUpperCase() + word.substring (1)) << " ";
    }

    if (joined.isEmpty())
        return base.trim();

    return (joined + base).trim();
}

// Searches the groups in order and takes the first section that holds the parameter. An id found
// in none of them is returned unchanged, so the caller has something to show.
juce::String HovenAudioProcessorEditor::displayNameFor (const juce::String& paramId) const
{
    const std::pair<const SectionGroup*, bool> groups[] { { &timelineSections, true },
                                                          { &soundSections, false },
                                                          { &fxSections, false } };
    for (const auto& [group, inTimeline] : groups)
        for (const auto& section : group->specs)
            for (const auto& entry : section.controls)
                if (entry.paramId == paramId)
                    return laneTargetName (section, entry, inTimeline);

    return paramId;
}

// Turns a tabbed section to the page that holds the parameter. It does not switch between the
// sound and FX views, and a section without tabs has nothing to turn.
void HovenAudioProcessorEditor::revealParam (const juce::String& paramId)
{
    for (auto* group : { &soundSections, &fxSections })
    {
        for (size_t i = 0; i < group->specs.size(); ++i)
        {
            auto* tabs = group->tabs[i];
            if (tabs == nullptr)
                continue;

            for (const auto& entry : group->specs[i].controls)
                if (entry.paramId == paramId && entry.value != tabs->selected)
                    selectSectionPage (*group, (int) i, entry.value);
        }
    }
}

void HovenAudioProcessorEditor::selectSectionPage (SectionGroup& group, int index, int page)
{
    if (index < 0 || index >= (int) group.specs.size())
        return;

    if (auto* tabs = group.tabs[(size_t) index])
    {
        // With three pages a request for page 5 selects page 2. The inner jmax keeps the upper
        // limit from falling to -1 when there are no names.
        const auto clamped = juce::jlimit (0, juce::jmax (0, tabs->names.size() - 1), page);
        if (clamped != tabs->selected)
        {
            tabs->selected = clamped;
            tabs->repaint();
        }
    }

    // FX cards keep their page and visibility in fxLayout, while the sound cards read the page
    // straight from their tabs.
    if (&group == &fxSections)
    {
        if (index < (int) fxLayout.entries.size())
            fxLayout.entries[(size_t) index].selectedPage = page;
        fxLayout.updateVisibility();
    }
    else
    {
        updateSectionVisibility();
    }

    repaint();
}

// Has to run again after anything that changes the view, the card bounds or a selected page, since
// it derives visibility from these three and keeps no state of its own.
void HovenAudioProcessorEditor::updateSectionVisibility()
{
    for (size_t j = 0; j < soundSections.specs.size(); ++j)
    {
        const auto& card = soundSections.cards[j];
        const auto shown = ! showingFx && card.getWidth() >= 1 && card.getHeight() >= 1;
        auto* tabs = soundSections.tabs[j];
        // A section without tabs shows page 0, the default page in the tables.
        const auto page = tabs != nullptr ? tabs->selected : 0;
        const auto& desc = soundSections.specs[j];

        // Control c was made from spec entry c, so the same index finds its page.
        for (size_t c = 0; c < soundSections.controls[j].size(); ++c)
            soundSections.controls[j][c]->setVisible (shown && desc.controls[c].value == page);

        if (auto* lamp = soundSections.lamps[j])
            lamp->setVisible (shown);
        if (tabs != nullptr)
            tabs->setVisible (shown);
    }
}

// Stores the new view in the bar and in fxLayout before resized() runs, so that the layout works
// from current values. It does not return early when the view stays the same, because
// selectStage() calls it to lay out another stage.
void HovenAudioProcessorEditor::setFxView (bool fx)
{
    showingFx = fx;

    if (fxBar != nullptr)
    {
        const auto view = fx ? trovan::FxBar::fx : trovan::FxBar::sound;
        if (fxBar->view != view)
        {
            fxBar->view = view;
            fxBar->repaint();
        }
        if (fxBar->selectedStage != selectedStage)
        {
            fxBar->selectedStage = selectedStage;
            fxBar->repaint();
        }
    }

    fxLayout.stage = selectedStage;
    fxLayout.visible = fx;

    resized();
    repaint();
}

void HovenAudioProcessorEditor::selectStage (int index)
{
    const auto count = fxStageNames.size();
    // Out of range indices go to the nearest end: with eight stages, -1 gives 0 and 9 gives 7.
    const auto stage = index < 0 ? 0 : juce::jmin (index, count - 1);

    selectedStage = stage;
    if (fxBar != nullptr && fxBar->selectedStage != stage)
    {
        fxBar->selectedStage = stage;
        fxBar->repaint();
    }
    fxLayout.stage = stage;

    // In the sound view the stage is merely remembered; setFxView() applies it when the FX view
    // opens.
    if (showingFx)
        setFxView (true);
}

bool HovenAudioProcessorEditor::isTimeMode() const
{
    // The raw value is a float, so it is rounded before the comparison. Without the parameter the
    // editor stays in bars mode.
    if (auto* value = processor.apvts.getRawParameterValue ("lengthMode"))
        return juce::roundToInt (value->load()) == 1;
    return false;
}

// A section with no switch, or with one the state does not know, counts as on, so its card is not
// dimmed.
bool HovenAudioProcessorEditor::isSectionOn (juce::AudioProcessorValueTreeState& state, const juce::String& switchParamId)
{
    if (switchParamId.isEmpty())
        return true;
    if (auto* value = state.getRawParameterValue (switchParamId))
        return value->load() > 0.5f;
    return true;
}

void HovenAudioProcessorEditor::setControlInactive (juce::Component* control, bool inactive)
{
    if (auto* k = dynamic_cast<trovan::Knob*> (control))
    {
        k->setInactive (inactive);
        return;
    }

    if (auto* cell = dynamic_cast<trovan::FxCell*> (control))
    {
        // Skips the callback and the repaint when nothing changes, since a forced update passes
        // every sound control through here.
        if (cell->inactive == inactive)
            return;
        cell->inactive = inactive;
        cell->inactiveChanged();
        cell->repaint();
    }
}
