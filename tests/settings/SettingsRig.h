#pragma once

// The settings menu on a processor of its own in a temporary home, at a
// width a host would give it, and the small helpers its tests share. Bodies
// in SettingsRig.cpp.

#include "processor/ProcessorFacets.h"
#include "settings/SettingsMenuComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>

namespace zibrotest
{
class ScopedTempHome;
}
namespace Sonvale::harmony
{
class IntervalSettings;
}

namespace settingstest
{
struct MenuRig
{
    std::unique_ptr<zibrotest::ScopedTempHome> home;
    std::unique_ptr<ProcessorFacets> p;
    std::unique_ptr<SettingsMenuComponent> menu;

    // 472 is the width the settings window gives the menu in a large editor.
    // With the command server (and its script engine) the processor runs
    // as a plug-in whose host is not known, which is given one.
    explicit MenuRig (int width = 472, bool withCommandServer = false);
    ~MenuRig();

    Sonvale::harmony::IntervalSettings& intervals();
    // Switches the ratio source as the menu's combo does (with its relayout).
    void chooseMode (int mode);
    // The menu's content after a change made outside it, as its host brings it up to date.
    void resync();
    // Enters a ratio in the interval field (or the sub-interval field) and presses Return.
    void enter (const juce::String& text, bool sub = false);
    // A left press on the menu at a point of its own.
    void press (juce::Point<int> at);
    // Moves with every mark of the session as edited.
    std::uint64_t sessionEditMark();
};

// A left press on c at a point of its own.
void pressOn (juce::Component& c, juce::Point<int> at);
// The visible children of c, by pointer.
juce::Array<juce::Component*> visibleChildren (juce::Component& c);
// Renders the component (with its children) at that scale.
juce::Image render (juce::Component& c, float scale = 1.0f);
// $ZIBRO_SETTINGS_SHOTS, else "settings-shots" in the working folder.
juce::File shotsFolder();
} // namespace settingstest
