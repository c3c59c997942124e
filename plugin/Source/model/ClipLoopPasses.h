#pragma once

// Loop passes of a clip: the first pass plays the clip from its start to the
// end of the loop window, every later pass replays the window until the
// clip's length is filled. Every consumer of clip content (timeline
// projection, divergence, audio-clip playback, arranger, automation clips)
// goes through these passes, and the rebasing helpers cut a note's per-note
// data down to the part that sounds in one pass.
//
// Pure functions on values; any thread. getClipLoopPasses allocates only its
// result.

#include "model/Clip.h"
#include "model/PitchBendPoint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace Sonvale
{
struct ClipLoopPass
{
    int32_t repeatIndex = 0;
    float timelineStartBeat = 0.0f;
    float timelineEndBeat = 0.0f;
    float sourceStartBeat = 0.0f; // clip-relative
    float sourceEndBeat = 0.0f;   // clip-relative
    bool firstPass = false;
};

// The part of one clip note that sounds in one pass, in clip-relative beats.
struct ClipLoopPassNoteRange
{
    float startBeat = 0.0f;
    float endBeat = 0.0f;
};

// The loop window as every consumer computes it from a clip's fields.
struct EffectiveLoopWindow
{
    float loopStart = 0.0f; // clip-relative
    float loopLen = 0.001f;
    float loopEnd = 0.001f; // clip-relative
};

// A clip whose window is tiny against its length would otherwise ask for an
// unbounded number of passes (and above ~32768 beats the single-precision
// position stops advancing for a 0.001-beat loop). Passes beyond this many
// are not produced; the clip falls silent after them.
inline constexpr int32_t maxClipLoopPasses = 65536;

EffectiveLoopWindow computeEffectiveLoopWindow (float lengthBeats, float loopStartBeat, float loopLengthBeats) noexcept;

// Passes of any looped region (clips and automation clips share the rule).
std::vector<ClipLoopPass> getLoopPasses (float startBeat, float lengthBeats, int32_t loopCount,
                                         float loopStartBeat, float loopLengthBeats);

std::vector<ClipLoopPass> getClipLoopPasses (const Clip& clip);

// The pass window rule: whether a clip note (clip-relative start S, length N)
// sounds in `pass`, and which range of it. False when it is absent.
bool clipNoteRangeInPass (const Clip& clip, const ClipLoopPass& pass, float noteStart, float noteLength,
                          ClipLoopPassNoteRange& range) noexcept;

std::vector<PitchBendPoint> rebasePitchBendPointsForClipLoopRange (std::span<const PitchBendPoint> points,
                                                                   float noteLengthBeats,
                                                                   float offsetBeats,
                                                                   float rangeLengthBeats);

std::vector<std::vector<std::pair<float, float>>>
    rebaseBlobGainEnvelopesForClipLoopRange (std::span<const std::vector<std::pair<float, float>>> envelopes,
                                             float offsetBeats,
                                             float rangeLengthBeats);

// Rewrites a note's curves and sample data to describe only `range` of the
// uncut note (start `noteStartBeat`, length `noteLengthBeats`). Works with
// both ClipNote and Note; start and length are left to the caller.
template <typename NoteT>
void rebaseClipLoopSegmentNoteData (NoteT& note, float noteStartBeat, float noteLengthBeats, const ClipLoopPassNoteRange& range)
{
    const float n = noteLengthBeats;
    const float w = range.endBeat - range.startBeat;
    if (! (n > 0.0f) || ! (w > 0.0f))
        return;

    const float o = range.startBeat - noteStartBeat;
    if (std::abs (o) <= 0.0001f && std::abs (w - n) <= 0.0001f)
        return;

    note.pitchBendPoints = rebasePitchBendPointsForClipLoopRange (note.pitchBendPoints, n, o, w);
    note.fadeInBeats = std::clamp (note.fadeInBeats, 0.0f, w);
    note.fadeOutBeats = std::clamp (note.fadeOutBeats, 0.0f, w);
    // Default details (empty lists, no sample slice) rebase to themselves.
    if (! note.sharedDetails.hasBlock())
        return;
    auto& details = note.editDetails();
    details.originalPitchBendPoints = rebasePitchBendPointsForClipLoopRange (details.originalPitchBendPoints, n, o, w);

    if (! details.userPitchOverrides.empty())
    {
        const float f0 = std::clamp (o / n, 0.0f, 1.0f);
        const float f1 = std::clamp ((o + w) / n, 0.0f, 1.0f);
        std::decay_t<decltype (details.userPitchOverrides)> kept;
        if (f1 - f0 > 0.0001f)
        {
            for (const auto& point : details.userPitchOverrides)
            {
                if (point.p >= f0 - 0.0001f && point.p <= f1 + 0.0001f)
                {
                    auto copy = point;
                    copy.p = std::clamp ((point.p - f0) / (f1 - f0), 0.0f, 1.0f);
                    kept.push_back (copy);
                }
            }
        }
        details.userPitchOverrides = std::move (kept);
    }

    {
        std::decay_t<decltype (details.warpMarkers)> kept;
        for (const auto& marker : details.warpMarkers)
        {
            if (marker.beatPos >= o - 0.0001f && marker.beatPos <= o + w + 0.0001f)
            {
                auto copy = marker;
                copy.beatPos = std::clamp (marker.beatPos - o, 0.0f, w);
                kept.push_back (copy);
            }
        }
        details.warpMarkers = std::move (kept);
    }

    details.blobGainEnvelopes = rebaseBlobGainEnvelopesForClipLoopRange (details.blobGainEnvelopes, o, w);

    const double d = details.originalSliceDurationSec;
    if (d > 0.0)
    {
        const float offsetRatio = o / n;
        const float lengthRatio = w / n;
        details.sampleOffsetSec = details.sampleOffsetSec + static_cast<double> (offsetRatio) * d;
        details.originalSliceDurationSec = static_cast<double> (lengthRatio) * d;
    }

    if (details.sampleSyncBeats > 0.0f)
        details.sampleSyncBeats = std::min (details.sampleSyncBeats, w);
    if (details.sampleLoopLengthBeats > 0.0f)
        details.sampleLoopLengthBeats = std::min (details.sampleLoopLengthBeats, w);
    if (details.sampleLoopCrossfadeBeats > 0.0f)
        details.sampleLoopCrossfadeBeats = std::min (details.sampleLoopCrossfadeBeats, w);
}
} // namespace Sonvale
