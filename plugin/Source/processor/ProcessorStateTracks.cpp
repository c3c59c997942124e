// The processor's side of the state document's track list: sizing the list
// with the audio thread parked, the engines a restored track needs, the
// node-graph patch (the hosted instrument's state for a save is in
// ProcessorStateHostedInstruments.cpp).
//
// Message thread, inside a save or restore (the state lock held), except
// AfterTrackRestore's destructor, which runs once the lock is released.

#include "processor/PluginHosting.h"
#include "processor/RenderCopies.h"
#include "processor/SessionGraphs.h"
#include "processor/TrackInstruments.h"
#include "synth/fm/Dx7VoiceManager.h"
#include "processor/TrackSettings.h"
#include "processor/TrackParameterMirrors.h"
#include "processor/VocalTracks.h"
#include "vocal/pipelines/RenderPipelines.h"
#include "processor/ProcessorStateSession.h"
#include "processor/ProjectSession.h"
#include "processor/ProcessorFacets.h"
#include "state/SessionDocumentState.h"
#include "log/DebugLog.h"

#include "graph/GraphXml.h"
#include "processor/TunedOutput.h"
#include "playback/output/InternalVoices.h"
#include "graph/GraphDoc.h"
#include "model/Track.h"
#include "synth/va/VAVoiceManager.h"

#include <algorithm>
#include <unordered_set>

std::vector<Sonvale::Track>* ProcessorStateSession::tracksForEdit() { return &held (trackRecords); }
std::int32_t ProcessorStateSession::nextTrackId() { return areas.getTrackSettings().nextTrackId; }
void ProcessorStateSession::setNextTrackId (std::int32_t next) { areas.getTrackSettings().nextTrackId = next; }
std::int32_t ProcessorStateSession::selectedTrackId() { return areas.getTrackSettings().selectedTrackId; }
void ProcessorStateSession::setSelectedTrackId (std::int32_t id) { areas.getTrackSettings().selectedTrackId = id; }
zibro::state::StateSession::TrackListSettings* ProcessorStateSession::trackListSettings()
{
    return &areas.getProjectSession().documentState.trackList;
}
VAVoiceManager* ProcessorStateSession::createVaEngine (int trackId) { return areas.getTrackInstruments().getOrCreateTrackVA (trackId); }
Dx7Mod::Dx7ModMatrix* ProcessorStateSession::fmModMatrixAt (std::size_t position)
{
    return areas.getTrackInstruments().getTrackFmModMatrix ((int) position);
}
void ProcessorStateSession::syncHostedBackends() { areas.getPluginHosting().syncAllHostedBackends(); }

void ProcessorStateSession::initializeTracks (int count)
{
    auto& after = afterTrackRestore;
    after.processor = &areas;
    after.tracks = &trackRecords;
    after.previousTrackIds.clear();
    for (const auto& t : trackRecords)
        after.previousTrackIds.push_back (t.id);

    // The engine arrays change length: the audio thread is parked unless the
    // caller (host restore, undo) already did. Parking waits only for a block
    // already in progress, never for one to come (a host may restore before it
    // starts audio); the audio thread never waits on the state lock.
    if (! areas.getTrackSettings().trackHandshake.isChanging() && ! after.pause.has_value())
    {
        after.pause.emplace (areas.getTrackSettings().trackHandshake);
        if (! after.pause->acquired())
        {
            after.pause.reset();
            // A block outlasted the bound: without the pause the arrays must
            // not move, so the list keeps its length.
            appendDebugLog ("[STATE] track list kept at " + juce::String ((int) trackRecords.size())
                            + " tracks (document has " + juce::String (count)
                            + "): the audio thread did not pause");
            count = (int) trackRecords.size();
        }
    }
    areas.getTrackSettings().initializeTracks (count);
}

void ProcessorStateSession::tracksRestored()
{
    const int n = (int) trackRecords.size();
    for (int i = 0; i < std::min (n, (int) ProcessorLimits::numParameterTracks); ++i)
        areas.getTrackParameterMirrors().seedTrackMirror (i);

    std::unordered_set<int> now;
    for (const auto& t : trackRecords)
        now.insert (t.id);
    for (const int id : afterTrackRestore.previousTrackIds)
        if (now.count (id) == 0)
            areas.getTunedOutput().getInternalVoices().freeTrack (id);
    areas.getRenderCopies().requestRenderRebuild();
}

std::unique_ptr<juce::XmlElement> ProcessorStateSession::graphInstrumentPatch (int trackId, juce::String& name)
{
    std::shared_ptr<Sonvale::grid::GraphDoc> doc;
    if (! areas.getSessionGraphs().copyTrackGraphInstrumentDoc (trackId, doc, name))
        return nullptr;
    // The document is shared with the patch editor, which edits it on this thread.
    return Sonvale::grid::toXml (*doc);
}

void ProcessorStateSession::restoreGraphInstrument (int trackId, const juce::XmlElement* graph, const juce::String& name)
{
    std::shared_ptr<Sonvale::grid::GraphDoc> doc;
    if (graph != nullptr)
    {
        juce::String error;
        doc = std::make_shared<Sonvale::grid::GraphDoc> (Sonvale::grid::fromXml (*graph, &error));
        if (error.isNotEmpty())
            appendDebugLog ("[STATE] graph instrument of track " + juce::String (trackId) + " not read: " + error);
    }
    areas.getSessionGraphs().setTrackGraphInstrumentDoc (trackId, std::move (doc), name);
}

void ProcessorStateSession::prepareTrackEngine (std::size_t position, const Sonvale::Track& t)
{
    switch (t.synthType)
    {
        case Sonvale::SynthType::FM:
        {
            const bool existed = areas.getTrackInstruments().peekTrackFmVoiceManager ((int) position) != nullptr;
            auto* engine = areas.getTrackInstruments().getOrCreateTrackDx7 (t.id);
            // A new engine is set up from the record; one kept from before the
            // restore takes the restored record's settings (the audio thread is parked).
            if (engine != nullptr && existed)
            {
                areas.getTrackInstruments().loadDx7PatchInto (*engine, t.dx7PatchIndex);
                engine->setMasterADSR (t.adsrAttack, t.adsrDecay, t.adsrSustain, t.adsrRelease);
                engine->unisonVoices = juce::jlimit (1, 16, t.dx7UnisonVoices);
                engine->unisonDetune = juce::jlimit (0.0, 1.0, t.dx7UnisonDetune);
                engine->stereoSpread = juce::jlimit (0.0, 1.0, t.dx7StereoSpread);
                engine->voiceMode = t.dx7VoiceMode;
                engine->glideMode = t.dx7GlideMode;
                engine->glideTime = juce::jlimit (0.0f, 10.0f, t.dx7GlideTime);
            }
            break;
        }
        case Sonvale::SynthType::VirtualAnalog:
        {
            const bool existed = areas.getTrackInstruments().peekTrackVaVoiceManager ((int) position) != nullptr;
            auto* engine = areas.getTrackInstruments().getOrCreateTrackVA (t.id);
            if (engine != nullptr && existed)
                engine->setMasterADSR (t.adsrAttack, t.adsrDecay, t.adsrSustain, t.adsrRelease);
            break;
        }
        case Sonvale::SynthType::HostedVST3:
            if (t.vst3PluginId.isNotEmpty())
            {
                afterTrackRestore.processor = &areas;
                afterTrackRestore.tracks = &trackRecords;
                afterTrackRestore.hostedInstruments.emplace_back (t.id, t.vst3PluginId);
            }
            break;
        case Sonvale::SynthType::SoundFont:
        case Sonvale::SynthType::DiffSinger: // its client is made once the state lock is released
        case Sonvale::SynthType::Utau:
        case Sonvale::SynthType::NodeGraph:
        default: break;
    }
}

void ProcessorStateSession::releaseVaEngine (std::size_t position)
{
    // Only while no block can be using it: the audio thread is parked or not running.
    const auto& handshake = areas.getTrackSettings().trackHandshake;
    if (handshake.isChanging() || ! handshake.isAudioRunning())
        areas.getTrackInstruments().dropTrackVaVoiceManager (position);
}

VAVoiceManager* ProcessorStateSession::vaEngineAt (std::size_t position)
{
    return areas.getTrackInstruments().peekTrackVaVoiceManager ((int) position);
}

int ProcessorStateSession::loadVaWavetable (int trackId, const juce::String& path)
{
    // Only a full path names a file; anything else cannot be found again.
    if (! juce::File::isAbsolutePath (path))
        return -1;
    return areas.getTrackInstruments().loadVAWavetableFile (trackId, juce::File (path));
}

ProcessorStateSession::AfterTrackRestore::~AfterTrackRestore()
{
    pause.reset();
    if (processor == nullptr)
        return;
    for (const auto& [trackId, pluginId] : hostedInstruments)
        processor->getPluginHosting().setTrackVST3Plugin (trackId, pluginId);
    // A DiffSinger track sings through the processor's client, made here
    // (it sets up its folders) and given to a pipeline that has none yet.
    auto& areas = *processor;
    const bool sings = std::any_of (tracks->begin(), tracks->end(),
                                    [] (const auto& t) { return t.synthType == Sonvale::SynthType::DiffSinger; });
    if (sings)
        if (auto* client = areas.getVocalTracks().ensureDiffSingerClient())
            if (areas.getVocalTracks().getDiffSingerPipeline().getClient() == nullptr)
                areas.getVocalTracks().getDiffSingerPipelineForEdit().setClient (client);
}
