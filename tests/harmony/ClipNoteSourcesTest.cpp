// The kept index of where clip notes sit finds them as one made afresh does
// after random clip edits: notes written, added and erased, clips copied
// (sharing their notes and revision), restored from an earlier copy as undo
// does, swapped, removed and changing kind; with ids taken from a reader
// that kept some revisions' ids (as the clip note id index does) or read
// from the notes.

#include "harmony/ClipNoteSources.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace
{
namespace hy = Sonvale::harmony;

struct Read
{
    std::vector<int32_t> ids, sources;
};

Read readOf (const Sonvale::ClipNotes& notes)
{
    Read r;
    for (const auto& n : notes)
    {
        r.ids.push_back (n.id);
        r.sources.push_back (hy::ClipNoteSources::sourceOf (n));
    }
    return r;
}
} // namespace

TEST (ClipNoteSources, KeptPerClipFindsAsAFreshOne)
{
    std::mt19937 rng (31);
    const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
    std::vector<Sonvale::Track> tracks;
    tracks.emplace_back (0);
    tracks.emplace_back (1);
    std::vector<Sonvale::ClipNotes> earlier;
    std::map<uint64_t, Read> known;
    hy::ClipNoteSources kept;
    const auto note = [&] {
        Sonvale::ClipNote n;
        n.id = pick (120) - 3;
        n.sourceNoteId = pick (3) == 0 ? pick (120) : -1;
        return n;
    };

    for (int step = 0; step < 2000; ++step)
    {
        auto& track = tracks[(size_t) pick ((int) tracks.size())];
        const int op = pick (10);
        SCOPED_TRACE (::testing::Message() << "step " << step << " op " << op);
        if (op == 0 || track.clips.empty())
        {
            Sonvale::Clip c;
            for (int k = pick (8); k > 0; --k)
                c.notes.edit().push_back (note());
            track.clips.push_back (c);
        }
        else
        {
            const auto at = (size_t) pick ((int) track.clips.size());
            auto& clip = track.clips[at];
            if (op == 1)
                clip.notes.edit().insert ((size_t) pick ((int) clip.notes.size() + 1), note());
            else if (op == 2 && ! clip.notes.empty())
                clip.notes.edit()[(size_t) pick ((int) clip.notes.size())] = note();
            else if (op == 3 && ! clip.notes.empty())
                clip.notes.edit()[(size_t) pick ((int) clip.notes.size())].midiNote += 1; // ids kept
            else if (op == 4)
            {
                earlier.push_back (clip.notes);
                tracks[(size_t) pick ((int) tracks.size())].clips.push_back (clip);
            }
            else if (op == 5 && ! earlier.empty())
                clip.notes = earlier[(size_t) pick ((int) earlier.size())];
            else if (op == 6)
                track.clips.erase (track.clips.begin() + (std::ptrdiff_t) at);
            else if (op == 7 && track.clips.size() > 1)
                std::swap (clip, track.clips[(at + 1 + (size_t) pick ((int) track.clips.size() - 1)) % track.clips.size()]);
            else if (op == 8 && ! clip.notes.empty())
                clip.notes.edit().erase ((size_t) pick ((int) clip.notes.size()));
            else if (op == 9)
                clip.kind = clip.kind == Sonvale::Clip::kindMidi ? Sonvale::Clip::kindAudio : Sonvale::Clip::kindMidi;
        }
        // The reader has read about half of the clips' notes as they are now.
        for (const auto& t : tracks)
            for (const auto& c : t.clips)
                if (pick (2) == 0)
                    known[c.notes.revision()] = readOf (c.notes);
        kept.refresh (tracks, std::nullopt, [&known] (uint64_t revision, auto& ids, auto& sources) {
            const auto found = known.find (revision);
            if (found == known.end())
                return false;
            ids = found->second.ids;
            sources = found->second.sources;
            return true;
        });
        hy::ClipNoteSources fresh;
        fresh.refresh (tracks);
        ASSERT_EQ (kept.clips().size(), fresh.clips().size());
        for (size_t c = 0; c < kept.clips().size(); ++c)
            ASSERT_EQ (kept.clips()[c].clip, fresh.clips()[c].clip);
        for (int32_t id = -4; id < 124; ++id)
        {
            const auto same = [&] (std::span<const hy::ClipNoteSources::Place> a, std::span<const hy::ClipNoteSources::Place> b) {
                ASSERT_EQ (a.size(), b.size()) << "id " << id;
                for (size_t i = 0; i < a.size(); ++i)
                {
                    ASSERT_EQ (a[i].key, b[i].key) << "id " << id;
                    ASSERT_EQ (a[i].clip, b[i].clip) << "id " << id;
                    ASSERT_EQ (a[i].note, b[i].note) << "id " << id;
                }
            };
            same (kept.withId (id), fresh.withId (id));
            same (kept.withSource (id), fresh.withSource (id));
            ASSERT_EQ (kept.mayHoldId (id), fresh.mayHoldId (id)) << "id " << id;
        }
    }
}
