#include "ui/editor/HovenAudioProcessorEditor.h"

#include "platform/OpenFolder.h"
#include "processor/DataFolders.h"

#include <map>

namespace
{
constexpr const char* userBank = "Your presets";

using SafeEditor = juce::Component::SafePointer<HovenAudioProcessorEditor>;

constexpr const char* nameField = "name";

/** The save dialog hands its name field the keys that come to the dialog itself.

    A click on a menu item gives the system's focus to the menu's own window. When the window gets it back,
    JUCE hands it to the control that had it before the menu, which the dialog blocks, so keys go to the
    dialog; the editor moves the focus on into the field only when JUCE tells it of the change, later.
    Under X, that return of the focus can wait in the X library's queue until the first key arrives, and
    both are read at once: without this, that key would be lost (or, in a host, go to the host). */
class SaveDialog : public juce::AlertWindow
{
public:
    using juce::AlertWindow::AlertWindow;

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (juce::AlertWindow::keyPressed (key))
            return true;

        auto* field = getTextEditor (nameField);
        if (field == nullptr || ! field->isShowing() || field->hasKeyboardFocus (false))
            return false;

        field->grabKeyboardFocus();
        return field->keyPressed (key);
    }
};

/** A menu is a top-level window of its own: it wears the window's look only when it is handed it. */
void showMenuInLookOf (juce::Component& owner, juce::PopupMenu menu, const juce::PopupMenu::Options& options,
                       std::function<void (int)> onResult)
{
    menu.setLookAndFeel (&owner.getLookAndFeel());
    menu.showMenuAsync (options, std::move (onResult));
}
} // namespace

void HovenAudioProcessorEditor::showPresetsFolder()
{
    const auto folder = processor.presetManager.getPresetsFolder();
    if (folder.getFullPathName().isEmpty())
        return;
    folder.createDirectory();
    hoven::platform::openFolder (folder);
}

void HovenAudioProcessorEditor::showRendersFolder()
{
    const auto folder = hoven::getRendersFolder();
    if (folder.getFullPathName().isEmpty())
        return;
    folder.createDirectory();
    if (folder.isDirectory())
        hoven::platform::openFolder (folder);
}

juce::Rectangle<int> HovenAudioProcessorEditor::presetBarSegmentOnScreen (int segmentType) const
{
    for (const auto& s : presetBar.segments)
        if (s.type == segmentType)
            return presetBar.localAreaToGlobal (juce::Rectangle<int> (s.x, s.y, s.width, s.height));
    return {};
}

juce::PopupMenu HovenAudioProcessorEditor::buildSettingsMenu()
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Qelta");
    menu.addItem (1, "Show presets folder");
    menu.addItem (2, "Show renders folder (Drag audio files)");
    menu.addSeparator();
    menu.addItem (3, "Save this sound as the default for new instances");
    menu.addItem (4, "Reset the default to Init", processor.presetManager.hasSavedDefault());
    return menu;
}

void HovenAudioProcessorEditor::showSettingsMenu()
{
    showMenuInLookOf (*this, buildSettingsMenu(), juce::PopupMenu::Options().withTargetComponent (&gearButton),
                      [safe = SafeEditor (this)] (int id) {
                          if (auto* editor = safe.getComponent())
                              editor->handleSettingsMenuResult (id);
                      });
}

void HovenAudioProcessorEditor::handleSettingsMenuResult (int id)
{
    switch (id)
    {
        case 1: showPresetsFolder(); break;
        case 2: showRendersFolder(); break;
        case 3: saveAsDefaultOrAsk(); break;
        case 4: processor.presetManager.resetDefault(); break;
        default: break;
    }
}

juce::PopupMenu HovenAudioProcessorEditor::buildSaveMenu()
{
    juce::PopupMenu menu;
    menu.addItem (1, "Save preset as...");
    menu.addItem (2, "Save as default for new instances");
    menu.addItem (3, "Reset the default to Init", processor.presetManager.hasSavedDefault());
    menu.addSeparator();
    menu.addItem (4, "Show presets folder");
    return menu;
}

void HovenAudioProcessorEditor::showSaveMenu()
{
    showMenuInLookOf (*this, buildSaveMenu(),
                      juce::PopupMenu::Options().withTargetScreenArea (presetBarSegmentOnScreen (trovan::PresetBar::save)),
                      [safe = SafeEditor (this)] (int id) {
                          if (auto* editor = safe.getComponent())
                              editor->handleSaveMenuResult (id);
                      });
}

void HovenAudioProcessorEditor::handleSaveMenuResult (int id)
{
    switch (id)
    {
        case 1: showSaveDialog(); break;
        case 2: saveAsDefaultOrAsk(); break;
        case 3: processor.presetManager.resetDefault(); break;
        case 4: showPresetsFolder(); break;
        default: break;
    }
}

void HovenAudioProcessorEditor::saveAsDefaultOrAsk()
{
    // A default that cannot be written must not look saved: offer to keep the sound under a name.
    if (! processor.presetManager.saveAsDefault())
        showSaveDialog (saveFailedMessage, processor.presetManager.getCurrentPresetName());
}

juce::PopupMenu HovenAudioProcessorEditor::buildPresetBrowser (const std::vector<hoven::PresetEntry>& list,
                                                               const juce::String& current) const
{
    juce::StringArray bankOrder;
    std::map<juce::String, juce::PopupMenu> banks;
    std::map<juce::String, int> counts;
    std::map<juce::String, bool> holdsCurrent;

    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& entry = list[i];
        const auto bank = entry.isFactory ? entry.bank : juce::String (userBank);
        bankOrder.addIfNotAlreadyThere (bank);

        const auto ticked = entry.name == current;
        banks[bank].addItem ((int) i + 1, entry.name, true, ticked);
        ++counts[bank];
        holdsCurrent[bank] = holdsCurrent[bank] || ticked;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader (juce::String ((int) list.size()) + " presets");

    for (const auto& bank : bankOrder)
        if (bank != userBank)
            menu.addSubMenu (bank + "  (" + juce::String (counts[bank]) + ")", banks[bank], true, juce::Image(),
                             holdsCurrent[bank]);

    menu.addSeparator();

    if (bankOrder.contains (userBank))
        menu.addSubMenu (userBank, banks[userBank], true, juce::Image(), holdsCurrent[userBank]);
    else
        menu.addItem (-1, "Your presets: save one with the Save button", false);

    return menu;
}

void HovenAudioProcessorEditor::showPresetBrowser()
{
    auto& presets = processor.presetManager;
    presets.rescanUserPresets();
    auto list = presets.getPresetList();
    auto menu = buildPresetBrowser (list, presets.getCurrentPresetName());

    const auto nameBox = presetBarSegmentOnScreen (trovan::PresetBar::nameBox);
    showMenuInLookOf (*this, std::move (menu),
                      juce::PopupMenu::Options().withTargetScreenArea (nameBox).withMinimumWidth (nameBox.getWidth()),
                      [safe = SafeEditor (this), list = std::move (list)] (int id) {
                          if (auto* editor = safe.getComponent())
                              editor->handlePresetBrowserResult (list, id);
                      });
}

void HovenAudioProcessorEditor::handlePresetBrowserResult (const std::vector<hoven::PresetEntry>& list, int id)
{
    if (id < 1 || id > (int) list.size())
        return;

    // A preset plays once only when it really became the sound.
    if (processor.presetManager.loadPreset (list[(size_t) id - 1]))
        onPlay();

    refreshPresetBar();
}

juce::PopupMenu HovenAudioProcessorEditor::buildAutomationMenu (const juce::String& paramId) const
{
    auto& model = processor.laneModel;
    juce::PopupMenu menu;

    if (model.hasLane (paramId))
    {
        menu.addItem (2, "Edit its automation");
        menu.addItem (3, model.isLaneEnabled (paramId) ? "Turn automation off (use the knob)" : "Turn automation back on");
        menu.addItem (4, "Remove automation");
    }
    else
    {
        menu.addItem (1, "Draw automation for " + displayNameFor (paramId));
    }
    return menu;
}

void HovenAudioProcessorEditor::showAutomationMenu (const juce::String& paramId, juce::Point<int> screenPosition)
{
    showMenuInLookOf (*this, buildAutomationMenu (paramId),
                      juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                      [safe = SafeEditor (this), paramId] (int id) {
                          if (auto* editor = safe.getComponent())
                              editor->handleAutomationMenuResult (paramId, id);
                      });
}

void HovenAudioProcessorEditor::handleAutomationMenuResult (const juce::String& paramId, int id)
{
    if (id == 0)
        return;

    auto& model = processor.laneModel;
    processor.undoManager.beginNewTransaction ("Automation");

    switch (id)
    {
        case 1:
        case 2:
            if (laneBar != nullptr)
                laneBar->automateParameter (paramId);
            break;
        case 3: model.setLaneEnabled (paramId, ! model.isLaneEnabled (paramId)); break;
        case 4: model.removeLane (paramId); break;
        default: break;
    }

    lanesDirty = true;
}

void HovenAudioProcessorEditor::showSaveDialog()
{
    const auto current = processor.presetManager.getCurrentPresetName();
    showSaveDialog (saveMessage, current == "Init" ? juce::String() : current);
}

void HovenAudioProcessorEditor::showSaveDialog (const juce::String& message, const juce::String& name)
{
    if (saveDialog != nullptr && saveDialog->isCurrentlyModal (false))
        saveDialog->exitModalState (0);
    saveDialog.reset();

    saveDialogMessage = message;
    saveDialog = std::make_unique<SaveDialog> ("Save preset", message, juce::MessageBoxIconType::NoIcon, this);
    if (&saveDialog->getLookAndFeel() != &lookAndFeel)
        saveDialog->setLookAndFeel (&lookAndFeel);

    saveDialog->addTextEditor (nameField, name, {});
    saveDialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The buttons come first in the dialog's focus order; ranked with them, the field (above them) is
    // where the focus goes whenever the dialog takes it. Typing replaces the shown name, selected once as
    // the dialog opens: selected again whenever the field regains the focus, what was typed before a late
    // return of the focus would be replaced by the next key.
    auto* field = saveDialog->getTextEditor (nameField);
    field->setExplicitFocusOrder (1);
    field->setSelectAllWhenFocused (false);

    // An alert window starts out as a desktop window of its own. Shown there, even for an instant, it
    // would take the system's keyboard focus away with it when it moves into the editor, so it becomes
    // a child before it becomes visible.
    addChildComponent (*saveDialog);
    saveDialog->setCentrePosition (getWidth() / 2, getHeight() / 2);
    saveDialog->setVisible (true);
    saveDialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe = SafeEditor (this)] (int result) {
                                     if (auto* editor = safe.getComponent())
                                         editor->handleSaveDialogResult (result);
                                 }),
                                 false);
    focusSaveDialogField();
    field->selectAll();
}

void HovenAudioProcessorEditor::globalFocusChanged (juce::Component* focused)
{
    // A click on a menu item hands the system's focus to the menu's own window; when it comes back, after
    // the dialog has opened, JUCE gives it to the control that had it before. Nothing outside the open
    // dialog can take keys then (they all go to the dialog), so the focus goes back into the name field.
    if (focused != nullptr && saveDialog != nullptr && saveDialog->isCurrentlyModal (false) && isParentOf (focused)
        && ! saveDialog->isParentOf (focused))
        focusSaveDialogField();
}

void HovenAudioProcessorEditor::focusSaveDialogField()
{
    if (saveDialog == nullptr)
        return;

    if (auto* field = saveDialog->getTextEditor (nameField); field != nullptr && field->isShowing()
                                                          && ! field->hasKeyboardFocus (false))
        field->grabKeyboardFocus();
}

void HovenAudioProcessorEditor::handleSaveDialogResult (int result)
{
    if (saveDialog == nullptr)
        return;

    const auto text = saveDialog->getTextEditorContents (nameField);
    const auto trimmed = text.trim();
    const auto failed = result == 1 && trimmed.isNotEmpty() && ! processor.presetManager.saveUserPreset (trimmed);

    // The dialog is closed (or asked again) later: this runs inside its own modal callback.
    juce::MessageManager::callAsync ([safe = SafeEditor (this), failed, text] {
        auto* editor = safe.getComponent();
        if (editor == nullptr)
            return;

        if (failed)
            editor->showSaveDialog (saveFailedMessage, text);
        else
            editor->saveDialog.reset();
    });
}
