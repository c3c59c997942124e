#pragma once

// The two kinds of row in the instrument browser's sidebar: a source button
// (a toggle in the sidebar's radio group whose component id is the item id)
// and a section heading. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

namespace InstrumentBrowser
{
class SidebarButton : public juce::TextButton
{
public:
    static constexpr int radioGroup = 42;

    SidebarButton (const juce::String& text, juce::Colour accent, const juce::String& badge);

    juce::Colour accentColour;
    juce::String badgeText; // drawn right-aligned; empty for none

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
};

class SectionLabel : public juce::Component
{
public:
    explicit SectionLabel (const juce::String& heading) : text (heading) {}

    juce::String text;

    void paint (juce::Graphics& g) override;
};
} // namespace InstrumentBrowser
