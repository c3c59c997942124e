// Vocal snippet preview: while a note of a singing track is drawn or dragged,
// a short cut of the track's rendered singing at that place is played once
// on top of the output, transposed to the note's pitch. The cut, its fades
// and its rate are made here on the message thread; the audio thread only
// adds samples (mixVocalSnippets).

#include "processor/ProcessorFacets.h"
#include "editing/ProjectNotes.h"
#include "processor/ProcessorLimits.h"
#include "processor/TimelineState.h"
#include "processor/TrackSettings.h"
#include "processor/VocalTracks.h"
#include "processor/VocalSnippet.h"
#include "vocal/VocalResynthEngine.h"
#include "processor/RenderCopies.h"
#include "model/TrackListView.h"

#include "editing/ScopedNoteLock.h"
#include "log/DebugLog.h"
#include "processor/VocalTiming.h"
#include "vocal/VocalSnippetCut.h"
#include "model/TempoMap.h"
#include "vocal/pipelines/RenderPipelines.h"

#include <algorithm>
#include <thread>

using Sonvale::editing::ScopedNoteLock;

int VocalTracks::getNumVocalSnippets() const noexcept { return (int) vocalSnippets.size(); }

void VocalTracks::replaceVocalSnippets (VocalSnippet snippet)
{
    std::vector<VocalSnippet> discarded;
    discarded.reserve (vocalSnippets.size() + 1);
    int expected = 0;
    while (! vocalSnippetLock.compare_exchange_weak (expected, 1, std::memory_order_acquire))
    {
        expected = 0;
        std::this_thread::yield();
    }
    for (auto& s : vocalSnippets)
        discarded.push_back (std::move (s));
    vocalSnippets.clear();
    vocalSnippets.push_back (std::move (snippet));
    vocalSnippetLock.store (0, std::memory_order_release);
    // the replaced buffers are freed here, outside the flag
}

// Audio thread. A finished snippet is only marked; its buffer is freed by
// collectFinishedVocalSnippets on the message thread.
void VocalTracks::mixVocalSnippets (float* left, float* right, int n) noexcept
{
    int expected = 0;
    if (! vocalSnippetLock.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return;
    for (auto& snippet : vocalSnippets)
    {
        if (snippet.finished)
            continue;
        const int length = snippet.audio.getNumSamples();
        if (length <= 0 || snippet.audio.getNumChannels() <= 0)
        {
            snippet.finished = true;
            continue;
        }
        const float* s0 = snippet.audio.getReadPointer (0);
        const float* s1 = snippet.audio.getNumChannels() > 1 ? snippet.audio.getReadPointer (1) : s0;
        for (int k = 0; k < n; ++k)
        {
            const int idx = (int) snippet.position;
            if (idx >= length)
            {
                snippet.finished = true;
                break;
            }
            left[k] += s0[idx] * snippet.gain;
            right[k] += s1[idx] * snippet.gain;
            snippet.position += snippet.step;
        }
    }
    vocalSnippetLock.store (0, std::memory_order_release);
}

// Message thread.
void VocalTracks::queueVocalSnippet (VocalSnippet snippet)
{
    collectFinishedVocalSnippets();
    int expected = 0;
    while (! vocalSnippetLock.compare_exchange_weak (expected, 1, std::memory_order_acquire))
    {
        expected = 0;
        std::this_thread::yield();
    }
    vocalSnippets.push_back (std::move (snippet));
    vocalSnippetLock.store (0, std::memory_order_release);
}

// Message thread.
void VocalTracks::collectFinishedVocalSnippets()
{
    std::vector<VocalSnippet> finished;
    int expected = 0;
    while (! vocalSnippetLock.compare_exchange_weak (expected, 1, std::memory_order_acquire))
    {
        expected = 0;
        std::this_thread::yield();
    }
    for (auto it = vocalSnippets.begin(); it != vocalSnippets.end();)
    {
        if (it->finished)
        {
            finished.push_back (std::move (*it));
            it = vocalSnippets.erase (it);
        }
        else
            ++it;
    }
    vocalSnippetLock.store (0, std::memory_order_release);
    // the finished buffers are freed here, outside the flag
}

void VocalTracks::triggerVocalSnippetPreview (double beat, int noteId, int targetMidi)
{
    // Seconds on the tempo map: the rendered phrases lie on the timeline through it.
    const auto points = owner.getTimelineState().getTempoMap().getPoints();
    const double snippetStart = TempoMap::beatToSecondsImpl (points, beat);
    const double outputRate = owner.getPreparedSampleRate() > 0.0 ? owner.getPreparedSampleRate() : 44100.0;
    double snippetLength = 0.5;
    int renderedMidi = targetMidi;

    int trackId = owner.getTrackSettings().getSelectedTrackId();
    if (noteId >= 0)
    {
        const ScopedNoteLock held (model.noteStore.lock());
        const auto* note = model.noteStore.findNoteById (noteId);
        if (note == nullptr)
            return;
        trackId = note->trackId;
        snippetLength = zibro::vocaltime::secondsBetween (points, note->startBeat,
                                                          (double) note->startBeat + note->lengthBeats);
    }
    if (trackId < 0)
        return;
    const int index = owner.getTrackSettings().trackIndexForId (trackId);
    if (index < 0)
        return;
    const auto& track = model.tracks[(size_t) index];

    auto play = [&] (const VocalRenderedPhrase& phrase) {
        const auto cut = zibro::vocal::planSnippetCut (phrase.audio.getNumSamples(), phrase.startSeconds,
                                                       phrase.sampleRate, snippetStart, snippetLength, targetMidi,
                                                       renderedMidi, outputRate);
        if (! cut.has_value())
            return false;
        VocalSnippet snippet;
        snippet.audio = zibro::vocal::cutSnippet (phrase.audio, *cut);
        snippet.sourceSampleRate = phrase.sampleRate;
        snippet.step = cut->rate;
        snippet.position = 0.0;
        snippet.gain = owner.getTrackSettings().isTrackAudible (trackId) ? track.volume : 0.0f;
        appendDebugLog ("[SNIPPET] srcStart=" + juce::String (cut->sourceStart) + " srcSamples=" + juce::String (cut->count)
                        + " rate=" + juce::String (cut->rate, 3) + " delta="
                        + juce::String ((double) (targetMidi - renderedMidi), 1) + " renderedMidi="
                        + juce::String (renderedMidi) + " targetMidi=" + juce::String (targetMidi)
                        + " phraseSR=" + juce::String (phrase.sampleRate) + " outputSR="
                        + juce::String (juce::roundToInt (outputRate)));
        replaceVocalSnippets (std::move (snippet));
        return true;
    };
    auto covers = [&] (const VocalRenderedPhrase& p) {
        return p.startSeconds <= snippetStart && snippetStart < p.startSeconds + p.durationSeconds;
    };
    auto sings = [noteId] (const VocalRenderedPhrase& p) {
        return std::find (p.noteIds.begin(), p.noteIds.end(), noteId) != p.noteIds.end();
    };

    for (const auto& p : diffSingerPipeline.getRenderedPhrases (index))
    {
        if (noteId < 0 ? ! covers (p) : ! sings (p))
            continue;
        if (noteId >= 0)
            if (const auto it = p.noteMidi.find (noteId); it != p.noteMidi.end())
                renderedMidi = zibro::vocal::nearestMidi (it->second);
        if (play (p))
            return;
    }

    // getRenderedPhrases copies under the state's mutex.
    for (const auto& p : utauPipeline.getRenderedPhrases (index))
        if ((noteId < 0 ? covers (p) : sings (p)) && play (p))
            return;
}

void VocalTracks::mixVocalTracks (float* left, float* right, int n, double seconds) noexcept
{
    auto& vocal = *this;
    auto* resynth = vocal.peekVocalResynthEngine();
    const bool resynthActive = resynth != nullptr && resynth->hasAnyResynthState();
    const auto& tracks = owner.getRenderCopies().getRenderTracks();
    const int count = std::min ((int) tracks.size(), (int) ProcessorLimits::maxTracks);
    for (int i = 0; i < count; ++i)
    {
        const auto& track = tracks[(size_t) i];
        const auto type = track.synthType;
        if (type != Sonvale::SynthType::DiffSinger && type != Sonvale::SynthType::Utau && ! resynthActive)
            continue;
        const float gain = owner.getRenderCopies().isRenderTrackAudible (track.id) ? track.volume : 0.0f;

        if (type == Sonvale::SynthType::DiffSinger)
        {
            bool rendered = false;
            if (auto* state = vocal.getDiffSingerPipelineForEdit().trackStateAt (i); state != nullptr && state->mutex.try_lock())
            {
                rendered = state->renderedPhrases > 0;
                state->mutex.unlock();
            }
            if (! rendered)
                continue;
            // Fall-back voices of the track are released by the internal voice owner.
            const bool mixed = resynthActive && resynth->mixResynthAudio (track.id, left, right, n, seconds, owner.getPreparedSampleRate(), gain);
            if (! mixed)
                vocal.getDiffSingerPipelineForEdit().mixRenderedAudio (i, left, right, n, seconds, owner.getPreparedSampleRate(), gain);
        }
        else if (type == Sonvale::SynthType::Utau)
        {
            auto* state = vocal.getUtauPipelineForEdit().trackStateAt (i);
            if (state == nullptr || ! state->mutex.try_lock())
                continue;
            if (state->renderedPhrases > 0)
                vocal.getUtauPipelineForEdit().mixRenderedAudio (i, left, right, n, seconds, owner.getPreparedSampleRate(), gain);
            state->mutex.unlock();
        }
        else
            resynth->mixResynthAudio (track.id, left, right, n, seconds, owner.getPreparedSampleRate(), gain);
    }
}
