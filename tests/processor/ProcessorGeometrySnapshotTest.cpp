// The geometry map the processor hands out, after every kind of edit, against
// a whole build of the project as it stands (copy, project, solve): the same
// entries bit for bit. With free notes alone the map reads the render
// snapshot of its generation; with clip notes it is built whole.

#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "processor/RenderCopies.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"
#include "editing/NoteStore.h"

#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "harmony/ResolvedNoteGeometry.h"
#include "harmony/SolvedProject.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Note.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ostream>
#include <vector>

namespace
{
using Sonvale::harmony::ResolvedGeometryMap;

const auto pluginFlavour = ProcessorFlavour::pluginIn ("/usr/bin/some-host");

uint32_t bitsOf (float f) { return std::bit_cast<uint32_t> (f); }

// Every timeline note's entry equals the whole build's, and the free notes'
// frequency the project's solve; ids no note has are absent from both.
void expectAsWholeBuild (ProcessorFacets& p, bool readsSnapshot, const char* step)
{
    auto& notes = p.getNotesAndLinks();
    const auto map = notes.getResolvedNoteGeometrySnapshot();
    const auto timeline = notes.getTimelineNotes();
    const auto whole = Sonvale::harmony::buildResolvedNoteGeometrySnapshot (timeline, notes.getLinks());
    const Sonvale::harmony::SolvedProject solved (notes.getNoteStore().notes(), p.getTrackSettings().getTracks(),
                                                  notes.getLinkStore().links());
    EXPECT_EQ (map->readsSnapshot(), readsSnapshot) << step;
    ASSERT_EQ (map->size(), whole->size()) << step;
    for (const auto& n : timeline)
    {
        const auto got = map->find (n.id);
        const auto want = whole->find (n.id);
        ASSERT_TRUE (got && want) << step << " note " << n.id;
        EXPECT_EQ (bitsOf (got->actualFrequency), bitsOf (want->actualFrequency)) << step << " note " << n.id;
        EXPECT_EQ (bitsOf (got->visualCentsOffset), bitsOf (want->visualCentsOffset)) << step << " note " << n.id;
        // The frequency alone, as a paint asks it, is the entry's.
        EXPECT_EQ (bitsOf (Sonvale::harmony::ResolvedGeometryCache::frequencyOf (*map, n.id)), bitsOf (got->actualFrequency))
            << step << " note " << n.id;
        EXPECT_EQ (bitsOf (Sonvale::harmony::ResolvedGeometryCache::frequencyOf (*whole, n.id)), bitsOf (want->actualFrequency))
            << step << " note " << n.id;
        if (n.fromClipId < 0)
        {
            EXPECT_EQ (bitsOf (got->actualFrequency), bitsOf (solved.frequencyOf (n.id))) << step << " note " << n.id;
        }
    }
    for (const int absent : { 0, -5, notes.getNoteStore().peekNextNoteId() })
    {
        EXPECT_FALSE (map->find (absent)) << step;
        EXPECT_EQ (Sonvale::harmony::ResolvedGeometryCache::frequencyOf (*map, absent), 440.0f) << step;
    }
}

void edit (ProcessorFacets& p, int noteId, void (*change) (Sonvale::Note&))
{
    auto& notes = p.getNotesAndLinks();
    {
        auto held = notes.lockNotes();
        change (*notes.findNoteForEdit (noteId));
    }
    notes.markNoteLinkDataChanged (true);
}

struct Shape
{
    const char* name;
    std::vector<int> parents; // index of each note's master, -1 for a root
    float beatsPerNote;       // 0: notes start in fours together (chords)
    // The fewest notes a link edit reaches for the render snapshot to keep
    // their tree sums: 1 takes the path of a large project on these few.
    size_t treeSumsFrom = 4096;
};

void PrintTo (const Shape& s, std::ostream* os) { *os << s.name; }

class ProcessorGeometrySnapshot : public ::testing::TestWithParam<Shape>
{
};

TEST_P (ProcessorGeometrySnapshot, EveryEditKindGivesTheWholeBuildsEntries)
{
    const auto& shape = GetParam();
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    auto& notes = p.getNotesAndLinks();
    p.getRenderCopies().keepRenderTreeSumsFrom (shape.treeSumsFrom);
    std::vector<int> ids, linkOf;
    for (size_t i = 0; i < shape.parents.size(); ++i)
    {
        const float start = shape.beatsPerNote > 0.0f ? shape.beatsPerNote * (float) i : 0.5f * (float) (i / 4);
        ids.push_back (zibrotest::addStoredNote (p, 52 + (int) (i * 5) % 19, start, 1.0f, 0, i == 2 ? 15.0f : 0.0f).id);
        const int parent = shape.parents[i];
        linkOf.push_back (parent < 0 ? -1 : zibrotest::addLink (p, ids[i], ids[(size_t) parent], i % 2 == 0 ? 3 : 5, i % 2 == 0 ? 2 : 4));
    }
    expectAsWholeBuild (p, true, "start");
    const auto held = notes.getResolvedNoteGeometrySnapshot();
    EXPECT_EQ (notes.getResolvedNoteGeometrySnapshot(), held) << "no edit: the same map";

    const size_t leaf = shape.parents.size() - 1, middle = 1;
    edit (p, ids[leaf], [] (Sonvale::Note& n) { n.startBeat += 0.375f; });
    expectAsWholeBuild (p, true, "a leaf moved");
    edit (p, ids[middle], [] (Sonvale::Note& n) { n.centsOffset = -12.5f; n.midiNote += 1; });
    expectAsWholeBuild (p, true, "a note's key and cents");
    ASSERT_TRUE (notes.setLinkRatio (linkOf[leaf], 7, 4, true));
    expectAsWholeBuild (p, true, "leaf ratio");
    ASSERT_TRUE (notes.setLinkRatio (linkOf[leaf], 5, 4, true));
    expectAsWholeBuild (p, true, "leaf ratio again");
    if (shape.treeSumsFrom == 1)
    {
        EXPECT_TRUE (p.getRenderCopies().lastRenderBuildOnTreeSums()) << "a leaf's ratio on the kept sums";
    }
    ASSERT_TRUE (notes.setLinkRatio (linkOf[middle], 9, 8, true));
    expectAsWholeBuild (p, true, "ratio near the root, with its cascade");
    notes.shiftLinkOctave (linkOf[middle], 1, nullptr);
    expectAsWholeBuild (p, true, "an octave up near the root");
    {
        auto lock = notes.lockNotes();
        ASSERT_TRUE (notes.setTimelineNotePitchForLinkMutation (ids[leaf], 80, 10.0f));
    }
    notes.markNoteLinkDataChanged (true);
    expectAsWholeBuild (p, true, "a linked leaf's pitch dragged");
    edit (p, ids[0], [] (Sonvale::Note& n) { n.lengthBeats = 3.0f; });
    expectAsWholeBuild (p, true, "the root lengthened");

    ids.push_back (zibrotest::addStoredNote (p, 71, 1.25f).id);
    expectAsWholeBuild (p, true, "a note added");
    ASSERT_GE (notes.createLink (ids.back(), ids[middle]).linkId, 0);
    expectAsWholeBuild (p, true, "the new note linked by the editor");

    notes.deleteLinkById (linkOf[leaf]);
    expectAsWholeBuild (p, true, "a leaf link taken out");
    ASSERT_TRUE (notes.createLinkWithRatio (ids[leaf], ids[0], 6, 5, false, true));
    expectAsWholeBuild (p, true, "the leaf joined elsewhere");

    // Undo and redo of a ratio edit, then a track's own setting and a note
    // moved to a new track.
    p.getUndoSteps().saveUndoState ("ratio");
    ASSERT_TRUE (notes.setLinkRatio (linkOf[middle + 2], 7, 6, true));
    expectAsWholeBuild (p, true, "a ratio edit to undo");
    p.getUndoSteps().undo();
    expectAsWholeBuild (p, true, "the ratio edit undone");
    p.getUndoSteps().redo();
    expectAsWholeBuild (p, true, "the ratio edit redone");
    const int track = p.getTrackSettings().getTracks().front().id;
    p.getTrackSettings().setTrackMuted (track, true);
    expectAsWholeBuild (p, true, "a track muted");
    const int otherTrack = p.getTrackSettings().addTrack (false);
    ASSERT_GE (otherTrack, 0);
    edit (p, ids[leaf], [] (Sonvale::Note& n) { n.velocity = 33; });
    {
        auto lock = notes.lockNotes();
        notes.findNoteForEdit (ids[leaf])->trackId = otherTrack;
    }
    notes.markNoteLinkDataChanged (true);
    expectAsWholeBuild (p, true, "a leaf moved to a new track");
    p.getTrackSettings().setTrackMuted (track, false);

    p.getUndoSteps().saveUndoState ("delete");
    notes.deleteNoteById (ids[middle]);
    expectAsWholeBuild (p, true, "a middle note deleted");
    p.getUndoSteps().saveUndoState ("delete");
    notes.deleteNoteById (ids.back());
    expectAsWholeBuild (p, true, "the added note deleted");
    p.getUndoSteps().undo();
    expectAsWholeBuild (p, true, "the added note's deletion undone");
    p.getUndoSteps().undo();
    expectAsWholeBuild (p, true, "the middle note's deletion undone");
    ASSERT_TRUE (notes.getNoteStore().findNoteById (ids[middle]) != nullptr);
    p.getUndoSteps().redo();
    expectAsWholeBuild (p, true, "the middle note's deletion redone");

    // Holders keep the map they were given.
    EXPECT_TRUE (held->find (ids[middle]));

    // A looped clip: its notes (later passes under ids of their own) come in,
    // and the map is built whole until the clip's notes are gone again.
    {
        auto lock = notes.lockNotes();
        auto& track = p.getTrackSettings().getTracksForEdit().front();
        Sonvale::Clip c;
        c.id = 7001;
        c.trackId = track.id;
        c.kind = Sonvale::Clip::kindMidi;
        c.startBeat = 4.0f;
        c.lengthBeats = 4.0f;
        c.loopCount = 2;
        c.loopLengthBeats = 4.0f;
        for (int k = 0; k < 3; ++k)
        {
            Sonvale::ClipNote cn;
            cn.id = notes.getNoteStore().allocateNoteId();
            cn.midiNote = 60 + k * 4;
            cn.centsOffset = k == 1 ? 7.0f : 0.0f;
            cn.startBeat = static_cast<float> (k);
            cn.lengthBeats = 0.5f;
            c.notes.edit().push_back (cn);
        }
        track.clips.push_back (c);
    }
    notes.markNoteLinkDataChanged (true);
    expectAsWholeBuild (p, false, "a looped clip added");
    ASSERT_TRUE (notes.setLinkRatio (linkOf[leaf - 1], 11, 8, true));
    expectAsWholeBuild (p, false, "a ratio beside the clip");
    {
        auto lock = notes.lockNotes();
        p.getTrackSettings().getTracksForEdit().front().clips.clear();
    }
    notes.markNoteLinkDataChanged (true);
    expectAsWholeBuild (p, true, "the clip removed");
}

INSTANTIATE_TEST_SUITE_P (Shapes, ProcessorGeometrySnapshot,
                          ::testing::Values (Shape { "tree", { -1, 0, 0, 1, 1, 2, 3, 3, 5, 6, 6, 9 }, 0.5f },
                                             Shape { "chords", { -1, 0, 0, 1, -1, 4, 5, 4, -1, 8, 8, 9 }, 0.0f },
                                             Shape { "treeOnKeptSums", { -1, 0, 0, 1, 1, 2, 3, 3, 5, 6, 6, 9 }, 0.5f, 1 },
                                             Shape { "chordsOnKeptSums", { -1, 0, 0, 1, -1, 4, 5, 4, -1, 8, 8, 9 }, 0.0f, 1 }),
                          [] (const auto& info) { return std::string (info.param.name); });

// A stored note carrying a clip instance's fields is projected as one, so the
// snapshot's records cannot answer for it by its id: the map is built whole.
TEST (ProcessorGeometrySnapshotFallback, AFreeNoteNamingAClipIsBuiltWhole)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (pluginFlavour);
    auto& p = *owned;
    const int a = zibrotest::addStoredNote (p, 60, 0.0f).id;
    const int b = zibrotest::addStoredNote (p, 67, 1.0f).id;
    zibrotest::addLink (p, b, a, 3, 2);
    expectAsWholeBuild (p, true, "free notes");
    edit (p, b, [] (Sonvale::Note& n) { n.fromClipId = 42; });
    expectAsWholeBuild (p, false, "a note naming a clip");
}
} // namespace
