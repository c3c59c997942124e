#pragma once

// What the instrument browser shows in its content area for a choice: the
// note pages of the built-in virtual-analogue synth and of the modular
// patch, the preset pages of a sound font or SFZ library and of the
// favourites (PresetPages.cpp), and the FM, DiffSinger and UTAU pages
// (FmSynthPage.h, VocalPages.h). Choosing their source in the sidebar also
// sets the track's instrument.
//
// Threads: message thread.

#include "instrumentbrowser/FmSynthPage.h"
#include "instrumentbrowser/VocalPages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ProcessorFacets;

namespace InstrumentBrowser
{
class BrowserContainer;

// A page of one centred note: a label at (0, 20, width, 60), 12 px, in the
// secondary text colour.
std::unique_ptr<juce::Component> makeNotePage (const juce::String& text, int width, int height, const juce::String& pageId);

// The presets of a sound font or SFZ library, shown in the container's viewport.
void populateSoundfontContent (BrowserContainer* container, ProcessorFacets& processor, int trackId,
                               const juce::String& soundfontName, juce::Component* anchor,
                               std::function<void()> onInstrumentChanged);
// The favourite presets, shown in the container's viewport.
void populateFavoritesContent (BrowserContainer* container, ProcessorFacets& processor, int trackId,
                               juce::Component* anchor, std::function<void()> onInstrumentChanged);
} // namespace InstrumentBrowser
