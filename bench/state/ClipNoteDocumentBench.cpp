// The standalone program's undo document of a session whose notes are clip
// notes: MIDI clips of 256 notes spread over the tracks (second argument:
// 4, 40 or 400 clips, 1,024 to 102,400 notes). Each step moves one note of one clip, then writes the document
// through one text cache, as the undo seam does for every step.
// "document_ms" is the write alone; "kib" the document's size. Argument 1:
// the whole undo step (saveUndoState: document and capture), "save_ms".

#include "processor/ProcessorStateSession.h"
#include "processor/ProcessorFacets.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "state/DocumentTextCache.h"
#include "state/StateSerializer.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Note.h"
#include "state/DocumentPieces.h"
#include "state/StateSaveContext.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <random>

namespace
{
constexpr int notesPerClip = 256;

struct ClipSession
{
    explicit ClipSession (int clips) : clipCount (clips)
    {
        home = juce::File::createTempFile ("zibro-bench-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        processor = createProcessor (ProcessorFlavour::standaloneProgram());
        auto& p = *processor;
        {
            auto held = p.getNotesAndLinks().lockNotes();
            auto& tracks = p.getTrackSettings().getTracksForEdit();
            for (int c = 0; c < clipCount; ++c)
            {
                auto& track = tracks[(std::size_t) c % tracks.size()];
                Sonvale::Clip clip;
                clip.id = c + 1;
                clip.trackId = track.id;
                clip.startBeat = 8.0f * (float) (c / (int) tracks.size());
                clip.lengthBeats = 8.0f;
                auto& notes = clip.notes.edit();
                for (int k = 0; k < notesPerClip; ++k)
                {
                    Sonvale::ClipNote cn;
                    cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
                    cn.midiNote = 48 + k % 36;
                    cn.startBeat = 8.0f * (float) k / notesPerClip;
                    cn.lengthBeats = 0.25f;
                    notes.push_back (cn);
                }
                track.clips.push_back (std::move (clip));
            }
        }
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
    }
    ~ClipSession()
    {
        processor.reset();
        home.deleteRecursively();
    }

    // One clip note moves by a quarter beat, as an edit of the clip writes it.
    void moveOneNote (std::mt19937& rng)
    {
        auto held = processor->getNotesAndLinks().lockNotes();
        auto& tracks = processor->getTrackSettings().getTracksForEdit();
        const auto c = (std::size_t) (rng() % (unsigned) clipCount);
        auto& clip = tracks[c % tracks.size()].clips[c / tracks.size()];
        auto& notes = clip.notes.edit();
        auto& note = notes[rng() % notes.size()];
        note.startBeat = note.startBeat >= 4.0f ? note.startBeat - 0.25f : note.startBeat + 0.25f;
    }

    int clipCount;
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File home;
    std::unique_ptr<ProcessorFacets> processor;
};

// The write the undo seam makes (no free notes: nothing to tell of them).
__attribute__ ((noinline)) void writeUndoDocument (ProcessorFacets& p, zibro::state::DocumentTextCache& cache,
                                                   zibro::state::DocumentPieces& out)
{
    ProcessorStateSession session (p);
    StateSerializer::serializeReusing (session, out, StateSaveContext::Duplicate, false, cache,
                                       [] { return zibro::state::NotesSinceCopy {}; });
}

// One step's write, apart from the first (a profile can count it alone).
__attribute__ ((noinline)) void writeStepDocument (ProcessorFacets& p, zibro::state::DocumentTextCache& cache,
                                                   zibro::state::DocumentPieces& out)
{
    writeUndoDocument (p, cache, out);
}

void BM_StandaloneUndoDocumentOfClipNoteMove (benchmark::State& state)
{
    ClipSession s ((int) state.range (1));
    auto& p = *s.processor;
    const bool wholeStep = state.range (0) != 0;
    std::mt19937 rng (53);
    zibro::state::DocumentTextCache cache;
    zibro::state::DocumentPieces document;
    if (wholeStep)
        p.getUndoSteps().saveUndoState ("Edit"); // the first document writes everything
    else
        writeUndoDocument (p, cache, document);
    double seconds = 0.0;
    for (auto _ : state)
    {
        s.moveOneNote (rng);
        const auto start = std::chrono::steady_clock::now();
        if (wholeStep)
            p.getUndoSteps().saveUndoState ("Move Note");
        else
            writeStepDocument (p, cache, document);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    state.counters["notes"] = (double) s.clipCount * notesPerClip;
    state.counters[wholeStep ? "save_ms" : "document_ms"] = benchmark::Counter (seconds * 1e3, benchmark::Counter::kAvgIterations);
    if (! wholeStep)
        state.counters["kib"] = (double) document.getSize() / 1024.0;
}
BENCHMARK (BM_StandaloneUndoDocumentOfClipNoteMove)->ArgsProduct ({ { 0, 1 }, { 4, 40, 400 } })->Iterations (20)->Unit (benchmark::kMillisecond);
} // namespace
