// The kept clip note tables answer as a walk over every clip note: the
// locator finds the note a walk meets first, and the sample question gives
// the walk's answer (and each clip's own answer, asked between walks too),
// after random clip edits: erases, appends and writes in place the tables
// are told of (as a delete, an added note and a written-back scratch note
// tell them) and writes they are not, shared ids, copied and moved clips, a
// clip changing kind; with tables and sample counts taken from what the clip
// note id index read too.

#include "editing/ClipNoteLocator.h"
#include "model/NoteRelocation.h"
#include "editing/ClipIds.h"
#include "editing/ClipSampleNames.h"
#include "editing/NoteQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
using Sonvale::editing::ClipNoteLocator;
using Sonvale::editing::ClipSampleNames;

// Erases through the relocating path and tells both tables, as a clip note delete does.
void eraseTelling (Sonvale::Clip& clip, const std::vector<std::size_t>& ascending, ClipNoteLocator& locator,
                   ClipSampleNames& samples)
{
    std::vector<std::int32_t> ids;
    std::size_t naming = 0;
    for (const auto p : ascending)
    {
        ids.push_back (clip.notes[p].id);
        naming += clip.notes[p].details().samplePath.isNotEmpty() ? 1 : 0;
    }
    const auto before = clip.notes.revision();
    clip.notes.edit().erase (ascending);
    locator.erased (before, clip.notes, ascending, ids);
    samples.erased (before, clip.notes, naming);
}

// Adds notes at the end and tells both tables, as adding a note into a clip does.
void appendTelling (Sonvale::Clip& clip, const std::vector<Sonvale::ClipNote>& added, ClipNoteLocator& locator,
                    ClipSampleNames& samples)
{
    std::size_t naming = 0;
    for (const auto& n : added)
        naming += n.details().samplePath.isNotEmpty() ? 1 : 0;
    const auto before = clip.notes.revision();
    auto& notes = clip.notes.edit();
    for (const auto& n : added)
        notes.push_back (n);
    locator.appended (before, clip.notes);
    samples.changed (before, clip.notes, 0, naming);
}

// Writes one note in place under its id and tells both tables, as writing a
// scratch note back does.
void rewriteTelling (Sonvale::Clip& clip, std::size_t at, Sonvale::ClipNote written, ClipNoteLocator& locator,
                     ClipSampleNames& samples)
{
    written.id = clip.notes[at].id;
    const std::size_t namedBefore = clip.notes[at].details().samplePath.isNotEmpty() ? 1 : 0;
    const std::size_t namedAfter = written.details().samplePath.isNotEmpty() ? 1 : 0;
    const auto before = clip.notes.revision();
    clip.notes.edit()[at] = std::move (written);
    locator.rewrote (before, clip.notes);
    samples.changed (before, clip.notes, namedBefore, namedAfter);
}
} // namespace

TEST (ClipNoteLocator, AnswersAsAWalkOverEveryClipNoteAfterRandomEdits)
{
    struct Case
    {
        const char* what;
        int idRange;   // ids drawn from [1, idRange]: small ranges share ids
        int idStride;  // spread ids apart, so the tables keep them by hash
        int walkEvery; // steps between the sample question over every clip
        bool idsFromIndex = false; // tables and counts from what the id index read
    };
    const Case cases[] {
        { "dense unique-ish ids", 4000, 1, 1 },
        { "few ids, many shared", 40, 1, 1 },
        { "sparse ids", 4000, 100003, 1 },
        { "clips asked one by one between seldom walks", 4000, 1, 40 },
        { "dense ids, tables from the id index", 4000, 1, 1, true },
        { "shared ids, tables from the id index", 40, 1, 1, true },
        { "sparse ids, tables from the id index", 4000, 100003, 1, true },
        { "seldom walks, counts carried from the id index", 4000, 1, 40, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::mt19937 rng (11);
        const auto pick = [&rng] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (rng); };
        std::vector<Sonvale::Track> tracks;
        tracks.emplace_back (0);
        tracks.emplace_back (1);
        tracks.emplace_back (2);
        Sonvale::editing::ClipNoteIdIndex index;
        ClipNoteLocator locator = c.idsFromIndex ? ClipNoteLocator (&index) : ClipNoteLocator();
        ClipSampleNames samples = c.idsFromIndex ? ClipSampleNames (&index) : ClipSampleNames();
        const auto newNote = [&] {
            Sonvale::ClipNote n;
            n.id = (1 + pick (c.idRange)) * c.idStride;
            if (pick (30) == 0)
                n.editDetails().samplePath = "/samples/hit.wav";
            return n;
        };

        int answers[2] = { 0, 0 };
        for (int step = 0; step < 1500; ++step)
        {
            auto& track = tracks[(size_t) pick ((int) tracks.size())];
            const int op = pick (14);
            SCOPED_TRACE (::testing::Message() << "step " << step << " op " << op);
            auto* clip = track.clips.empty() ? nullptr : &track.clips[(size_t) pick ((int) track.clips.size())];
            if (op == 0 || clip == nullptr)
            {
                Sonvale::Clip made;
                made.kind = pick (6) == 0 ? Sonvale::Clip::kindAudio : Sonvale::Clip::kindMidi;
                std::vector<Sonvale::ClipNote> notes;
                for (int k = pick (16); k > 0; --k)
                    notes.push_back (newNote());
                made.notes = std::move (notes);
                track.clips.insert (track.clips.begin() + pick ((int) track.clips.size() + 1), std::move (made));
            }
            else if (op <= 4 && ! clip->notes.empty())
            {
                // One note, a few, or those naming a sample, erased as a delete does.
                std::vector<std::size_t> at { (std::size_t) pick ((int) clip->notes.size()) };
                if (op == 3)
                    for (auto p = at[0] + 1; p < clip->notes.size(); p += 1 + (std::size_t) pick (5))
                        at.push_back (p);
                if (op == 4)
                    for (std::size_t p = 0, picked = at[0]; p < clip->notes.size(); ++p)
                        if (clip->notes[p].details().samplePath.isNotEmpty() && p != picked)
                            at.insert (std::upper_bound (at.begin(), at.end(), p), p);
                eraseTelling (*clip, at, locator, samples);
            }
            else if (op == 5)
                clip->notes.edit().push_back (newNote());
            else if (op == 6 && ! clip->notes.empty())
            {
                auto& n = clip->notes.edit()[(size_t) pick ((int) clip->notes.size())];
                if (pick (2) == 0)
                    n.id = (1 + pick (c.idRange)) * c.idStride;
                else
                    n.editDetails().samplePath = n.details().samplePath.isEmpty() ? "/samples/snare.wav" : "";
            }
            else if (op == 7 && ! clip->notes.empty())
            {
                auto& notes = clip->notes.edit();
                notes.erase (notes.begin() + pick ((int) notes.size()));
            }
            else if (op == 8)
                tracks[(size_t) pick ((int) tracks.size())].clips.push_back (*clip); // a copy, same revision
            else if (op == 9)
            {
                auto moved = std::move (*clip);
                track.clips.erase (track.clips.begin() + (clip - track.clips.data()));
                auto& to = tracks[(size_t) pick ((int) tracks.size())];
                to.clips.insert (to.clips.begin() + pick ((int) to.clips.size() + 1), std::move (moved));
            }
            else if (op == 10)
                clip->kind = clip->kind == Sonvale::Clip::kindMidi ? Sonvale::Clip::kindAudio : Sonvale::Clip::kindMidi;
            else if (op == 11)
                track.clips.erase (track.clips.begin() + (clip - track.clips.data()));
            else if (op == 12)
            {
                std::vector<Sonvale::ClipNote> added;
                for (int k = 1 + pick (3); k > 0; --k)
                    added.push_back (newNote());
                appendTelling (*clip, added, locator, samples);
            }
            else if (op == 13 && ! clip->notes.empty())
                rewriteTelling (*clip, (std::size_t) pick ((int) clip->notes.size()), newNote(), locator, samples);

            // One clip's own answer, asked between walks as a scratch note's making asks it.
            for (auto& t : tracks)
                for (const auto& asked : t.clips)
                    if (pick (3) == 0)
                    {
                        ASSERT_EQ (samples.names (asked.notes), Sonvale::editing::referencesSamples (asked));
                    }
            if (step % c.walkEvery == 0)
            {
                const bool named = samples.any (tracks);
                ASSERT_EQ (named, Sonvale::editing::anyNoteNamesASample ({}, tracks));
                ++answers[named ? 1 : 0];
            }
            // Brought up to date at some steps only, so it holds ids of
            // revisions the clips have left too.
            if (c.idsFromIndex && pick (2) == 0)
                index.mayName (tracks, 0, (std::uint64_t) step + 1);
            for (int probe = 0; probe < 6; ++probe)
            {
                const int id = pick (5) == 0 ? -pick (3) : (1 + pick (c.idRange + 2)) * c.idStride;
                ClipNoteLocator::Place want, got;
                const bool found = ClipNoteLocator::scan (tracks, id, want);
                ASSERT_EQ (locator.find (tracks, id, got), found) << "id " << id;
                if (found)
                {
                    EXPECT_EQ (got.track, want.track);
                    EXPECT_EQ (got.clip, want.clip);
                    EXPECT_EQ (got.position, want.position);
                }
            }
        }
        if (c.walkEvery == 1)
        {
            EXPECT_GT (answers[0], 20);
            EXPECT_GT (answers[1], 20);
        }
    }
}

// The relocating erase leaves the notes a plain erase leaves.
TEST (ClipNoteLocator, RelocatingEraseMatchesAPlainErase)
{
    const std::vector<std::vector<std::size_t>> cases { { 0 }, { 5 }, { 9 }, { 0, 9 }, { 2, 3, 4 }, { 1, 4, 8 } };
    for (const auto& at : cases)
    {
        std::vector<Sonvale::ClipNote> notes (10);
        for (int i = 0; i < 10; ++i)
        {
            notes[(size_t) i].id = 100 + i;
            notes[(size_t) i].editDetails().lyrics = juce::String ("la ") + juce::String (i);
            notes[(size_t) i].editDetails().phonemeDurations = { 0.1f * (float) i, 0.2f };
        }
        auto plain = notes;
        for (auto it = at.rbegin(); it != at.rend(); ++it)
            plain.erase (plain.begin() + (std::ptrdiff_t) *it);
        Sonvale::eraseNotesRelocating (notes, at);
        ASSERT_EQ (notes.size(), plain.size());
        for (std::size_t i = 0; i < notes.size(); ++i)
        {
            EXPECT_EQ (notes[i].id, plain[i].id);
            EXPECT_EQ (notes[i].details().lyrics, plain[i].details().lyrics);
            EXPECT_EQ (std::vector<float> (notes[i].details().phonemeDurations.begin(), notes[i].details().phonemeDurations.end()),
                       std::vector<float> (plain[i].details().phonemeDurations.begin(), plain[i].details().phonemeDurations.end()));
        }
    }
}
