// The roll's delete, tiny-note, merge, join and consolidation commands on a
// real processor: what each leaves (notes, lyrics, bend curve, selection),
// the undo step taken only when something changes, clip-pass notes deleted
// through their address, and the merged note's length reaching playback
// while a render thread reads.

#include "DeleteMergeTestRig.h"

using namespace deletemergetest;

// Merging and joining both reduce the selected notes to the earliest one: the later notes are
// deleted and the survivor is written with the combined length and lyrics. Merging needs notes of
// one pitch, while joining turns a later pitch into a bend. The tests compare the undo count, the
// projection commits and the note generation before and after, since a refused edit must leave no
// step behind. In this one the selection is listed out of order, and the note at beat 0 must still
// survive with its own velocity and link.
TEST (PianoRollDeleteMerge, MergeStretchesTheEarliestNoteOverTheSpanAndJoinsTheLyrics)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto master = zibrotest::addStoredNote (*r.p, 48, 0.0f, 4.0f);
    const auto a = addWithLyric (r, 60, 0.0f, 1.0f, "la");
    const auto b = addWithLyric (r, 60, 2.0f, 0.5f, "");
    const auto c = addWithLyric (r, 60, 3.0f, 1.0f, "lo");
    const int link = zibrotest::addLink (*r.p, a.id, master.id, 5, 4, 1);
    {
        // The stored note is edited in place, so the notes are locked for the write.
        const auto held = r.notes().lockNotes();
        r.notes().findNoteForEdit (a.id)->velocity = 77;
    }
    roll.selectedNoteIds = { c.id, a.id, b.id };
    const auto undos = undoCount (*r.p);
    const int commits = roll.projectionCommitChecks;
    roll.mergeSelectedNotes();

    EXPECT_EQ (undoCount (*r.p), undos + 1);
    EXPECT_EQ (roll.projectionCommitChecks, commits + 1);
    EXPECT_EQ (r.notes().findNoteById (b.id), nullptr);
    EXPECT_EQ (r.notes().findNoteById (c.id), nullptr);
    const auto* merged = r.notes().findNoteById (a.id);
    ASSERT_NE (merged, nullptr);
    EXPECT_FLOAT_EQ (merged->startBeat, 0.0f);
    // From beat 0 to the last note's end at 3 + 1 = 4, including the silence at 1 to 2 and 2.5 to
    // 3.
    EXPECT_FLOAT_EQ (merged->lengthBeats, 4.0f) << "the gaps are absorbed";
    EXPECT_EQ (merged->midiNote, 60);
    EXPECT_EQ (merged->velocity, 77);
    // The middle note's empty lyric adds neither text nor a second space.
    EXPECT_EQ (merged->details().lyrics, "la lo");
    EXPECT_TRUE (merged->details().phonemes.isEmpty());
    EXPECT_TRUE (merged->details().phonemeDurations.empty());
    EXPECT_NE (zibrotest::linkBetween (r.notes(), a.id, master.id), nullptr) << "its links stay";
    // The same link id shows that the link was kept, not removed and made again.
    EXPECT_EQ (zibrotest::linkBetween (r.notes(), a.id, master.id)->id, link);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { a.id });
    EXPECT_TRUE (roll.selectedTimelineAddresses.empty());

    rolltest::undo (*r.p);
    // One undo must bring back both deleted notes and the survivor's old length and lyrics.
    for (const auto& n : { a, b, c })
    {
        const auto* back = r.notes().findNoteById (n.id);
        ASSERT_NE (back, nullptr);
        EXPECT_FLOAT_EQ (back->lengthBeats, n.lengthBeats);
        EXPECT_EQ (back->details().lyrics, n.details().lyrics);
    }
}

// Each case breaks one condition: equal pitch for a merge, a common track for both commands, and
// at least two notes. The unchanged generation shows that the notes were not even marked as
// edited.
TEST (PianoRollDeleteMerge, AMergeOrJoinThatDoesNotQualifyChangesNothingAndTakesNoUndoStep)
{
    struct Case
    {
        const char* what;
        bool join;
        int secondMidi, secondTrack;
        int selected; // how many of the two are selected
    };
    for (const auto& c : { Case { "merge of C4 and D4", false, 62, 0, 2 }, Case { "join over two tracks", true, 64, 1, 2 },
                           Case { "merge over two tracks", false, 60, 1, 2 }, Case { "one note", false, 60, 0, 1 } })
    {
        RollRig r (2);
        auto& roll = *r.roll;
        const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f, 0);
        const auto b = zibrotest::addStoredNote (*r.p, c.secondMidi, 1.0f, 1.0f, c.secondTrack);
        roll.selectedNoteIds = c.selected == 2 ? std::set<int> { a.id, b.id } : std::set<int> { a.id };
        const auto undos = undoCount (*r.p);
        const auto generation = r.notes().getNoteLinkGeneration();
        const int commits = roll.projectionCommitChecks;
        if (c.join)
            roll.joinSelectedNotes();
        else
            roll.mergeSelectedNotes();
        EXPECT_EQ (undoCount (*r.p), undos) << c.what;
        EXPECT_EQ (r.notes().getNoteLinkGeneration(), generation) << c.what;
        EXPECT_EQ (r.notes().getNotes().size(), 2u) << c.what;
        EXPECT_EQ (roll.selectedNoteIds.size(), (size_t) c.selected) << c.what;
        // With two notes selected the command gets as far as the projection commit before it
        // stops. With one note it returns earlier, so the count stays.
        EXPECT_EQ (roll.projectionCommitChecks, commits + (c.selected == 2 ? 1 : 0))
            << c.what << ": a stopped edit still commits the projection";
    }
}

// The later note's pitch survives only as a bend on the first note, whose own key stays 60.
TEST (PianoRollDeleteMerge, JoinGlidesThroughTheLaterPitchWithOneBendCurve)
{
    RollRig r;
    auto& roll = *r.roll;
    const auto c4 = addWithLyric (r, 60, 0.0f, 1.0f, "ah");
    const auto e4 = addWithLyric (r, 64, 1.0f, 1.0f, "oh");
    roll.selectedNoteIds = { c4.id, e4.id };
    const auto undos = undoCount (*r.p);
    roll.joinSelectedNotes();

    EXPECT_EQ (undoCount (*r.p), undos + 1);
    EXPECT_EQ (r.notes().findNoteById (e4.id), nullptr);
    const auto* joined = r.notes().findNoteById (c4.id);
    ASSERT_NE (joined, nullptr);
    EXPECT_EQ (joined->midiNote, 60);
    EXPECT_FLOAT_EQ (joined->lengthBeats, 2.0f);
    EXPECT_EQ (joined->details().lyrics, "ah oh");
    EXPECT_TRUE (joined->details().phonemes.isEmpty());
    const std::vector<Sonvale::PitchBendPoint> bend (joined->pitchBendPoints.begin(), joined->pitchBendPoints.end());
    ASSERT_FALSE (bend.empty());
    // Bend positions are fractions of the joined length. The second note started at beat 1 of 2,
    // so its point is at 0.5, with 64 - 60 = 4 semitones.
    const auto arrival = std::find_if (bend.begin(), bend.end(), [] (const auto& p) { return std::abs (p.pos - 0.5f) < 1e-5f; });
    ASSERT_NE (arrival, bend.end()) << "a point at the second note's start";
    EXPECT_FLOAT_EQ (arrival->semi, 4.0f);
    EXPECT_EQ (roll.selectedNoteIds, std::set<int> { c4.id });

    rolltest::undo (*r.p);
    ASSERT_NE (r.notes().findNoteById (e4.id), nullptr);
    EXPECT_FLOAT_EQ (r.notes().findNoteById (c4.id)->lengthBeats, 1.0f);
    // The first note had no bend before the join, so undo must remove the whole curve.
    EXPECT_TRUE (r.notes().findNoteById (c4.id)->pitchBendPoints.empty());
}

// The clip plays three passes of 4 beats. Only the notes of the middle pass, at beats 4 and 5, are
// selected and merged.
TEST (PianoRollDeleteMerge, MergeOfNotesOfARepeatedClipPassChangesThatPassAlone)
{
    RollRig r;
    auto& roll = *r.roll;
    std::vector<int> clipNotes;
    rolltest::addLoopingClip (*r.p, 0, 1, 0.0f, 4.0f, 3, { 60, 60 }, &clipNotes);
    for (const int clipNote : clipNotes)
    {
        // Passes count from 0, so the last argument, 1, picks the pass that starts at beat 4.
        const auto n = rolltest::instance (*r.p, 1, clipNote, 1);
        ASSERT_TRUE (n.has_value());
        roll.selectedNoteIds.insert (n->id);
        // A note of a repeat is selected by its id and also by its timeline address, which ties
        // the selection to this one pass.
        roll.addTimelineSelectionAddress (*PianoRollComponent::makeTimelineNoteAddress (*n));
    }
    roll.mergeSelectedNotes();

    EXPECT_FALSE (roll.editableClipProjectionStands());
    // Gives the length of the key 60 note that starts at a beat, or -1 if there is none. The -1
    // expected at beat 5 therefore means that the second note is gone.
    const auto lengthAt = [&] (float start) {
        for (const auto& n : r.notes().getTimelineNotes())
            if (std::abs (n.startBeat - start) < 0.001f && n.midiNote == 60)
                return n.lengthBeats;
        return -1.0f;
    };
    // Clip notes of half a beat at 0 and 1 of each pass.
    EXPECT_FLOAT_EQ (lengthAt (4.0f), 1.5f) << "the pass's two notes are one, the gap absorbed";
    EXPECT_FLOAT_EQ (lengthAt (5.0f), -1.0f);
    for (const float start : { 0.0f, 1.0f, 8.0f, 9.0f })
        EXPECT_FLOAT_EQ (lengthAt (start), 0.5f) << "the other passes keep theirs, at " << start;
    EXPECT_EQ (roll.selectedNoteIds.size(), 1u);
}

// Playback works from a snapshot of the notes. If one is taken between the deletions and the
// survivor's write, only a generation raised by that write makes the next refresh read the new
// length.
TEST (PianoRollDeleteMerge, TheSurvivorIsMarkedAfterItsWriteSoPlaybackTakesTheNewLength)
{
    RollRig r;
    const auto a = zibrotest::addStoredNote (*r.p, 60, 0.0f, 1.0f);
    // Playback caught up after the deletions of a merge, before the survivor is written.
    ASSERT_TRUE (rolltest::refreshRenderSnapshot (*r.p));
    EXPECT_DOUBLE_EQ (longestPlayedLength (r), 1.0);
    const auto generation = r.notes().getNoteLinkGeneration();

    // Filled by hand so that the write can be tested without the deletions that come before it in
    // a merge.
    pianoroll::CombinedNote combined;
    combined.survivorId = a.id;
    combined.lengthBeats = 4.0f;
    EXPECT_TRUE (pianoroll::writeCombinedNote (r.notes(), combined));
    EXPECT_GT (r.notes().getNoteLinkGeneration(), generation);
    ASSERT_TRUE (rolltest::refreshRenderSnapshot (*r.p));
    EXPECT_DOUBLE_EQ (longestPlayedLength (r), 4.0) << "playback must not keep the old length";

    const auto after = r.notes().getNoteLinkGeneration();
    // No note has this id, so the write reports failure and leaves the generation as it was,
    // giving playback nothing to refresh.
    combined.survivorId = 9999;
    EXPECT_FALSE (pianoroll::writeCombinedNote (r.notes(), combined));
    EXPECT_EQ (r.notes().getNoteLinkGeneration(), after);
}
