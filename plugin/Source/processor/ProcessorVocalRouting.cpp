// Vocal track routing: the voice and voicebank setters of singing tracks, the
// change notification every vocal edit ends in (the debounced re-render in
// the DiffSinger or UTAU pipeline), the providers the pipelines call, the
// hand-off of rendered phrases to the resynthesis engine and the export's
// wait for renders still under way. Message thread unless a function says
// otherwise.

#include "processor/ProcessorFacets.h"
#include "processor/BlockRenderContext.h"
#include "editing/ProjectNotes.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TimelineState.h"
#include "processor/FileExchange.h"
#include "processor/TrackList.h"
#include "processor/VocalTracks.h"
#include "vocal/VocalResynthEngine.h"

#include "editing/ScopedNoteLock.h"
#include "log/DebugLog.h"
#include "playback/RenderAutomation.h"
#include "processor/DiffSingerClientRules.h"
#include "processor/VocalTiming.h"
#include "processor/DirtyMarks.h"
#include "processor/UserSettings.h"
#include "vocal/VocalExpression.h"
#include "vocal/VocalVoices.h"
#include "model/AutomationLane.h"
#include "model/Note.h"
#include "model/Track.h"
#include "model/TrackListView.h"
#include "vocal/VocalCurveStores.h"
#include "vocal/VocalSegments.h"
#include "processor/VocalSnippet.h"
#include "vocal/pipelines/DiffSingerSidecar.h"
#include "vocal/pipelines/RenderPipelines.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

using Sonvale::editing::ScopedNoteLock;
using zibro::vocal::VoiceRule;

namespace
{
// Links the singing tracks' settings to the two render pipelines and the resynthesis engine. A
// setter changes the track and ends in a notification that marks it in its pipeline; the pipeline
// then fetches copies of notes, track settings and expression curves through the providers. A
// rendered DiffSinger phrase comes back through phraseRenderedCallback, which posts
// handOffRenderedPhrase to queue its analysis. The DiffSinger providers are set in
// wireVocalPipelines, so that has to run before the first render, whereas the UTAU provider is set
// with each notification.
constexpr int expressionLaneType = 4;   // "DS" lanes
constexpr int speakerLaneBase = 1000;   // sub-parameter of speaker n's mix weight

// Both pipelines collect their notes through this test, so a muted or bounced note is sung by
// neither.
bool isVocalNoteOf (const Sonvale::Note& n, int trackId) noexcept
{
    return n.trackId == trackId && ! n.muted && ! n.bounced;
}

// Empty when no installed voice matches under the given rule. The rule is passed in because
// setters and render context look voices up under different ones.
juce::String voicePathFor (const DiffSingerSidecar& client, const juce::String& voice, VoiceRule rule)
{
    const auto voices = client.getInstalledVoices();
    const int index = zibro::vocal::findVoice (voices, voice, rule);
    return index >= 0 ? voices[(size_t) index].path : juce::String();
}
} // namespace

// The first track with the id, null for none.
Sonvale::Track* VocalTracks::findVocalTrack (int trackId) noexcept
{
    const int index = owner.getTrackList().trackIndexForId (trackId);
    // Points into the track list itself, so it must not be kept across a change to that list.
    return index >= 0 ? &model.tracks[(size_t) index] : nullptr;
}

// True while either switch is on. notifyVocalTrackChanged drops its call then and doesn't store
// it, so the track needs another notification once both are off.
bool VocalTracks::isVocalRerenderDeferred() const noexcept
{
    return model.noteStore.suppressVocalNotify || vocalUpdatesSuspended.load();
}

DiffSingerSidecar* VocalTracks::ensureDiffSingerClient()
{
    return zibro::vocalclient::ensureClient (diffSingerClient, diffSingerClientFactory);
}

// The order matters: the voice is stored first and stays even without a client, the server is
// started before its capabilities are asked for, and the pipeline has its client before the track
// is marked for rendering.
void VocalTracks::setTrackDiffSingerVoice (int trackId, const juce::String& voice)
{
    auto* track = findVocalTrack (trackId);
    if (track == nullptr)
        return;
    track->diffSingerVoice = voice;
    if (zibro::vocalclient::ensureClient (diffSingerClient, diffSingerClientFactory) == nullptr)
        return;
    const auto voicePath = voicePathFor (*diffSingerClient, voice, VoiceRule::setterAndServer);
    // The launch result can be ignored because the next test asks for the server's state again.
    if (! diffSingerClient->isPersistentServerRunning())
        (void) diffSingerClient->launchPersistent (voicePath);
    if (voicePath.isNotEmpty() && diffSingerClient->isPersistentServerRunning())
        diffSingerClient->queryCapabilities (voicePath);
    diffSingerPipeline.setClient (diffSingerClient.get());
    // Calls the DiffSinger notification directly, so the deferral checked in
    // notifyVocalTrackChanged does not hold a voice change back.
    notifyDiffSingerTrackChanged (trackId);
    owner.getDirtyMarks().markStateDirty();
}

bool VocalTracks::setTrackDiffSingerSpeaker (int trackId, const juce::String& speaker)
{
    auto* track = findVocalTrack (trackId);
    if (track == nullptr)
        return false;
    track->dsSpeaker = speaker;
    // One speaker replaces the blend. buildVocalTrackContext hands over both the speaker and the
    // blend, so weights left here would still reach the render.
    track->speakers.clear();
    notifyVocalTrackChanged (trackId);
    owner.getDirtyMarks().markStateDirty();
    return true;
}

// An unknown id yields the first track's voice, and an empty list an empty string; a result is
// therefore no proof that the track exists.
juce::String VocalTracks::getTrackDiffSingerVoice (int trackId) const
{
    for (const auto& t : model.tracks)
        if (t.id == trackId)
            return t.diffSingerVoice;
    return model.tracks.empty() ? juce::String() : model.tracks.front().diffSingerVoice;
}

void VocalTracks::setTrackUtauVoicebank (int trackId, const juce::String& path, const juce::String& name)
{
    auto* track = findVocalTrack (trackId);
    if (track == nullptr)
        return;
    track->utauVoicebankPath = path;
    track->utauVoicebankName = name;
    owner.getDirtyMarks().markStateDirty();
    notifyVocalTrackChanged (trackId);
}

void VocalTracks::setUtauResamplerPath (const juce::String& path)
{
    // A failed save is only logged: the pipeline still gets the new path below and uses it for
    // this session.
    if (! owner.getUserSettings().getUserPreferences().setUtauResamplerPath (path))
        appendDebugLog ("[UTAU] The resampler path could not be saved in the preferences");
    utauPipeline.setResamplerPath (path);
}

juce::String VocalTracks::getUtauResamplerPath() const { return owner.getUserSettings().getUserPreferences().getUtauResamplerPath(); }

// Passes the change on by the track's synth type; tracks that are neither DiffSinger nor UTAU are
// ignored.
void VocalTracks::notifyVocalTrackChanged (int trackId)
{
    if (isVocalRerenderDeferred())
        return;
    const auto* track = findVocalTrack (trackId);
    if (track == nullptr)
        return;
    if (track->synthType == Sonvale::SynthType::DiffSinger)
        notifyDiffSingerTrackChanged (trackId);
    else if (track->synthType == Sonvale::SynthType::Utau)
        notifyUtauTrackChanged (trackId);
}

// Starts the server if needed, hands the client to the pipeline and marks the track. The pipeline
// may hold no state for the index, so each step that uses the state tests it first.
void VocalTracks::notifyDiffSingerTrackChanged (int trackId)
{
    const int index = owner.getTrackList().trackIndexForId (trackId);
    if (index < 0 || model.tracks[(size_t) index].synthType != Sonvale::SynthType::DiffSinger)
        return;
    const auto& track = model.tracks[(size_t) index];
    auto* state = diffSingerPipeline.trackStateAt (index);

    if (diffSingerClient != nullptr && ! diffSingerClient->isPersistentServerRunning()
        && track.diffSingerVoice.isNotEmpty())
    {
        const auto voicePath = voicePathFor (*diffSingerClient, track.diffSingerVoice, VoiceRule::setterAndServer);
        appendDebugLog ("[DiffSinger] Auto-launching persistent server for voice: " + track.diffSingerVoice);
        if (diffSingerClient->launchPersistent (voicePath) && state != nullptr)
        {
            // Unchanged notes render again, now through the server.
            const std::lock_guard<std::mutex> held (state->mutex);
            state->lastContentHash = 0;
        }
    }

    if (diffSingerClient != nullptr)
    {
        // Without a track state there is nothing to mark, so the pipeline just gets its client.
        if (state == nullptr)
        {
            diffSingerPipeline.setClient (diffSingerClient.get());
            return;
        }
        bool idle = false;
        {
            const std::lock_guard<std::mutex> held (state->mutex);
            // The status is read under the state's lock, which is released before setClient is
            // called. The client is handed over only at status 0, not while this track has a
            // render under way.
            idle = state->renderStatus == 0;
        }
        if (idle)
            diffSingerPipeline.setClient (diffSingerClient.get());
    }

    // Marked whatever the status was, so an edit made during a render is not lost.
    if (state != nullptr)
        diffSingerPipeline.markTrackDirty (index);
}

void VocalTracks::notifyUtauTrackChanged (int trackId)
{
    const int index = owner.getTrackList().trackIndexForId (trackId);
    if (index < 0 || model.tracks[(size_t) index].synthType != Sonvale::SynthType::Utau)
        return;
    // Set before the track is marked, since pending work fetches its notes through it. The closure
    // takes the track index as an argument, so one provider serves all UTAU tracks.
    utauPipeline.noteProvider = [this, alive = owner.getAliveFlag()] (int i, std::vector<Sonvale::Note>& notes,
                                                           Sonvale::Track& track, double& bpm) {
        return alive->load() && provideUtauNotes (i, notes, track, bpm);
    };
    utauPipeline.markTrackPending (index);
}

// Gives the pipeline its own copies of the track and its notes along with the tempo. False means
// the index is out of range or the track is no longer UTAU. Notes are appended, so the caller
// should pass an empty list.
bool VocalTracks::provideUtauNotes (int trackIndex, std::vector<Sonvale::Note>& notes, Sonvale::Track& track,
                                         double& bpm) const
{
    if (trackIndex < 0 || trackIndex >= (int) model.tracks.size())
        return false;
    const auto& t = model.tracks[(size_t) trackIndex];
    if (t.synthType != Sonvale::SynthType::Utau)
        return false;
    // A copy, so clearing the resampler path below affects this render alone and the project keeps
    // its stored path.
    track = t;
    // A project file may name any program as the track's resampler; only
    // resamplers the user chose in the preferences are run.
    if (track.utauResamplerPath.isNotEmpty() && ! owner.getUserSettings().getUserPreferences().isUtauResamplerAllowed (track.utauResamplerPath))
    {
        appendDebugLog ("[UTAU] Track resampler not chosen in the preferences, not run: " + track.utauResamplerPath);
        track.utauResamplerPath.clear();
    }
    bpm = owner.getRenderContext().getBlockTempo();
    const ScopedNoteLock held (model.noteStore.lock());
    for (const auto& n : model.noteStore.notes())
        if (isVocalNoteOf (n, t.id))
            notes.push_back (n);
    return true;
}

// Collects what one render needs from the track. A bad index gives a default context, and a track
// of another type one with isDiffSinger false and no notes.
template <typename Pipeline>
typename Pipeline::TrackRenderContext VocalTracks::buildVocalTrackContext (int trackIndex) const
{
    typename Pipeline::TrackRenderContext context;
    if (trackIndex < 0 || trackIndex >= (int) model.tracks.size())
        return context;
    const auto& t = model.tracks[(size_t) trackIndex];
    context.isDiffSinger = t.synthType == Sonvale::SynthType::DiffSinger;
    if (! context.isDiffSinger)
        return context;
    context.bpm = owner.getRenderContext().getBlockTempo();
    // A pointer and not a copy, unlike the notes: the tempo map has to outlive the context.
    context.tempoMap = &owner.getTimelineState().getTempoMap();
    context.language = t.dsLanguage;
    context.speaker = t.dsSpeaker;
    for (const auto& s : t.speakers)
        context.speakerBlend.push_back ({ s.name, s.weight });
    context.gender = t.dsExprGender;
    context.breathiness = t.dsExprBreathiness;
    context.tension = t.dsExprTension;
    context.toneShift = t.dsExprToneShift;
    // Without a chosen voice or a client, the voice path and vocoder directory stay empty.
    if (t.diffSingerVoice.isNotEmpty() && diffSingerClient != nullptr)
    {
        context.voicePath = voicePathFor (*diffSingerClient, t.diffSingerVoice, VoiceRule::renderContext);
        context.vocoderDir = diffSingerClient->getVocoderDirectory().getFullPathName();
    }
    const ScopedNoteLock held (model.noteStore.lock());
    for (const auto& n : model.noteStore.notes())
        if (isVocalNoteOf (n, t.id))
            context.notes.push_back (n);
    return context;
}

// Samples each expression parameter once per frame of the phrase, from the automation lanes and
// the drawn curves, and adds the speaker weights if the voice is known.
template <typename Pipeline>
typename Pipeline::ExpressionFrames VocalTracks::buildVocalExpressionFrames (int trackIndex, double startSec,
                                                                             double durationSec, int hopSize,
                                                                             int sampleRate) const
{
    typename Pipeline::ExpressionFrames frames;
    if (model.tracks.empty())
        return frames;
    // An index out of range is pulled to the nearest end: with three tracks, 5 reads the last and
    // -1 the first.
    const auto& track = model.tracks[(size_t) (trackIndex >= 0 ? std::min (trackIndex, (int) model.tracks.size() - 1) : 0)];
    if (track.id < 0)
        return frames;

    // Frame k's beat on the tempo map (the phrase plays through the same map).
    const int n = zibro::vocal::expressionFrameCount (durationSec, hopSize, sampleRate);
    // A hop of 441 at 44100 Hz makes frames of 10 ms, so frame 100 lies 1 s after startSec. An
    // invalid hop or rate gives zero instead of a division by zero.
    const double frameSeconds = hopSize > 0 && sampleRate > 0 ? (double) hopSize / sampleRate : 0.0;
    const auto points = owner.getTimelineState().getTempoMap().getPoints();
    std::vector<float> beats ((size_t) n);
    for (int k = 0; k < n; ++k)
        beats[(size_t) k] = (float) zibro::vocaltime::secondsToBeat (points, k * frameSeconds + startSec);

    const Sonvale::TrackListView trackView (model.tracks);
    // Looks the lane up once and returns a reader for single frames. The reader refers to beats
    // and trackView, which are locals, so it must not outlive this call.
    auto laneSampler = [&] (int subParam) {
        Automation::LaneId id;
        id.type = expressionLaneType;
        id.subParam = subParam;
        id.trackId = track.id;
        const auto* lane = AutomationEval::findLane (owner.getRecording().getAutomationStore(), id);
        return [&beats, &trackView, this, lane, id] (int k) {
            return AutomationEval::laneValueAtBeat (trackView, owner.getTimelineState().getMasterAutomationClips(), lane, id, beats[(size_t) k]);
        };
    };

    // Taken once, so that all parameters are sampled from the same state of the drawn curves.
    const auto phrases = expressionCurveStore->copyPhrases();
    auto sample = [&] (ExpressionCurves::ParamType p) {
        return zibro::vocal::sampleExpressionParameter (p, n, laneSampler (p), phrases, startSec, durationSec);
    };
    frames.gender = sample (ExpressionCurves::Gender);
    frames.velocity = sample (ExpressionCurves::Velocity);
    frames.expressiveness = sample (ExpressionCurves::Expressiveness);
    frames.breathiness = sample (ExpressionCurves::Breathiness);
    frames.tension = sample (ExpressionCurves::Tension);
    frames.energy = sample (ExpressionCurves::Energy);
    frames.toneShift = sample (ExpressionCurves::ToneShift);
    frames.speakerMorph = sample (ExpressionCurves::SpeakerMorph);

    // The speaker names come from the installed voice, so without a client or a matching voice the
    // frames go back without speaker curves.
    if (diffSingerClient == nullptr)
        return frames;
    const auto voices = diffSingerClient->getInstalledVoices();
    const int voice = zibro::vocal::findVoice (voices, track.diffSingerVoice, VoiceRule::speakerCurves);
    if (voice < 0)
        return frames;
    const auto& speakers = voices[(size_t) voice].speakers;
    for (int s = 0; s < speakers.size(); ++s)
    {
        // Lanes are numbered by a speaker's place in the voice's list: the third one (s = 2) reads
        // sub-parameter 1002. A speaker without weights gets no entry in the map.
        auto weights = zibro::vocal::sampleSpeakerWeights (n, laneSampler (speakerLaneBase + s));
        if (! weights.empty())
            frames.speakerCurves[speakers[s]] = std::move (weights);
    }
    return frames;
}

// Runs after the callback has returned, so it searches the pipeline's present list by start and
// duration, both within 10 ms. If the phrase has been replaced by one at another time, nothing is
// queued.
void VocalTracks::handOffRenderedPhrase (std::uint64_t phraseHash, int trackIndex, int sampleRate,
                                              double startSec, double durationSec)
{
    const auto phrases = diffSingerPipeline.getRenderedPhrases (trackIndex);
    for (const auto& p : phrases)
    {
        if (p.audio.getNumSamples() <= 0 || std::abs (p.startSeconds - startSec) >= 0.01
            || std::abs (p.durationSeconds - durationSec) >= 0.01)
            continue;
        // The engine takes the buffer over by move, so it gets a copy of its own.
        juce::AudioBuffer<float> copy (p.audio);
        if (p.audio.hasBeenCleared())
            copy.clear();
        getOrCreateVocalResynthEngine()->queueWorldAnalysis (phraseHash, std::move (copy), sampleRate, startSec,
                                                             durationSec, true);
        return;
    }
}

// Message thread, during construction. Every closure checks the alive flag:
// work that finishes during teardown leaves the processor alone.
void VocalTracks::wireVocalPipelines()
{
    auto alive = owner.getAliveFlag();
    diffSingerPipeline.trackRenderContextProvider = [this, alive] (int trackIndex) {
        return alive->load() ? buildVocalTrackContext (trackIndex) : DiffSingerRenderPipeline::TrackRenderContext {};
    };
    diffSingerPipeline.expressionFrameProvider = [this, alive] (int trackIndex, double start, double duration, int hop,
                                                                int rate) {
        return alive->load() ? buildVocalExpressionFrames (trackIndex, start, duration, hop, rate)
                             : DiffSingerRenderPipeline::ExpressionFrames {};
    };
    // The phrase is installed before this runs; the analysis hand-off is
    // posted so it finds the phrase in the pipeline's list.
    diffSingerPipeline.phraseRenderedCallback = [this, alive] (int trackIndex, const DiffSinger::RenderResult& result,
                                                               std::uint64_t phraseHash,
                                                               const std::vector<DiffSingerRenderPipeline::PhraseNote>& notes) {
        if (! alive->load())
            return;
        // Rests belong to no note. The ids are registered even for a failed render, as the success
        // test comes after.
        std::vector<int> ids;
        for (const auto& n : notes)
            if (! n.rest)
                ids.push_back (n.noteId);
        auto* engine = getOrCreateVocalResynthEngine();
        engine->setPhraseNoteIds (phraseHash, ids);
        if (! result.success)
            return;
        // The new audio may come under a known hash, so entries from the earlier render are
        // dropped before the analysis is queued.
        engine->dropCachedEntries (phraseHash);
        const int rate = result.sampleRate;
        const double start = result.phraseStartSec, duration = result.durationSec;
        // Captures plain values only: result and notes are references that may be gone when the
        // posted call runs.
        juce::MessageManager::callAsync ([this, alive, phraseHash, trackIndex, rate, start, duration] {
            if (alive->load())
                handOffRenderedPhrase (phraseHash, trackIndex, rate, start, duration);
        });
    };
    pitchCurveStore->onEditComplete = [this, alive] (std::uint64_t phraseHash, const PitchCurve::PhraseF0& phrase) {
        if (alive->load())
            handleVocalPitchCurveEdited (phraseHash, phrase);
    };

    utauPipeline.setResamplerPath (owner.getUserSettings().getUserPreferences().getUtauResamplerPath());
    utauPipeline.setAutomationStore (&owner.getRecording().getAutomationStore());
}

// Any thread.
bool VocalTracks::anyVocalRendersPending() const
{
    if (diffSingerPipeline.getPendingRenderCount() > 0 || utauPipeline.getPendingRenderCount() > 0)
        return true;
    // Looks at the engine without creating it; no engine means no jobs.
    const auto* engine = vocalResynthEngine.get();
    return engine != nullptr && engine->getPendingJobCount() > 0;
}

// The export's thread. On the message thread it cannot wait: the renders it
// would wait for finish there.
void VocalTracks::waitForPendingVocalRenders (double timeoutSeconds)
{
    if (! anyVocalRendersPending())
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        appendDebugLog (juce::String::fromUTF8 ("[Export Audio] WARNING: export on message thread \xe2\x80\x94 skipping vocal-render wait"));
        return;
    }
    appendDebugLog ("[Export Audio] Waiting for in-flight vocal renders before bounce...");
    const auto start = std::chrono::steady_clock::now();
    // Checks every 50 ms until the renders finish, the export is cancelled or the time runs out.
    // The caller isn't told which of them it was. With a timeout of 2 s the wait ends at the first
    // check past 2000 ms, so it can run over by about one sleep.
    while (anyVocalRendersPending())
    {
        if (owner.getFileExchange().exportCancelRequested.load())
            return;
        const auto waited = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        if (waited > timeoutSeconds * 1000.0)
        {
            appendDebugLog (juce::String::fromUTF8 ("[Export Audio] WARNING: vocal renders still pending after ")
                            + juce::String (timeoutSeconds, 0)
                            + juce::String::fromUTF8 ("s \xe2\x80\x94 bouncing anyway"));
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    appendDebugLog ("[Export Audio] Vocal renders complete");
}

// Members are initialised in the order the class declares them, not in the order written here, so
// the two owners must be declared before the references bound to their objects. The DiffSinger
// pipeline has no providers until wireVocalPipelines has run.
VocalTracks::VocalTracks (ProcessorFacets& processor, Sonvale::editing::ProjectNotes& notes)
    : owner (processor), model (notes),
      expressionCurveStore (std::make_unique<ExpressionCurves::ExpressionCurveStore>()),
      pitchCurveStore (std::make_unique<PitchCurve::PitchCurveStore>()),
      vocalBlobCache (std::make_unique<PhonemeBoundary::VocalBlobCache>()),
      diffSingerPipelineOwner (std::make_unique<DiffSingerRenderPipeline>()),
      utauPipelineOwner (std::make_unique<UtauRenderPipeline>()),
      diffSingerPipeline (*diffSingerPipelineOwner),
      utauPipeline (*utauPipelineOwner)
{
}

// Defined here because unique_ptr members need their complete types to destroy them, and this file
// includes those headers.
VocalTracks::~VocalTracks() = default;

// The template bodies are visible only in this file, so other files link against these
// instantiations. A further pipeline type used elsewhere needs its own lines here.
template DiffSingerRenderPipeline::TrackRenderContext
    VocalTracks::buildVocalTrackContext<DiffSingerRenderPipeline> (int) const;
template DiffSingerRenderPipeline::ExpressionFrames
    VocalTracks::buildVocalExpressionFrames<DiffSingerRenderPipeline> (int, double, double, int, int) const;

AreaPtr<VocalTracks> ProcessorFacets::makeVocalTracks (ProcessorFacets& facets, Sonvale::editing::ProjectNotes& notes)
{
    return AreaPtr<VocalTracks> (new VocalTracks (facets, notes));
}

// Deletes where VocalTracks is a complete type, so its destructor really runs; null is allowed.
void dropArea (VocalTracks* area) noexcept { delete area; }
