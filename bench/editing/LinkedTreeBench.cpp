// Edits and queries on projects whose free notes are all linked: a chain
// (note i to i-1), a random tree (each note to a random earlier one) and
// chords of four, at 1k, 10k and 100k notes, through the processor's public
// calls as an editor makes them. The notes and most links are put in through
// the stores (making 100k links one createLink at a time takes hours); single
// operations are timed on the result. Prints the median and the max of each
// operation and its growth exponent from 1k to 100k notes, and the bytes of
// the undo entry taken after a one-note edit that it does not share with the
// entry before it, and the edit-to-sound latency of a leaf ratio edit and of
// a ratio edit near the root: from the edit call through publishing the
// render state to the first block that reads the new frequency (run here on
// the editing thread, right after the publish; a host's audio thread starts
// that block up to one block period later, 2.7 ms at 128 samples and 48 kHz).
// Each round's first leaf deletion follows the root ratio edits of the round
// before, so it writes the retuned notes' pitches (every note below that
// link: tens of thousands at 100k) and its rebuild and the next (a note
// moved) take those writes in; the second leaf deletion writes none. Each
// middle note deleted at the end moves its slaves to its master (run alone,
// the first of them is the project's first edit: a row of its own); a root
// ratio edit and its rebuild follow every other one, so the deletion after
// it writes the pitches that edit retuned (a row of its own, with its rebuild).
// Last, the root's deletion and its rebuild on projects of their own, one per
// repeat.
//
// The group "memory" prints instead the resident memory of each shape's
// project (100k notes unless a size is given) with its render snapshot and
// the sums kept for its edits, above a processor with no notes.
//
// Run: bench_editing_tree [repeats at 100k] [chain|tree|chords] [size] [root|newnote|move|link|delete|rootdelete|memory] (default 8; 10k and
// 1k take more; a shape, a size or a group of edits given runs only that one, e.g. for a profile).

#include "LinkedShapes.h"
#include "ProcessorBenchSetUp.h"
#include "support/ResidentMemory.h"
#include "harmony/LinkRatios.h"
#include "harmony/LinkStore.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "harmony/SolvedProject.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/ProcessorFacets.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "state/UndoHistory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>

namespace
{
using namespace linkedbench;
using zibrobench::residentMiB;

// The last notes are left unlinked, so createLink is timed on a project of about the full size.
constexpr int linkedLater = 64;

struct Project
{
    std::unique_ptr<ProcessorFacets> p;
    std::vector<int> notes;   // ids, in the order they were made
    std::vector<int> parent;  // index of each note's master, -1 for a root
    std::vector<int> children; // number of notes linked to each
};

// The key a note linked at 3/2 (up) or 2/3 (down) from a master at `key` is
// written at, kept inside the keyboard.
bool linkUp (int key) { return key < 66; }

void appendLink (Project& pr, int slaveIndex, int masterIndex)
{
    auto& nl = pr.p->getNotesAndLinks();
    const bool up = linkUp (nl.getNoteStore().findNoteById (pr.notes[(size_t) masterIndex])->midiNote);
    auto link = Sonvale::harmony::blankLink();
    link.id = nl.getLinkStore().allocateLinkId();
    link.slaveNoteId = pr.notes[(size_t) slaveIndex];
    link.masterNoteId = pr.notes[(size_t) masterIndex];
    link.slaveHarmonic = up ? 3 : 2;
    link.masterHarmonic = up ? 2 : 3;
    link.octaveTranspose = 0;
    nl.getLinkStore().appendLink (link);
}

int parentFor (Shape shape, int i, std::mt19937& rng)
{
    if (shape == Shape::chain)
        return i - 1;
    if (shape == Shape::tree)
        return (int) (rng() % (unsigned) i);
    return i % chordSize == 0 ? -1 : i - 1 - (int) (rng() % (unsigned) (i % chordSize));
}

Project makeProject (Shape shape, int numNotes)
{
    zibrobench::startInTempHome();
    Project pr;
    pr.p = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/bench-host"));
    auto& nl = pr.p->getNotesAndLinks();
    std::mt19937 rng (11);
    const int trackId = pr.p->getTrackSettings().getTracks().front().id;
    pr.parent.assign ((size_t) numNotes, -1);
    pr.children.assign ((size_t) numNotes, 0);
    {
        auto held = nl.lockNotes();
        for (int i = 0; i < numNotes; ++i)
        {
            Sonvale::Note n;
            n.id = nl.getNoteStore().allocateNoteId();
            const int par = i == 0 ? -1 : parentFor (shape, i, rng);
            const int masterKey = par < 0 ? 48 + (int) (rng() % 24) : nl.getNoteStore().findNoteById (pr.notes[(size_t) par])->midiNote;
            n.midiNote = par < 0 ? masterKey : masterKey + (linkUp (masterKey) ? 7 : -7);
            n.startBeat = shape == Shape::chords ? 0.5f * (float) (i / chordSize) : 0.25f * (float) i;
            n.lengthBeats = 0.5f;
            n.trackId = trackId;
            n.isRoot = par < 0;
            pr.notes.push_back (n.id);
            pr.parent[(size_t) i] = par;
            nl.getNoteStore().appendIndexed (n);
        }
        for (int i = 1; i < numNotes - linkedLater; ++i)
            if (pr.parent[(size_t) i] >= 0)
            {
                appendLink (pr, i, pr.parent[(size_t) i]);
                ++pr.children[(size_t) pr.parent[(size_t) i]];
            }
    }
    nl.markNoteLinkDataChanged (true);
    pr.p->getRenderCopies().refreshRenderSnapshot();
    return pr;
}

int linkIdOf (const Project& pr, int slaveIndex)
{
    const auto& store = pr.p->getNotesAndLinks().getLinkStore();
    for (const auto pos : store.linksWithSlave (pr.notes[(size_t) slaveIndex]))
        return store.links()[pos].id;
    return -1;
}

// Own bytes of the undo entry after a one-note edit, by shape and size.
std::map<std::pair<int, int>, Samples> oneNoteEntryKB;

struct Row
{
    const char* name;
    std::map<int, Samples> bySize;
};

void report (Shape shape, const std::vector<Row>& rows)
{
    std::printf ("\n%s\n%-44s", shapeName (shape), "operation (ms: median / max)");
    for (const int n : { 1000, 10000, 100000 })
        std::printf (" %22d", n);
    std::printf ("  exponent\n");
    for (const auto& row : rows)
    {
        std::printf ("%-44s", row.name);
        for (const int n : { 1000, 10000, 100000 })
        {
            const auto it = row.bySize.find (n);
            if (it == row.bySize.end())
                std::printf (" %22s", "-");
            else
                std::printf (" %10.4f / %9.4f", it->second.median(), it->second.max());
        }
        const auto a = row.bySize.find (1000), b = row.bySize.find (100000);
        if (a != row.bySize.end() && b != row.bySize.end() && a->second.median() > 0.0)
            std::printf ("  %6.2f", std::log10 (b->second.median() / a->second.median()) / 2.0);
        std::printf ("\n");
    }
    std::printf ("%-44s", "undo entry after a one-note edit (own KB)");
    for (const int n : { 1000, 10000, 100000 })
    {
        const auto it = oneNoteEntryKB.find ({ (int) shape, n });
        if (it == oneNoteEntryKB.end())
            std::printf (" %22s", "-");
        else
            std::printf (" %10.1f / %9.1f", it->second.median(), it->second.max());
    }
    std::printf ("\n");
    std::printf ("edit-to-sound: edit call, publishRenderState, the first processBlock after it reading the new\n"
                 "frequency; a host's audio thread adds up to one block period (2.7 ms at 128 samples / 48 kHz)\n");
    std::fflush (stdout);
}

enum Op
{
    opBuildLink, opNewNoteLink, opRootRatio, opLeafRatio, opDeleteMiddle, opRejoin, opRebuild,
    opRebuildAdded, opRebuildDeleted, opRebuildMoved, opFrequency, opGeometry, opGeometryAdded, opGeometryDeleted,
    opGeometryMoved, opGeometryLookup, opUndo, opUndoOneNote, opUndoNextNote, opDeleteLeaf, opDeleteRoot, opEditToSound,
    opRootRatioKept, opRebuildRootRatio, opRebuildMovedAgain, opFrequencyFirst, opRebuildDeletedAgain, opRebuildNewNoteLink,
    opRebuildLinkDeleted, opRebuildRejoined, opRebuildDeletedMiddle, opRebuildRootRatioAfterMiddle, opEditToSoundRoot, opDeleteMiddleAfterRootRatio,
    opRebuildDeletedMiddleAfterRootRatio, opDeleteRootFresh, opRebuildDeletedRoot, opDeleteMiddleFirstEdit,
    opRebuildDeletedMiddleFirstEdit, numOps
};
const char* opNames[numOps] = { "createLink while building", "createLink of one new note onto the tree",
                                "setLinkRatio near the root (cascade)", "setLinkRatio on a leaf link (cascade)",
                                "deleteNoteById, a middle note", "createLinkWithRatio re-join",
                                "snapshot rebuild after a leaf ratio edit", "snapshot rebuild after a note added",
                                "snapshot rebuild after a note deleted", "snapshot rebuild after a note moved",
                                "getActualNoteFrequency (mean of 1000)",
                                "resolved geometry snapshot after a change", "resolved geometry after a note added",
                                "resolved geometry after a note deleted", "resolved geometry after a note moved",
                                "geometry of one note (mean of 1000 lookups)", "saveUndoState",
                                "saveUndoState after a one-note edit", "saveUndoState after the next one",
                                "deleteNoteById, a leaf", "deleteNoteById, the root (splits the tree)",
                                "edit-to-sound, leaf ratio (+ block period)",
                                "setLinkRatio near the root, right after one", "snapshot rebuild after a root ratio edit",
                                "snapshot rebuild after a note moved on",
                                "getActualNoteFrequency, first after a block",
                                "snapshot rebuild, a second new leaf deleted",
                                "snapshot rebuild after a new note's createLink",
                                "snapshot rebuild after a middle link deleted",
                                "snapshot rebuild after the re-join",
                                "snapshot rebuild after a middle note deleted",
                                "root ratio + rebuild after middle deleted",
                                "edit-to-sound, root ratio (+ block period)",
                                "deleteNoteById, a middle note after a root ratio edit",
                                "snapshot rebuild, middle deleted after root ratio",
                                "deleteNoteById, the root, on a new project",
                                "snapshot rebuild after the root deleted",
                                "deleteNoteById, a middle note, first edit",
                                "snapshot rebuild, middle deleted, first edit" };

// Given, only that group of edits runs in each round ("root": the root ratio
// edits; "newnote": a new note linked and deleted; "move": a linked note
// moved and moved on; "link": a middle link deleted and made again; "delete": none, only the
// middle notes' and the root's deletions at the end, with no ratio edit
// between; "rootdelete": only the root's deletion with its rebuild, each on
// a project of its own), for a profile.
std::string onlyEdits;

void measure (Shape shape, int numNotes, int repeats, std::vector<Row>& rows)
{
    auto pr = makeProject (shape, numNotes);
    auto& p = *pr.p;
    auto& nl = p.getNotesAndLinks();
    auto& copies = p.getRenderCopies();
    std::mt19937 rng (23);
    const auto record = [&] (Op op, double ms) { rows[(size_t) op].bySize[numNotes].values.push_back (ms); };
    const auto rebuild = [&] { copies.refreshRenderSnapshot(); };
    constexpr int blockSize = 128;
    p.setRateAndBufferSizeDetails (48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int latencyMisses = 0;

    // The notes left unlinked, linked as an editor links them.
    const int builds = onlyEdits.empty() ? std::min (repeats, linkedLater) : 0;
    for (int k = 0; k < builds; ++k)
    {
        const int i = numNotes - linkedLater + k;
        const int par = pr.parent[(size_t) i];
        if (par < 0)
            continue;
        record (opBuildLink, timeMs ([&] { nl.createLink (pr.notes[(size_t) i], pr.notes[(size_t) par]); }));
        ++pr.children[(size_t) par];
        rebuild();
    }

    // Linked notes no note is linked to (a chain has one: its end).
    std::vector<int> leaves;
    for (int i = numNotes / 2; i < numNotes - linkedLater + builds && (int) leaves.size() < repeats; ++i)
        if (pr.children[(size_t) i] == 0 && pr.parent[(size_t) i] >= 0)
            leaves.push_back (i);
    std::vector<int> middles; // notes with a master and notes linked to them
    for (int i = numNotes / 3; i < numNotes - linkedLater && (int) middles.size() < repeats; i += std::max (1, numNotes / (4 * repeats)))
        if (pr.children[(size_t) i] > 0 && pr.parent[(size_t) i] >= 0)
            middles.push_back (i);

    // A middle link taken out, then made again: the cycle check walks what it joins.
    const auto deleteAndRejoinMiddleLink = [&] (int k) {
        if (middles.empty())
            return;
        const int slave = middles[(size_t) k % middles.size()];
        const int id = linkIdOf (pr, slave);
        if (const auto* link = std::as_const (nl.getLinkStore()).findLinkById (id))
        {
            const auto copy = *link;
            nl.deleteLinkById (id);
            record (opRebuildLinkDeleted, timeMs (rebuild));
            record (opRejoin, timeMs ([&] { nl.createLinkWithRatio (copy.slaveNoteId, copy.masterNoteId, copy.slaveHarmonic, copy.masterHarmonic, false, true); }));
            record (opRebuildRejoined, timeMs (rebuild));
        }
    };

    for (int k = 0; k < repeats; ++k)
    {
        const auto runs = [&] (const char* group) { return onlyEdits.empty() || onlyEdits == group; };
        // A new note linked onto the tree, then removed again.
        if (runs ("newnote"))
        {
            Sonvale::Note n;
            n.id = nl.getNoteStore().allocateNoteId();
            const int master = (int) (rng() % (unsigned) (numNotes - linkedLater));
            n.midiNote = nl.getNoteStore().findNoteById (pr.notes[(size_t) master])->midiNote + 4;
            n.startBeat = nl.getNoteStore().findNoteById (pr.notes[(size_t) master])->startBeat + 0.125f;
            n.lengthBeats = 0.5f;
            n.trackId = p.getTrackSettings().getTracks().front().id;
            nl.appendStoredNote (n);
            record (opRebuildAdded, timeMs (rebuild));
            record (opGeometryAdded, timeMs ([&] { (void) nl.getResolvedNoteGeometrySnapshot(); }));
            record (opNewNoteLink, timeMs ([&] { nl.createLink (n.id, pr.notes[(size_t) master]); }));
            record (opRebuildNewNoteLink, timeMs (rebuild));
            record (opDeleteLeaf, timeMs ([&] { nl.deleteNoteById (n.id); }));
            record (opRebuildDeleted, timeMs (rebuild));
            record (opGeometryDeleted, timeMs ([&] { (void) nl.getResolvedNoteGeometrySnapshot(); }));
        }

        // A linked note moved a little later, then back on the next round.
        if (runs ("move"))
        {
            const int moved = pr.notes[(size_t) (k % 2 == 0 ? numNotes / 2 : numNotes / 2 - 1)];
            {
                auto held = nl.lockNotes();
                nl.findNoteForEdit (moved)->startBeat += k % 4 < 2 ? 0.0625f : -0.0625f;
            }
            nl.markNoteLinkDataChanged (true);
            record (opRebuildMoved, timeMs (rebuild));
            record (opGeometryMoved, timeMs ([&] { (void) nl.getResolvedNoteGeometrySnapshot(); }));
            // Moved on, as a drag does: the build before kept the tree's sums.
            {
                auto held = nl.lockNotes();
                nl.findNoteForEdit (moved)->startBeat += k % 4 < 2 ? 0.03125f : -0.03125f;
            }
            nl.markNoteLinkDataChanged (true);
            record (opRebuildMovedAgain, timeMs (rebuild));
        }

        if (! onlyEdits.empty())
        {
            if (runs ("root"))
            {
                const int rootLink = linkIdOf (pr, 1);
                record (opRootRatio, timeMs ([&] { nl.setLinkRatio (rootLink, k % 2 == 0 ? 5 : 3, k % 2 == 0 ? 4 : 2, true); }));
                record (opRebuildRootRatio, timeMs (rebuild));
            }
            if (runs ("link"))
                deleteAndRejoinMiddleLink (k);
            continue;
        }

        // Another new leaf, linked and deleted with no retune since the
        // first: the deletion writes no pitch the tree kept, so its rebuild
        // sees the note and its link go alone.
        {
            Sonvale::Note n;
            n.id = nl.getNoteStore().allocateNoteId();
            const int master = (int) (rng() % (unsigned) (numNotes - linkedLater));
            n.midiNote = nl.getNoteStore().findNoteById (pr.notes[(size_t) master])->midiNote + 3;
            n.startBeat = nl.getNoteStore().findNoteById (pr.notes[(size_t) master])->startBeat + 0.125f;
            n.lengthBeats = 0.5f;
            n.trackId = p.getTrackSettings().getTracks().front().id;
            nl.appendStoredNote (n);
            rebuild();
            nl.createLink (n.id, pr.notes[(size_t) master]);
            rebuild();
            nl.deleteNoteById (n.id);
            record (opRebuildDeletedAgain, timeMs (rebuild));
        }

        const int rootLink = linkIdOf (pr, 1);
        record (opRootRatio, timeMs ([&] { nl.setLinkRatio (rootLink, k % 2 == 0 ? 5 : 3, k % 2 == 0 ? 4 : 2, true); }));
        record (opRebuildRootRatio, timeMs (rebuild));
        // Again with no other edit between: what the first solved is kept.
        record (opRootRatioKept, timeMs ([&] { nl.setLinkRatio (rootLink, k % 2 == 0 ? 6 : 7, k % 2 == 0 ? 5 : 4, true); }));
        record (opRebuildRootRatio, timeMs (rebuild));

        if (! leaves.empty())
        {
            const int leafLink = linkIdOf (pr, leaves[(size_t) k % leaves.size()]);
            record (opLeafRatio, timeMs ([&] { nl.setLinkRatio (leafLink, k % 2 == 0 ? 5 : 3, k % 2 == 0 ? 4 : 2, true); }));
            record (opRebuild, timeMs (rebuild));
        }

        // A leaf's ratio edited, published and played by the next block,
        // which reads the new frequency as the audio thread reads it; checked
        // against a whole solve afterwards.
        if (! leaves.empty())
        {
            const int leaf = leaves[(size_t) (k + 2) % leaves.size()];
            const int leafLink = linkIdOf (pr, leaf);
            float played = 0.0f;
            record (opEditToSound, timeMs ([&] {
                nl.setLinkRatio (leafLink, k % 2 == 0 ? 9 : 3, k % 2 == 0 ? 8 : 2, true);
                copies.publishRenderState();
                buffer.clear();
                midi.clear();
                p.processBlock (buffer, midi);
                const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (copies.getRenderFrequencyCache());
                const auto& frequencies = read.snapshot().frequencies;
                const auto it = frequencies.find (pr.notes[(size_t) leaf]);
                played = it != frequencies.end() ? it->second : 0.0f;
            }));
            const Sonvale::harmony::SolvedProject solved (nl.getNoteStore().notes(), p.getTrackSettings().getTracks(),
                                                          nl.getLinkStore().links());
            if (std::bit_cast<uint32_t> (played) != std::bit_cast<uint32_t> (solved.frequencyOf (pr.notes[(size_t) leaf])))
                ++latencyMisses;
        }

        // The same for the link near the root, which retunes the notes below
        // it; the note played is the last one made below it.
        {
            const int rootLink = linkIdOf (pr, 1);
            int below = pr.notes[1];
            for (int i = numNotes - linkedLater - 1; i > 1; --i)
            {
                int up = i;
                while (up > 1)
                    up = pr.parent[(size_t) up];
                if (up == 1)
                {
                    below = pr.notes[(size_t) i];
                    break;
                }
            }
            float played = 0.0f;
            record (opEditToSoundRoot, timeMs ([&] {
                nl.setLinkRatio (rootLink, k % 2 == 0 ? 8 : 4, k % 2 == 0 ? 7 : 3, true);
                copies.publishRenderState();
                buffer.clear();
                midi.clear();
                p.processBlock (buffer, midi);
                const Sonvale::harmony::RealtimeFrequencyCache::ScopedRead read (copies.getRenderFrequencyCache());
                const auto& frequencies = read.snapshot().frequencies;
                const auto it = frequencies.find (below);
                played = it != frequencies.end() ? it->second : 0.0f;
            }));
            const Sonvale::harmony::SolvedProject solved (nl.getNoteStore().notes(), p.getTrackSettings().getTracks(),
                                                          nl.getLinkStore().links());
            if (std::bit_cast<uint32_t> (played) != std::bit_cast<uint32_t> (solved.frequencyOf (below)))
                ++latencyMisses;
        }

        // The first query after the block reads a snapshot the caches lost;
        // a paint asks many in a row.
        {
            const int asked = pr.notes[(size_t) (rng() % (unsigned) numNotes)];
            volatile float hz = 0.0f;
            record (opFrequencyFirst, timeMs ([&] { hz = nl.getActualNoteFrequency (asked); }));
            constexpr int lookups = 1000;
            std::mt19937 pick ((unsigned) k); // beside rng, so the edits after stay those of earlier runs
            std::vector<int> many;
            for (int q = 0; q < lookups; ++q)
                many.push_back (pr.notes[(size_t) (pick() % (unsigned) numNotes)]);
            const double ms = timeMs ([&] {
                for (const int id : many)
                    hz = nl.getActualNoteFrequency (id);
            });
            record (opFrequency, ms / lookups);
        }

        if (! leaves.empty())
        {
            const int leafLink = linkIdOf (pr, leaves[(size_t) (k + 1) % leaves.size()]);
            nl.setLinkRatio (leafLink, k % 2 == 0 ? 7 : 3, k % 2 == 0 ? 4 : 2, true);
            rebuild();
            record (opGeometry, timeMs ([&] { (void) nl.getResolvedNoteGeometrySnapshot(); }));
        }

        // What a paint asks per visible note, on the map of this generation.
        {
            const auto map = nl.getResolvedNoteGeometrySnapshot();
            constexpr int lookups = 1000;
            std::vector<int> asked;
            for (int q = 0; q < lookups; ++q)
                asked.push_back (pr.notes[(size_t) (rng() % (unsigned) numNotes)]);
            volatile float sum = 0.0f;
            const double ms = timeMs ([&] {
                float s = 0.0f;
                for (const int id : asked)
                    s += Sonvale::harmony::ResolvedGeometryCache::frequencyOf (*map, id)
                         + Sonvale::harmony::ResolvedGeometryCache::visualCentsOffsetOf (*map, id);
                sum = s;
            });
            record (opGeometryLookup, ms / lookups);
        }

        deleteAndRejoinMiddleLink (k);

        record (opUndo, timeMs ([&] { p.getUndoSteps().saveUndoState ("bench"); }));

        // One note's velocity written, then the entry that follows it; the
        // first still compares the notes the edits before handed out.
        for (const auto op : { opUndoOneNote, opUndoNextNote })
        {
            {
                auto held = nl.lockNotes();
                nl.getNoteStore().findNoteForEdit (pr.notes[(size_t) (rng() % (unsigned) numNotes)])->velocity = 1 + (int) (rng() % 126);
            }
            record (op, timeMs ([&] { p.getUndoSteps().saveUndoState ("bench"); }));
            oneNoteEntryKB[{ (int) shape, numNotes }].values.push_back (
                (double) p.getUndoSteps().getUndoHistoriesForEdit().newestUndoEntryBytes() / 1024.0);
        }
        // Published, as the render poll does after each edit: the next
        // round's rebuild after a note added reads that edit alone.
        nl.markNoteLinkDataChanged (true);
        rebuild();
    }

    // Last: each deletion moves the note's slaves to its master; then the
    // root goes, which splits the tree.
    // A deletion right after a root ratio edit also writes the retuned pitches
    // of the notes below that link, so it has a row of its own.
    bool afterRootRatio = false;
    for (size_t i = 0; i < middles.size(); ++i)
    {
        if (! onlyEdits.empty() && onlyEdits != "delete")
            break;
        // Run alone, the first deletion is the project's first edit: it writes
        // the pitches its tree sounds at (the notes were put in at keys, with
        // no cents), as a deletion after a root ratio edit writes those retuned.
        const bool firstEdit = i == 0 && ! onlyEdits.empty();
        record (firstEdit ? opDeleteMiddleFirstEdit : afterRootRatio ? opDeleteMiddleAfterRootRatio : opDeleteMiddle,
                timeMs ([&] { nl.deleteNoteById (pr.notes[(size_t) middles[i]]); }));
        record (firstEdit        ? opRebuildDeletedMiddleFirstEdit
                : afterRootRatio ? opRebuildDeletedMiddleAfterRootRatio
                                 : opRebuildDeletedMiddle,
                timeMs (rebuild));
        afterRootRatio = false;
        if (i % 2 == 0 || ! onlyEdits.empty())
            continue;
        // The sums the rebuild kept stand for a retune after it.
        const int rootLink = linkIdOf (pr, 1);
        record (opRebuildRootRatioAfterMiddle, timeMs ([&] {
                    nl.setLinkRatio (rootLink, i % 4 == 1 ? 5 : 3, i % 4 == 1 ? 4 : 2, true);
                    rebuild();
                }));
        afterRootRatio = true;
    }
    record (opDeleteRoot, timeMs ([&] { nl.deleteNoteById (pr.notes.front()); }));
    if (latencyMisses > 0)
        std::fprintf (stderr, "edit-to-sound: %d blocks read another frequency than a whole solve gives\n", latencyMisses);
    p.releaseResources();
    std::fprintf (stderr, "%s %d done\n", shapeName (shape), numNotes);
    // Never destroyed: closing a processor writes its autosave.
    pr.p.release();
}

// The root deleted, which splits its component into a group per note
// linked to it, then the rebuild; each time on a new project whose kept sums
// followed two leaves' deletions before.
void measureRootDeletions (Shape shape, int numNotes, int repeats, std::vector<Row>& rows)
{
    for (int k = 0; k < repeats; ++k)
    {
        auto pr = makeProject (shape, numNotes);
        auto& nl = pr.p->getNotesAndLinks();
        auto& copies = pr.p->getRenderCopies();
        // The first edit on a new project solves its component whole; the
        // second works on the sums it kept.
        int leavesDeleted = 0;
        for (int i = numNotes - linkedLater - 1; i > 0 && leavesDeleted < 2; --i)
            if (pr.children[(size_t) i] == 0 && pr.parent[(size_t) i] >= 0)
            {
                nl.deleteNoteById (pr.notes[(size_t) i]);
                copies.refreshRenderSnapshot();
                ++leavesDeleted;
                --pr.children[(size_t) pr.parent[(size_t) i]]; // a chain's next note is a leaf now
            }
        rows[(size_t) opDeleteRootFresh].bySize[numNotes].values.push_back (timeMs ([&] { nl.deleteNoteById (pr.notes.front()); }));
        rows[(size_t) opRebuildDeletedRoot].bySize[numNotes].values.push_back (timeMs ([&] { copies.refreshRenderSnapshot(); }));
        pr.p->releaseResources();
        pr.p.reset(); // its autosave goes to the bench's own home
    }
}

// Each shape's project as loaded (its notes and links, the render snapshot
// and the sums kept for large trees), then after a ratio edit near the root,
// a leaf's deletion and the rebuild, measured once the freed heap went back,
// above a processor with no notes.
void measureMemory (Shape shape, int numNotes)
{
    malloc_trim (0);
    const double start = residentMiB();
    auto empty = makeProject (shape, 0);
    malloc_trim (0);
    const double processor = residentMiB() - start;
    auto pr = makeProject (shape, numNotes);
    malloc_trim (0);
    const double loaded = residentMiB() - start - processor;
    auto& nl = pr.p->getNotesAndLinks();
    if (const int rootLink = linkIdOf (pr, 1); rootLink >= 0)
        nl.setLinkRatio (rootLink, 5, 4, true);
    for (int i = numNotes - linkedLater - 1; i > 0; --i)
        if (pr.children[(size_t) i] == 0 && pr.parent[(size_t) i] >= 0)
        {
            nl.deleteNoteById (pr.notes[(size_t) i]);
            break;
        }
    pr.p->getRenderCopies().refreshRenderSnapshot();
    malloc_trim (0);
    const double edited = residentMiB() - start - processor;
    std::printf ("%-8s %6d notes, resident MiB above an empty processor (%.1f): as loaded %.1f, after edits and a rebuild %.1f\n",
                 shapeName (shape), numNotes, processor, loaded, edited);
    for (auto* held : { &pr, &empty })
    {
        held->p->releaseResources();
        held->p.reset();
    }
}
} // namespace

int main (int argc, char** argv)
{
    const int repeats100k = argc > 1 ? std::max (1, std::atoi (argv[1])) : 8;
    const std::string onlyShape = argc > 2 ? argv[2] : "";
    const int onlySize = argc > 3 ? std::atoi (argv[3]) : 0;
    onlyEdits = argc > 4 ? argv[4] : "";
    if (onlyEdits == "memory")
    {
        for (const auto shape : { Shape::chain, Shape::tree, Shape::chords })
            if (onlyShape.empty() || onlyShape == shapeName (shape))
                measureMemory (shape, onlySize > 0 ? onlySize : 100000);
        return 0;
    }
    for (const auto shape : { Shape::chain, Shape::tree, Shape::chords })
    {
        if (! onlyShape.empty() && onlyShape != shapeName (shape))
            continue;
        std::vector<Row> rows;
        for (int op = 0; op < numOps; ++op)
            rows.push_back ({ opNames[op], {} });
        for (const int n : { 1000, 10000, 100000 })
            if (onlySize == 0 || onlySize == n)
            {
                const int repeats = n == 100000 ? repeats100k : n == 10000 ? 2 * repeats100k : 6 * repeats100k;
                if (onlyEdits != "rootdelete")
                    measure (shape, n, repeats, rows);
                if (onlyEdits.empty() || onlyEdits == "rootdelete")
                    measureRootDeletions (shape, n, repeats, rows);
            }
        report (shape, rows);
    }
    return 0;
}
