#pragma once

// The effect browser's rows and panels: the category button of the left
// column (a colour bar and a count), the effect row of the list (name in its
// category colour, favourite star, capability badges of a hosted plug-in),
// the description pane under the list and the glass panel both scrolling
// areas show.
//
// Pages and the column are rebuilt, not updated: a row's callbacks capture
// by value what they need and never outlive it. A right-click action may
// delete its own row (a favourite toggle rebuilds the page), so the row does
// nothing after running it.
//
// Threads: message thread.

#include "hosting/PluginCapabilities.h"
#include "ui/UiFont.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace EffectBrowser
{
class CategoryButton : public juce::TextButton
{
public:
    CategoryButton (const juce::String& label, juce::Colour colour, int count);
    ~CategoryButton() override;

    juce::Colour colour;
    int count = 0;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

// JUCE's buttons are tooltip clients already; the row answers with its description.
class EffectButton : public juce::TextButton
{
public:
    static constexpr int badgeStep = 14; // a badge's diameter and the gap to the next
    static constexpr int textInset = 34;  // the name's area loses this much width

    EffectButton (const juce::String& name, const juce::String& description, const juce::Colour& colour);
    ~EffectButton() override;

    bool isFavourite = false;
    std::function<void()> onRightClick;
    PluginCapabilities capabilities;
    juce::String description;
    juce::Colour colour;

    // A right press with an action runs it alone (no click follows); any
    // other press is an ordinary button press.
    void mouseDown (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    juce::String getTooltip() override { return description; }

    // Where the badges of the set flags go, rightmost first, in local coordinates.
    static juce::Array<juce::Rectangle<float>> badgeSquares (juce::Rectangle<float> bounds, const PluginCapabilities& flags);
    // The star's outline in a box of the bounds' rightmost 20 px less 3 on every side.
    static juce::Path starPath (juce::Rectangle<float> bounds);
};

// The last hovered effect's description; it keeps it when the pointer leaves.
class DescriptionPane : public juce::Component
{
public:
    juce::String text;
    juce::Font font = ui::font (11.0f);

    void paint (juce::Graphics& g) override;
};

class ContentPanel : public juce::Component
{
public:
    void paint (juce::Graphics& g) override;
};
} // namespace EffectBrowser
