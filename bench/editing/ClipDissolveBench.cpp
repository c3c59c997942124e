// Dissolving a looped MIDI clip into stored notes: one clip of 256 notes
// whose 2-beat window plays 16 passes, with 500 links on its notes (a tree
// inside the clip, free notes following clip notes, and links between
// consecutive passes as the clip's cross-pass patterns generate them).
// Each dissolve writes 4096 stored notes and re-creates about 7900 links;
// it should cost that, not the project around it. The second argument adds
// that many unrelated free notes with links to the project ("project_notes").
// Reported: the links after the dissolve ("links_after").

#include "ProcessorBenchSetUp.h"
#include "editing/ScopedNoteLock.h"
#include "model/TimelineProjection.h"
#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "harmony/LinkStore.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace
{
constexpr int clipId = 1;
constexpr int clipNotes = 256;
constexpr int freeFollowers = 100;
constexpr int crossPassLinks = 145; // with the 255 tree links and the followers: 500

Sonvale::HarmonicLink makeLink (ProcessorFacets& p, int slave, int master, int slaveH, int masterH)
{
    auto l = Sonvale::harmony::blankLink();
    l.id = p.getNotesAndLinks().getLinkStore().allocateLinkId();
    l.slaveNoteId = slave;
    l.masterNoteId = master;
    l.slaveHarmonic = slaveH;
    l.masterHarmonic = masterH;
    return l;
}

// Puts the looped clip, its links and `backgroundNotes` unrelated linked
// free notes in place of whatever the processor holds.
void lay (ProcessorFacets& p, int backgroundNotes)
{
    auto held = p.getNotesAndLinks().lockNotes();
    auto& notes = p.getNotesAndLinks().getNoteStore().notesForEdit();
    notes.clear();
    auto& links = p.getNotesAndLinks().getLinkStore().mutableLinks();
    links.clear();
    auto& track = p.getTrackSettings().getTracksForEdit().front();
    track.clips.clear();

    Sonvale::Clip clip;
    clip.id = clipId;
    clip.trackId = track.id;
    clip.startBeat = 0.0f;
    clip.lengthBeats = 32.0f;
    clip.loopCount = 16;
    clip.loopLengthBeats = 2.0f;
    for (int k = 0; k < clipNotes; ++k)
    {
        Sonvale::ClipNote n;
        n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        n.midiNote = 48 + k % 36;
        n.startBeat = (float) k * (2.0f / clipNotes);
        n.lengthBeats = 0.25f;
        clip.notes.edit().push_back (n);
    }
    for (int k = 1; k < clipNotes; ++k)
        links.push_back (makeLink (p, clip.notes[(size_t) k].id, clip.notes[(size_t) ((k - 1) / 2)].id, 3, 2));
    for (int k = 1; k <= crossPassLinks; ++k)
        links.push_back (makeLink (p, Sonvale::projectedClipNoteId (clipId, clip.notes[(size_t) k].id, 1),
                                   clip.notes[(size_t) (k - 1)].id, 5, 4));
    for (int k = 0; k < freeFollowers; ++k)
    {
        Sonvale::Note n;
        n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        n.midiNote = 60;
        n.startBeat = 40.0f + (float) k;
        n.trackId = track.id;
        notes.push_back (n);
        links.push_back (makeLink (p, n.id, clip.notes[(size_t) (k * 2)].id, 2, 1));
    }
    for (int k = 0; k < backgroundNotes; ++k)
    {
        Sonvale::Note n;
        n.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
        n.midiNote = 50 + k % 24;
        n.startBeat = 200.0f + 0.25f * (float) k;
        n.trackId = track.id;
        notes.push_back (n);
        if (k % 8 != 0)
            links.push_back (makeLink (p, n.id, n.id - 1, 3, 2));
    }
    track.clips.push_back (std::move (clip));
    p.getNotesAndLinks().getNoteStore().rebuildNoteIdIndex();
    std::atomic<std::uint64_t> unused { 0 };
    p.getNotesAndLinks().getLinkStore().rebuildLinkIdIndex (unused); // the note index rebuild advanced the generation
}

void BM_DissolveLoopedClip (benchmark::State& state)
{
    zibrobench::startInTempHome();
    auto p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    const int background = (int) state.range (0);
    std::size_t linksAfter = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        lay (*p, background);
        p->getUndoSteps().getUndoHistoriesForEdit().clear();
        state.ResumeTiming();
        if (! p->getClipEditing().dissolveTrackMidiClips (p->getTrackSettings().getTracks().front().id, { clipId }))
            state.SkipWithError ("nothing dissolved");
        linksAfter = p->getNotesAndLinks().getLinkStore().links().size();
    }
    state.counters["links_after"] = (double) linksAfter;
    state.counters["project_notes"] = (double) background;
}
} // namespace

BENCHMARK (BM_DissolveLoopedClip)->Arg (0)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
