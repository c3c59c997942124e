// Save and restore of whole sessions through the state document. The save
// logs "[PERF]" above 50 ms; the 5,000-note session is the one to keep below it.

#include "FakeSession.h"

#include "state/StateSerializer.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
struct Shape
{
    int notes, tracks, clips, links;
};

// Builds a session from a fixed seed, so each call with the same shape gives the same notes and
// links and runs can be compared. Free notes take ids from 1 to shape.notes, and clip notes
// continue from there, so no id is used twice.
std::unique_ptr<zibrotest::FakeSession> makeSession (const Shape& shape)
{
    auto s = std::make_unique<zibrotest::FakeSession>();
    std::mt19937 random (7);
    for (int i = 0; i < shape.notes; ++i)
    {
        // Starts repeat every 2000 notes, a quarter beat apart: notes 0, 2000 and 4000 all start
        // at beat 0, and the last start is beat 499.75.
        auto n = zibrotest::makeNote (i + 1, 36 + (int) (random() % 48), (float) (i % 2000) * 0.25f, i % shape.tracks);
        n.lengthBeats = 0.5f + (float) (random() % 8) * 0.25f;
        n.velocity = 60 + (int) (random() % 60);
        if (i % 5 == 0)
            n.centsOffset = (float) (random() % 100) - 50.0f;
        if (i % 10 == 0)
            n.pitchBendPoints.push_back ({ 0.5f, 1.0f, 0.2f, 0.0f, 0.0f, 0.0f, 0, 0.0f, 0.0f });
        if (i % 50 == 0)
            n.editDetails().lyrics = "la";
        s->noteList.push_back (std::move (n));
    }
    // The tracks must exist before the clips are made, because a clip's trackId is used below as
    // an index into trackList.
    for (int t = 0; t < shape.tracks; ++t)
        s->trackList.emplace_back (t);
    int clipNoteId = shape.notes + 1;
    for (int c = 0; c < shape.clips; ++c)
    {
        Sonvale::Clip clip;
        clip.id = c + 1;
        clip.trackId = c % shape.tracks;
        // Clips are dealt to the tracks in turn and laid end to end: with 32 tracks, clip 33 goes
        // to track 1 at beat 16, right where clip 1 ends.
        clip.startBeat = (float) (c / shape.tracks) * 16.0f;
        clip.lengthBeats = 16.0f;
        clip.loopCount = 2;
        for (int k = 0; k < 8; ++k)
        {
            Sonvale::ClipNote cn;
            cn.id = clipNoteId++;
            cn.startBeat = (float) k;
            clip.notes.edit().push_back (cn);
        }
        s->trackList[(size_t) clip.trackId].clips.push_back (std::move (clip));
    }
    for (int l = 0; l < shape.links; ++l)
    {
        // The + 1 turns a draw of 0 to notes - 1 into an id from 1 to notes, so links refer to
        // free notes and not to clip notes.
        const int slave = (int) (random() % (unsigned) shape.notes) + 1;
        const int master = (int) (random() % (unsigned) shape.notes) + 1;
        s->linkList.push_back (zibrotest::makeLink (l + 1, slave, master));
    }
    // One past the highest id used: 5000 notes and 200 clips of 8 give 6601.
    s->nextNote = clipNoteId;
    s->nextLink = shape.links + 1;
    return s;
}

// The benchmark argument is an index into this table, so the Arg calls below must stay within it.
const Shape shapes[] = { { 5000, 32, 200, 2000 }, { 50000, 32, 200, 20000 } };

void BM_Serialize (benchmark::State& state)
{
    auto session = makeSession (shapes[state.range (0)]);
    juce::MemoryBlock block;
    for (auto _ : state)
    {
        StateSerializer::serialize (*session, block, StateSaveContext::Unspecified, true);
        benchmark::DoNotOptimize (block.getData());
    }
    state.counters["bytes"] = (double) block.getSize();
    state.counters["notes"] = (double) shapes[state.range (0)].notes;
}

void BM_Deserialize (benchmark::State& state)
{
    auto source = makeSession (shapes[state.range (0)]);
    juce::MemoryBlock block;
    StateSerializer::serialize (*source, block, StateSaveContext::Unspecified, true);
    // The target starts out full, with the same shape as the source, so the first restore replaces
    // as much content as the later ones do.
    auto target = makeSession (shapes[state.range (0)]);
    for (auto _ : state)
    {
        StateSerializer::deserialize (*target, block.getData(), (int) block.getSize(), StateSaveContext::Unspecified);
        benchmark::DoNotOptimize (target->noteList.data());
    }
    // Read from the restored session rather than from the shape, so the counters show what
    // actually came through the document.
    state.counters["notes"] = (double) target->noteList.size();
    state.counters["links"] = (double) target->linkList.size();
}
} // namespace

BENCHMARK (BM_Serialize)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Deserialize)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
