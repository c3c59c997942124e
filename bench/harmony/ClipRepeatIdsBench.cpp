// The kept index of clip notes asked for a later pass's id (a repeat id),
// in the looped-clip project (25 clips of 64 notes over 8 passes a track; 8
// tracks are 102,400 timeline notes).
// BM_FirstRepeatIdLookup/tracks: the first such look-up after a load, on an
// index just brought up to date with the clips (the look-up makes its
// table of repeat ids).
// BM_RepeatIdLookupAfterLayoutChange/tracks/kind: a look-up after the clips'
// layout changed, the table kept from the look-up before: kind 0 moves the
// first track's first clip to the end of the last track and back (every
// later clip changes its place), 1 puts a new clip in front of the first
// track's clips and takes it out again, 2 only writes one clip note's pitch
// (no layout change, for comparison).

#include "harmony/ClipNoteSources.h"
#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
int32_t repeatIdOf (const Sonvale::Clip& clip, size_t note, int32_t repeat)
{
    return Sonvale::projectedClipNoteId (clip.id, clip.notes[note].id, repeat);
}

void BM_FirstRepeatIdLookup (benchmark::State& state)
{
    auto project = zibrobench::makeClipProject ((int) state.range (0));
    const auto id = repeatIdOf (project.tracks.back().clips[20], 30, 5);
    std::vector<Sonvale::harmony::ClipNoteSources::RepeatPlace> found;
    for (auto _ : state)
    {
        state.PauseTiming();
        Sonvale::harmony::ClipNoteSources index;
        index.refresh (project.tracks);
        state.ResumeTiming();
        index.withRepeatId (id, found);
        if (found.size() != 1)
            state.SkipWithError ("the repeat id was not found");
    }
}

void BM_RepeatIdLookupAfterLayoutChange (benchmark::State& state)
{
    auto project = zibrobench::makeClipProject ((int) state.range (0));
    auto& tracks = project.tracks;
    const int kind = (int) state.range (1);
    Sonvale::harmony::ClipNoteSources index;
    index.refresh (tracks);
    std::vector<Sonvale::harmony::ClipNoteSources::RepeatPlace> found;
    const auto id = repeatIdOf (tracks.back().clips[20], 30, 5);
    index.withRepeatId (id, found);
    auto added = tracks.front().clips.front();
    added.id = 99'999;
    bool there = false;
    int key = 48;
    for (auto _ : state)
    {
        if (kind == 0)
        {
            if (! there)
            {
                tracks.back().clips.push_back (tracks.front().clips.front());
                tracks.front().clips.erase (tracks.front().clips.begin());
            }
            else
            {
                tracks.front().clips.insert (tracks.front().clips.begin(), tracks.back().clips.back());
                tracks.back().clips.pop_back();
            }
        }
        else if (kind == 1)
        {
            if (! there)
                tracks.front().clips.insert (tracks.front().clips.begin(), added);
            else
                tracks.front().clips.erase (tracks.front().clips.begin());
        }
        else
            tracks.front().clips[12].notes.edit()[1].midiNote = key = key == 48 ? 49 : 48;
        there = ! there;
        index.refresh (tracks);
        index.withRepeatId (id, found);
        if (found.size() != 1)
            state.SkipWithError ("the repeat id was not found");
    }
}
} // namespace

BENCHMARK (BM_FirstRepeatIdLookup)->Arg (1)->Arg (8)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RepeatIdLookupAfterLayoutChange)->ArgsProduct ({ { 1, 8 }, { 0, 1, 2 } })->Unit (benchmark::kMicrosecond);
