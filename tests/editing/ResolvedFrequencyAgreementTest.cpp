// The solved-geometry snapshot the hint bar names chords from gives the same
// frequencies, with the same fallbacks, as the exact per-note query.

#include "NotesFixture.h"

#include "harmony/ResolvedNoteGeometry.h"
#include "processor/NotesAndLinks.h"

namespace
{
using ResolvedFrequencies = editingtest::NotesFixture;

TEST_F (ResolvedFrequencies, SnapshotAgreesWithTheExactQuery)
{
    // Keys 60, 67 and 63 are free notes and 64 and 72 sit in a clip; only 67 and 64 get links,
    // both to the root, so solved and unlinked notes are each met inside and outside a clip.
    const int root = note (60, 0.0f, 1.0f, 0);
    const int fifth = note (67, 0.0f, 1.0f, 0);
    const int unlinked = note (63, 2.0f, 1.0f, 0);
    std::vector<int> clipNotes;
    clip (0, 3, 4.0f, 4.0f, 1, 0.0f, { 64, 72 }, &clipNotes);
    link (fifth, root, 3, 2);
    link (clipNotes[0], root, 5, 4);

    const auto& notes = p.getNotesAndLinks();
    const auto snapshot = notes.getResolvedNoteGeometrySnapshot();
    // Fatal, as the snapshot is dereferenced below.
    ASSERT_NE (snapshot, nullptr);
    for (const int id : { root, fifth, unlinked, clipNotes[0], clipNotes[1], 987654 })
    {
        SCOPED_TRACE (id);
        EXPECT_FLOAT_EQ (Sonvale::harmony::ResolvedGeometryCache::frequencyOf (*snapshot, id),
                         notes.getActualNoteFrequency (id));
    }
    // The loop shows only that both paths agree; this pins the value an id with no note falls back
    // to.
    EXPECT_FLOAT_EQ (Sonvale::harmony::ResolvedGeometryCache::frequencyOf (*snapshot, 987654), 440.0f);
    // With the root at 261.63 Hz the 3/2 link gives 392.44, while an equal-tempered key 67 is
    // 392.00, so the tolerance still tells a solved link from an ignored one.
    EXPECT_NEAR (Sonvale::harmony::ResolvedGeometryCache::frequencyOf (*snapshot, fifth),
                 1.5f * Sonvale::harmony::ResolvedGeometryCache::frequencyOf (*snapshot, root), 1e-3);
}
} // namespace
