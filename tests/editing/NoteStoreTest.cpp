/*
 * Exercises the note store and the free query functions that read stored notes together with track
 * clips. A store is built on a generation counter owned by the test, so a test can watch the
 * counter advance and see how the cached timeline follows it. The small tests use fixed notes and
 * clips with known positions. The random ones edit a store step by step, then compare it with a
 * second store rebuilt from a copy of its list, or with a plain pass over its notes. Edits that
 * move notes are followed by an index update before lookups are compared, except where a stale
 * index is the point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <utility>

#include "editing/NoteQueries.h"
#include "editing/NoteStore.h"
#include "model/Clip.h"
#include "model/TimelineProjection.h"

namespace
{
using Sonvale::Note;
using Sonvale::Track;

// Sets only what the lookups and bounds depend on; pitch, velocity, sample path and the rest keep
// the defaults of a new note.
Note makeNote (int id, int trackId, float start, float length)
{
    Note n;
    n.id = id;
    n.trackId = trackId;
    n.startBeat = start;
    n.lengthBeats = length;
    return n;
}

// Track 0 (channel 1) with a looped MIDI clip holding clip note 7 and an audio
// clip holding a note id the lookups must skip; track 5 on channel 3.
std::vector<Track> makeTracks()
{
    // Track ids are 0 and 5 while their places in the vector are 0 and 1, so code that mixes up id
    // and place gives wrong answers here.
    std::vector<Track> tracks;
    tracks.emplace_back (0);
    tracks.emplace_back (5);
    tracks[0].midiChannel = 1;
    tracks[1].midiChannel = 3;

    // The audio clip goes in before the MIDI clip, so a search that did not skip audio clips would
    // meet its note 7 first.
    Sonvale::Clip audio;
    audio.id = 1;
    audio.kind = Sonvale::Clip::kindAudio;
    audio.startBeat = 0.0f;
    audio.lengthBeats = 4.0f;
    Sonvale::ClipNote hidden;
    hidden.id = 7;
    audio.notes.edit().push_back (hidden);
    tracks[0].clips.push_back (audio);

    // Clip note 7 starts one beat into a clip at beat 8, so its three passes sound at beats 9, 13
    // and 17.
    Sonvale::Clip midi;
    midi.id = 2;
    midi.trackId = 0;
    midi.kind = Sonvale::Clip::kindMidi;
    midi.startBeat = 8.0f;
    midi.lengthBeats = 12.0f; // three passes of a 4-beat loop
    midi.loopLengthBeats = 4.0f;
    midi.loopCount = 3;
    Sonvale::ClipNote cn;
    cn.id = 7;
    cn.midiNote = 64;
    cn.startBeat = 1.0f;
    cn.lengthBeats = 1.0f;
    midi.notes.edit().push_back (cn);
    tracks[0].clips.push_back (midi);
    return tracks;
}
} // namespace

// One stored note and one looped clip note, looked up through the store, through the clips and
// through the projected timeline, each of which covers a different set of ids.
TEST (NoteStore, LookupsFindEachNoteWhereItLives)
{
    std::atomic<std::uint64_t> generation { 1 };
    Sonvale::editing::NoteStore store (generation);
    auto tracks = makeTracks();
    {
        const juce::SpinLock::ScopedLockType held (store.lock());
        store.appendIndexed (makeNote (1, 0, 0.0f, 1.0f));
    }

    // Id 7 exists only inside clips, so the store, which indexes its own notes alone, must not
    // find it.
    EXPECT_EQ (store.findNoteById (7), nullptr);
    ASSERT_NE (store.findNoteById (1), nullptr);

    const auto* clipNote = Sonvale::editing::findClipNoteById (tracks, 7);
    ASSERT_NE (clipNote, nullptr);
    EXPECT_EQ (clipNote->midiNote, 64); // the MIDI clip's note, not the audio clip's
    EXPECT_EQ (Sonvale::editing::findClipNoteById (tracks, 99), nullptr);

    // The clip note's own id stands for the first pass: clip start 8 plus note start 1 gives beat
    // 9.
    const auto first = Sonvale::editing::findTimelineNoteById (store.notes(), tracks, 7);
    ASSERT_TRUE (first.has_value());
    EXPECT_FLOAT_EQ (first->startBeat, 9.0f);

    // Passes after the first carry negative ids in the projection. Looking such an id up again
    // must lead back to the same pass, which the start beat proves, since the passes differ by
    // four beats each.
    int laterPasses = 0;
    for (const auto& n : Sonvale::buildTimelineNotesWithClips (store.notes(), tracks))
        if (n.id < 0)
        {
            ++laterPasses;
            const auto copy = Sonvale::editing::findTimelineNoteById (store.notes(), tracks, n.id);
            ASSERT_TRUE (copy.has_value());
            EXPECT_FLOAT_EQ (copy->startBeat, n.startBeat);
            EXPECT_EQ (copy->fromClipId, 2);
        }
    // Three passes, of which the first keeps id 7, leave two with negative ids; stored note 1 is
    // positive and is not counted.
    EXPECT_EQ (laterPasses, 2);
    EXPECT_FALSE (Sonvale::editing::findTimelineNoteById (store.notes(), tracks, 12345).has_value());
}

// Ids may be shared in loaded data, and the list may change while the index has not caught up.
// Both cases need a fixed outcome rather than a wrong or out-of-range note.
TEST (NoteStore, IndexRebuildLaterDuplicateWinsAndStaleIndexIsRefused)
{
    std::atomic<std::uint64_t> generation { 1 };
    Sonvale::editing::NoteStore store (generation);
    const juce::SpinLock::ScopedLockType held (store.lock());
    // Id 1 sits at places 0 and 2, with start beats 0 and 5 to tell the two apart.
    store.notesForEdit() = { makeNote (1, 0, 0.0f, 1.0f), makeNote (2, 0, 1.0f, 1.0f), makeNote (1, 0, 5.0f, 1.0f) };
    store.rebuildNoteIdIndex();
    // The counter began at 1, so filling the list and rebuilding the index together count as a
    // single advance.
    EXPECT_EQ (generation.load(), 2u);
    ASSERT_NE (store.findNoteById (1), nullptr);
    EXPECT_FLOAT_EQ (store.findNoteById (1)->startBeat, 5.0f);

    // Shrinking without a rebuild leaves an index past the end: refused, not read.
    store.notesForEdit().resize (1);
    // The index still sends id 1 to place 2 and id 2 to place 1, while the list has one note left.
    // Both answers are null, even though a note with id 1 remains at place 0: an outdated entry is
    // refused, not searched for again.
    EXPECT_EQ (store.findNoteById (1), nullptr);
    EXPECT_EQ (store.findNoteById (2), nullptr);
}

// The generation number is the key of the cached timeline: an unchanged number gives the same
// object back, a new one gives a new object and leaves those already handed out as they were.
TEST (NoteStore, TimelineIsBuiltOncePerGenerationAndOldSnapshotsStayIntact)
{
    std::atomic<std::uint64_t> generation { 1 };
    Sonvale::editing::NoteStore store (generation);
    const auto tracks = makeTracks();

    const auto a = store.getTimelineShared (tracks);
    const auto b = store.getTimelineShared (tracks);
    // Pointers are compared, not contents, since two equal but separately built timelines would
    // miss the point of the cache.
    EXPECT_EQ (a.get(), b.get());
    EXPECT_EQ (a->size(), 3u); // three passes of the clip note

    {
        const juce::SpinLock::ScopedLockType held (store.lock());
        // The note is added under the lock and the generation is advanced before the lock is let
        // go, so the next request sees the new list and the new number together.
        store.appendIndexed (makeNote (store.allocateNoteId(), 0, 0.0f, 1.0f));
        generation.fetch_add (1);
    }
    const auto c = store.getTimelineShared (tracks);
    EXPECT_NE (c.get(), a.get());
    // Three passes of the clip note plus the stored note make four, while the snapshot taken
    // earlier still holds three.
    EXPECT_EQ (c->size(), 4u);
    EXPECT_EQ (a->size(), 3u);
    // One allocation from a fresh store used id 1, so 2 is next; the ids of notes inside clips do
    // not push this counter up.
    EXPECT_EQ (store.peekNextNoteId(), 2);
}

// The expected values fit the later of the last note end and last clip end, plus 64 beats, rounded
// up, and never under 256. For a note ending at 200.5 that is 264.5, so 265; for a clip ending at
// 300 it is 364.
TEST (NoteQueries, ArrangerContentBeats)
{
    struct Case
    {
        float noteEnd;  // < 0: no note
        float clipEnd;  // < 0: no clip
        int expected;
    };
    // The third row has both a note and a clip, and the clip's later end wins. The last row lands
    // exactly on the minimum: 192 + 64 = 256.
    for (const auto& c : { Case { -1, -1, 256 }, Case { 200.5f, -1, 265 }, Case { 10.0f, 300.0f, 364 },
                           Case { 192.0f, -1, 256 } })
    {
        std::vector<Note> notes;
        std::vector<Track> tracks;
        tracks.emplace_back (0);
        // Start is worked back from the wanted end, so the end is what varies: 200.5 becomes a
        // half-beat note at 200.
        if (c.noteEnd >= 0)
            notes.push_back (makeNote (1, 0, c.noteEnd - 0.5f, 0.5f));
        if (c.clipEnd >= 0)
        {
            Sonvale::Clip clip;
            clip.kind = Sonvale::Clip::kindAudio;
            // Likewise a four-beat clip ending at 300 starts at 296.
            clip.startBeat = c.clipEnd - 4.0f;
            clip.lengthBeats = 4.0f;
            tracks[0].clips.push_back (clip);
        }
        EXPECT_EQ (Sonvale::editing::arrangerContentBeats (notes, tracks), c.expected) << c.noteEnd << " " << c.clipEnd;
    }
}

// The sample overlay skips projecting the timeline when no note names a
// sample, so the answer must never be "none" while a projected note names one.
TEST (NoteQueries, ANoteNamesASampleExactlyWhenTheProjectionHasOne)
{
    // Places a sample path can sit. Stored notes and MIDI clip notes reach the timeline and count;
    // notes in an audio clip do not, and neither does a path on a clip that has no notes.
    enum class Where { nowhere, storedNote, midiClipNote, laterMidiClipNote, audioClipNote, emptyMidiClip };
    struct Case
    {
        Where where;
        bool expected;
    };
    for (const auto& c : { Case { Where::nowhere, false }, Case { Where::storedNote, true },
                           Case { Where::midiClipNote, true }, Case { Where::laterMidiClipNote, true },
                           Case { Where::audioClipNote, false }, Case { Where::emptyMidiClip, false } })
    {
        SCOPED_TRACE (static_cast<int> (c.where));
        std::vector<Track> tracks;
        tracks.emplace_back (0);
        tracks.emplace_back (1);
        std::vector<Note> notes { makeNote (1, 0, 0.0f, 1.0f), makeNote (2, 1, 2.0f, 1.0f) };
        if (c.where == Where::storedNote)
            notes[1].editDetails().samplePath = "/samples/kick.wav";

        // Both tracks get a clip in every case, so the search has to go past a first clip without
        // a sample when only the second one has it.
        for (int t = 0; t < 2; ++t)
        {
            Sonvale::Clip clip;
            clip.kind = (c.where == Where::audioClipNote && t == 1) ? Sonvale::Clip::kindAudio : Sonvale::Clip::kindMidi;
            clip.startBeat = 8.0f * t;
            clip.lengthBeats = 4.0f;
            clip.loopCount = 2;
            // The path is set on the clip itself and its note list stays empty, so a check that
            // looked at clip paths instead of note paths would wrongly say yes.
            if (c.where == Where::emptyMidiClip && t == 1)
            {
                clip.audioFilePath = "/samples/loop.wav";
                tracks[t].clips.push_back (clip);
                continue;
            }
            std::vector<Sonvale::ClipNote> clipNotes (3);
            for (int i = 0; i < 3; ++i)
            {
                clipNotes[i].id = 100 + 10 * t + i;
                clipNotes[i].midiNote = 60 + i;
                clipNotes[i].startBeat = static_cast<float> (i);
                clipNotes[i].lengthBeats = 1.0f;
            }
            // Only the third of the three notes is given a path, so a check that looks just at a
            // clip's first note fails.
            if ((c.where == Where::midiClipNote && t == 0) || (c.where == Where::laterMidiClipNote && t == 1)
                || (c.where == Where::audioClipNote && t == 1))
                clipNotes[2].editDetails().samplePath = "/samples/snare.wav";
            clip.notes = std::move (clipNotes);
            tracks[t].clips.push_back (clip);
        }

        // The answer is held against the table first and then against a full projection of the
        // same data, so the short cut and the projection cannot drift apart unnoticed.
        const bool named = Sonvale::editing::anyNoteNamesASample (notes, tracks);
        EXPECT_EQ (named, c.expected);
        const auto projected = Sonvale::buildTimelineNotesWithClips (notes, tracks);
        const bool projectedNames = std::any_of (projected.begin(), projected.end(),
                                                 [] (const Note& n) { return n.details().samplePath.isNotEmpty(); });
        EXPECT_EQ (projectedNames, named);
    }
}

// Bounds of the notes stored on one track, and the way from a note's track id to its MIDI channel,
// including ids that match no track.
TEST (NoteQueries, FreeformBoundsAndChannelLookup)
{
    auto tracks = makeTracks();
    // The outputs start at 9 so that the zeros expected below can only come from the call
    // resetting them, even when it returns false.
    float lo = 9, hi = 9;
    int count = 9;
    std::vector<Note> notes { makeNote (1, 5, 2.0f, 0.0f) };

    EXPECT_FALSE (Sonvale::editing::trackFreeformMidiBounds (notes, tracks, 42, lo, hi, count));
    EXPECT_EQ (lo, 0.0f);
    EXPECT_EQ (hi, 0.0f);
    EXPECT_EQ (count, 0);

    // The one note on track 5 has no length: it is counted, but it spans nothing, so there are no
    // bounds to report.
    EXPECT_FALSE (Sonvale::editing::trackFreeformMidiBounds (notes, tracks, 5, lo, hi, count));
    EXPECT_EQ (count, 1);

    notes.push_back (makeNote (2, 5, 1.0f, 2.0f));
    notes.push_back (makeNote (3, 0, 50.0f, 2.0f));
    // Notes at 2 to 2 and 1 to 3 give bounds 1 to 3 and a count of two. The note at beat 50
    // belongs to track 0 and must not stretch them.
    EXPECT_TRUE (Sonvale::editing::trackFreeformMidiBounds (notes, tracks, 5, lo, hi, count));
    EXPECT_FLOAT_EQ (lo, 1.0f);
    EXPECT_FLOAT_EQ (hi, 3.0f);
    EXPECT_EQ (count, 2);

    // A note on a track id that names no track counts for the first track.
    notes.push_back (makeNote (4, 77, 0.0f, 1.0f));
    // Channel 1 belongs to the first track, so it gets note 3 directly and note 4 by way of the
    // unknown track id 77, in list order.
    const auto ch1 = Sonvale::editing::notesForChannel (notes, tracks, 1);
    ASSERT_EQ (ch1.size(), 2u);
    EXPECT_EQ (ch1[0].id, 3);
    EXPECT_EQ (ch1[1].id, 4);
    EXPECT_EQ (Sonvale::editing::channelsWithNotes (notes, tracks), (std::set<int> { 1, 3 }));
    // With no tracks there is no first track to fall back on, so notes alone yield no channel.
    EXPECT_TRUE (Sonvale::editing::channelsWithNotes (notes, {}).empty());
}

// Erasing notes moves the id index along; it must end as a rebuild would,
// shared ids (loaded data) included, and advance the generation once.
TEST (NoteStoreErase, IndexAfterEraseMatchesARebuild)
{
    std::mt19937 rng (5);
    for (int trial = 0; trial < 100; ++trial)
    {
        std::atomic<std::uint64_t> generation { 0 };
        Sonvale::editing::NoteStore store (generation);
        const int count = 3 + (int) (rng() % 30);
        // About one note in six gets a low id between 1 and its place i, and the rest get 100 + i.
        // Shared ids therefore arise when two low draws agree, for instance two notes that both
        // draw 3.
        for (int i = 0; i < count; ++i)
            store.notesForEdit().push_back (makeNote (rng() % 6 == 0 && i > 0 ? 1 + (int) (rng() % (unsigned) i) : 100 + i, 0, 0.0f, 1.0f));
        store.rebuildNoteIdIndex();
        const auto before = generation.load();
        // The predicate may pick any number of notes, none included, and the generation must still
        // advance by exactly one.
        store.eraseNotesWhere ([&] (const Note&) { return rng() % 3 == 0; });
        EXPECT_EQ (generation.load(), before + 1);

        // The reference store has a counter of its own, so building it leaves the counter under
        // test alone.
        std::atomic<std::uint64_t> otherGeneration { 0 };
        Sonvale::editing::NoteStore rebuilt (otherGeneration);
        rebuilt.notesForEdit() = store.notes().toVector();
        rebuilt.rebuildNoteIdIndex();
        // The two stores hold separate copies, so places in the list are compared rather than
        // pointers. For a shared id this also checks that both settle on the same one of its
        // notes.
        for (const auto& n : store.notes())
            EXPECT_EQ (store.notes().positionOf (store.findNoteById (n.id)), rebuilt.notes().positionOf (rebuilt.findNoteById (n.id)))
                << "trial " << trial << " id " << n.id;
        // Ids run up to 131 at most, so this range takes in kept ids, erased ids and ids that were
        // never used; the last two kinds must be missing from both stores.
        for (int id = 0; id < 200; ++id)
            EXPECT_EQ (store.findNoteById (id) == nullptr, rebuilt.findNoteById (id) == nullptr) << id;
        EXPECT_EQ (store.idsUnique(), rebuilt.idsUnique());
    }
}

// Erases (by id and by predicate) and appends without a rebuild between them.
TEST (NoteStoreErase, RepeatedErasesAndAppendsMatchARebuild)
{
    // Index state carried from one erase to the next is what is at stake here: the store under
    // test is never rebuilt, only the reference is, after each round.
    std::mt19937 rng (8);
    for (int trial = 0; trial < 40; ++trial)
    {
        std::atomic<std::uint64_t> generation { 0 };
        Sonvale::editing::NoteStore store (generation);
        int nextId = 100;
        for (int round = 0; round < 30; ++round)
        {
            // Adds up to four notes. About one in eight takes an id already given out between 100
            // and nextId - 1, which may still be held, and so become shared, or may have been
            // erased and come back.
            for (int i = (int) (rng() % 5); i > 0; --i)
                store.appendIndexed (makeNote (rng() % 8 == 0 && nextId > 100 ? 100 + (int) (rng() % (unsigned) (nextId - 100)) : nextId++,
                                               0, 0.0f, 1.0f));
            // An empty store has no note to pick, and the remainder below would divide by zero.
            if (store.notes().empty())
                continue;
            const auto before = generation.load();
            if (rng() % 2 == 0)
                store.eraseNotesWithId (store.notes()[rng() % store.notes().size()].id);
            else
                store.eraseNotesWhere ([&] (const Note&) { return rng() % 4 == 0; });
            ASSERT_EQ (generation.load(), before + 1);

            std::atomic<std::uint64_t> otherGeneration { 0 };
            Sonvale::editing::NoteStore rebuilt (otherGeneration);
            rebuilt.notesForEdit() = store.notes().toVector();
            rebuilt.rebuildNoteIdIndex();
            // The range reaches one id past each end: 99 was never given out and nextId not yet,
            // so both stores must answer null there.
            for (int id = 99; id <= nextId; ++id)
            {
                const auto* mine = store.findNoteById (id);
                const auto* theirs = rebuilt.findNoteById (id);
                ASSERT_EQ (mine == nullptr, theirs == nullptr) << "trial " << trial << " id " << id;
                if (mine != nullptr)
                {
                    ASSERT_EQ (store.notes().positionOf (mine), rebuilt.notes().positionOf (theirs)) << "trial " << trial << " id " << id;
                }
            }
            ASSERT_EQ (store.idsUnique(), rebuilt.idsUnique());
        }
    }
}

// Every writer records what it may have changed since markUnchanged, and no
// reader records anything: an undo capture shares the runs left unrecorded.
TEST (NoteStoreChanges, WritersRecordTheirRunsAndReadersNone)
{
    // Changes are recorded per run of this many notes, so the cases below are written in multiples
    // of it and hold whatever its value.
    constexpr auto run = Sonvale::editing::NoteStore::changeRunLength;
    // Four full runs and a short fifth one, which brings in the case of a last run that ends with
    // the list.
    constexpr std::size_t count = 4 * run + 10;
    // Gives the note at place p the id p + 1, which the cases rely on: id 2 * run + 4 is at place
    // 2 * run + 3, inside run 2. The counter is passed in by reference, so it has to outlive the
    // store.
    const auto fresh = [] (std::atomic<std::uint64_t>& g) {
        auto s = std::make_unique<Sonvale::editing::NoteStore> (g);
        for (std::size_t i = 0; i < count; ++i)
            s->appendIndexed (makeNote ((int) i + 1, 0, (float) i, 1.0f));
        s->rebuildNoteIdIndex();
        return s;
    };
    struct Case
    {
        const char* what;
        std::function<void (Sonvale::editing::NoteStore&)> edit;
        std::size_t firstChanged; // every position before it unchanged; SIZE_MAX: none
        std::size_t onlyRun;      // SIZE_MAX: every run from firstChanged on
        bool handedOut = false;   // notes given out to be written: recorded one period more
    };
    // Writers that shift notes are expected to mark everything from the first moved place on.
    // Erasing id run + 2 removes place run + 1, so run 0 stays unmarked and all later runs count
    // as changed.
    const std::vector<Case> cases {
        { "reads", [] (Sonvale::editing::NoteStore& s) {
             // Goes through the const store, so this is a lookup that cannot hand out a note for
             // writing.
             std::as_const (s).findNoteById (300);
             (void) s.notes()[count - 1];
             s.positionOf (5);
             s.rebuildNoteIdIndex();
         }, SIZE_MAX, SIZE_MAX },
        { "findNoteForEdit", [] (Sonvale::editing::NoteStore& s) { s.findNoteForEdit (2 * (int) run + 4)->velocity = 3; }, 2 * run, 2, true },
        { "findNoteForEdit of no note", [] (Sonvale::editing::NoteStore& s) { EXPECT_EQ (s.findNoteForEdit (-9), nullptr); }, SIZE_MAX, SIZE_MAX },
        // Written at once under the lock: forgotten at the next markUnchanged,
        // so a cascade's writes are not compared again by the capture after.
        { "noteForEdit", [] (Sonvale::editing::NoteStore& s) { s.noteForEdit (3 * run).muted = true; }, 3 * run, 3, false },
        { "noteForEdit beside a note handed out", [] (Sonvale::editing::NoteStore& s) {
             // Both writes fall in run 3. Alone, the first would be forgotten at the next
             // markUnchanged, but the note handed out beside it must keep the whole run recorded
             // for one period more.
             s.noteForEdit (3 * run).muted = true;
             s.findNoteForEdit (3 * (int) run + 5)->velocity = 3;
         }, 3 * run, 3, true },
        { "notesForEdit", [] (Sonvale::editing::NoteStore& s) { s.notesForEdit()[1].muted = true; }, 0, SIZE_MAX, true },
        { "editAllNotes", [] (Sonvale::editing::NoteStore& s) { s.editAllNotes ([] (std::vector<Note>& all) { all[1].muted = true; }); }, 0, SIZE_MAX },
        { "appendIndexed", [] (Sonvale::editing::NoteStore& s) { s.appendIndexed (makeNote (9999, 0, 1.0f, 1.0f)); }, 4 * run, SIZE_MAX },
        { "eraseNotesWithId", [] (Sonvale::editing::NoteStore& s) { s.eraseNotesWithId ((int) run + 2); }, run, SIZE_MAX },
        { "eraseNotesWhere", [] (Sonvale::editing::NoteStore& s) { s.eraseNotesWhere ([] (const Note& n) { return n.id == 3 * (int) run + 1; }); }, 3 * run, SIZE_MAX },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::atomic<std::uint64_t> g { 0 };
        auto s = fresh (g);
        EXPECT_TRUE (s->mayHaveChanged (0, run)) << "nothing is known before the first markUnchanged";
        s->markUnchanged();
        c.edit (*s);
        // Walks the list run by run with its size after the edit, since appends and erases move
        // the end of the last run.
        const auto check = [&] (bool lingering) {
            for (std::size_t begin = 0; begin < s->notes().size(); begin += run)
            {
                const auto end = std::min (s->notes().size(), begin + run);
                // A run counts as changed when it ends past firstChanged and, if onlyRun is given,
                // is that very run. With firstChanged at 2 * run and onlyRun 2, run 1 ends exactly
                // at 2 * run and is out, run 2 is in, and run 3 is ruled out by onlyRun. In the
                // later period only handed-out notes still count.
                const bool expected = c.firstChanged != SIZE_MAX && end > c.firstChanged
                                      && (c.onlyRun == SIZE_MAX || begin / run == c.onlyRun) && (! lingering || c.handedOut);
                EXPECT_EQ (s->mayHaveChanged (begin, end), expected) << "run at " << begin << (lingering ? ", a period later" : "");
            }
        };
        check (false);
        // What was handed out stays recorded one period more (written just
        // after the capture), then is forgotten; the rest at once.
        s->markUnchanged();
        check (true);
        s->markUnchanged();
        // Nothing was written or handed out since the first markUnchanged, so the second one
        // clears even the lingering records.
        EXPECT_FALSE (s->mayHaveChanged (0, s->notes().size()));
    }
}

// A stretch of notes replaced in the list (as an undo restore does) and the
// index patched for it, between erases and appends and without a rebuild:
// every lookup must match a rebuild of the same list, ids shared or not.
TEST (NoteStoreErase, StretchesPutInAndTakenOutMatchARebuild)
{
    std::mt19937 rng (12);
    // Counts the stretches after which the index was still in step, having been so before, which
    // shows that the patching path really ran.
    int patched = 0;
    for (int trial = 0; trial < 60; ++trial)
    {
        std::atomic<std::uint64_t> generation { 0 };
        Sonvale::editing::NoteStore store (generation);
        int nextId = 100;
        for (int i = 0; i < 40; ++i)
            store.appendIndexed (makeNote (nextId++, 0, 0.0f, 1.0f));
        // Half the trials start from a rebuilt index and half from one grown by appends alone, as
        // patching has to work on both.
        if (trial % 2 == 0)
            store.rebuildNoteIdIndex();
        for (int round = 0; round < 40; ++round)
        {
            // Two of the four values replace a stretch, and so does an erase drawn for an empty
            // store, which falls through to the last branch.
            const auto kind = rng() % 4;
            if (kind == 0 && ! store.notes().empty())
                store.eraseNotesWithId (store.notes()[rng() % store.notes().size()].id);
            else if (kind == 1)
                store.appendIndexed (makeNote (nextId++, 0, 0.0f, 1.0f));
            else
            {
                const auto count = store.notes().size();
                // The place may equal the count, which puts the stretch at the very end; removed
                // is then cut to zero.
                const auto at = (std::size_t) (rng() % (count + 1));
                const auto removed = std::min<std::size_t> (count - at, rng() % 4);
                const auto inserted = (std::size_t) (rng() % 4);
                // The ids have to be noted before the edit, because reindexStretch needs to know
                // which ones left and the list no longer holds them by then.
                std::vector<std::int32_t> gone;
                std::vector<Note> in;
                for (std::size_t i = 0; i < removed; ++i)
                    gone.push_back (store.notes()[at + i].id);
                auto goneLeft = gone; // each taken again at most once
                for (std::size_t i = 0; i < inserted; ++i)
                {
                    // Mostly fresh ids, sometimes one that went, and in every
                    // third trial now and then one still held (shared from then on).
                    const auto pick = rng() % 10;
                    // A reused id leaves nextId untouched; only the last branch, which really uses
                    // the fresh one, moves it on.
                    int id = nextId;
                    if (pick < 2 && ! goneLeft.empty())
                    {
                        const auto g = rng() % goneLeft.size();
                        id = goneLeft[g];
                        goneLeft.erase (goneLeft.begin() + (std::ptrdiff_t) g);
                    }
                    else if (pick == 2 && trial % 3 == 2 && count > 0)
                        id = store.notes()[rng() % count].id;
                    else
                        ++nextId;
                    in.push_back (makeNote (id, 0, (float) round, 1.0f));
                }
                // Read before the edit, so that a stretch is counted as patched only if the index
                // was in step at both ends.
                const bool inStep = store.indexInStep();
                store.editAllNotes ([&] (std::vector<Note>& notes) {
                    notes.erase (notes.begin() + (std::ptrdiff_t) at, notes.begin() + (std::ptrdiff_t) (at + removed));
                    notes.insert (notes.begin() + (std::ptrdiff_t) at, in.begin(), in.end());
                });
                // Taken after editAllNotes, so the single advance expected below is that of
                // reindexStretch alone. It is due even when nothing was removed or inserted.
                const auto before = generation.load();
                store.reindexStretch ({ at, removed, inserted }, gone);
                ASSERT_EQ (generation.load(), before + 1);
                patched += inStep && store.indexInStep() ? 1 : 0;
            }

            std::atomic<std::uint64_t> otherGeneration { 0 };
            Sonvale::editing::NoteStore rebuilt (otherGeneration);
            rebuilt.notesForEdit() = store.notes().toVector();
            rebuilt.rebuildNoteIdIndex();
            for (int id = 99; id <= nextId; ++id)
            {
                const auto* mine = store.findNoteById (id);
                const auto* theirs = rebuilt.findNoteById (id);
                ASSERT_EQ (mine == nullptr, theirs == nullptr) << "trial " << trial << " round " << round << " id " << id;
                if (mine != nullptr)
                {
                    ASSERT_EQ (store.notes().positionOf (mine), rebuilt.notes().positionOf (theirs))
                        << "trial " << trial << " round " << round << " id " << id;
                }
            }
            ASSERT_EQ (store.idsUnique(), rebuilt.idsUnique());
        }
    }
    // 60 trials of 40 rounds make 2400 rounds, about half of them stretches. Without this floor
    // the lookups could all agree while the index was hardly ever patched in place.
    EXPECT_GT (patched, 400);
}

// The store's kept answers to "does a stored note name a sample", "is a
// stored note a scratch note" and "does one carry a clip instance's fields"
// each equal a pass over every note after random
// writes through each of its writers, asked after every step or only now and
// then (so writes of several periods add up), and with a note handed out
// before a question and written after it.
TEST (NoteStoreSampleNames, KeptAnswerMatchesAPassOverTheNotes)
{
    // One property as four plain function pointers: set or clear it on a note, read it from a
    // note, and ask the store whether any note has it. This lets one body test all three
    // questions.
    struct Question
    {
        const char* what;
        void (*give) (Note&, bool);
        bool (*has) (const Note&);
        bool (*ask) (Sonvale::editing::NoteStore&);
    };
    const Question questions[] {
        { "names a sample", [] (Note& n, bool on) { n.editDetails().samplePath = on ? "/samples/kick.wav" : ""; },
          [] (const Note& n) { return n.details().samplePath.isNotEmpty(); }, [] (Sonvale::editing::NoteStore& s) { return s.anyNamesASample(); } },
        { "is a scratch note", [] (Note& n, bool on) { n.clipProjectionScratch = on; }, [] (const Note& n) { return n.clipProjectionScratch; },
          [] (Sonvale::editing::NoteStore& s) { return s.anyScratchNote(); } },
        { "carries a clip instance's fields", [] (Note& n, bool on) { n.fromClipId = on ? 3 : -1; },
          [] (const Note& n) { return n.fromClipId >= 0; }, [] (Sonvale::editing::NoteStore& s) { return s.anyFromClip(); } },
    };
    // Each question runs with answers asked at every step or every third, and with the whole-list
    // writer either silent about its changes or reporting them.
    for (const auto& q : questions)
        for (const auto& [askEvery, telling] : { std::pair { 1, false }, std::pair { 3, false }, std::pair { 1, true }, std::pair { 3, true } })
        {
            SCOPED_TRACE (::testing::Message() << q.what << ", asked every " << askEvery << (telling ? ", a telling writer" : ""));
            // The same seed for each combination, so a failing step can be reached again by
            // running the test once more.
            std::mt19937 rng (29);
            const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
            std::atomic<std::uint64_t> generation { 1 };
            Sonvale::editing::NoteStore store (generation);
            // Few notes have it, most among the first few places, which the
            // toggles pick from: the answer changes often.
            const auto rarely = [&] { return pick (1000) == 0; };
            const auto toggle = [&q] (Note& n) { q.give (n, ! q.has (n)); };
            for (int i = 0; i < 600; ++i)
            {
                auto n = makeNote (store.allocateNoteId(), 0, (float) i, 1.0f);
                // Each of the first eight notes has the property about half the time, the others
                // about once in a thousand.
                q.give (n, i < 8 && pick (2) == 0 ? true : rarely());
                store.appendIndexed (n);
            }
            Note* handedOut = nullptr;
            int answers[2] = { 0, 0 };
            for (int step = 0; step < 2000; ++step)
            {
                const int op = pick (9);
                SCOPED_TRACE (::testing::Message() << "step " << step << " op " << op);
                const auto count = store.notes().size();
                // An empty store gives -1 instead of a draw, as the distribution would get an
                // upper bound below its lower one. The branches below test for it.
                const int someId = count == 0 ? -1 : store.notes()[(size_t) pick ((int) count)].id;
                const int fewId = count == 0 ? -1 : store.notes()[(size_t) pick (std::min<int> ((int) count, 8))].id;
                // The note handed out in the step before is written here, after any question of
                // that step and before an operation that could move or erase it and leave the
                // pointer dangling.
                if (handedOut != nullptr)
                {
                    toggle (*handedOut);
                    handedOut = nullptr;
                }
                if (op <= 1)
                {
                    auto n = makeNote (store.allocateNoteId(), 0, 1.0f, 1.0f);
                    q.give (n, rarely());
                    store.appendIndexed (n);
                }
                else if (op <= 3 && someId >= 0)
                    store.eraseNotesWithId (op == 2 ? someId : fewId);
                else if (op == 4 && someId >= 0)
                    store.eraseNotesWhere ([&] (const Note& n) { return n.id % 7 == someId % 7 && pick (20) == 0; });
                else if (op == 5 && fewId >= 0)
                {
                    if (auto* n = store.findNoteForEdit (fewId))
                        toggle (*n);
                }
                else if (op == 6 && fewId >= 0)
                    handedOut = store.findNoteForEdit (fewId); // written after the next question
                else if (op == 7 && count > 0 && telling)
                {
                    // One note written in place, then one put in or taken out there, as told.
                    const auto at = (size_t) pick ((int) count);
                    // When the writer is going to return false it makes no splice, so the untold
                    // case covers writes in place only.
                    const bool on = rarely(), tells = pick (6) != 0;
                    const int then = tells ? pick (3) : 0; // untold: in place only, as editAllNotes above
                    // The callback reports the places it wrote and the one splice it made, as
                    // place, removed count and inserted count. The written place is given as it
                    // was before the splice: an erase at the same place takes the written note
                    // away, and an insert pushes it to at + 1.
                    store.editTelling ([&] (std::vector<Note>& all, std::vector<std::size_t>& written, Sonvale::NoteSplice& moved) {
                        q.give (all[at], on);
                        written.push_back (at);
                        if (then == 1)
                        {
                            all.erase (all.begin() + (std::ptrdiff_t) at);
                            moved = { at, 1, 0 };
                        }
                        else if (then == 2)
                        {
                            auto n = makeNote (store.allocateNoteId(), 0, 3.0f, 1.0f);
                            q.give (n, rarely());
                            all.insert (all.begin() + (std::ptrdiff_t) at, n);
                            moved = { at, 0, 1 };
                        }
                        // False means the report is not vouched for; the kept answer must come out
                        // right all the same.
                        return tells;
                    });
                    // The splice may have moved every note behind it, so the index is brought up
                    // to date before later steps look ids up.
                    store.rebuildNoteIdIndex();
                }
                else if (op == 7 && count > 0)
                    store.editAllNotes ([&] (std::vector<Note>& all) { q.give (all[(size_t) pick ((int) all.size())], rarely()); });
                else if (op == 8 && count > 0 && pick (10) == 0)
                {
                    // The whole list is handed out, so a note put in and a write to the last note
                    // both happen without the store being told. The rebuild comes before the next
                    // question.
                    auto& all = store.notesForEdit();
                    all.insert (all.begin() + pick ((int) all.size()), makeNote (store.allocateNoteId(), 0, 2.0f, 1.0f));
                    q.give (all.back(), rarely());
                    store.rebuildNoteIdIndex();
                }
                // With three, questions fall on steps 0, 3, 6 and so on, so one answer has to take
                // in the writes of three steps.
                if (step % askEvery == 0)
                {
                    const bool answer = q.ask (store);
                    ASSERT_EQ (answer, std::any_of (store.notes().begin(), store.notes().end(), q.has));
                    ++answers[answer ? 1 : 0];
                }
            }
            // Both answers must have come up more than five times, or a store that always said the
            // same could pass.
            EXPECT_GT (answers[0], 5);
            EXPECT_GT (answers[1], 5);
        }
}
