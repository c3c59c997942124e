/*
 * Answers the hooks of the notes area and the clip editing area by passing each call to the part
 * of the processor that owns the matter, such as undo steps, vocal tracks, render copies, samples
 * or settings. The published queries do more than forward, since they hand out results of the
 * render snapshot and only when these hold for the generation the caller asks for. On the message
 * thread a stale snapshot is refreshed first for a frequency or the geometry; on another thread a
 * stale one gives an empty answer.
 */
#include "processor/ProcessorNotesHooks.h"

#include "processor/ProcessorFacets.h"
#include "processor/HarmonyTools.h"
#include "processor/ProgramServices.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TimelineReads.h"
#include "processor/RenderCopies.h"
#include "processor/TrackListReads.h"
#include "processor/UndoSteps.h"
#include "processor/VocalTracks.h"
#include "processor/TrackInstruments.h"
#include "sampler/samples/SampleAssetPool.h"
#include "sampler/samples/SampleOverlayEngine.h"
#include "harmony/IntervalSettings.h"
#include "harmony/LinkRatios.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "model/MidiCCAutomation.h"
#include "model/Note.h"
#include "processor/DirtyMarks.h"

#include <cmath>

void ProcessorNotesHooks::noteLinkDataChanged() { owner.getDirtyMarks().markNoteLinkDataChanged(); }

void ProcessorNotesHooks::renderStateFollows() { owner.getRenderCopies().triggerRenderStatePublish(); }

void ProcessorNotesHooks::vocalTrackChanged (int trackId) { owner.getVocalTracks().notifyVocalTrackChanged (trackId); }

void ProcessorNotesHooks::vocalSampleChanged (const juce::String& samplePath)
{
    owner.getVocalTracks().resynthAllVocalForSample (samplePath);
}

void ProcessorNotesHooks::saveUndoState (const juce::String& description) { owner.getUndoSteps().saveUndoState (description); }

// The returned serial is the kind revertUndoEntry takes to withdraw an entry.
std::uint64_t ProcessorNotesHooks::takeUndoEntry (const juce::String& description)
{
    return owner.getUndoSteps().saveUndoState (description);
}

// The description goes unused here: saveUndoStateSerialized is called without one.
std::uint64_t ProcessorNotesHooks::takeSessionUndoEntry (const juce::String&)
{
    return owner.getUndoSteps().saveUndoStateSerialized();
}

bool ProcessorNotesHooks::revertUndoEntry (std::uint64_t serial) { return owner.getUndoSteps().revertUndoStep (serial); }

bool ProcessorNotesHooks::undoHistoryRefersTo (const juce::String& path) const
{
    return owner.getUndoSteps().undoHistoryRefersTo (path);
}

void ProcessorNotesHooks::nonParameterStateChanged()
{
    owner.tellHostStateChanged();
}

bool ProcessorNotesHooks::bridgeSyncEnabled() const { return owner.getProgramServices().isBridgeSyncOn(); }

int ProcessorNotesHooks::selectedTrackId() const { return TrackListReads::selectedTrackId (owner); }

std::optional<float> ProcessorNotesHooks::publishedFrequency (int noteId, std::uint64_t generation)
{
    auto& copies = owner.getRenderCopies();
    // The audio thread plays this snapshot too, so building it here is work the next poll saves.
    if (copies.getRenderSnapshotGeneration() != generation && juce::MessageManager::existsAndIsCurrentThread())
        copies.refreshRenderSnapshot();
    // The snapshot is read only while this scope lives, so the frequency is copied out before
    // returning.
    const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (copies.getRenderFrequencyCache());
    const auto& snapshot = read.snapshot();
    // Checked again after the refresh, because off the message thread no refresh ran and the
    // snapshot may still be older: asked for 12 while it holds 11, the answer is nullopt.
    if (snapshot.generation != generation)
        return std::nullopt;
    if (const auto* hz = snapshot.frequencies.valueOf (noteId))
        return *hz;
    return std::nullopt;
}

// Gives geometry only for a snapshot of the asked generation with freeNotesAlone set and one index
// entry per note. Three notes of which two share an id make two entries against three, so the
// result is null.
std::shared_ptr<const Sonvale::harmony::ResolvedGeometryMap> ProcessorNotesHooks::publishedGeometry (std::uint64_t generation)
{
    auto& copies = owner.getRenderCopies();
    if (copies.getRenderSnapshotGeneration() != generation && juce::MessageManager::existsAndIsCurrentThread())
        copies.refreshRenderSnapshot();
    const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (copies.getRenderFrequencyCache());
    const auto& snapshot = read.snapshot();
    // Repeated ids: the index knows one note per id, a build the last of them.
    if (snapshot.generation != generation || ! snapshot.freeNotesAlone || snapshot.noteIndex.size() != snapshot.notes.size())
        return nullptr;
    return Sonvale::harmony::ResolvedGeometryMap::ofFreeNoteSnapshot (snapshot);
}

// Off the message thread the && stops before the copy, so the result is false and the caller's
// object is left as it was.
bool ProcessorNotesHooks::publishedTreeSums (Sonvale::harmony::KeptTreeSolve& into, std::uint64_t generation)
{
    // The builder is the message thread's alone.
    return juce::MessageManager::existsAndIsCurrentThread() && owner.getRenderCopies().copyRenderTreeSums (into, generation);
}

bool ProcessorNotesHooks::solvesAsPublished (std::uint64_t earlier, std::uint64_t generation)
{
    return juce::MessageManager::existsAndIsCurrentThread() && owner.getRenderCopies().renderSolvesAsBuilt (earlier, generation);
}

// Gathers the settings afresh on each call. Custom sub-intervals are copied only while their
// switch is on; otherwise subIntervals keeps its default.
Sonvale::harmony::RatioSearchSettings ProcessorNotesHooks::ratioSearchSettings() const
{
    const auto& view = owner.getHarmonyTools().getIntervalSettings();
    Sonvale::harmony::RatioSearchSettings s;
    s.useIntervalSnapping = view.getUseIntervalSnapping();
    s.useAutoSubIntervals = view.getUseAutoSubIntervals();
    s.naturalIntervalsOnly = view.getNaturalIntervalsOnly();
    s.maxHarmonics = owner.getHarmonicLimit();
    s.activeIntervals = view.getActiveIntervals();
    if (view.getUseCustomSubIntervals())
        s.subIntervals = view.getCustomSubIntervals();
    s.graphTenneyCeiling = view.getHarmonicGraphTenneyCeiling();
    return s;
}

bool ProcessorNotesHooks::is12TETEffective() const
{
    return owner.getHarmonyTools().getIntervalSettings().is12TETEffective();
}

// Rounded, since the parameter is read as a float: a plain cast would turn 18.9999 into 18 instead
// of 19.
int ProcessorNotesHooks::edoStepsPerOctave() const
{
    return static_cast<int> (std::lround (owner.getRawParameterValue ("edoStepsPerOctave", 12.0f)));
}

void ProcessorNotesHooks::loadSamplesNamedBy (const std::vector<Sonvale::Note>& notes)
{
    owner.getTrackInstruments().getSampleOverlayEngine().ensureSamplesLoaded (notes);
}

void ProcessorNotesHooks::purgeSamplesUnnamedBy (const std::vector<Sonvale::Note>& notes)
{
    owner.getTrackInstruments().getSampleAssetPool().purgeUnreferenced (notes);
}

MidiCC::TrackCCAutomation& ProcessorNotesHooks::trackCCAutomation (int trackId)
{
    return owner.getRecording().getCCAutomation (trackId);
}

float ProcessorNotesHooks::previewBpm() const { return TimelineReads::previewBpm (owner); }

// One object serves both interfaces. The returned AreaPtr holds it; clipHooks only borrows, so it
// must not be deleted and is dead once the object is dropped.
AreaPtr<NotesAndLinksHooks> ProcessorFacets::makeNotesHooks (ProcessorFacets& facets, ClipEditingHooks*& clipHooks)
{
    auto* hooks = new ProcessorNotesHooks (facets);
    clipHooks = hooks;
    return AreaPtr<NotesAndLinksHooks> (hooks);
}

void dropArea (NotesAndLinksHooks* hooks) noexcept { delete hooks; }
