// DAWproject exchange of the whole project. The archive format is
// formats/DawProject; this file gathers the free notes, clips, tempo map and
// sounding frequencies for the export, and for the import takes the tempo
// map, has the archive's plug-in devices matched against the known plug-ins
// (DawProjectPluginRefs.cpp) and installs what the reader filled while the audio thread is parked. Message
// thread.

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TrackEffectChains.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/FileExchange.h"
#include "processor/NoteFrequencies.h"
#include "processor/PluginHosting.h"
#include "processor/RenderCopies.h"
#include "processor/Transport.h"
#include "processor/MediaPlayback.h"

#include "editing/TrackChangeHandshake.h"
#include "safeio/UntrustedText.h"
#include "formats/DawProject.h"
#include "harmony/HarmonicGraphSolver.h"
#include "log/DebugLog.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"
#include "processor/DawProjectImportPlugins.h"
#include "processor/TrackEffectCapture.h"
#include "analysis/ReferenceAudioTrack.h"
#include "model/ByteBlock.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/Track.h"
#include "processor/DirtyMarks.h"

#include <map>
#include <memory>

namespace
{
// Tolerance of the projected-frequency lookup, as the audio path uses it.
constexpr float instanceAgreementHz = 0.0001f;
} // namespace

bool FileExchange::exportToDawProjectFile (const juce::File& file)
{
    // What the archive shows is copied under the lock; solving and writing
    // run after it is released, so editors and blocks are not held up. The
    // archive holds the clips as clips: the free notes go beside them, and
    // the whole projected timeline only gives the sounding frequencies.
    owner.getTrackParameterMirrors().syncTrackFieldsFromMirrors();
    std::vector<Sonvale::Track> trackCopies;
    std::vector<Sonvale::Note> freeNotes, timeline;
    std::vector<Sonvale::HarmonicLink> links;
    {
        const juce::SpinLock::ScopedLockType held (model.noteStore.lock());
        trackCopies = model.tracks;
        for (std::size_t i = 0; i < trackCopies.size() && i < owner.getTrackEffectChains().trackChains.size(); ++i)
            captureTrackEffectChain (owner.getTrackEffectChains().trackChains[i], trackCopies[i]);
        freeNotes = model.noteStore.notes().toVector();
        timeline = Sonvale::buildTimelineNotesWithClips (model.noteStore.notes(), trackCopies);
        links = model.linkStore.links();
    }
    const auto graph = Sonvale::buildProjectedHarmonicGraph (timeline, links);
    const auto solved = Sonvale::harmony::solveHarmonicGraphFrequencies (graph.notes, graph.links);
    const auto frequencyOf = [this, &graph, &solved] (int32_t id) -> float {
        if (const auto hz = Sonvale::resolveProjectedFrequencyForRequestedNoteId (graph, solved, id, instanceAgreementHz))
            return *hz;
        return owner.getNoteFrequencies().getActualNoteFrequency (id, 0);
    };
    double bpm = owner.getTransport().getPreviewBpm();
    if (! (bpm > 0.0))
        bpm = 120.0;
    const auto markers = owner.getTransport().getTimeSignatureMap().getMarkers();
    const auto tempo = owner.getTransport().getTempoMap().getPoints();

    juce::StringArray changed;
    if (! DawProjectExporter::exportToDawProjectFile (file, freeNotes, links, trackCopies,
                                                      bpm, markers, frequencyOf, &changed, tempo))
    {
        appendDebugLog ("[dawproject] export failed: " + file.getFullPathName());
        return false;
    }
    for (const auto& line : changed)
        appendDebugLog ("[dawproject] export: " + line);
    return true;
}

bool FileExchange::importFromDawProjectFile (const juce::File& file)
{
    // The reader fills local containers; the live model is not touched and
    // no undo step is taken unless it succeeds.
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    std::vector<Sonvale::Track> imported;
    int32_t nextNote = 1, nextLink = 1;
    double bpm = 120.0;
    DawProjectExporter::ImportResult result;
    if (! DawProjectExporter::importFromDawProjectFile (file, notes, links, imported, nextNote, nextLink, bpm, result))
        return false;

    const auto resolution = Sonvale::dawproject::resolveImportedPlugins (result, imported, owner.getPluginHosting().getVST3Scanner());

    // The reader always gives at least one track, so the track list is replaced.
    std::map<int, std::unique_ptr<ReferenceAudioTrack>> oldPlayers;
    ProjectContentsReplacement how;
    how.serialisedUndoStep = true;
    how.advanceLinkGeneration = true;
    how.refusedLog = "[dawproject] import refused: audio thread did not pause";
    how.whilePaused = [this, &oldPlayers, &resolution] {
        {
            // Players of the old clips go; the new clips load theirs on demand.
            owner.getMediaPlayback().takeAudioClipPlayers (oldPlayers);
        }
        for (int i = 0; i < (int) model.tracks.size() && i < (int) owner.getTrackEffectChains().trackChains.size(); ++i)
            restoreTrackEffectChain (owner, model.tracks[(size_t) i].id, model.tracks[(size_t) i].effectChain);
        restoreTrackEffectChain (owner, -1, resolution.masterEffects);
    };
    if (! replaceProjectContents (std::move (notes), std::move (links), &imported, nextNote, nextLink, how))
        return false;
    oldPlayers.clear();
    owner.getTransport().setPreviewBpm (bpm);
    if (! result.tempo.empty())
    {
        // The archive's tempo map rules; the tempo lane follows it where it
        // can hold its tempos and is emptied where it cannot.
        owner.getTransport().getTempoMapForEdit().setPoints (result.tempo);
        if (! owner.getTransport().syncTempoMapToAutomationTempo (false))
        {
            owner.getRecording().getAutomationStore().getLane (Transport::tempoLaneId()).points.clear();
            owner.getRenderCopies().requestRenderRebuild();
        }
    }

    if (! result.timeSignatures.empty())
        owner.getTransport().setBaseTimeSignature (result.timeSignatures.front().numerator, result.timeSignatures.front().denominator);

    // The matched instruments load now, each with the state the archive
    // gave its track; the imported tracks' ids equal their positions.
    for (const auto& [trackIndex, identifier] : resolution.pendingInstrumentLoads)
        if (trackIndex >= 0 && trackIndex < (int) model.tracks.size())
            owner.getPluginHosting().setTrackVST3Plugin (model.tracks[(size_t) trackIndex].id, identifier);

    lastDawProjectImportReport = result.summary + resolution.report;
    appendDebugLog ("[dawproject] imported " + file.getFileName() + "\n" + lastDawProjectImportReport);
    owner.getDirtyMarks().markStateDirty();
    owner.getDirtyMarks().markNoteLinkDataChanged();
    owner.tellHostStateChanged();
    return true;
}
