// Undo and redo of clip-note edits made through the processor (a note moved
// through its scratch note, added into the clip, deleted, written in place,
// a link between clip notes given a new ratio), held to a shadow history of
// deep copies: entries and the live clips share their notes, so a write that
// reached a shared list would show here as a state that no longer matches its
// copy. A revision, once seen, must always mean the same notes.

#include "processor/ProcessorFacets.h"
#include "processor/ClipEditing.h"
#include "processor/NotesAndLinks.h"
#include "harmony/LinkStore.h"
#include "editing/NoteStore.h"
#include "model/Track.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"

#include "editing/ScopedNoteLock.h"
#include "model/TimelineInputs.h"
#include "state/processor/SessionText.h"
#include "support/ScopedTempHome.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <random>

namespace
{
// One clip as it was at some moment. The revision is kept beside the notes because a restore must
// bring back both.
struct ClipCopy
{
    int id = 0;
    std::uint64_t revision = 0;
    std::vector<Sonvale::ClipNote> notes; // a copy of its own, shared with nothing
};

// What one undo or redo step is expected to give back: the clips in the order of tracks and then
// clips, and the session text for what the clips do not show.
struct Copy
{
    std::vector<ClipCopy> clips;
    juce::String text;
};

bool sameNotes (const std::vector<Sonvale::ClipNote>& a, const Sonvale::ClipNotes& b)
{
    // Sizes are compared first, so the loop never reads past the shorter list.
    if (a.size() != b.size())
        return false;
    for (std::size_t n = 0; n < a.size(); ++n)
        if (! Sonvale::sameClipNote (a[n], b[n]))
            return false;
    return true;
}

// Runs the same test for both flavours of processor and keeps the means to judge it: now() takes a
// deep copy, holds() compares the live session with one, and revisionsMeanOneContent() checks the
// promise that allows notes to be shared.
class UndoClipNoteEdits : public ::testing::TestWithParam<bool>
{
protected:
    // Members are built in this order and destroyed in reverse, so the home exists before the
    // processor and outlasts it, and the reference p is bound to a processor that is already
    // there.
    zibrotest::ScopedTempHome home;
    std::unique_ptr<ProcessorFacets> owned = createProcessor (GetParam() ? ProcessorFlavour::standaloneProgram() : ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    ProcessorFacets& p = *owned;
    std::map<std::uint64_t, std::vector<Sonvale::ClipNote>> byRevision; // every revision seen, with its notes

    Copy now()
    {
        Copy c;
        // The notes are copied one by one through their iterators. Copying the list object instead
        // could share its storage, and a stray write would then change the copy as well and go
        // unseen.
        for (const auto& t : p.getTrackSettings().getTracks())
            for (const auto& clip : t.clips)
                c.clips.push_back ({ clip.id, clip.notes.revision(), { clip.notes.begin(), clip.notes.end() } });
        c.text = zibrotest::sessionText (p);
        return c;
    }

    // The live clips hold what the copy holds, revisions included (as a
    // copying restore gives them back).
    ::testing::AssertionResult holds (const Copy& c)
    {
        // Counts across all tracks, in the same order in which now() collected the clips. A clip
        // too many runs past the copy inside the loop, and one too few shows after it.
        std::size_t k = 0;
        for (const auto& t : p.getTrackSettings().getTracks())
            for (const auto& clip : t.clips)
            {
                if (k >= c.clips.size())
                    return ::testing::AssertionFailure() << "a clip more";
                const auto& kept = c.clips[k++];
                if (clip.id != kept.id || clip.notes.revision() != kept.revision || ! sameNotes (kept.notes, clip.notes))
                    return ::testing::AssertionFailure() << "clip " << clip.id << " differs";
            }
        if (k != c.clips.size())
            return ::testing::AssertionFailure() << "a clip fewer";
        // Catches differences outside the clips' notes, which the walk above cannot see.
        if (zibrotest::sessionText (p) != c.text)
            return ::testing::AssertionFailure() << "the session differs";
        return ::testing::AssertionSuccess();
    }

    // No revision met again names other notes, in the live clips or in any entry.
    ::testing::AssertionResult revisionsMeanOneContent()
    {
        const auto check = [this] (const Sonvale::ClipNotes& notes) {
            // Revision 0 is left out, as this check does not take it to name any particular
            // content.
            if (notes.revision() == 0)
                return true;
            // The first sight of a revision stores a copy of its notes and passes. At any later
            // sight try_emplace leaves that copy alone, and the notes met now must equal it. The
            // map is never emptied, so revisions from steps long undone still count.
            const auto [it, fresh] = byRevision.try_emplace (notes.revision(), notes.begin(), notes.end());
            return fresh || sameNotes (it->second, notes);
        };
        for (const auto& t : p.getTrackSettings().getTracks())
            for (const auto& clip : t.clips)
                if (! check (clip.notes))
                    return ::testing::AssertionFailure() << "live clip " << clip.id;
        // The entries are checked as well as the live clips, because a write through a shared list
        // could change an old entry while the live session still looks right.
        for (const auto* stack : { &p.getUndoSteps().getUndoHistories().undoStack(), &p.getUndoSteps().getUndoHistories().redoStack() })
            for (const auto& e : *stack)
                for (std::size_t t = 0; t < e.tracks.size(); ++t)
                    for (std::size_t c = 0; c < e.tracks.clipCount (t); ++c)
                        if (! check (e.tracks.clip (t, c).notes))
                            return ::testing::AssertionFailure() << "an entry's clip " << e.tracks.clip (t, c).id;
        return ::testing::AssertionSuccess();
    }
};
} // namespace

TEST_P (UndoClipNoteEdits, RandomEditsUndosAndRedosGiveTheCopiedStatesBack)
{
    // A fixed seed for each flavour, so a failing run repeats with the same operations.
    std::mt19937 rng (GetParam() ? 71 : 72);
    const int trackId = p.getTrackSettings().getTracks().front().id;
    constexpr int clipId = 1;
    constexpr float clipLength = 16.0f;
    {
        const auto held = p.getNotesAndLinks().lockNotes();
        for (int c = 0; c < 2; ++c)
        {
            Sonvale::Clip clip;
            clip.id = clipId + c;
            clip.trackId = trackId;
            // The clips start at 0 and 32 and are 16 long. The second is looped twice and so fills
            // 32 to 64, which leaves the two apart.
            clip.startBeat = (float) c * 2.0f * clipLength;
            clip.lengthBeats = clipLength;
            clip.loopCount = 1 + c;
            // The first clip spans several chunks of notes, so edits and
            // restores meet chunks shared with entries and chunk edges.
            auto& notes = clip.notes.edit();
            // Eight notes share each start, and starts step by 0.5 up to 14.5 before wrapping:
            // note 239 starts at 14.5, note 240 at 0 again. With a length of 0.5 each note ends by
            // 15, inside the clip.
            for (int k = 0; k < (c == 0 ? 600 : 96); ++k)
            {
                Sonvale::ClipNote cn;
                cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
                cn.midiNote = 48 + k % 36;
                cn.startBeat = 0.5f * (float) ((k / 8) % 30);
                cn.lengthBeats = 0.5f;
                notes.push_back (cn);
            }
            p.getTrackSettings().getTracksForEdit().front().clips.push_back (std::move (clip));
        }
    }
    // The clips were written straight into the track list, so the change has to be reported by
    // hand.
    p.getNotesAndLinks().markNoteLinkDataChanged (true);
    // Read anew at each call, since edits, undos and redos change which notes the first clip
    // holds.
    const auto clipNoteIds = [&] {
        std::vector<int> ids;
        for (const auto& n : p.getTrackSettings().getTracks().front().clips.front().notes)
            ids.push_back (n.id);
        return ids;
    };
    const auto anyClipNote = [&] {
        const auto ids = clipNoteIds();
        // An empty clip gives -1, which also avoids a modulo by zero. The callers check for it.
        return ids.empty() ? -1 : ids[rng() % ids.size()];
    };
    // Links neighbours within each of the first four groups of eight notes: for g = 1, note 9 to
    // 8, 10 to 9 and so on up to 15 to 14. That is seven calls a group and 28 in all.
    for (int g = 0; g < 4; ++g)
    {
        const auto ids = clipNoteIds();
        for (int i = 1; i < 8; ++i)
            p.getNotesAndLinks().createLinkWithRatio (ids[(std::size_t) (g * 8 + i)], ids[(std::size_t) (g * 8 + i - 1)], 3, 2, false, true);
    }
    ASSERT_FALSE (p.getNotesAndLinks().getLinkStore().links().empty());

    const auto edit = [&] (int kind) {
        switch (kind)
        {
            case 0:
            {
                // Dragged through its scratch note, as the piano roll does.
                const int id = anyClipNote();
                int scratch = -1;
                if (id >= 0 && p.getClipEditing().createLinkedMidiClipNoteEditableProjection (trackId, clipId, id, 0, &scratch, true, false))
                {
                    {
                        // The inner block ends the lock before the projection is committed.
                        const auto held = p.getNotesAndLinks().lockNotes();
                        // Moves the start by 0.5 and wraps at 15: a note at 14.5 goes to 0, one at
                        // 3 goes to 3.5. Its length of 0.5 therefore still fits into the clip.
                        if (auto* n = p.getNotesAndLinks().getNoteStore().findNoteForEdit (scratch))
                            n->startBeat = std::fmod (n->startBeat + 0.5f, clipLength - 1.0f);
                    }
                    p.getClipEditing().commitLinkedMidiClipNoteEditableProjections ({ { scratch, trackId, clipId, id, 0 } });
                }
                break;
            }
            // Starts run from 0.25 to 14.75 in steps of 0.5, all inside the first clip and between
            // the starts of the notes it was filled with.
            case 1: p.getNotesAndLinks().addNoteWithParamsTargetingClipByStart (60, 0.25f + 0.5f * (float) (rng() % 30), 0.25f, 100, trackId); break;
            case 2:
                if (const int id = anyClipNote(); id >= 0)
                    p.getNotesAndLinks().deleteNoteById (id);
                break;
            case 3:
            {
                const auto& links = p.getNotesAndLinks().getLinkStore().links();
                // Deleted notes may leave no links, and the modulo below needs at least one. The
                // new ratio is 3, 4, 5 or 6 to 2.
                if (! links.empty())
                    p.getNotesAndLinks().setLinkRatio (links[rng() % links.size()].id, 3 + (int) (rng() % 4), 2, true);
                break;
            }
            default:
            {
                // Written in place, in either clip.
                const auto held = p.getNotesAndLinks().lockNotes();
                auto& clip = p.getTrackSettings().getTracksForEdit().front().clips[rng() % 2];
                // Guards the modulo by the note count. Taking the list through edit() is what must
                // keep this write away from undo entries that share the notes.
                if (! clip.notes.empty())
                    clip.notes.edit()[rng() % clip.notes.size()].velocity = 1 + (int) (rng() % 126);
                p.getNotesAndLinks().markNoteLinkDataChanged (true);
                break;
            }
        }
    };

    // The back of undos is the state the next undo must restore, and the back of redos the one for
    // the next redo.
    std::deque<Copy> undos, redos;
    for (int op = 0; op < 160; ++op)
    {
        SCOPED_TRACE ("op " + std::to_string (op));
        // Of the eight values, 0 to 4 and 7 are edits, 5 is an undo and 6 a redo. An undo or redo
        // with nothing to take does nothing, though the revisions are still checked.
        const int kind = (int) (rng() % 8);
        if (kind == 5 && ! undos.empty())
        {
            // Copied before the undo, because this is the state that a redo has to bring back.
            redos.push_back (now());
            p.getUndoSteps().undo();
            ASSERT_TRUE (holds (undos.back())) << "undo";
            undos.pop_back();
        }
        else if (kind == 6 && ! redos.empty())
        {
            undos.push_back (now());
            p.getUndoSteps().redo();
            ASSERT_TRUE (holds (redos.back())) << "redo";
            redos.pop_back();
        }
        else if (kind < 5 || kind == 7)
        {
            undos.push_back (now());
            // Drops the oldest copy once there are more than the history's limit, so that both run
            // out at the same step.
            if (undos.size() > UndoHistory::maxEntries)
                undos.pop_front();
            // A new edit ends the redo branch, and the shadow has to forget it along with the
            // history.
            redos.clear();
            p.getUndoSteps().saveUndoState ("Edit");
            // Kind 7 becomes 4, the write in place, which so gets two chances in eight.
            edit (kind == 7 ? 4 : kind);
        }
        ASSERT_TRUE (revisionsMeanOneContent());
    }
    // Undoes all that is left, down to the oldest state kept, and collects the redo copies on top
    // of those already there from the random run.
    while (! undos.empty())
    {
        redos.push_back (now());
        p.getUndoSteps().undo();
        ASSERT_TRUE (holds (undos.back())) << "undo to the start, " << undos.size() << " left";
        undos.pop_back();
    }
    // Then goes forward through every collected state to the newest. No undo follows, so no copies
    // are pushed here.
    while (! redos.empty())
    {
        p.getUndoSteps().redo();
        ASSERT_TRUE (holds (redos.back())) << "redo to the end, " << redos.size() << " left";
        redos.pop_back();
    }
}

// Names the two runs after their flavour instead of a number: false is Plugin, true is Standalone.
INSTANTIATE_TEST_SUITE_P (Flavours, UndoClipNoteEdits, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? std::string ("Standalone") : std::string ("Plugin"); });
