// The child order of the root and the tag -> reader map. Parts of the
// document without a reader in this build are kept unchanged (KeptElements)
// and written back in their slot; their write conditions here are the ones
// that depend on the save context, since the model conditions belong to the
// parts this build does not hold.

#include "state/DocumentElements.h"
#include "state/KeptElements.h"

namespace zibro::state
{
namespace
{
enum class When
{
    always,
    notPreset,
    undoHistory // not Preset, and the caller asked for the undo history
};

bool allowed (When when, const WriteContext& w)
{
    switch (when)
    {
        case When::always: return true;
        case When::notPreset: return ! w.preset();
        case When::undoHistory: return ! w.preset() && w.includeUndoHistory;
    }
    return false;
}

ElementWriter kept (const char* tag, When when)
{
    return { tag, [tag, when] (ChildSink& root, WriteContext& w) {
                if (! allowed (when, w))
                    return;
                if (const auto* kept = w.session.keptElements().find (tag))
                    for (const auto& e : *kept)
                        root.add (std::make_unique<juce::XmlElement> (*e));
            } };
}

ElementReader keptReader (bool repeated, bool presetIgnores)
{
    return { [repeated, presetIgnores] (const juce::XmlElement& e, ReadContext& r) {
        if (presetIgnores && r.preset())
            return;
        r.session.keptElements().keep (e, repeated);
    } };
}
} // namespace

const std::vector<ElementWriter>& documentWriters()
{
    static const std::vector<ElementWriter> writers {
        { "Note", writeNoteElements },
        { "Link", writeLinkElements },
        { "NoteLoop", writeNoteLoopElements },
        kept ("AutomationData", When::always),
        kept ("TextOverlays", When::always),
        kept ("VideoModRoutings", When::always),
        kept ("Editor", When::notPreset),
        { "InternalCounters", writeInternalCounters },
        { "APVTS", writeParameterTree },
        { "TempoMap", writeTempoMap },
        { "TimeSignatureMap", writeTimeSignatureMap },
        kept ("LoopSection", When::always),
        kept ("MidiCC", When::always),
        { "InternalSynth", writeInternalSynth },
        kept ("CustomIntervals", When::always),
        kept ("CustomSubIntervals", When::always),
        kept ("ContextMenu", When::always),
        { "Tracks", writeTracks },
        kept ("MasterAutomation", When::notPreset),
        { "MasterEffectChain", writeMasterEffectChain },
        { "TrackBusEffectChain", writeTrackBusEffectChain },
        { "SampleEffectChain", writeSampleEffectChains },
        kept ("CCAutomation", When::notPreset),
        // Both panels ("main", then "aux") in the order they were read.
        kept ("LanePanelUIState", When::notPreset),
        kept ("AuxPianoRoll", When::notPreset),
        kept ("UndoHistory", When::undoHistory),
        kept ("Shortcuts", When::always),
        kept ("Theme", When::always),
        kept ("ExpressionCurves", When::always),
        kept ("BitwigBridge", When::always),
        // The second copy of the expression curves.
        kept ("ExpressionCurves", When::notPreset),
        kept ("ReferenceAudioTrack", When::notPreset),
        kept ("Graph", When::notPreset),
    };
    return writers;
}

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
        { "AutomationData", keptReader (false, false) },
        { "TextOverlays", keptReader (false, false) },
        { "VideoModRoutings", keptReader (false, false) },
        { "Editor", keptReader (false, true) },
        { "LoopSection", keptReader (false, false) },
        { "MidiCC", keptReader (false, false) },
        { "InternalSynth", { readInternalSynth } },
        { "CustomIntervals", keptReader (false, false) },
        { "CustomSubIntervals", keptReader (false, false) },
        { "ContextMenu", keptReader (false, false) },
        { "Tracks", { readTracks } },
        { "MasterAutomation", keptReader (false, true) },
        { "MasterEffectChain", { readMasterEffectChain } },
        { "TrackBusEffectChain", { readTrackBusEffectChain } },
        { "SampleEffectChain", { readSampleEffectChain } },
        { "CCAutomation", keptReader (true, true) },
        { "LanePanelUIState", keptReader (true, true) },
        { "AuxPianoRoll", keptReader (false, true) },
        // Never applied to the session; kept for the holder of the undo history.
        { "UndoHistory", keptReader (false, true) },
        { "Shortcuts", keptReader (false, false) },
        { "Theme", keptReader (false, false) },
        { "ExpressionCurves", keptReader (false, false) },
        { "BitwigBridge", keptReader (false, false) },
        { "ReferenceAudioTrack", keptReader (false, false) },
        { "Graph", keptReader (false, true) },
    };
    return readers;
}

} // namespace zibro::state
