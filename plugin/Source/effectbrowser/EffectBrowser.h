#pragma once

// The floating effect browser, in which the user picks effects for a track,
// the master or a note-effect slot: the built-in library's effects (filtered
// by the effect set), the node-graph effect and hosted plug-ins; in the
// note-effect mode hosted instruments only. It changes nothing itself: every
// click hands an EffectSelection to the caller's callback and the browser
// stays open, so several effects can be added in a row.
//
// At most one is open in the process; it lies over its parent as a
// BrowserOverlay holding a BrowserContainer, and goes through its close
// (the "x" button, Escape, a press outside the panel, closeIfOpen, or the next
// opening). The editor's teardown closes it.
//
// Threads: message thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>

class ProcessorFacets;

namespace EffectBrowser
{
class BrowserOverlay;

// One choice, handed to the caller by const reference (it copies what it
// keeps). Exactly one kind: a built-in effect (both flags false, effectName
// set), the node-graph effect (isNodeGraph) or a hosted plug-in
// (isHostedPlugin, pluginDescription set).
struct EffectSelection
{
    bool isHostedPlugin = false;
    bool isNodeGraph = false;
    std::string effectName;
    juce::PluginDescription pluginDescription;
};

using SelectionCallback = std::function<void (const EffectSelection&)>;

// Opens the browser over `parent` (nothing happens when it is null), closing
// an open one first. trackIndex is the caller's track, kept for it; no
// behaviour of the browser depends on it. An empty callback makes clicks do
// nothing.
void show (ProcessorFacets& processor, int trackIndex, juce::Component* parent, SelectionCallback onSelect);
// The same in the note-effect mode ("Add Note Effect": hosted instruments).
void showNoteEffects (ProcessorFacets& processor, int trackIndex, juce::Component* parent, SelectionCallback onSelect);
// Closes the open browser (only one inside `within` when given), if any.
void closeIfOpen (juce::Component* within = nullptr);
// The open browser's window (inside `within` when given), or null.
BrowserOverlay* findOpen (juce::Component* within = nullptr);
} // namespace EffectBrowser
