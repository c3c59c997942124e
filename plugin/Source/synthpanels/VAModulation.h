#pragma once

// The modulation lists of the virtual-analog synth panel and the drag that
// assigns a source to a destination. The source and destination positions are
// the engine's own (synth/va/Modulation.h), so the drop targets, the matrix
// table, the panel and the processor's parameter handler read one table.
//
// A drag source (an envelope or LFO tab) starts a drag whose description is
// "vamod:src:" + source index through the enclosing DragAndDropContainer; a
// target (a knob, a filter canvas) takes it when it has a destination and a
// drop callback, and reports (source, destination) on a drop.
//
// Threads: message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

namespace vamod
{
inline constexpr int sourceCount = 14;      // 0 none, 1..4 envelopes, 5..8 LFOs, 9..13 voice and controller sources
inline constexpr int destinationCount = 18; // 0 none .. 17 LFO 4 rate
inline constexpr int firstEnvelopeSource = 1;
inline constexpr int firstLfoSource = 5;
inline constexpr float dragThresholdPixels = 6.0f;

// Item names by index: "None", "Env 1" .. "Random" and "None", "Osc1 Pitch" .. "LFO4 Rate".
const juce::StringArray& sourceNames();
const juce::StringArray& destinationNames();

// Fills a box with the names of a list, item ids index + 1, nothing selected.
void addSourceItems (juce::ComboBox& box);
void addDestinationItems (juce::ComboBox& box);

juce::var dragDescription (int sourceIndex);
bool isModulationDrag (const juce::var& description);
// The number after the description's last ':'; 0 when it is no number.
int sourceIndexOf (const juce::var& description);

// Starts the drag of `sourceIndex` from `source` once `e` lies more than
// dragThresholdPixels from its press. Answers whether the threshold was
// passed (the caller then disarms), whether or not a container took it.
bool startDragPastThreshold (juce::Component& source, const juce::MouseEvent& e, int sourceIndex);

// The target side: a drag is wanted only by a target with a destination
// above 0 and a drop callback; a drop reports only a source above 0.
bool targetWants (int destination, bool hasDropCallback, const juce::var& description);
} // namespace vamod
