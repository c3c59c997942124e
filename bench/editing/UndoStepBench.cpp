// The undo step of one small edit on projects whose free notes are all
// linked (a chain, a random tree, chords of four) at 1k, 10k and 100k notes,
// through the processor's calls as an editor makes them: an edit, then
// saveUndoState (the entry the next edit takes), then another edit of the
// same kind undone and redone. The kinds: one note's velocity, a leaf link's
// ratio (its note retuned), one track's volume, the ratio of the link nearest
// the root (every note below it retuned: a step as large as the project), and
// a new note linked onto the tree; after the last two, the one-note step that
// follows them. Prints the median and the max of each and the growth exponent
// from 1k to 100k notes, and the bytes the entry holds beside the one before it.
//
// Run: bench_editing_undo_step [rounds] [chain|tree|chords] [size] [mask of kinds, 1 note .. 16 new note]

#include "LinkedShapes.h"
#include "ProcessorBenchSetUp.h"
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "processor/NotesAndLinks.h"
#include "processor/ProcessorFacets.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace linkedbench;

// The order is shared with rowNames, which is filled by position, so a row added here needs its
// name at the same place there. numRows sizes the arrays and also stands for "no follow-up row" in
// Kind::after.
enum Row
{
    rowFirst, rowNoteSave, rowNoteUndo, rowNoteRedo, rowNoteKB, rowLinkSave, rowLinkUndo, rowLinkRedo, rowLinkKB,
    rowTrackSave, rowTrackUndo, rowTrackRedo, rowTrackKB, rowRootSave, rowRootUndo, rowRootRedo, rowRootKB,
    rowNoteAfterRoot, rowAddSave, rowAddUndo, rowAddRedo, rowAddKB, rowNoteAfterAdd, numRows
};
// Indexed by Row. The array has a fixed size, so a name left out still compiles: the later names
// move up one row and the last pointer is null.
const char* rowNames[numRows] = { "first saveUndoState (whole project)", "saveUndoState after a one-note edit",
                                  "undo of a one-note edit", "redo of it", "  entry beside the one before (KB)",
                                  "saveUndoState after a leaf ratio edit", "undo of a leaf ratio edit", "redo of it",
                                  "  entry beside the one before (KB)", "saveUndoState after a track volume edit",
                                  "undo of a track volume edit", "redo of it", "  entry beside the one before (KB)",
                                  "saveUndoState after a root ratio edit", "undo of a root ratio edit", "redo of it",
                                  "  entry beside the one before (KB)", "  then saveUndoState after a one-note edit",
                                  "saveUndoState after a new linked note", "undo of a new linked note", "redo of it",
                                  "  entry beside the one before (KB)", "  then saveUndoState after a one-note edit" };

// What measure works on. notes holds the ids in creation order, so notes[0] is the first root and
// an index matches the local arrays of makeProject.
struct Project
{
    std::unique_ptr<ProcessorFacets> p;
    std::vector<int> notes;
    std::vector<int> leafLinks; // links whose slave no note is linked to
};

// Builds the notes and links straight in the stores. A note's master has a lower index than the
// note, so its id and key are known by the time the link is made.
Project makeProject (Shape shape, int numNotes)
{
    zibrobench::startInTempHome();
    Project pr;
    pr.p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    auto& nl = pr.p->getNotesAndLinks();
    std::mt19937 rng (11);
    const int trackId = pr.p->getTrackSettings().getTracks().front().id;
    // By note index: the master's index (-1 for a root), how many notes are linked to it, and its
    // key.
    std::vector<int> parent ((size_t) numNotes, -1), children ((size_t) numNotes, 0), keys ((size_t) numNotes, 0);
    {
        auto held = nl.lockNotes();
        for (int i = 0; i < numNotes; ++i)
        {
            // A chain takes the note before (-1 for the first), a tree takes an earlier one at
            // random. In chords the draw stays inside the note's own chord: with chords of four,
            // note 6 has 6 % 4 = 2 and gets 5 or 4, and note 8 starts a new chord as a root.
            int par = -1;
            if (shape == Shape::chain)
                par = i - 1;
            else if (shape == Shape::tree)
                par = i == 0 ? -1 : (int) (rng() % (unsigned) i);
            else if (i % chordSize != 0)
                par = i - 1 - (int) (rng() % (unsigned) (i % chordSize));
            // Going up a fifth below key 66 and down from 66 on keeps long chains in range: a root
            // at 48 gives 55, 62, 69, then 62 and 69 in turn, and no key leaves 48 to 72.
            const int masterKey = par < 0 ? 48 + (int) (rng() % 24) : keys[(size_t) par];
            const bool up = masterKey < 66;
            Sonvale::Note n;
            n.id = nl.getNoteStore().allocateNoteId();
            n.midiNote = par < 0 ? masterKey : masterKey + (up ? 7 : -7);
            // The integer division gives the notes of one chord the same start; the other shapes
            // step a quarter beat per note.
            n.startBeat = shape == Shape::chords ? 0.5f * (float) (i / chordSize) : 0.25f * (float) i;
            n.lengthBeats = 0.5f;
            n.trackId = trackId;
            n.isRoot = par < 0;
            keys[(size_t) i] = n.midiNote;
            pr.notes.push_back (n.id);
            parent[(size_t) i] = par;
            nl.getNoteStore().appendIndexed (n);
            if (par >= 0)
            {
                ++children[(size_t) par];
                auto link = Sonvale::harmony::blankLink();
                link.id = nl.getLinkStore().allocateLinkId();
                link.slaveNoteId = n.id;
                link.masterNoteId = pr.notes[(size_t) par];
                // 3:2 is the fifth up and 2:3 the fifth down, matching the 7 semitones added or
                // taken above.
                link.slaveHarmonic = up ? 3 : 2;
                link.masterHarmonic = up ? 2 : 3;
                nl.getLinkStore().appendLink (link);
            }
        }
    }
    const auto& store = nl.getLinkStore();
    // Leaves come from the later half, and the search stops once 64 links are found. A chain has a
    // single leaf, its last note, so there leafLinks holds one link.
    for (int i = numNotes / 2; i < numNotes && pr.leafLinks.size() < 64; ++i)
        if (children[(size_t) i] == 0 && parent[(size_t) i] >= 0)
            for (const auto pos : store.linksWithSlave (pr.notes[(size_t) i]))
                pr.leafLinks.push_back (store.links()[pos].id);
    nl.markNoteLinkDataChanged (true);
    pr.p->getRenderCopies().refreshRenderSnapshot();
    return pr;
}

// Samples by row, then by note count. measure adds to them and report empties them, so they hold
// one shape at a time.
std::map<int, Samples> results[numRows];

// Bit k selects kinds[k] in measure: 9 (1 + 8) runs the note and the root edits only.
int onlyKinds = ~0; // a mask of the kinds below, for a profile

void measure (Shape shape, int numNotes, int rounds)
{
    auto pr = makeProject (shape, numNotes);
    auto& p = *pr.p;
    auto& nl = p.getNotesAndLinks();
    auto& steps = p.getUndoSteps();
    std::mt19937 rng (23);
    const auto record = [&] (Row row, double v) { results[row][numNotes].values.push_back (v); };
    // What the message loop does between steps: the render copy, and freeing the entries a save dropped.
    const auto rebuild = [&] {
        p.getRenderCopies().refreshRenderSnapshot();
        steps.releaseDroppedEntries();
    };
    // Reads the newest entry, so it has to be called right after the save it describes.
    const auto entryKB = [&] { return (double) steps.getUndoHistoriesForEdit().newestUndoEntryBytes() / 1024.0; };

    // Taken once per project, before the edits, so this row has one sample per size and the saves
    // that follow have an entry before them.
    record (rowFirst, timeMs ([&] { steps.saveUndoState ("bench"); }));
    rebuild();

    const auto noteEdit = [&] {
        auto held = nl.lockNotes();
        nl.findNoteForEdit (pr.notes[(size_t) (rng() % (unsigned) numNotes)])->velocity = 1 + (int) (rng() % 126);
    };
    // Shared by linkEdit and rootEdit through their reference captures. Each kind edits twice a
    // round, so the pair is 5 and 4 first, then 3 and 2, and the edit that is undone differs from
    // the one saved.
    int ratioFlip = 0;
    const auto linkEdit = [&] {
        if (pr.leafLinks.empty())
            return;
        const int id = pr.leafLinks[rng() % pr.leafLinks.size()];
        const bool a = (ratioFlip++ % 2) == 0;
        nl.setLinkRatio (id, a ? 5 : 3, a ? 4 : 2, true);
    };
    // Each call moves the volume across 0.5, so no edit is empty: 0.7 becomes 0.3, and 0.3 becomes
    // 0.7.
    const auto trackEdit = [&] {
        auto held = nl.lockNotes();
        auto& t = p.getTrackSettings().getTracksForEdit().front();
        t.volume = t.volume > 0.5f ? 0.3f : 0.7f;
    };

    // notes[1] has notes[0] as its master in all three shapes, so its link hangs directly from the
    // first root. The return ends the walk after the change, so the loop does not go on over a
    // range read before the edit.
    const auto rootEdit = [&] {
        const auto& store = nl.getLinkStore();
        for (const auto pos : store.linksWithSlave (pr.notes[1]))
        {
            const bool a = (ratioFlip++ % 2) == 0;
            nl.setLinkRatio (store.links()[pos].id, a ? 5 : 3, a ? 4 : 2, true);
            return;
        }
    };
    // The new id is not added to pr.notes. Undo takes the new note away again, while masters and
    // velocity edits are drawn from pr.notes and their lookups are dereferenced without a null
    // check.
    const auto addEdit = [&] {
        Sonvale::Note n;
        n.id = nl.getNoteStore().allocateNoteId();
        const int master = pr.notes[rng() % pr.notes.size()];
        n.midiNote = nl.getNoteStore().findNoteById (master)->midiNote + 4;
        n.startBeat = nl.getNoteStore().findNoteById (master)->startBeat + 0.125f;
        n.lengthBeats = 0.5f;
        n.trackId = p.getTrackSettings().getTracks().front().id;
        nl.appendStoredNote (n);
        nl.createLink (n.id, master);
    };

    struct Kind
    {
        std::function<void()> edit;
        Row save, undo, redo, kb, after = numRows;
    };
    // The position in this array is the bit in onlyKinds. The first three leave after at numRows
    // and get no follow-up step.
    const Kind kinds[] = { { noteEdit, rowNoteSave, rowNoteUndo, rowNoteRedo, rowNoteKB },
                           { linkEdit, rowLinkSave, rowLinkUndo, rowLinkRedo, rowLinkKB },
                           { trackEdit, rowTrackSave, rowTrackUndo, rowTrackRedo, rowTrackKB },
                           { rootEdit, rowRootSave, rowRootUndo, rowRootRedo, rowRootKB, rowNoteAfterRoot },
                           { addEdit, rowAddSave, rowAddUndo, rowAddRedo, rowAddKB, rowNoteAfterAdd } };
    for (int k = 0; k < rounds; ++k)
        for (std::size_t kindIndex = 0; kindIndex < std::size (kinds); ++kindIndex)
        {
            const auto& kind = kinds[kindIndex];
            if ((onlyKinds & (1 << kindIndex)) == 0)
                continue;
            // The first edit is what the save records, the second is what undo takes back and redo
            // returns. For a volume at 0.7: 0.3 is saved, the second edit sets 0.7, undo gives 0.3
            // and redo 0.7. rebuild runs between the steps so that its work stays out of the
            // timings.
            kind.edit();
            rebuild();
            record (kind.save, timeMs ([&] { steps.saveUndoState ("bench"); }));
            record (kind.kb, entryKB());
            kind.edit();
            rebuild();
            record (kind.undo, timeMs ([&] { steps.undo(); }));
            rebuild();
            record (kind.redo, timeMs ([&] { steps.redo(); }));
            rebuild();
            if (kind.after != numRows)
            {
                // A small edit straight after a large step shows whether that step makes the next
                // save dearer.
                noteEdit();
                rebuild();
                record (kind.after, timeMs ([&] { steps.saveUndoState ("bench"); }));
            }
        }
    std::fprintf (stderr, "%s %d done\n", shapeName (shape), numNotes);
    // The memory stays taken until the program ends, so a full run holds the projects of all
    // shapes and sizes at once.
    pr.p.release(); // never destroyed: closing a processor writes its autosave
}

void report (Shape shape)
{
    std::printf ("\n%s\n%-44s", shapeName (shape), "(ms, KB: median / max)");
    for (const int n : { 1000, 10000, 100000 })
        std::printf (" %22d", n);
    std::printf ("  exponent\n");
    for (int row = 0; row < numRows; ++row)
    {
        std::printf ("%-44s", rowNames[row]);
        for (const int n : { 1000, 10000, 100000 })
        {
            // find, unlike operator[], adds no empty entry, so a row skipped by the mask prints a
            // dash.
            const auto it = results[row].find (n);
            if (it == results[row].end())
                std::printf (" %22s", "-");
            else
                std::printf (" %10.4f / %9.4f", it->second.median(), it->second.max());
        }
        // 1000 to 100000 notes is two powers of ten, hence the division by 2: medians of 0.01 and
        // 1 give log10 (100) / 2 = 1, linear growth, and equal medians give 0. A zero median at
        // 1000 notes prints no exponent.
        const auto a = results[row].find (1000), b = results[row].find (100000);
        if (a != results[row].end() && b != results[row].end() && a->second.median() > 0.0)
            std::printf ("  %6.2f", std::log10 (b->second.median() / a->second.median()) / 2.0);
        std::printf ("\n");
        results[row].clear();
    }
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    // atoi gives 0 for text that is no number, which becomes one round here, all sizes for the
    // third argument, and no kinds for the mask, leaving just the first save.
    const int rounds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20;
    const std::string onlyShape = argc > 2 ? argv[2] : "";
    const int onlySize = argc > 3 ? std::atoi (argv[3]) : 0;
    if (argc > 4)
        onlyKinds = std::atoi (argv[4]);
    for (const auto shape : { Shape::chain, Shape::tree, Shape::chords })
    {
        if (! onlyShape.empty() && onlyShape != shapeName (shape))
            continue;
        for (const int n : { 1000, 10000, 100000 })
            if (onlySize == 0 || onlySize == n)
                measure (shape, n, rounds);
        // Comes after all sizes of the shape, since the exponent needs both the smallest and the
        // largest.
        report (shape);
    }
    return 0;
}
