#pragma once

// A page of the instrument browser's content viewport: groups of entry
// buttons under their headings, packed into as many columns as the width
// holds, each group into the column that is shortest so far. The panel owns
// its headings and buttons; it is laid out by relayout, not on resize.
//
// Threads: message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace InstrumentBrowser
{
class ContentPanel : public juce::Component
{
public:
    struct CategoryGroup
    {
        juce::Label* header = nullptr; // may be absent
        std::vector<juce::Component*> buttons;
    };

    ContentPanel() = default;
    ~ContentPanel() override;

    // Takes the heading and buttons as children it owns, in display order.
    CategoryGroup& addGroup (std::unique_ptr<juce::Label> header, std::vector<std::unique_ptr<juce::Component>> buttons);
    const std::vector<CategoryGroup>& getGroups() const noexcept { return groups; }

    int columnWidth = 130, buttonHeight = 18, buttonSpacing = 1, columnGap = 8, groupGap = 6, headerHeight = 14;

    // Positions every heading and button for the width and sets the panel's
    // size; no groups or a width of 0 or less changes nothing.
    void relayout (int width);
    void paint (juce::Graphics& g) override;

private:
    std::vector<CategoryGroup> groups;
    juce::OwnedArray<juce::Component> owned;
};
} // namespace InstrumentBrowser
