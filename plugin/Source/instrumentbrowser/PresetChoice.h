#pragma once

// What a click on a preset entry does, shared by the sound-font, SFZ,
// favourites and search pages: the hover swap is kept (the choice stands),
// previews stop, the target track takes the preset (or, on the pages that
// offer it, the internal synth without a target), and the browser stays open
// or closes. Message thread.

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

class ProcessorFacets;

namespace InstrumentBrowser
{
class BrowserContainer;
class PreviewButton;

struct PresetChoice
{
    juce::Component::SafePointer<BrowserContainer> container;
    int trackId = -1;
    juce::String soundfontName;
    int presetIndex = 0;
    juce::Component::SafePointer<juce::Component> anchor;
    std::function<void()> onInstrumentChanged;
    // Without a target track the internal synth takes the preset (not on the search page).
    bool internalWithoutTarget = true;
    // Closes the browser (SFZ, favourites and search pages); else it stays open.
    bool closeBrowser = false;
};

// Runs from the entry's click; touches nothing of the entry afterwards.
void choosePreset (PresetChoice choice);

// A page's preset entry: its text, favourite flag and colours (current or
// not), and a click that runs the choice. Its star toggles the favourite.
std::unique_ptr<PreviewButton> makePresetEntry (ProcessorFacets& processor, const juce::String& text, bool current,
                                                PresetChoice choice);
// A group heading of the preset and result pages: bold, 10 px, on a tinted band.
std::unique_ptr<juce::Label> makeGroupHeading (const juce::String& text, juce::Colour textColour, juce::Colour background);

// A click on a hosted instrument built for `builtFor`: the track (when it is
// still the target) takes the plug-in and its name; then the browser closes.
void chooseHostedInstrument (BrowserContainer& c, int builtFor, const juce::String& identifier, const juce::String& name);

// The General MIDI families by program / 8.
extern const std::array<const char*, 16> categoryNames;
} // namespace InstrumentBrowser
