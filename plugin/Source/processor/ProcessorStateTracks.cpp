// The processor's side of the state document's track list: sizing the list
// with the audio thread parked, the engines a restored track needs, the
// hosted instrument's state for a save and the node-graph patch.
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
#include "processor/ProcessorStateSession.h"
#include "processor/ProjectSession.h"
#include "state/SessionDocumentState.h"
#include "processor/SonvaleProcessor.h"
#include "log/DebugLog.h"

#include "graph/GraphXml.h"
#include "hosting/ProxyPluginInstance.h"
#include "processor/TunedOutput.h"
#include "graph/GraphDoc.h"
#include "model/Track.h"
#include "synth/va/VAVoiceManager.h"

#include <algorithm>
#include <unordered_set>

std::vector<Sonvale::Track>* ProcessorStateSession::tracksForEdit() { return &held (p.tracks); }
std::int32_t ProcessorStateSession::nextTrackId() { return p.getTrackSettings().nextTrackId; }
void ProcessorStateSession::setNextTrackId (std::int32_t next) { p.getTrackSettings().nextTrackId = next; }
std::int32_t ProcessorStateSession::selectedTrackId() { return p.getTrackSettings().selectedTrackId; }
void ProcessorStateSession::setSelectedTrackId (std::int32_t id) { p.getTrackSettings().selectedTrackId = id; }
zibro::state::StateSession::TrackListSettings* ProcessorStateSession::trackListSettings()
{
    return &p.getProjectSession().documentState.trackList;
}
VAVoiceManager* ProcessorStateSession::createVaEngine (int trackId) { return p.getTrackInstruments().getOrCreateTrackVA (trackId); }
Dx7Mod::Dx7ModMatrix* ProcessorStateSession::fmModMatrixAt (std::size_t position)
{
    return p.getTrackInstruments().getTrackFmModMatrix ((int) position);
}
void ProcessorStateSession::syncHostedBackends() { p.getPluginHosting().syncAllHostedBackends(); }

void ProcessorStateSession::initializeTracks (int count)
{
    auto& after = afterTrackRestore;
    after.processor = &p;
    after.previousTrackIds.clear();
    for (const auto& t : p.tracks)
        after.previousTrackIds.push_back (t.id);

    // The engine arrays change length: the audio thread is parked unless the
    // caller (host restore, undo) already did. Parking waits only for a block
    // already in progress, never for one to come (a host may restore before it
    // starts audio); the audio thread never waits on the state lock.
    if (! p.getTrackSettings().trackHandshake.isChanging() && ! after.pause.has_value())
    {
        after.pause.emplace (p.getTrackSettings().trackHandshake);
        if (! after.pause->acquired())
        {
            after.pause.reset();
            // A block outlasted the bound: without the pause the arrays must
            // not move, so the list keeps its length.
            appendDebugLog ("[STATE] track list kept at " + juce::String ((int) p.tracks.size())
                            + " tracks (document has " + juce::String (count)
                            + "): the audio thread did not pause");
            count = (int) p.tracks.size();
        }
    }
    p.getTrackSettings().initializeTracks (count);
}

void ProcessorStateSession::tracksRestored()
{
    const int n = (int) p.tracks.size();
    for (int i = 0; i < std::min (n, (int) ProcessorLimits::numParameterTracks); ++i)
        p.getTrackParameterMirrors().seedTrackMirror (i);

    std::unordered_set<int> now;
    for (const auto& t : p.tracks)
        now.insert (t.id);
    for (const int id : afterTrackRestore.previousTrackIds)
        if (now.count (id) == 0)
            p.getTunedOutput().getInternalVoices().freeTrack (id);
    p.getRenderCopies().requestRenderRebuild();
}

juce::MemoryBlock ProcessorStateSession::hostedInstrumentState (std::size_t position, const Sonvale::Track& record)
{
    if (position >= (std::size_t) ProcessorLimits::maxTracks)
        return record.vst3State;
    // Instruments change on the message thread alone, which saves too; the
    // slot's lock only keeps the audio thread's view consistent.
    juce::AudioPluginInstance* instance = p.getPluginHosting().getVST3InstrumentInSlot (position);
    // A slot still holding another plug-in (its replacement is loading, or
    // the restored one is missing) must not lend its state to this record.
    if (instance == nullptr || instance->getPluginDescription().createIdentifierString() != record.vst3PluginId)
        return record.vst3State;

    auto* proxy = dynamic_cast<ProxyPluginInstance*> (instance);
    if (proxy == nullptr)
    {
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        return state;
    }

    // A worker that is gone or does not answer within its time limit would
    // save an empty state and erase the plug-in's settings at the next load:
    // the last state known for the track is saved instead.
    juce::MemoryBlock state;
    if (proxy->isSandboxReady() && proxy->getSandbox().isReady())
        state = proxy->getSandbox().stateForSave();
    if (state.getSize() == 0)
    {
        appendDebugLog ("[STATE] sandboxed instrument on track " + juce::String ((int) position) + " (" + record.vst3PluginId
                        + ") gave no state; saving its last known state ("
                        + juce::String ((juce::int64) record.vst3State.getSize()) + " bytes)");
        return record.vst3State;
    }
    // The last successful answer is the state to fall back on next time.
    p.tracks[position].vst3State = state;
    return state;
}

std::unique_ptr<juce::XmlElement> ProcessorStateSession::graphInstrumentPatch (int trackId, juce::String& name)
{
    std::shared_ptr<Sonvale::grid::GraphDoc> doc;
    if (! p.getSessionGraphs().copyTrackGraphInstrumentDoc (trackId, doc, name))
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
    p.getSessionGraphs().setTrackGraphInstrumentDoc (trackId, std::move (doc), name);
}

void ProcessorStateSession::prepareTrackEngine (std::size_t position, const Sonvale::Track& t)
{
    switch (t.synthType)
    {
        case Sonvale::SynthType::FM:
        {
            const bool existed = p.getTrackInstruments().peekTrackFmVoiceManager ((int) position) != nullptr;
            auto* engine = p.getTrackInstruments().getOrCreateTrackDx7 (t.id);
            // A new engine is set up from the record; one kept from before the
            // restore takes the restored record's settings (the audio thread is parked).
            if (engine != nullptr && existed)
            {
                p.getTrackInstruments().loadDx7PatchInto (*engine, t.dx7PatchIndex);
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
            const bool existed = p.getTrackInstruments().peekTrackVaVoiceManager ((int) position) != nullptr;
            auto* engine = p.getTrackInstruments().getOrCreateTrackVA (t.id);
            if (engine != nullptr && existed)
                engine->setMasterADSR (t.adsrAttack, t.adsrDecay, t.adsrSustain, t.adsrRelease);
            break;
        }
        case Sonvale::SynthType::HostedVST3:
            if (t.vst3PluginId.isNotEmpty())
            {
                afterTrackRestore.processor = &p;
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
    const auto& handshake = p.getTrackSettings().trackHandshake;
    if (handshake.isChanging() || ! handshake.isAudioRunning())
        p.getTrackInstruments().dropTrackVaVoiceManager (position);
}

VAVoiceManager* ProcessorStateSession::vaEngineAt (std::size_t position)
{
    return p.getTrackInstruments().peekTrackVaVoiceManager ((int) position);
}

int ProcessorStateSession::loadVaWavetable (int trackId, const juce::String& path)
{
    // Only a full path names a file; anything else cannot be found again.
    if (! juce::File::isAbsolutePath (path))
        return -1;
    return p.getTrackInstruments().loadVAWavetableFile (trackId, juce::File (path));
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
    auto& p = *processor;
    const bool sings = std::any_of (p.tracks.begin(), p.tracks.end(),
                                    [] (const auto& t) { return t.synthType == Sonvale::SynthType::DiffSinger; });
    if (sings)
        if (auto* client = p.getVocalTracks().ensureDiffSingerClient())
            if (p.getVocalTracks().getDiffSingerPipeline().getClient() == nullptr)
                p.getVocalTracks().getDiffSingerPipelineForEdit().setClient (client);
}
