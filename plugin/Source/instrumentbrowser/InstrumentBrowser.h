#pragma once

// The floating instrument browser, in which the user chooses the sound of
// one track: a sound-font or SFZ preset, a favourite, the built-in FM or
// virtual-analogue synth, the modular patch, a DiffSinger voice, a UTAU
// voicebank, a hosted instrument or an external MIDI instrument. At most one
// is open in the process; it lies over its parent (the editor) as a
// BrowserOverlay holding a BrowserContainer, and changes the target track
// itself through the processor's setters.
//
// Target: trackId names a track that exists; any other id (callers use -1)
// opens the browser without one, and then no choice changes a track.
//
// Threads: message thread. Sound-font loads run on the processor's load
// worker; their completions come back here, to a browser that may be gone.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ProcessorFacets;

namespace InstrumentBrowser
{
class BrowserOverlay;

// Opens the browser over `parent` (not null), next to `position` (parent
// coordinates; a negative x or y means none). A call within 500 ms of the
// last one that opened does nothing. `anchor` (may be null) is repainted
// after a choice. Empty callbacks are skipped.
void show (ProcessorFacets& processor, int trackId, juce::Component* parent, juce::Component* anchor,
           std::function<void()> onInstrumentChanged, juce::Point<int> position,
           std::function<void (int trackId)> onSynthSelected = {}, std::function<void()> onOtherSourceSelected = {},
           std::function<void (int trackId, int patchIndex)> onFmPatchSelected = {});
// Closes the open browser (only one inside `within` when given), if any.
void closeIfOpen (juce::Component* within = nullptr);
// The open browser follows the sound-font registry, if one is open.
void refreshIfOpen();
// The open browser's window (inside `within` when given), or null.
BrowserOverlay* findOpen (juce::Component* within = nullptr);
} // namespace InstrumentBrowser
