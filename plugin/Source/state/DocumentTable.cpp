// The child order of the root and the tag -> reader map. Parts of the
// document without a reader in this build are kept unchanged (KeptElements)
// and written back in their slot; their write conditions here are the ones
// that depend on the save context, since the model conditions belong to the
// parts this build does not hold.

#include "state/DocumentElements.h"
#include "state/KeptElements.h"
#include "state/SettingsElements.h"

namespace zibro::state
{
namespace
{
// The condition on the save context under which a kept element is written back. It is fixed for
// each table entry and tested on each save.
enum class When
{
    always,
    notPreset,
    undoHistory // not Preset, and the caller asked for the undo history
};

// Preset rules out both conditional cases: a Preset save with includeUndoHistory set still gives
// false for undoHistory.
bool allowed (When when, const WriteContext& w)
{
    switch (when)
    {
        case When::always: return true;
        case When::notPreset: return ! w.preset();
        case When::undoHistory: return ! w.preset() && w.includeUndoHistory;
    }
    // Each enumerator returns above, so this is reached only by a value outside the enum, and then
    // nothing is written.
    return false;
}

// Makes a writer that puts back the elements held under this tag. The lambda captures the bare
// pointer, not the text, so the tag must live as long as the static table; the string literals
// passed below do.
ElementWriter kept (const char* tag, When when)
{
    return { tag, [tag, when] (ChildSink& root, WriteContext& w) {
                // Skipping leaves the kept elements in the session, so a later save in another
                // context can still write them.
                if (! allowed (when, w))
                    return;
                // A null result means nothing is held for the tag, and no element is added. Each
                // element is copied because the sink takes ownership of what it is given, while
                // the session needs its own for the next save.
                if (const auto* kept = w.session.keptElements().find (tag))
                    for (const auto& e : *kept)
                        root.add (std::make_unique<juce::XmlElement> (*e));
            } };
}

// Makes a reader that hands the element to the session's kept elements instead of applying it.
// Both flags are captured by value, since the reader outlives this call; repeated is passed on
// unchanged to keep().
ElementReader keptReader (bool repeated, bool presetIgnores)
{
    return { [repeated, presetIgnores] (const juce::XmlElement& e, ReadContext& r) {
        // Tested on each read, because the table is built once but the effective context differs
        // between restores. Of the entries below only UndoHistory sets this flag, so its element
        // is dropped when a Preset is read.
        if (presetIgnores && r.preset())
            return;
        r.session.keptElements().keep (e, repeated);
    } };
}
} // namespace

// Built on the first call and shared from then on, so the reference stays valid and the entries
// must hold no state of one save; that comes in through WriteContext.
const std::vector<ElementWriter>& documentWriters()
{
    // A new entry's place here decides where its element lands among the root's children.
    // ExpressionCurves stands twice on purpose: with one element held, a Preset save writes it
    // once and other saves write it twice, both from the same kept element.
    static const std::vector<ElementWriter> writers {
        { "Note", writeNoteElements },
        { "Link", writeLinkElements },
        { "NoteLoop", writeNoteLoopElements },
        { "AutomationData", writeAutomationDataElement },
        kept ("TextOverlays", When::always),
        kept ("VideoModRoutings", When::always),
        { "Editor", writeEditorElement },
        { "InternalCounters", writeInternalCounters },
        { "APVTS", writeParameterTree },
        { "TempoMap", writeTempoMap },
        { "TimeSignatureMap", writeTimeSignatureMap },
        { "LoopSection", writeLoopSectionElement },
        { "MidiCC", writeMidiCCElement },
        { "InternalSynth", writeInternalSynth },
        { "CustomIntervals", writeCustomIntervalsElement },
        { "CustomSubIntervals", writeCustomSubIntervalsElement },
        { "ContextMenu", writeContextMenuElement },
        { "Tracks", writeTracks },
        { "MasterAutomation", writeMasterAutomationElement },
        { "MasterEffectChain", writeMasterEffectChain },
        { "TrackBusEffectChain", writeTrackBusEffectChain },
        { "SampleEffectChain", writeSampleEffectChains },
        { "CCAutomation", writeCCAutomationElements },
        // Both panels, "main" then "aux".
        { "LanePanelUIState", writeLanePanelElements },
        { "AuxPianoRoll", writeAuxPianoRollElement },
        kept ("UndoHistory", When::undoHistory),
        { "Shortcuts", writeShortcutsElement },
        { "Theme", writeThemeElement },
        kept ("ExpressionCurves", When::always),
        { "BitwigBridge", writeBitwigBridgeElement },
        // The second copy of the expression curves.
        kept ("ExpressionCurves", When::notPreset),
        kept ("ReferenceAudioTrack", When::notPreset),
        { "Graph", writeGraphElement },
    };
    return writers;
}

// The order of entries has no meaning here, unlike in the writers. A tag can have one reader only,
// as a second entry with the same key would be ignored, so both copies of ExpressionCurves reach
// the same reader. Settings has a reader but no writer entry of that name.
const std::unordered_map<juce::String, ElementReader>& documentReaders()
{
    static const std::unordered_map<juce::String, ElementReader> readers {
        { "Note", { readNoteElement } },
        { "Link", { readLinkElement } },
        { "NoteLoop", { readNoteLoopElement } },
        { "InternalCounters", { readInternalCounters } },
        { "APVTS", { readParameterTree } },
        { "TempoMap", { readTempoMap } },
        { "TimeSignatureMap", { readTimeSignatureMap } },
        { "AutomationData", { readAutomationDataElement } },
        { "TextOverlays", keptReader (false, false) },
        { "VideoModRoutings", keptReader (false, false) },
        { "Editor", { readEditorElement } },
        { "LoopSection", { readLoopSectionElement } },
        { "MidiCC", { readMidiCCElement } },
        { "InternalSynth", { readInternalSynth } },
        { "CustomIntervals", { readCustomIntervalsElement } },
        { "CustomSubIntervals", { readCustomSubIntervalsElement } },
        { "ContextMenu", { readContextMenuElement } },
        { "Tracks", { readTracks } },
        { "MasterAutomation", { readMasterAutomationElement } },
        { "MasterEffectChain", { readMasterEffectChain } },
        { "TrackBusEffectChain", { readTrackBusEffectChain } },
        { "SampleEffectChain", { readSampleEffectChain } },
        { "CCAutomation", { readCCAutomationElement } },
        { "LanePanelUIState", { readLanePanelElement } },
        { "AuxPianoRoll", { readAuxPianoRollElement } },
        // Never applied to the session; kept for the holder of the undo history.
        { "UndoHistory", keptReader (false, true) },
        { "Shortcuts", { readShortcutsElement } },
        { "Theme", { readThemeElement } },
        { "ExpressionCurves", keptReader (false, false) },
        { "BitwigBridge", { readBitwigBridgeElement } },
        { "Settings", { readLegacySettingsElement } },
        { "ReferenceAudioTrack", keptReader (false, false) },
        { "Graph", { readGraphElement } },
    };
    return readers;
}

} // namespace zibro::state
