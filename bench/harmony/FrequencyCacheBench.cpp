// The audio thread's frequency query: free notes (one lookup) and the ids of
// clip notes, which stand for one projected note per loop pass.

#include "harmony/RealtimeFrequencyCache.h"
#include "model/TimelineProjection.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_RealtimeFrequencyQuery (benchmark::State& state)
{
    std::vector<Sonvale::Note> notes;
    std::vector<Sonvale::HarmonicLink> links;
    for (int32_t i = 1; i <= 20000; ++i)
    {
        Sonvale::Note n;
        n.id = i;
        n.midiNote = 40 + i % 48;
        n.startBeat = static_cast<float> (i);
        notes.push_back (n);
        if (i % 4 != 1)
        {
            Sonvale::HarmonicLink l {};
            l.id = i;
            l.slaveNoteId = i;
            l.masterNoteId = i - 1;
            l.slaveHarmonic = 5;
            l.masterHarmonic = 4;
            links.push_back (l);
        }
    }
    Sonvale::harmony::RealtimeFrequencyCache cache;
    cache.publish (Sonvale::harmony::buildFrequencySnapshot (Sonvale::buildProjectedHarmonicGraph (notes, links), 1));
    int32_t id = 1;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (cache.frequencyFor (id, 1));
        id = id % 20000 + 1;
    }
}

// 100 clips of 64 notes looped over 8 passes, the first ten notes of each
// linked to its first; the query asks for clip-note ids.
void BM_RealtimeFrequencyQueryClipNotes (benchmark::State& state)
{
    std::vector<Sonvale::Track> tracks;
    std::vector<Sonvale::HarmonicLink> links;
    std::vector<int32_t> ids;
    int32_t noteId = 1, linkId = 1;
    for (int t = 0; t < 4; ++t)
    {
        Sonvale::Track track (t);
        for (int c = 0; c < 25; ++c)
        {
            Sonvale::Clip clip;
            clip.id = t * 100 + c;
            clip.trackId = t;
            clip.startBeat = static_cast<float> (c * 32);
            clip.lengthBeats = 32;
            clip.loopCount = 8;
            clip.loopLengthBeats = 4;
            for (int n = 0; n < 64; ++n)
            {
                Sonvale::ClipNote note;
                note.id = noteId++;
                note.startBeat = static_cast<float> (n) * 0.0625f;
                note.lengthBeats = 0.25f;
                note.midiNote = 48 + n % 24;
                ids.push_back (note.id);
                clip.notes.push_back (note);
            }
            for (int l = 1; l <= 10; ++l)
                links.push_back ({ linkId++, clip.notes[(size_t) l].id, clip.notes[0].id, 3, 2, 0 });
            track.clips.push_back (std::move (clip));
        }
        tracks.push_back (std::move (track));
    }
    Sonvale::harmony::RealtimeFrequencyCache cache;
    cache.publish (Sonvale::harmony::buildFrequencySnapshot (
        Sonvale::buildProjectedHarmonicGraph (Sonvale::buildTimelineNotesWithClips ({}, tracks), links), 1));
    size_t at = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (cache.frequencyFor (ids[at], 1));
        at = (at + 7) % ids.size();
    }
}
} // namespace

BENCHMARK (BM_RealtimeFrequencyQuery);
BENCHMARK (BM_RealtimeFrequencyQueryClipNotes);
