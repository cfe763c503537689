#include "EditorFixture.h"
#include "PeerInput.h"
#include "XTestInput.h"
#include "support/DrawnText.h"
#include "ui/KitProcessor.h"

#include "ui/kit/FxCells.h"
#include "ui/kit/Typefaces.h"

#include <cmath>
#include <functional>
#include <map>
#include <optional>

using editortest::centreIn;
using editortest::EditorFixture;
using editortest::PeerMouse;
using editortest::pressKey;
using hoven::test::pumpMessages;

namespace
{
/** A font of a type role: its face, size and tracking. */
bool isRole (const juce::Font& font, const trovan::tokens::TypeRole& role)
{
    const auto expected = trovan::tokens::fontFor (role);
    return font.getTypefacePtr() == expected.getTypefacePtr() && std::abs (font.getHeight() - expected.getHeight()) < 0.01f
        && std::abs (font.getExtraKerningFactor() - expected.getExtraKerningFactor()) < 0.001f;
}

/** An item's text: in the menu font's face, at its height or below (JUCE fits the text to its row). */
bool isItemFont (const juce::Font& font)
{
    const auto menuFont = trovan::tokens::fontFor (trovan::tokens::type::body, 12.5f);
    return font.getTypefacePtr() == menuFont.getTypefacePtr() && font.getHeight() <= menuFont.getHeight() + 0.01f
        && font.getHeight() > 10.0f;
}

/** The colour most pixels of an image have: for a menu, its background. */
juce::Colour commonestColour (const juce::Image& image)
{
    std::map<juce::uint32, int> counts;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];

    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it)
        if (it->second > best->second)
            best = it;
    return juce::Colour (best->first);
}

bool nearRgb (juce::Colour a, juce::Colour b, int tolerance = 6)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** The menu that is open now: JUCE shows it as a window of its own on the desktop, modal while open. */
juce::Component* openMenuWindow()
{
    auto* modal = juce::Component::getCurrentlyModalComponent();
    return modal != nullptr && modal->getName() == "menu" && modal->isOnDesktop() ? modal : nullptr;
}

template <typename Type>
Type* firstShowing (juce::Component& root)
{
    for (auto* child : root.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child); found != nullptr && found->isShowing())
            return found;
        if (auto* deeper = firstShowing<Type> (*child))
            return deeper;
    }
    return nullptr;
}

template <typename Predicate>
bool pumpUntil (Predicate done, int timeoutMs = 2000)
{
    for (int waited = 0; ! done(); waited += 10)
    {
        if (waited >= timeoutMs)
            return false;
        pumpMessages (10);
    }
    return true;
}

/** Brings a window onto the display and waits until it is the active one, as a user's first click on it
    would make it (a window manager maps a window and hands it the focus in its own time); false when it
    never becomes active. A menu closes itself soon while its program is not the active one. */
bool showActive (juce::Component& window, int styleFlags)
{
    window.addToDesktop (styleFlags);
    window.setVisible (true);
    const auto active = [&window] {
        return juce::Process::isForegroundProcess() && window.getPeer() != nullptr && window.getPeer()->isFocused();
    };
    for (int attempt = 0; attempt < 100 && ! active(); ++attempt)
    {
        window.toFront (true);
        pumpMessages (20);
    }
    pumpMessages (300);
    return active();
}

/** Closing a menu gives its window the focus back; a window manager answers late with a reconfigured
    frame, which JUCE takes for a moving host window and so closes whatever menu is open by then. */
void closeMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (300);
}

/** The real editor in a window of its own on the display. It has no title bar, like the editor inside a
    host's window (JUCE closes the open menu whenever a titled window is reconfigured, taking that for a
    drag of its title bar). Menus are looked at in the instant they open: a window manager may close one
    soon after (see closeMenus). */
struct EditorOnDesktop : EditorFixture
{
    void SetUp() override
    {
        if (! editortest::hasDisplay())
            GTEST_SKIP() << "needs an X display (the test set-up starts Xvfb)";
        EditorFixture::SetUp();
        editor->setTopLeftPosition (40, 40);
        mouse.emplace (*editor);
        active = showActive (*editor, juce::ComponentPeer::windowAppearsOnTaskbar);
    }

    void TearDown() override
    {
        if (editor != nullptr)
            closeMenus();
        EditorFixture::TearDown();
    }

    juce::ComponentPeer& peer() { return *editor->getPeer(); }

    juce::Point<float> segmentCentre (int type) const
    {
        for (const auto& s : editor->presetBar.segments)
            if (s.type == type)
                return editor->getLocalPoint (&editor->presetBar,
                                              juce::Rectangle<int> (s.x, s.y, s.width, s.height).getCentre())
                    .toFloat();
        ADD_FAILURE() << "no preset bar segment of type " << type;
        return {};
    }

    /** A click as a user makes it: the pointer goes there, then the button goes down and up. */
    void clickAt (juce::Point<float> local, juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        juce::Desktop::setMousePosition (editor->localPointToGlobal (local).roundToInt());
        mouse->click (local, button);
    }

    std::optional<PeerMouse> mouse;
    bool active = false;
};
} // namespace

TEST_F (EditorOnDesktop, EveryMenuAClickOpensWearsTheKitsLook)
{
    editor->setFxView (true);
    auto* choice = firstShowing<trovan::FxChoice> (*editor);
    ASSERT_NE (choice, nullptr) << "the FX view shows a choice cell";
    const auto choicePoint = centreIn (*editor, *choice);
    editor->setFxView (false);

    auto* volume = knobFor ("volume");
    ASSERT_NE (volume, nullptr);
    const auto presetCount = (int) processor->presetManager.getPresetList().size();
    const auto right = juce::ModifierKeys::rightButtonModifier;

    const struct
    {
        const char* opener;
        std::function<void()> open;
        juce::StringArray headers; // as the menu draws them; spaces are not drawn
    } cases[] {
        { "gear", [&] { clickAt (centreIn (*editor, editor->gearButton)); }, { "QELTA" } },
        { "preset name box",
          [&] { clickAt (segmentCentre (trovan::PresetBar::nameBox)); },
          { juce::String (presetCount) + "PRESETS" } },
        { "save button", [&] { clickAt (segmentCentre (trovan::PresetBar::save)); }, {} },
        { "knob's automation", [&] { clickAt (centreIn (*editor, volume->getSlider()), right); }, {} },
        { "lane canvas", [&] { clickAt (centreIn (*editor, *editor->passView), right); }, { "SHAPE", "SNAP" } },
        { "+ Automate",
          [&] { clickAt (editor->getLocalPoint (editor->laneBar.get(), editor->laneBar->getAutomateButton().getCentre())); },
          { "DRAWAUTOMATIONFOR" } },
        { "+ Route",
          [&] {
              editor->laneBar->addBuildLane();
              editor->passView->selectLane (editor->laneBar->getSelectedLaneId());
              editor->passView->setPanelMode (2);
              auto& routes = editor->passView->routeList;
              ASSERT_TRUE (routes.isShowing());
              clickAt (editor->getLocalPoint (&routes, routes.getAddArea().getCentre()));
          },
          { "ROUTEBUILDATO" } },
        { "FX choice",
          [&] {
              editor->setFxView (true);
              clickAt (choicePoint);
          },
          {} },
    };

    const auto background = editor->lookAndFeel.findColour (juce::PopupMenu::backgroundColourId);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.opener);
        c.open();

        auto* window = openMenuWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (&window->getLookAndFeel(), &editor->lookAndFeel);
        EXPECT_TRUE (nearRgb (commonestColour (window->createComponentSnapshot (window->getLocalBounds())), background));

        // Section headers in capitals in the eyebrow type, muted; every other text in the menu font.
        juce::StringArray headers;
        for (const auto& text : hoven::test::textsPaintedBy (*window))
        {
            if (isRole (text.font, trovan::tokens::type::eyebrow))
            {
                headers.add (text.text);
                EXPECT_EQ (text.colour, trovan::tokens::textMuted) << text.text;
            }
            else
            {
                EXPECT_TRUE (isItemFont (text.font)) << text.text << " at " << text.font.getHeight();
            }
        }
        EXPECT_EQ (headers, c.headers);

        closeMenus();
    }
}

TEST (KitMenuOnDesktop, AControlLendsItsMenuTheLookOfWhereverItSits)
{
    if (! editortest::hasDisplay())
        GTEST_SKIP() << "needs an X display (the test set-up starts Xvfb)";

    kittest::ParamsProcessor processor (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { "mode", 1 }, "Mode", juce::StringArray { "LP", "BP", "HP" }, 0));

    trovan::HovenLookAndFeel ownLook;
    juce::Component parent;
    parent.setLookAndFeel (&ownLook);
    parent.setBounds (60, 60, 200, 120);
    trovan::FxChoice choice (processor.state, "mode", "Filter");
    choice.setBounds (10, 10, 100, 78);
    parent.addAndMakeVisible (choice);
    showActive (parent, 0);

    const auto at = centreIn (parent, choice);
    juce::Desktop::setMousePosition (parent.localPointToGlobal (at).roundToInt());
    PeerMouse (parent).click (at);

    auto* window = openMenuWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (&window->getLookAndFeel(), &ownLook);

    closeMenus();
    parent.setLookAndFeel (nullptr);
}

TEST_F (EditorOnDesktop, AMenuOpenWhenTheWindowClosesGoesWithIt)
{
    clickAt (centreIn (*editor, editor->gearButton));
    ASSERT_NE (openMenuWindow(), nullptr);

    editor.reset();
    pumpMessages (50);

    // The menu wore the editor's look-and-feel, which has gone with it.
    EXPECT_EQ (openMenuWindow(), nullptr);
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        EXPECT_NE (juce::Desktop::getInstance().getComponent (i)->getName(), "menu");
}

/** Saving a preset with nothing but the pointer and the keyboard: Save, "Save preset as...", a name,
    Return. */
struct EditorSaveOnDesktop : EditorOnDesktop
{
    void SetUp() override
    {
        EditorOnDesktop::SetUp();
        if (IsSkipped())
            return;
        // Typing needs the display's keyboard focus, which only the active window has.
        ASSERT_TRUE (active) << "the window never became the active one";
        mouse->pressRaisesWindow = true;
        presets = processor->presetManager.getPresetsFolder();
        ASSERT_TRUE (presets.getFullPathName().isNotEmpty());
        presets.deleteRecursively();
    }

    void TearDown() override
    {
        if (presets != juce::File())
            presets.deleteRecursively();
        EditorOnDesktop::TearDown();
    }

    /** Clicks Save and takes the menu's first item, "Save preset as...", with the pointer (hovering first:
        a menu ignores a release in its first quarter second) or with the arrow and Return keys. */
    void openSaveDialog (bool withPointer)
    {
        clickAt (segmentCentre (trovan::PresetBar::save));
        auto* menu = openMenuWindow();
        ASSERT_NE (menu, nullptr);

        if (withPointer)
        {
            auto* item = menu->getNumChildComponents() > 0 ? menu->getChildComponent (0) : nullptr;
            ASSERT_NE (item, nullptr);
            if (auto* handler = item->getAccessibilityHandler())
            {
                ASSERT_EQ (handler->getTitle(), "Save preset as...");
            }
            const auto at = centreIn (*menu, *item);
            juce::Desktop::setMousePosition (menu->localPointToGlobal (at).roundToInt());
            PeerMouse menuMouse (*menu);
            menuMouse.pressRaisesWindow = true;
            menuMouse.send (at, {});
            pumpMessages (300);
            ASSERT_EQ (openMenuWindow(), menu) << "the menu closed by itself";
            menuMouse.click (at, juce::ModifierKeys::leftButtonModifier, 100);
            // The press gave the system's focus to the menu's own window. The editor's window hears that
            // it lost it before the menu's answer comes, and that it got it back after the dialog opened.
            peer().handleFocusLoss();
        }
        else
        {
            pressKey (peer(), juce::KeyPress::downKey);
            pressKey (peer(), juce::KeyPress::returnKey);
        }

        ASSERT_TRUE (pumpUntil ([this] { return editor->saveDialog != nullptr && editor->saveDialog->isShowing(); }))
            << "the menu is " << (openMenuWindow() != nullptr ? "still open" : "closed");
        if (withPointer)
            peer().handleFocusGain();
        pumpMessages (200);
    }

    juce::File presets;
};

TEST_F (EditorSaveOnDesktop, TheNameFieldTakesTypingAtOnce)
{
    const struct
    {
        bool withPointer;
        juce::String current, typed, file;
    } cases[] {
        { true, "Init", "Riser", "Riser.xml" },           // Init shows an empty field
        { true, "Riser", "Fall Lift", "Fall Lift.xml" },  // a shown name is selected, so typing replaces it
        { false, "Fall Lift", "Sweep", "Sweep.xml" },     // the menu answered from the keyboard
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        ASSERT_EQ (processor->presetManager.getCurrentPresetName(), c.current);
        // A button the user clicked before holds the focus; the window gives the focus back to it.
        auto* button = firstShowing<juce::TextButton> (*editor);
        ASSERT_NE (button, nullptr);
        button->grabKeyboardFocus();
        ASSERT_TRUE (button->hasKeyboardFocus (false));
        openSaveDialog (c.withPointer);
        if (HasFatalFailure())
            return;

        auto* field = editor->saveDialog->getTextEditor ("name");
        ASSERT_NE (field, nullptr);
        EXPECT_TRUE (peer().isFocused()) << "the window system sends the keys to another window";
        EXPECT_TRUE (field->hasKeyboardFocus (false));
        EXPECT_EQ (field->getHighlightedText(), c.current == "Init" ? juce::String() : c.current);

        editortest::typeText (peer(), c.typed);
        EXPECT_EQ (field->getText(), c.typed);
        pressKey (peer(), juce::KeyPress::returnKey);
        pumpMessages (100);

        EXPECT_TRUE (presets.getChildFile (c.file).existsAsFile());
        EXPECT_EQ (editor->saveDialog, nullptr);
        EXPECT_EQ (processor->presetManager.getCurrentPresetName(), c.typed);
    }
    EXPECT_EQ (presets.getNumberOfChildFiles (juce::File::findFiles), 3);
}

TEST_F (EditorSaveOnDesktop, KeysTypedAroundALateReturnOfTheFocusAllReachTheField)
{
    // A control the user clicked before holds the focus when a click on a menu item takes the system's
    // focus to the menu's window; the window remembers that control.
    auto* button = firstShowing<juce::TextButton> (*editor);
    ASSERT_NE (button, nullptr);
    button->grabKeyboardFocus();
    peer().handleFocusLoss();
    editor->showSaveDialog();
    pumpMessages (100);
    auto* field = editor->saveDialog->getTextEditor ("name");
    ASSERT_TRUE (field->hasKeyboardFocus (false));

    // The window hears that it has the focus back only with the first key, read in the same batch: JUCE
    // hands the focus to the remembered control before the key, and tells the editor of it after.
    peer().handleFocusGain();
    pressKey (peer(), 'B', 'B');
    pumpMessages (50);
    editortest::typeText (peer(), "ar");
    EXPECT_EQ (field->getText(), juce::String ("Bar"));

    // The focus leaves and comes back between two keys (a window manager answering late): what was typed
    // stays.
    peer().handleFocusLoss();
    peer().handleFocusGain();
    pumpMessages (50);
    editortest::typeText (peer(), " Check");
    EXPECT_EQ (field->getText(), juce::String ("Bar Check"));
}

/** The save dialog driven by the X server's own pointer and keys, with the window manager in the way:
    every click and key goes to the X window the server picks, as a user's does. */
struct EditorSaveTypedOnDesktop : EditorSaveOnDesktop
{
    void SetUp() override
    {
        EditorSaveOnDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (! x.isAvailable())
            GTEST_SKIP() << "needs the X server's XTest extension";
    }

    juce::Point<int> onScreen (juce::Point<float> local) const { return editor->localPointToGlobal (local).roundToInt(); }

    /** Opens a menu with a click and closes it with Escape, as a user looking for something else does. */
    void openAndEscape (juce::Point<float> opener)
    {
        x.click (onScreen (opener));
        ASSERT_TRUE (pumpUntil ([] { return openMenuWindow() != nullptr; })) << "no menu opened";
        pumpMessages (150);
        x.pressKeySym (editortest::XTestInput::escapeKey);
        ASSERT_TRUE (pumpUntil ([] { return openMenuWindow() == nullptr; })) << "Escape left the menu open";
        pumpMessages (150);
    }

    /** Save, then "Save preset as..." picked with the pointer. */
    void pickSavePresetAs()
    {
        x.click (onScreen (segmentCentre (trovan::PresetBar::save)));
        ASSERT_TRUE (pumpUntil ([] { return openMenuWindow() != nullptr; })) << "the save menu did not open";
        auto* menu = openMenuWindow();
        auto* item = menu->getNumChildComponents() > 0 ? menu->getChildComponent (0) : nullptr;
        ASSERT_NE (item, nullptr);
        x.click (menu->localPointToGlobal (item->getLocalBounds().getCentre()), 300);
        ASSERT_TRUE (pumpUntil ([this] { return editor->saveDialog != nullptr && editor->saveDialog->isShowing(); }))
            << "the save dialog did not open";
    }

    editortest::XTestInput x;
};

TEST_F (EditorSaveTypedOnDesktop, TheFirstKeyAfterMenusReachesTheNameField)
{
    constexpr int rounds = 20;
    // A user who starts typing soon after the dialog shows: the window's answer to getting the system's
    // focus back may still wait in the X library's queue then, and comes in with the first key.
    constexpr int userPauseMs = 300;
    const juce::String typed ("Bar Check");

    const auto window = (juce::int64) (juce::pointer_sized_uint) peer().getNativeHandle();
    juce::StringArray faults;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round + 1));
        for (const auto opener : { centreIn (*editor, editor->gearButton), segmentCentre (trovan::PresetBar::nameBox) })
        {
            openAndEscape (opener);
            if (HasFatalFailure())
                return;
        }
        pickSavePresetAs();
        if (HasFatalFailure())
            return;

        pumpMessages (userPauseMs);
        const auto focusWindow = (juce::int64) x.focusWindow();
        x.type (typed);
        const auto fieldText = editor->saveDialog->getTextEditorContents ("name");
        x.pressKeySym (editortest::XTestInput::returnKey);
        const auto closed = pumpUntil ([this] { return editor->saveDialog == nullptr; });

        const auto files = presets.findChildFiles (juce::File::findFiles, false);
        if (files.size() != 1 || files[0].getFileName() != typed + ".xml")
            faults.add ("round " + juce::String (round + 1) + ": the field held \"" + fieldText + "\", the X focus was on "
                        + (focusWindow == window ? juce::String ("the editor's window")
                                                 : "window 0x" + juce::String::toHexString (focusWindow)));
        presets.deleteRecursively();
        if (! closed)
            editor->saveDialog.reset();
    }
    EXPECT_TRUE (faults.isEmpty()) << faults.size() << " of " << rounds << " names were not saved whole:\n"
                                   << faults.joinIntoString ("\n");
}
