#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** A lane view that keeps the menus it would open, with their callbacks, instead of showing them, so a
    test can read the items and answer late. */
template <typename View>
struct MenuRecording : View
{
    using View::View;

    struct Shown
    {
        juce::PopupMenu menu;
        std::function<void (int)> callback;
    };
    std::vector<Shown> shown;

    void showMenu (juce::PopupMenu menu, std::function<void (int)> callback) override
    {
        shown.push_back ({ std::move (menu), std::move (callback) });
    }
};
