#pragma once

// The editor createEditor opens. The main editor's library sits above the
// processor, so the program that links it installs its maker once at start;
// without one (a test of the processor alone) the host gets JUCE's generic
// editor. Any thread; the maker itself runs on the message thread.

namespace juce
{
class AudioProcessorEditor;
}
class ProcessorFacets;

using MainEditorMaker = juce::AudioProcessorEditor* (*) (ProcessorFacets& processor);

void setMainEditorMaker (MainEditorMaker maker) noexcept;
MainEditorMaker getMainEditorMaker() noexcept;
