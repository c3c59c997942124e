#pragma once

// Writers and readers of the session settings, view state, automation and
// graph elements of the state document. Each falls back to keeping its
// element unread (KeptElements) when the session holds no such part, so a
// session saved where the part exists survives a load and save elsewhere.
//
// Threads: inside a save or restore, under the session's state lock.

#include "state/DocumentElements.h"

namespace Sonvale::grid
{
struct GraphDoc;
}

namespace zibro::state
{
// Editor, loop, controller, interval, menu, aux roll, key, theme and bridge settings.
void writeEditorElement (ChildSink&, WriteContext&);
void readEditorElement (const juce::XmlElement&, ReadContext&);
void writeLoopSectionElement (ChildSink&, WriteContext&);
void readLoopSectionElement (const juce::XmlElement&, ReadContext&);
void writeMidiCCElement (ChildSink&, WriteContext&);
void readMidiCCElement (const juce::XmlElement&, ReadContext&);
void writeCustomIntervalsElement (ChildSink&, WriteContext&);
void readCustomIntervalsElement (const juce::XmlElement&, ReadContext&);
void writeCustomSubIntervalsElement (ChildSink&, WriteContext&);
void readCustomSubIntervalsElement (const juce::XmlElement&, ReadContext&);
void writeContextMenuElement (ChildSink&, WriteContext&);
void readContextMenuElement (const juce::XmlElement&, ReadContext&);
void writeAuxPianoRollElement (ChildSink&, WriteContext&);
void readAuxPianoRollElement (const juce::XmlElement&, ReadContext&);
void writeThemeElement (ChildSink&, WriteContext&);
void readThemeElement (const juce::XmlElement&, ReadContext&);
void writeShortcutsElement (ChildSink&, WriteContext&);
void readShortcutsElement (const juce::XmlElement&, ReadContext&);
void writeBitwigBridgeElement (ChildSink&, WriteContext&);
void readBitwigBridgeElement (const juce::XmlElement&, ReadContext&);
void readLegacySettingsElement (const juce::XmlElement&, ReadContext&);

// Whether the saved session asks for MPE output: never for a plug-in loaded by
// a ZODA host; otherwise when some track's effective tuning output mode (its
// own clamped to 0..6, the global one for -1) is 0, 3 or 5.
bool deriveUseMPE (bool loadedByZodaHost, const std::vector<Sonvale::Track>& tracks, int globalTuningOutputMode);

// Automation.
void writeAutomationDataElement (ChildSink&, WriteContext&);
void readAutomationDataElement (const juce::XmlElement&, ReadContext&);
void writeMasterAutomationElement (ChildSink&, WriteContext&);
void readMasterAutomationElement (const juce::XmlElement&, ReadContext&);
void writeCCAutomationElements (ChildSink&, WriteContext&);
void readCCAutomationElement (const juce::XmlElement&, ReadContext&);
void writeLanePanelElements (ChildSink&, WriteContext&);
void readLanePanelElement (const juce::XmlElement&, ReadContext&);

// The "AutomationClips" element of a track's (or the master's) clips; null
// when there are none.
std::unique_ptr<juce::XmlElement> automationClipsXml (const std::vector<Sonvale::AutomationClip>& clips);
// The clips of the first "AutomationClips" child of `parent` (none without
// one); `ownerTrackId` is the owner's track id (-1 for the master), the
// default of the clips' and points' track ids.
std::vector<Sonvale::AutomationClip> readAutomationClipsXml (const juce::XmlElement& parent, int ownerTrackId);

// The 32-bit key that ties a lane's expanded state to the lane: JUCE's
// String::hashCode of "type:track:effect:sub:name" (":node:port" added for
// graph-port lanes). Persisted, so it must never change.
int automationLaneExpansionKey (const Automation::LaneId& lane);

// Session graph.
void writeGraphElement (ChildSink&, WriteContext&);
void readGraphElement (const juce::XmlElement&, ReadContext&);
// Gives every effect-parameter sink of the graph the id of the chain effect
// it names by position; true when a sink changed (the caller recompiles).
bool migrateSinkEffectIds (Sonvale::grid::GraphDoc& graph, StateSession& session);
// The first post-load step: the migration over the restored session graph.
void runSinkEffectMigration (ReadContext& r);

// Shared by the files above: the kept copies of `tag`, and keeping an element.
void writeKeptCopies (ChildSink& root, WriteContext& w, const char* tag);
void keepUnread (const juce::XmlElement& e, ReadContext& r, bool repeated);
} // namespace zibro::state
