// DAWproject exchange of the whole project. The archive format is
// formats/DawProject; this file gathers the free notes, clips, tempo map and
// sounding frequencies for the export, and for the import takes the tempo
// map, matches the archive's plug-in devices against the known plug-ins and
// installs what the reader filled while the audio thread is parked. Message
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
#include "processor/DawProjectPluginRefs.h"
#include "processor/TrackEffectCapture.h"
#include "analysis/ReferenceAudioTrack.h"
#include "model/ByteBlock.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"
#include "model/Track.h"
#include "processor/DirtyMarks.h"

#include "hosting/VST3PluginScanner.h"

#include <map>

namespace Sonvale::dawproject
{
namespace
{
using PluginRef = DawProjectExporter::ImportResult::PluginRef;

bool isVst3 (const juce::PluginDescription& d)
{
    return d.pluginFormatName == "VST3";
}

// Among the candidates: the last VST3 one, else the first.
const juce::PluginDescription* preferLastVst3 (const std::vector<const juce::PluginDescription*>& candidates)
{
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        if (isVst3 (**it))
            return *it;
    return candidates.empty() ? nullptr : candidates.front();
}

juce::String labelOf (const PluginRef& r)
{
    return r.deviceName + " [" + r.format.replace ("Plugin", "") + "]";
}

juce::String missingReason (const PluginRef& r)
{
    // "ClapPlugin" is the archive's own name for the ZODA plug-in format.
    if (r.format == "ZodaPlugin" || r.format == "ClapPlugin")
        return " - ZODA hosting not supported yet";
    return " - not installed (or not scanned yet)";
}

juce::String matchLine (const char* kind, const PluginRef& r, const juce::PluginDescription& d, const juce::String& place)
{
    return juce::String (kind) + labelOf (r) + " -> " + d.pluginFormatName + " \"" + d.name + "\" on " + place + "\n";
}

void copyState (ByteBlock& to, const juce::MemoryBlock& from)
{
    if (from.getSize() > 0)
        to.replaceAll (from.getData(), from.getSize());
    else
        to.reset();
}
} // namespace

const juce::PluginDescription* findPluginForReference (const PluginRef& r, const juce::Array<juce::PluginDescription>& known)
{
    if (r.format == "Vst2Plugin" && r.deviceId.isNotEmpty() && r.deviceId.containsOnly ("0123456789-"))
        if (const int v = zibro::safeio::untrustedIntValue (r.deviceId, 0); v != 0)
            for (const auto& d : known)
                if (d.pluginFormatName == "VST" && (d.uniqueId == v || d.deprecatedUid == v))
                    return &d;
    if (r.deviceName.isEmpty())
        return nullptr;
    if (r.format == "Vst3Plugin")
        for (const auto& d : known)
            if (isVst3 (d) && d.name.equalsIgnoreCase (r.deviceName))
                return &d;
    std::vector<const juce::PluginDescription*> byName;
    for (const auto& d : known)
        if (d.name.equalsIgnoreCase (r.deviceName))
            byName.push_back (&d);
    if (auto* d = preferLastVst3 (byName))
        return d;
    if (r.deviceVendor.isEmpty())
        return nullptr;
    std::vector<const juce::PluginDescription*> byVendor;
    for (const auto& d : known)
        if (d.manufacturerName.equalsIgnoreCase (r.deviceVendor)
            && (d.name.containsIgnoreCase (r.deviceName) || r.deviceName.containsIgnoreCase (d.name)))
            byVendor.push_back (&d);
    return preferLastVst3 (byVendor);
}

void resolveDawProjectPluginRefs (const std::vector<PluginRef>& refs, bool master, std::vector<Track>& tracks,
                                  const juce::Array<juce::PluginDescription>& known, PluginResolution& out)
{
    for (const auto& r : refs)
    {
        const bool validTarget = ! master && r.trackIndex >= 0 && r.trackIndex < (int) tracks.size();
        const auto place = master ? juce::String ("master") : "track " + juce::String (r.trackIndex);
        const auto* match = findPluginForReference (r, known);

        if (master || ! r.isInstrument)
        {
            Track::SerializedEffect fx;
            fx.type = Track::SerializedEffect::typeVST3;
            fx.bypassed = r.bypassed;
            fx.dryWet = 1.0f;
            fx.nParams = 0;
            copyState (fx.state, r.state);
            if (match != nullptr)
            {
                fx.pluginId = match->createIdentifierString();
                fx.name = match->name;
                fx.manufacturer = match->manufacturerName;
                out.report << matchLine ("effect: ", r, *match, place);
            }
            else
            {
                fx.pluginId = "dawproject:" + r.format + ":" + r.deviceId;
                fx.name = r.deviceName;
                fx.manufacturer = r.deviceVendor;
                out.report << "NOT loaded: " << labelOf (r) << missingReason (r)
                           << "; kept as missing-plugin placeholder on " << place << "\n";
            }
            if (master)
                out.masterEffects.push_back (std::move (fx));
            else if (validTarget)
                tracks[(size_t) r.trackIndex].effectChain.push_back (std::move (fx));
            continue;
        }

        if (! validTarget)
            continue;
        auto& track = tracks[(size_t) r.trackIndex];
        track.synthType = SynthType::HostedVST3;
        track.useExternalInstrument = false;
        copyState (track.vst3State, r.state);
        if (match != nullptr)
        {
            track.vst3PluginName = match->name;
            out.pendingInstrumentLoads.emplace_back (r.trackIndex, match->createIdentifierString());
            out.report << matchLine ("instrument: ", r, *match, place);
        }
        else
        {
            track.vst3PluginId = "dawproject:" + r.format + ":" + r.deviceId;
            track.vst3PluginName = r.deviceName;
            out.report << "NOT loaded: " << labelOf (r) << missingReason (r) << "; kept as missing plugin with saved state on "
                       << place << "\n";
        }
    }
}
} // namespace Sonvale::dawproject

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

    const auto known = owner.getPluginHosting().getVST3Scanner().getKnownTypes();
    Sonvale::dawproject::PluginResolution resolution;
    Sonvale::dawproject::resolveDawProjectPluginRefs (result.plugins, false, imported, known, resolution);
    Sonvale::dawproject::resolveDawProjectPluginRefs (result.masterPlugins, true, imported, known, resolution);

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
