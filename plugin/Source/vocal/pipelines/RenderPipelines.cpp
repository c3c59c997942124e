/*
 * Turns bursts of edits into single render passes, and keeps each track's result in a slot with
 * its own mutex. A mark sets the slot's pending count and a dirty bit and starts a polling timer;
 * once edits go quiet, the tick stops the timer, takes the dirty set and renders those tracks one
 * after another. The DiffSinger path hashes a track's content to skip unchanged work and installs
 * phrases under the slot's mutex, while the UTAU path only picks a resampler and clears the
 * pending count. Dirty bits have no lock, so marks and ticks must share one thread.
 */
#include "vocal/pipelines/RenderPipelines.h"

#include "log/DebugLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr std::uint64_t prime = 1099511628211ULL;

struct Fnv
{
    std::uint64_t h = 14695981039346656037ULL;
    // Mixes a whole 64-bit word per step, so the order of the add calls matters; unsigned overflow
    // wraps by definition.
    void add (std::uint64_t v) noexcept { h = (h ^ v) * prime; }
    void add (double v) noexcept
    {
        // Hashes the bit pattern, not the value: 0.0 and -0.0 give different hashes.
        std::uint64_t bits = 0;
        std::memcpy (&bits, &v, sizeof bits);
        add (bits);
    }
    void add (const juce::String& s) noexcept { add ((std::uint64_t) s.hashCode64()); }
};

// Without a tempo map, beat 4 at 120 bpm gives 4 * 60 / 120 = 2 seconds; a bpm of zero or less
// counts as 120, which avoids dividing by zero.
double secondsAt (const DiffSingerRenderPipeline::TrackRenderContext& c, double beat)
{
    if (c.tempoMap != nullptr)
        return c.tempoMap->beatToSeconds (beat);
    return beat * 60.0 / (c.bpm > 0.0 ? c.bpm : 120.0);
}
} // namespace

// ---------------------------------------------------------------- track slots

VocalTrackSlots::VocalTrackSlots()
{
    // States sit behind pointers because a mutex can't be moved. The list isn't resized after
    // this, so trackStateAt can read it without a lock.
    for (int i = 0; i < numTrackSlots; ++i)
        trackStates.push_back (std::make_shared<VocalTrackState>());
}

VocalTrackState* VocalTrackSlots::trackStateAt (int trackIndex) const noexcept
{
    if (trackIndex < 0 || trackIndex >= (int) trackStates.size())
        return nullptr;
    return trackStates[(size_t) trackIndex].get();
}

bool VocalTrackSlots::hasRenderedAudio (int trackIndex) const
{
    auto* state = trackStateAt (trackIndex);
    if (state == nullptr)
        return false;
    const std::lock_guard<std::mutex> guard (state->mutex);
    return state->renderedPhrases > 0;
}

std::vector<VocalRenderedPhrase> VocalTrackSlots::getRenderedPhrases (int trackIndex) const
{
    auto* state = trackStateAt (trackIndex);
    if (state == nullptr)
        return {};
    const std::lock_guard<std::mutex> guard (state->mutex);
    return state->phrases;
}

void VocalTrackSlots::storeRenderedPhrase (int trackIndex, VocalRenderedPhrase phrase)
{
    auto* state = trackStateAt (trackIndex);
    if (state == nullptr)
        return;
    const std::lock_guard<std::mutex> guard (state->mutex);
    state->phrases.push_back (std::move (phrase));
    // Changes under the same lock as the list, so hasRenderedAudio can rely on the count alone.
    state->renderedPhrases = (int) state->phrases.size();
}

int VocalTrackSlots::getPendingRenderCount() const
{
    int pending = 0;
    for (const auto& state : trackStates)
    {
        // Locks one track at a time, so the sum is not a snapshot of a single moment across
        // tracks.
        const std::lock_guard<std::mutex> guard (state->mutex);
        pending += state->pendingRenders;
    }
    return pending;
}

// ------------------------------------------------------------------ DiffSinger

DiffSingerRenderPipeline::DiffSingerRenderPipeline() = default;
DiffSingerRenderPipeline::~DiffSingerRenderPipeline() { stopTimer(); }

void DiffSingerRenderPipeline::appendDebugLog (const juce::String& line)
{
    ::appendDebugLog ("[RenderPipeline] " + line);
}

double DiffSingerRenderPipeline::nowMs() const
{
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes();
}

std::uint64_t DiffSingerRenderPipeline::contentHash (const TrackRenderContext& c)
{
    Fnv f;
    for (const auto& n : c.notes)
    {
        f.add ((std::uint64_t) (std::int64_t) n.id);
        f.add ((std::uint64_t) (std::int64_t) n.midiNote);
        f.add ((double) n.startBeat);
        f.add ((double) n.lengthBeats);
        f.add (n.details().lyrics);
        for (const auto& b : n.pitchBendPoints)
        {
            f.add ((double) b.pos);
            f.add ((double) b.semi);
        }
    }
    f.add (c.bpm);
    if (c.tempoMap != nullptr)
        for (const auto& p : c.tempoMap->getPoints())
        {
            f.add (p.beat);
            f.add (p.bpm);
        }
    for (const auto* s : { &c.voicePath, &c.language, &c.speaker })
        f.add (*s);
    for (const auto& w : c.speakerBlend)
    {
        f.add (w.name);
        f.add ((double) w.weight);
    }
    for (float v : { c.gender, c.breathiness, c.tension, c.expressiveness, c.toneShift })
        f.add ((double) v);
    // Zero is reserved: as a stored hash it forces the next render, and finish() doesn't store it.
    // A computed zero therefore becomes 1.
    return f.h == 0 ? 1 : f.h;
}

void DiffSingerRenderPipeline::markTrackDirty (int trackIndex)
{
    auto* state = trackStateAt (trackIndex);
    if (state == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard (state->mutex);
        // Set rather than incremented, so a burst of marks on one track counts as one pending
        // render.
        state->pendingRenders = 1;
    }
    dirty.set ((size_t) trackIndex);
    // Each mark restarts the wait for all dirty tracks, as they share this stamp. Marks at 0 and
    // 300 ms render on the first tick at or after 800 ms.
    lastChangeMs = nowMs();
    appendDebugLog ("[RENDER] Track " + juce::String (trackIndex) + " marked dirty (debounce 500ms)");
    if (! isTimerRunning())
        startTimer (tickMs);
}

bool DiffSingerRenderPipeline::isTrackDirty (int trackIndex) const noexcept
{
    // The range test must come first: bitset::test throws on a bad index, which would end the
    // program in a noexcept method.
    return trackIndex >= 0 && trackIndex < numTrackSlots && dirty.test ((size_t) trackIndex);
}

void DiffSingerRenderPipeline::timerTick()
{
    if (dirty.none())
    {
        stopTimer();
        return;
    }
    if (nowMs() - lastChangeMs < debounceMs)
        return;
    stopTimer();
    ++renderPasses;
    // The set is copied and cleared, with the timer already stopped, before any rendering. A track
    // marked from a callback during the pass then keeps its bit and starts the timer for another
    // pass.
    const auto tracks = dirty;
    dirty.reset();
    for (int i = 0; i < numTrackSlots; ++i)
        if (tracks.test ((size_t) i))
            renderTrack (i);
}

// Needs a valid index, since the slot is used without a check; timerTick passes only slot numbers.
// The context is fetched and hashed before the mutex is taken, which keeps the lock short for the
// audio thread.
void DiffSingerRenderPipeline::renderTrack (int trackIndex)
{
    auto& state = *trackStates[(size_t) trackIndex];
    // Every exit after the status becomes 1 must go through here, or the track would stay
    // "rendering" and pending. The hash is stored for empty and failed renders too, so a repeat
    // with the same content stops at the comparison below.
    auto finish = [&state] (std::uint64_t hash) {
        const std::lock_guard<std::mutex> guard (state.mutex);
        if (hash != 0)
            state.lastContentHash = hash;
        state.renderStatus = 0;
        state.pendingRenders = 0;
    };

    const auto context = trackRenderContextProvider ? trackRenderContextProvider (trackIndex) : TrackRenderContext {};
    const auto hash = contentHash (context);
    {
        const std::lock_guard<std::mutex> guard (state.mutex);
        // Unchanged content keeps its phrases and isn't counted as a track render.
        if (state.lastContentHash == hash)
        {
            state.pendingRenders = 0;
            return;
        }
        state.renderStatus = 1;
    }
    ++trackRenders;
    if (! context.isDiffSinger || context.notes.empty())
        return finish (hash);

    // The stand-in sings the track as one phrase from its first note to its last end.
    PhraseRequest request;
    request.trackIndex = trackIndex;
    // Points to a local of this method, so a phrase renderer must not keep it after returning.
    request.context = &context;
    request.notes = context.notes;
    // Notes may come in any order, and the longest need not be last. Notes over beats 4 to 6 and 2
    // to 3 give 2 to 6, which without a tempo map at 120 bpm is a start of 1 s and a duration of 2
    // s.
    double firstBeat = context.notes.front().startBeat, endBeat = firstBeat;
    for (const auto& n : context.notes)
    {
        firstBeat = std::min (firstBeat, (double) n.startBeat);
        endBeat = std::max (endBeat, (double) n.startBeat + n.lengthBeats);
    }
    request.startSec = secondsAt (context, firstBeat);
    request.durationSec = secondsAt (context, endBeat) - request.startSec;
    // The negated form also rejects NaN, which a plain "<= 0.0" would let through.
    if (! (request.durationSec > 0.0))
        return finish (hash);
    if (expressionFrameProvider)
        request.frames = expressionFrameProvider (trackIndex, request.startSec, request.durationSec, hopSize, frameRate);

    RenderResult result;
    result.phraseStartSec = request.startSec;
    result.durationSec = request.durationSec;
    juce::AudioBuffer<float> audio;
    if (! phraseRenderer || ! phraseRenderer (request, result, audio))
        return finish (hash);

    // The key covers the track, the time span and the note ids, not lyrics or pitch.
    Fnv phraseKey;
    phraseKey.add ((std::uint64_t) trackIndex);
    phraseKey.add (request.startSec);
    phraseKey.add (request.durationSec);
    VocalRenderedPhrase phrase;
    phrase.audio = std::move (audio);
    phrase.sampleRate = result.sampleRate;
    phrase.startSeconds = request.startSec;
    phrase.durationSeconds = request.durationSec;
    std::vector<PhraseNote> notes;
    for (const auto& n : request.notes)
    {
        phrase.noteIds.push_back (n.id);
        // For a repeated id the map keeps the last pitch, while noteIds lists each occurrence.
        phrase.noteMidi[n.id] = (float) n.midiNote;
        notes.push_back ({ n.id, false });
        phraseKey.add ((std::uint64_t) (std::int64_t) n.id);
    }
    {
        // Clearing and adding under one lock means a reader sees the old phrases or the new one,
        // never an empty gap.
        const std::lock_guard<std::mutex> guard (state.mutex);
        state.phrases.clear();
        state.phrases.push_back (std::move (phrase));
        state.renderedPhrases = (int) state.phrases.size();
    }
    // Takes the same non-recursive mutex, so the block above must have ended. The callback follows
    // with no lock held and can read the phrases through this object.
    finish (hash);
    if (phraseRenderedCallback)
        phraseRenderedCallback (trackIndex, result, phraseKey.h, notes);
}

void DiffSingerRenderPipeline::mixRenderedAudio (int, float*, float*, int, double, double, float) noexcept {}

// ------------------------------------------------------------------------ UTAU

UtauRenderPipeline::UtauRenderPipeline() = default;
UtauRenderPipeline::~UtauRenderPipeline() { stopTimer(); }

void UtauRenderPipeline::markTrackPending (int trackIndex)
{
    auto* state = trackStateAt (trackIndex);
    if (state == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard (state->mutex);
        state->pendingRenders = 1;
    }
    dirty.set ((size_t) trackIndex);
    if (! isTimerRunning())
        startTimer (tickMs);
    else
        quietTicks.store (0);
}

void UtauRenderPipeline::timerTick()
{
    // The first tick after a mark only counts; the second renders. A mark between them resets the
    // count, so tick 2 counts again and tick 3 renders.
    if (quietTicks.fetch_add (1) < 1)
        return;
    stopTimer();
    quietTicks.store (0);
    const auto tracks = dirty;
    dirty.reset();
    for (int i = 0; i < numTrackSlots; ++i)
        if (tracks.test ((size_t) i))
            renderTrack (i);
}

juce::String UtauRenderPipeline::chooseResampler (const Sonvale::Track& track) const
{
    const auto path = track.utauResamplerPath.isNotEmpty() ? track.utauResamplerPath : resamplerPath;
    // A track's own path that is set but missing gives the empty result, not the global path. The
    // absolute check comes before juce::File, which expects a full path.
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
        return path;
    return {};
}

void UtauRenderPipeline::renderTrack (int trackIndex)
{
    auto& state = *trackStates[(size_t) trackIndex];
    std::vector<Sonvale::Note> notes;
    Sonvale::Track track (0);
    double bpm = 120.0;
    const bool any = noteProvider && noteProvider (trackIndex, notes, track, bpm) && ! notes.empty();
    if (any)
    {
        ++trackRenders;
        lastResampler = chooseResampler (track);
    }
    // Cleared even when the provider had nothing, so the pending total can fall back to zero.
    const std::lock_guard<std::mutex> guard (state.mutex);
    state.pendingRenders = 0;
}

void UtauRenderPipeline::mixRenderedAudio (int, float*, float*, int, double, double, float) noexcept {}
