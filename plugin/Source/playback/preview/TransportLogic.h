#pragma once

// Pure rules of the preview transport: shuttle rate steps, the count-in,
// the tempo a block plays at, and the plan of one block (how far the playhead
// moves, loop wraps, jumps and resets) with the sample offsets of beats in it.
//
// Threads: pure functions and plain values, any thread; no allocation, so the
// audio thread calls them every block.

#include <cstdint>

namespace Sonvale::preview
{
inline constexpr double maxShuttleRate = 8.0;

struct ShuttleStep
{
    double rate = 0.0;
    bool resync = false;       // the playhead changes direction: the next block re-collects
    bool startsTransport = false;
};

// The shuttle rate after one forward (direction >= 0) or backward step from
// `rate`. A stopped transport starts first, which resets the rate to 0.
ShuttleStep nextShuttleRate (double rate, int direction, bool playing) noexcept;

// Beats a count-in of `bars` bars takes in numerator/denominator (the values
// clamped as the metronome clamps them: numerator at least 1, denominator 1..32).
// 0 for no count-in.
double countInBeats (int bars, int numerator, int denominator) noexcept;

// Tempo a preview block plays at: the host's when following it, else the tempo
// map's; a value that is not above 0 (or NaN) falls back to the preview tempo,
// then to 120.
double resolvePreviewTempo (bool followHost, double hostBpm, double mapBpm, double previewBpm) noexcept;

// trunc((beat - blockStart) / bpm x 60 x sampleRate), unclamped; 0 for a
// tempo or rate that is not positive, and saturated to the int range.
int64_t rawSampleOffset (double beat, double blockStart, double bpm, double sampleRate) noexcept;

// Offset of a note start at `beat`, clamped to 0..numSamples - 1.
int startOffsetInBlock (double beat, double blockStart, double bpm, double sampleRate, int numSamples) noexcept;

// Offset of a natural note end at `beat`: 0 when it falls on or before the
// block start, else one sample before it, at most numSamples - 1.
int endOffsetInBlock (double beat, double blockStart, double bpm, double sampleRate, int numSamples) noexcept;

struct LoopRegion
{
    bool active = false;
    double start = 0.0, end = 0.0;
};

// The transport's own loop when enabled and non-empty, else the host's loop
// when it loops with a non-empty window, else none.
LoopRegion chooseLoopRegion (bool loopEnabled, double loopStart, double loopEnd, bool hostLooping,
                             double hostLoopStart, double hostLoopEnd) noexcept;

struct BlockInput
{
    double playheadBeat = 0.0;
    double shuttleRate = 0.0;
    double bpm = 120.0; // resolved by resolvePreviewTempo
    double sampleRate = 44100.0;
    int numSamples = 0;
    LoopRegion loop;
    double lastBlockBeat = -1.0; // playhead at the end of the previous block, < 0 for none
    bool lastBlockPlaying = false;
    bool resyncPending = false;
};

struct BlockPlan
{
    double pos = 0.0;      // block start beat (after a loop wrap)
    double end = 0.0;      // block end beat (pos in reverse)
    double bpm = 120.0;
    double blockBeats = 0.0;
    double backDistance = 0.0; // reverse only
    bool reverse = false;
    bool wrapped = false;
    bool jumped = false;
    bool reset = false;
    bool collectSounding = false; // restart the notes already sounding at pos
    double nextPlayhead = 0.0;    // where the playhead goes when nobody moved it meanwhile
};

// One block of the playing transport. `rebuilt`: the note snapshot was
// rebuilt this block (sounding notes are re-collected without a reset).
BlockPlan planPreviewBlock (const BlockInput& in, bool rebuilt) noexcept;
} // namespace Sonvale::preview
