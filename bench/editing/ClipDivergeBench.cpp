// Diverging one pass of a looped clip: a 16-pass clip of 256 notes with 500
// links between its notes, their copies in later passes and free notes. The
// edit costs the clip and its links; the undo snapshot it takes is included.

#include "ProcessorBenchSetUp.h"
#include "model/TimelineProjection.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "processor/TrackSettings.h"
#include "harmony/LinkStore.h"
#include "model/Clip.h"
#include "model/ClipNote.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <random>

namespace
{
constexpr int clipId = 1, passes = 16, clipNotes = 256, linkCount = 500;

std::unique_ptr<ProcessorFacets> makeProcessor()
{
    zibrobench::startInTempHome();
    return createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
}

// Replaces track 0's clips by the looped clip and the links by fresh ones.
void resetProject (ProcessorFacets& p)
{
    std::mt19937 rng (11);
    const auto held = p.getNotesAndLinks().lockNotes();
    auto& track = p.getTrackSettings().getTracksForEdit()[0];
    track.clips.clear();
    Sonvale::Clip c;
    c.id = clipId;
    c.trackId = track.id;
    c.startBeat = 0.0f;
    c.lengthBeats = 4.0f * passes;
    c.loopCount = passes;
    c.loopLengthBeats = 4.0f;
    std::vector<int> ids;
    for (int i = 0; i < clipNotes; ++i)
    {
        Sonvale::ClipNote cn;
        cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        cn.midiNote = 48 + i % 36;
        cn.startBeat = 4.0f * (float) i / clipNotes;
        cn.lengthBeats = 0.25f;
        c.notes.edit().push_back (cn);
        ids.push_back (cn.id);
    }
    track.clips.push_back (c);
    auto& links = p.getNotesAndLinks().getLinkStore().mutableLinks();
    links.clear();
    for (int k = 0; k < linkCount; ++k)
    {
        auto l = Sonvale::harmony::blankLink();
        l.id = p.getNotesAndLinks().getLinkStore().allocateLinkId();
        const int master = ids[rng() % (unsigned) (clipNotes / 2)];
        const int slave = ids[(size_t) (clipNotes / 2) + rng() % (unsigned) (clipNotes / 2)];
        const int pass = (int) (rng() % passes);
        l.masterNoteId = Sonvale::projectedClipNoteId (clipId, master, pass);
        l.slaveNoteId = Sonvale::projectedClipNoteId (clipId, slave, pass);
        l.slaveHarmonic = 3;
        l.masterHarmonic = 2;
        links.push_back (l);
    }
    std::atomic<std::uint64_t> indexGeneration { 0 };
    p.getNotesAndLinks().getLinkStore().rebuildLinkIdIndex (indexGeneration);
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
}

void BM_DivergeLoopPass (benchmark::State& state)
{
    static auto& p = *makeProcessor().release(); // closing it would write an autosave
    for (auto _ : state)
    {
        state.PauseTiming();
        resetProject (p);
        state.ResumeTiming();
        int out = -1;
        benchmark::DoNotOptimize (p.getClipEditing().divergeMidiClipLoopInstance (p.getTrackSettings().getTracks()[0].id, clipId, (int) state.range (0), {}, &out));
    }
    state.counters["links_after"] = (double) p.getNotesAndLinks().getLinkStore().links().size();
}
} // namespace

BENCHMARK (BM_DivergeLoopPass)->Arg (0)->Arg (7)->Arg (15)->Unit (benchmark::kMillisecond);
