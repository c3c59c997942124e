// Tracks and controller lanes held by undo entries in shared pieces: a capture
// shares exactly the pieces that are equal, bit for bit, and a restore makes
// the live list equal to the entry whatever came, went or moved.

#include "state/UndoTracks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

using zibro::undo::UndoCCLanes;
using zibro::undo::UndoTracks;

namespace
{
// noteId is taken by reference and runs on from clip to clip, so no two notes made in a test share
// an id. The clip starts at the beat of its own id: clip 102 starts at beat 102.
Sonvale::Clip makeClip (int id, int trackId, int notes, int& noteId)
{
    Sonvale::Clip c;
    c.id = id;
    c.trackId = trackId;
    c.startBeat = (float) id;
    c.lengthBeats = 4.0f;
    // The list is fetched for writing once, before the loop; four notes come out as 48 to 51 at
    // beats 0, 0.25, 0.5 and 0.75.
    auto& list = c.notes.edit();
    for (int n = 0; n < notes; ++n)
    {
        Sonvale::ClipNote cn;
        cn.id = noteId++;
        cn.midiNote = 48 + n;
        cn.startBeat = 0.25f * (float) n;
        list.push_back (cn);
    }
    return c;
}

// Clip ids are the track number times 100 plus the position, so the second clip of track 1 is 101.
// They stay unique while a track gets at most 100 clips.
std::vector<Sonvale::Track> makeTracks (int count, int clipsEach, int& noteId)
{
    std::vector<Sonvale::Track> tracks;
    for (int t = 0; t < count; ++t)
    {
        tracks.emplace_back (t);
        for (int c = 0; c < clipsEach; ++c)
            tracks.back().clips.push_back (makeClip (t * 100 + c, t, 4, noteId));
    }
    return tracks;
}

// Equal in every field, the clip notes by content (not only by revision).
bool sameTracks (const std::vector<Sonvale::Track>& a, const std::vector<Sonvale::Track>& b)
{
    // Sizes are compared before anything is indexed, here and for clips and notes below, so a
    // shorter second list ends the check instead of being read past its end.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (! zibro::undo::sameTrackFields (a[i], b[i]) || a[i].clips.size() != b[i].clips.size())
            return false;
        for (std::size_t k = 0; k < a[i].clips.size(); ++k)
        {
            const auto& x = a[i].clips[k];
            const auto& y = b[i].clips[k];
            if (! zibro::undo::sameClip (x, y) || x.notes.size() != y.notes.size())
                return false;
            // startBeat is compared by its bytes: 0.0f and -0.0f count as different and a NaN
            // equals itself, where == would answer both the other way round.
            for (std::size_t n = 0; n < x.notes.size(); ++n)
                if (x.notes[n].id != y.notes[n].id || x.notes[n].midiNote != y.notes[n].midiNote
                    || std::memcmp (&x.notes[n].startBeat, &y.notes[n].startBeat, sizeof (float)) != 0
                    || x.notes[n].velocity != y.notes[n].velocity)
                    return false;
        }
    }
    return true;
}
} // namespace

// Each edit must make its piece differ (and be taken afresh), every other
// piece stays shared.
TEST (UndoTracks, AnEditUnsharesOnlyItsPiece)
{
    // An edit is applied to the middle one of three tracks. inFields tells which of that track's
    // two watched pieces, its fields or its second clip, must be a new one afterwards.
    struct Case
    {
        const char* name;
        std::function<void (Sonvale::Track&)> edit;
        bool inFields; // the track's own fields, else its second clip
    };
    // 0.0f == -0.0f is true, so a capture that compared floats with == would miss a pan that
    // changed only its sign bit. The nested edits check that the comparison goes down into the
    // state, the effects and the automation points.
    const std::vector<Case> cases {
        { "zero to minus zero", [] (Sonvale::Track& t) { t.pan = -0.0f; }, true },
        { "name", [] (Sonvale::Track& t) { t.name = "Lead"; }, true },
        { "plug-in state byte", [] (Sonvale::Track& t) { t.vst3State.append ("x", 1); }, true },
        { "effect parameter", [] (Sonvale::Track& t) { t.effectChain.push_back ({}); }, true },
        { "automation point lane name",
          [] (Sonvale::Track& t) {
              t.automationClips.push_back ({});
              t.automationClips.back().points.push_back ({});
              t.automationClips.back().points.back().laneId.vst3Name = "Cutoff";
          },
          true },
        { "clip start", [] (Sonvale::Track& t) { t.clips[1].startBeat += 1.0f; }, false },
        { "clip note, same value", [] (Sonvale::Track& t) { juce::ignoreUnused (t.clips[1].notes.edit()); }, false },
        { "clip controller event", [] (Sonvale::Track& t) { t.clips[1].ccAutomation.push_back ({ 7, 0.0f, 1 }); }, false },
        { "clip video effect", [] (Sonvale::Track& t) { t.clips[1].videoParams.effects[3].params[8] = 1.0f; }, false },
        { "clip generator parameter", [] (Sonvale::Track& t) { t.clips[1].generator.params["u"] = 0.0; }, false },
        { "clip loop pattern", [] (Sonvale::Track& t) { t.clips[1].crossLinks.push_back ({}); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Tracks are built anew for each case, so edits do not pile up and exactly one piece
        // differs from the entry before.
        int noteId = 1;
        auto tracks = makeTracks (3, 3, noteId);
        UndoTracks before (tracks);
        c.edit (tracks[1]);
        UndoTracks after;
        after.capture (tracks, &before);
        EXPECT_TRUE (sameTracks (after.toVector(), tracks));
        EXPECT_EQ (after.piecesSharedWith (before), after.pieceCount() - 1);
        // Addresses are compared, not values: a shared piece is the same object in both entries.
        // For a field edit the fields must sit at a new address and the clip at the old one; for a
        // clip edit it is the reverse.
        EXPECT_EQ (&after.fields (1) == &before.fields (1), ! c.inFields);
        EXPECT_EQ (&after.clip (1, 1) == &before.clip (1, 1), c.inFields);

        // Restoring the earlier entry writes the edit back and nothing else.
        const auto* untouched = &tracks[0].clips[0];
        before.restoreInto (tracks);
        EXPECT_TRUE (sameTracks (tracks, before.toVector()));
        // The address holds only if the restore leaves the clips of an unedited track in place, so
        // rebuilding the whole list would show up here even with equal contents.
        EXPECT_EQ (&tracks[0].clips[0], untouched);
    }
}

// A NaN is not equal to itself under ==, so a comparison by value would take this unchanged track
// afresh at every capture.
TEST (UndoTracks, NaNBitsEqualThemselves)
{
    int noteId = 1;
    auto tracks = makeTracks (1, 1, noteId);
    tracks[0].volume = std::numeric_limits<float>::quiet_NaN();
    UndoTracks before (tracks);
    UndoTracks after;
    after.capture (tracks, &before);
    EXPECT_EQ (after.piecesSharedWith (before), after.pieceCount());
}

// Random edits of tracks and clips (fields, notes, clips and tracks added,
// removed and reordered), each captured like the entry before it; every entry
// must hold its state whatever was captured or restored after it, and a
// restore of any entry into any state must give that entry back.
TEST (UndoTracks, RandomEditsCaptureAndRestoreEveryState)
{
    // The seed is fixed, so a failure at a given op comes back when the same build runs again.
    std::mt19937 rng (99);
    int noteId = 1;
    // New ids start above those of makeTracks, which uses tracks 0 to 3 and clips 0 to 304 here,
    // so an inserted track or clip never repeats one.
    int nextTrack = 10;
    int nextClip = 5000;
    auto live = makeTracks (4, 5, noteId);
    // Both lists grow by one in each round: plain[k] is the full copy that entries[k] is measured
    // against.
    std::vector<UndoTracks> entries;
    std::vector<std::vector<Sonvale::Track>> plain;
    std::size_t shared = 0;
    for (int op = 0; op < 1500; ++op)
    {
        SCOPED_TRACE ("op " + std::to_string (op));
        // Tracks are erased only while more than one is left, so the modulo never divides by zero.
        // Cases 7, 8 and 10 can leave t dangling, so it must not be used after the switch.
        auto& t = live[rng() % live.size()];
        switch (rng() % 12)
        {
            // With five names and two pans, an edit often writes the value already there, and then
            // nothing may differ.
            case 0: t.name = juce::String ((int) (rng() % 5)); break;
            case 1: t.pan = (rng() % 2) != 0 ? 0.0f : -0.0f; break;
            case 2:
                if (! t.clips.empty())
                    t.clips[rng() % t.clips.size()].startBeat += 0.5f;
                break;
            case 3:
                if (! t.clips.empty())
                {
                    auto& c = t.clips[rng() % t.clips.size()];
                    if (! c.notes.empty())
                        c.notes.edit()[rng() % c.notes.size()].velocity = (int) (rng() % 128);
                }
                break;
            // The + 1 lets the new clip land behind the last one as well, and gives an empty list
            // the one position 0.
            case 4: t.clips.insert (t.clips.begin() + (std::ptrdiff_t) (rng() % (t.clips.size() + 1)), makeClip (nextClip++, t.id, 3, noteId)); break;
            case 5:
                if (! t.clips.empty())
                    t.clips.erase (t.clips.begin() + (std::ptrdiff_t) (rng() % t.clips.size()));
                break;
            case 6:
                // Both draws may pick the same clip, which then stays where it is; otherwise the
                // order changes while each clip keeps its contents.
                if (t.clips.size() > 1)
                    std::swap (t.clips[rng() % t.clips.size()], t.clips[rng() % t.clips.size()]);
                break;
            case 7:
                // At most eight tracks, which bounds what each of the 1500 rounds copies and
                // compares.
                if (live.size() < 8)
                    live.insert (live.begin() + (std::ptrdiff_t) (rng() % (live.size() + 1)), Sonvale::Track (nextTrack++));
                break;
            case 8:
                if (live.size() > 1)
                    live.erase (live.begin() + (std::ptrdiff_t) (rng() % live.size()));
                break;
            case 9:
                if (live.size() > 1)
                    std::swap (live[rng() % live.size()], live[rng() % live.size()]);
                break;
            case 10:
                if (! entries.empty())
                {
                    // Back to an earlier entry, as an undo does.
                    const auto k = rng() % entries.size();
                    // The live list jumps to entry k, but the capture below still compares with
                    // the latest entry. That tests a capture whose base may differ in tracks,
                    // clips and order.
                    entries[k].restoreInto (live);
                    ASSERT_TRUE (sameTracks (live, plain[k])) << "restore of entry " << k;
                }
                break;
            default: break; // no edit: the capture must share everything
        }
        UndoTracks entry;
        // The first capture has no entry to share with. Later ones get a pointer into entries that
        // is good only for this call, since the push_back below may move the elements.
        entry.capture (live, entries.empty() ? nullptr : &entries.back());
        if (! entries.empty())
            shared += entry.piecesSharedWith (entries.back());
        ASSERT_TRUE (sameTracks (entry.toVector(), live)) << "capture";
        entries.push_back (std::move (entry));
        plain.push_back (live);
    }
    // Pieces belong to several entries at once, so a capture or restore that wrote into one would
    // alter older entries too. Checking them all again at the end finds that.
    for (std::size_t k = 0; k < entries.size(); ++k)
        ASSERT_TRUE (sameTracks (entries[k].toVector(), plain[k])) << "entry " << k << " changed";
    // The first round has nothing to compare with, so 1499 captures must share more than 15000
    // pieces, about ten each.
    EXPECT_GT (shared, 1500u * 10u) << "captures shared too little";
}

// The track list stays at three here; lanes and points change within it.
TEST (UndoCCLanes, RandomLaneEditsCaptureAndRestore)
{
    std::mt19937 rng (5);
    std::vector<std::unique_ptr<MidiCC::TrackCCAutomation>> live;
    for (int t = 0; t < 3; ++t)
    {
        live.push_back (std::make_unique<MidiCC::TrackCCAutomation>());
        for (const int cc : { 1, 7 })
            for (int k = 0; k < 50; ++k)
                live.back()->getOrCreateLane (cc).setPoint ((float) k, 0.5f);
    }
    // The lanes are copied out by value, so a result kept in plain does not follow later edits of
    // live.
    const auto lanesNow = [&live] {
        std::vector<std::vector<MidiCC::Lane>> out;
        for (const auto& t : live)
            out.push_back (t->lanes);
        return out;
    };
    const auto same = [] (const std::vector<std::vector<MidiCC::Lane>>& a, const std::vector<std::vector<MidiCC::Lane>>& b) {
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
    };
    const auto entryLanes = [] (const UndoCCLanes& e) {
        std::vector<std::vector<MidiCC::Lane>> out;
        for (std::size_t i = 0; i < e.size(); ++i)
            out.push_back (e.lanesOf (i));
        return out;
    };
    std::vector<UndoCCLanes> entries;
    std::vector<std::vector<std::vector<MidiCC::Lane>>> plain;
    for (int op = 0; op < 800; ++op)
    {
        SCOPED_TRACE ("op " + std::to_string (op));
        // This picks the track for the edits of points, removal and swapping; cases 2 and 5 choose
        // for themselves.
        auto& lanes = live[rng() % live.size()]->lanes;
        switch (rng() % 7)
        {
            case 0:
            case 1:
                if (! lanes.empty())
                {
                    auto& lane = lanes[rng() % lanes.size()];
                    // Only the sign of zero may change between two such edits of a point, so the
                    // lanes must be compared by bits as well.
                    if (! lane.points.empty())
                        lane.points[rng() % lane.points.size()].value = (rng() % 2) != 0 ? 0.0f : -0.0f;
                }
                break;
            // Controllers 1 to 12 at positions 0 to 99.5 in steps of a half. This is also how
            // lanes come back after case 3 has removed some.
            case 2: live[rng() % live.size()]->getOrCreateLane (1 + (int) (rng() % 12)).setPoint (0.5f * (float) (rng() % 200), 0.25f); break;
            case 3:
                if (! lanes.empty())
                    lanes.erase (lanes.begin() + (std::ptrdiff_t) (rng() % lanes.size()));
                break;
            case 4:
                // Lanes keep their contents and change places, and the order counts: the
                // comparison goes by position.
                if (lanes.size() > 1)
                    std::swap (lanes[0], lanes[lanes.size() - 1]);
                break;
            case 5:
                if (! entries.empty())
                {
                    const auto k = rng() % entries.size();
                    // A restore handles one track at a time, so all three must be done before the
                    // result can match plain[k].
                    for (std::size_t i = 0; i < live.size(); ++i)
                        entries[k].restoreInto (i, live[i]->lanes);
                    ASSERT_TRUE (same (lanesNow(), plain[k])) << "restore of entry " << k;
                }
                break;
            default: break;
        }
        UndoCCLanes entry;
        entry.capture (live, entries.empty() ? nullptr : &entries.back());
        ASSERT_TRUE (same (entryLanes (entry), lanesNow())) << "capture";
        entries.push_back (std::move (entry));
        plain.push_back (lanesNow());
    }
    for (std::size_t k = 0; k < entries.size(); ++k)
        ASSERT_TRUE (same (entryLanes (entries[k]), plain[k])) << "entry " << k << " changed";
    // Lanes past the entry's tracks are emptied.
    std::vector<MidiCC::Lane> extra (2);
    // The entry holds tracks 0 to 2, so index 3 is one past its end and must be accepted, not
    // read.
    entries.back().restoreInto (live.size(), extra);
    EXPECT_TRUE (extra.empty());
}
