// Undo and redo of tracks, clips, clip notes and controller lanes against a
// real processor, held to a shadow history of plain copies: entries share
// what did not change, and no entry may differ from the state it was taken of.

#include "processor/ProcessorFacets.h"
#include "processor/NotesAndLinks.h"
#include "editing/NoteStore.h"
#include "processor/Recording.h"
#include "recording/InputTakeBuffer.h"
#include "processor/TrackSettings.h"
#include "processor/UndoSteps.h"

#include "editing/ScopedNoteLock.h"
#include "state/StatePacking.h"
#include "state/processor/SessionText.h"
#include "support/ProjectBuilders.h"
#include "support/ScopedTempHome.h"
#include "model/Clip.h"
#include "model/ClipNote.h"
#include "model/Track.h"
#include "state/UndoHistory.h"
#include "state/UndoSnapshot.h"
#include "state/UndoTracks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

namespace
{
using zibrotest::sessionText;

// The expected state beside each history entry. The session text takes in what the field
// comparisons leave out, while the tracks and lanes catch differences the text may not show.
struct Plain
{
    std::vector<Sonvale::Track> tracks;
    std::vector<std::vector<MidiCC::Lane>> lanes; // by track position
    juce::String text;
};

std::vector<std::vector<MidiCC::Lane>> lanesOf (ProcessorFacets& p)
{
    std::vector<std::vector<MidiCC::Lane>> out;
    for (const auto& t : p.getTrackSettings().getTracks())
    {
        // The lanes have a lock for each track, held just while that track's list is copied. The
        // outer index is the track's position, so a reordered track list shows up as a difference.
        const auto& automation = p.getRecording().getCCAutomation (t.id);
        const juce::SpinLock::ScopedLockType held (automation.lock);
        out.push_back (automation.lanes);
    }
    return out;
}

// Start beats are compared by their bits because the edits below swap 0 and -0, which == takes as
// equal. The size check keeps the index valid for both lists.
bool sameNotes (const Sonvale::ClipNotes& a, const Sonvale::ClipNotes& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t n = 0; n < a.size(); ++n)
        if (a[n].id != b[n].id || a[n].velocity != b[n].velocity || a[n].midiNote != b[n].midiNote
            || std::memcmp (&a[n].startBeat, &b[n].startBeat, sizeof (float)) != 0 || a[n].details().lyrics != b[n].details().lyrics)
            return false;
    return true;
}

// 0.0f == -0.0f is true though the sign bit differs, so a history that took such an edit for no
// change would go unnoticed with a plain comparison.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// Every field through the undo comparison; the floats this test sets to 0
// and -0 also on their own, bit for bit.
bool sameTracks (const std::vector<Sonvale::Track>& a, const std::vector<Sonvale::Track>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        // The number of clips is compared before the inner loop, which indexes both lists with the
        // same k.
        if (! zibro::undo::sameTrackFields (a[i], b[i]) || ! sameBits (a[i].pan, b[i].pan) || a[i].clips.size() != b[i].clips.size())
            return false;
        for (std::size_t k = 0; k < a[i].clips.size(); ++k)
        {
            const auto& x = a[i].clips[k];
            const auto& y = b[i].clips[k];
            if (! zibro::undo::sameClip (x, y) || ! sameBits (x.audioVolume, y.audioVolume) || ! sameNotes (x.notes, y.notes))
                return false;
        }
    }
    return true;
}

bool sameLanes (const std::vector<std::vector<MidiCC::Lane>>& a, const std::vector<std::vector<MidiCC::Lane>>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].size() != b[i].size())
            return false;
        for (std::size_t j = 0; j < a[i].size(); ++j)
            if (! zibro::undo::sameLane (a[i][j], b[i][j]))
                return false;
    }
    return true;
}

// The entry's tracks and the lanes of as many tracks.
bool entryHolds (const StateSnapshot& e, const Plain& plain)
{
    // The entry may hold lanes for more positions than there are tracks; having fewer is a
    // failure, and lanesOf is asked just for the positions the shadow has.
    if (! sameTracks (e.tracks.toVector(), plain.tracks) || e.ccLanes.size() < plain.lanes.size())
        return false;
    std::vector<std::vector<MidiCC::Lane>> lanes;
    for (std::size_t i = 0; i < plain.lanes.size(); ++i)
        lanes.push_back (e.ccLanes.lanesOf (i));
    return sameLanes (lanes, plain.lanes);
}
} // namespace

TEST (UndoTracksProcessor, RandomTrackClipAndLaneEditsGiveEveryStateBack)
{
    zibrotest::ScopedTempHome home;
    auto owned = createProcessor (ProcessorFlavour::pluginIn ("/usr/bin/some-host"));
    auto& p = *owned;
    std::mt19937 rng (424);
    // The assertion also ends the loop: if addTrack returned a negative value without adding a
    // track, the condition would hold for good.
    while (p.getTrackSettings().getTracks().size() < 3)
        ASSERT_GE (p.getTrackSettings().addTrack (false), 0);
    int nextClip = 1;
    // Builds a clip of 4 beats starting on a multiple of 4 from 0 to 60, with six notes at 0, 0.5
    // and so on up to 2.5. Clip ids come from a counter that only rises, so a deleted clip's id is
    // not used again.
    const auto newClip = [&] (int trackId) {
        Sonvale::Clip c;
        c.id = nextClip++;
        c.trackId = trackId;
        c.startBeat = 4.0f * (float) (rng() % 16);
        c.lengthBeats = 4.0f;
        c.loopCount = 1 + (int) (rng() % 3);
        auto& notes = c.notes.edit();
        for (int n = 0; n < 6; ++n)
        {
            Sonvale::ClipNote cn;
            // Clip notes draw their ids from the same source as stored notes, which keeps the two
            // from sharing one.
            cn.id = p.getNotesAndLinks().getNoteStore().allocateNoteId();
            cn.midiNote = 48 + (int) (rng() % 24);
            cn.startBeat = 0.5f * (float) n;
            cn.lengthBeats = 0.5f;
            notes.push_back (cn);
        }
        return c;
    };
    {
        const auto held = p.getNotesAndLinks().lockNotes();
        for (auto& t : p.getTrackSettings().getTracksForEdit())
            for (int c = 0; c < 4; ++c)
                t.clips.push_back (newClip (t.id));
    }
    for (int i = 0; i < 40; ++i)
        zibrotest::addStoredNote (p, 60 + i % 12, 0.5f * (float) i);
    // The clips were written straight into the track list, so the processor is told here, before
    // the first capture is taken.
    p.getNotesAndLinks().markNoteLinkDataChanged (true);

    const auto now = [&p] { return Plain { p.getTrackSettings().getTracks(), lanesOf (p), sessionText (p) }; };
    const auto anyTrackId = [&] { return p.getTrackSettings().getTracks()[rng() % p.getTrackSettings().getTracks().size()].id; };
    // Makes one edit of the given kind, 0 to 11. Lane edits use the lock of one track's
    // automation, adding and removing tracks go through the processor's calls, and the rest write
    // to the track list under the note lock.
    const auto edit = [&] (int kind) {
        if (kind >= 9)
        {
            // Controller lanes: a point set (0 and -0 alike), moved, a lane dropped.
            auto& automation = p.getRecording().getCCAutomation (anyTrackId());
            // Lane edits return without calling markNoteLinkDataChanged, so the next capture has
            // to notice them without that call.
            const juce::SpinLock::ScopedLockType held (automation.lock);
            if (kind == 9)
                automation.getOrCreateLane (1 + (int) (rng() % 4)).setPoint (0.25f * (float) (rng() % 64), (rng() % 2) != 0 ? 0.0f : -0.0f);
            else if (kind == 10 && ! automation.lanes.empty())
            {
                // A lane may exist with no points, and the remainder needs at least one, hence the
                // test before a point is picked. The new value is one of 128 steps from 0 to 1.
                auto& lane = automation.lanes[rng() % automation.lanes.size()];
                if (! lane.points.empty())
                    lane.points[rng() % lane.points.size()].value = (float) (rng() % 128) / 127.0f;
            }
            else if (kind == 11 && ! automation.lanes.empty())
                automation.lanes.erase (automation.lanes.begin() + (std::ptrdiff_t) (rng() % automation.lanes.size()));
            return;
        }
        if (kind == 7)
        {
            if (p.getTrackSettings().getTracks().size() < 6)
                p.getTrackSettings().addTrack (false);
            return;
        }
        if (kind == 8)
        {
            // The clips and lanes of the removed track have to come back on undo at the same
            // position, since both are compared by position.
            p.getTrackSettings().removeTrack (anyTrackId());
            return;
        }
        {
            const auto held = p.getNotesAndLinks().lockNotes();
            auto& tracks = p.getTrackSettings().getTracksForEdit();
            auto& t = tracks[rng() % tracks.size()];
            switch (kind)
            {
                case 0:
                    t.name = "T" + juce::String ((int) (rng() % 4));
                    // Half of the time this can change nothing but the sign bit of pan, which
                    // still counts as an edit to be restored.
                    t.pan = (rng() % 2) != 0 ? 0.0f : -0.0f;
                    break;
                case 1:
                    if (! t.clips.empty())
                    {
                        auto& c = t.clips[rng() % t.clips.size()];
                        if (! c.notes.empty())
                        {
                            // The notes are written through edit() and not through the const
                            // access used for reading. Entries share what did not change, so a
                            // write that reached a shared copy would alter older entries, and
                            // stacksHold would see it.
                            auto& cn = c.notes.edit()[rng() % c.notes.size()];
                            cn.velocity = 1 + (int) (rng() % 126);
                            cn.startBeat = (rng() % 2) != 0 ? 0.0f : -0.0f;
                        }
                    }
                    break;
                case 2:
                    if (! t.clips.empty())
                    {
                        auto& c = t.clips[rng() % t.clips.size()];
                        c.startBeat += 4.0f;
                        c.audioVolume = (rng() % 2) != 0 ? 1.0f : -0.0f;
                    }
                    break;
                case 3: t.clips.push_back (newClip (t.id)); break;
                case 4:
                    if (! t.clips.empty())
                        t.clips.erase (t.clips.begin() + (std::ptrdiff_t) (rng() % t.clips.size()));
                    break;
                case 5:
                    // A clip moved to another track.
                    if (! t.clips.empty())
                    {
                        auto& to = tracks[rng() % tracks.size()];
                        // A clip is not moved onto its own track, so the erase and the insert
                        // below work on two different lists.
                        if (&to != &t)
                        {
                            const auto k = rng() % t.clips.size();
                            // The clip is copied before the erase, which would invalidate a
                            // reference to it. Its track id is changed to match, and it goes in at
                            // the front, so all clips of the receiving track shift by one.
                            auto moved = t.clips[k];
                            moved.trackId = to.id;
                            t.clips.erase (t.clips.begin() + (std::ptrdiff_t) k);
                            to.clips.insert (to.clips.begin(), std::move (moved));
                        }
                    }
                    break;
                default:
                    // Swapping the first and last clip keeps the same clips in a new order, which
                    // a comparison by id or by count would miss.
                    if (t.clips.size() > 1)
                        std::swap (t.clips.front(), t.clips.back());
                    break;
            }
        }
        // Called after the note lock's scope has closed, and also when the chosen kind found
        // nothing to change.
        p.getNotesAndLinks().markNoteLinkDataChanged (true);
    };
    const auto same = [] (const Plain& a, const Plain& b) {
        return sameTracks (a.tracks, b.tracks) && sameLanes (a.lanes, b.lanes) && a.text == b.text;
    };
    // Every entry still holds the state it was taken of.
    const auto stacksHold = [&p] (const std::deque<Plain>& undos, const std::deque<Plain>& redos) {
        const auto& u = p.getUndoSteps().getUndoHistories().undoStack();
        const auto& r = p.getUndoSteps().getUndoHistories().redoStack();
        if (u.size() != undos.size() || r.size() != redos.size())
            return false;
        for (std::size_t i = 0; i < u.size(); ++i)
            if (! entryHolds (u[i], undos[i]))
                return false;
        for (std::size_t i = 0; i < r.size(); ++i)
            if (! entryHolds (r[i], redos[i]))
                return false;
        return true;
    };

    std::deque<Plain> undos, redos;
    // Summed over all captures: the track pieces an entry shares with the one before it, and the
    // pieces it has in total.
    std::size_t shared = 0, pieces = 0;
    for (int op = 0; op < 400; ++op)
    {
        SCOPED_TRACE ("op " + std::to_string (op));
        // Kinds 12 and 13 undo and redo. With an empty stack they do nothing at all, and the step
        // then just checks the entries again.
        const int kind = (int) (rng() % 14);
        if (kind == 12 && ! undos.empty())
        {
            redos.push_back (now());
            p.getUndoSteps().undo();
            ASSERT_TRUE (same (now(), undos.back())) << "undo";
            undos.pop_back();
        }
        else if (kind == 13 && ! redos.empty())
        {
            undos.push_back (now());
            p.getUndoSteps().redo();
            ASSERT_TRUE (same (now(), redos.back())) << "redo";
            redos.pop_back();
        }
        else if (kind < 12)
        {
            undos.push_back (now());
            if (undos.size() > UndoHistory::maxEntries)
                undos.pop_front();
            redos.clear();
            p.getUndoSteps().saveUndoState();
            const auto& stack = p.getUndoSteps().getUndoHistories().undoStack();
            if (stack.size() > 1)
            {
                // The last two entries differ by the edit made after the earlier one, plus any
                // undos and redos between. Most pieces should be common to both, since one edit
                // touches few tracks.
                shared += stack.back().tracks.piecesSharedWith (stack[stack.size() - 2].tracks);
                pieces += stack.back().tracks.pieceCount();
            }
            edit (kind);
        }
        // Runs after the edit as well as after undo and redo, so the newest entry is checked once
        // the live tracks have moved on from it.
        ASSERT_TRUE (stacksHold (undos, redos)) << "an entry changed";
    }
    // More than half of all pieces must have been shared. Entries that copied all tracks anew
    // would restore correctly and pass the other checks, so this is what holds the sharing itself.
    EXPECT_GT (shared, pieces / 2) << "captures shared too little";
    // Goes back to the oldest state kept, and the loop below goes forward again through the states
    // gathered here and those left over from the random steps.
    while (! undos.empty())
    {
        redos.push_back (now());
        p.getUndoSteps().undo();
        ASSERT_TRUE (same (now(), undos.back())) << "undo to the start, " << undos.size() << " left";
        undos.pop_back();
    }
    while (! redos.empty())
    {
        p.getUndoSteps().redo();
        ASSERT_TRUE (same (now(), redos.back())) << "redo to the end, " << redos.size() << " left";
        redos.pop_back();
    }
}
