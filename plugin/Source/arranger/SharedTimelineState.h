#pragma once

// The view state every timeline view of one editor shares by reference: the
// arranger, the clip lane, the beat ruler and both piano rolls scroll and zoom
// together through it. Owned by the editor. Message thread.
//
// A writer changes a value only when it really differs (scroll by a whole
// pixel, zoom and playhead by at least 1e-6) and then advances `version`
// once, so views that poll it on a timer repaint only after a change.

#include <algorithm>
#include <cmath>
#include <cstdint>

struct SharedTimelineState
{
    static constexpr float minPixelsPerBeat = 4.0f;
    static constexpr float maxPixelsPerBeat = 200.0f;
    static constexpr double changeTolerance = 1.0e-6;

    int scrollX = 0;               // pixels, never negative
    float pixelsPerBeat = 54.0f;   // kept within minPixelsPerBeat..maxPixelsPerBeat
    double playheadBeat = 0.0;     // never negative
    std::uint64_t version = 0;     // advanced by every real change of the three above
    bool arrangerVisible = false;  // the main editor shows the arranger instead of the piano roll

    // The names the editor knew before the views existed; the same storage.
    float& beatWidth = pixelsPerBeat;
    std::uint64_t& changeCounter = version;

    SharedTimelineState() = default;
    // Views hold it by reference; a copy would alias the names above to the source.
    SharedTimelineState (const SharedTimelineState&) = delete;
    SharedTimelineState& operator= (const SharedTimelineState&) = delete;

    // Each returns true when the value changed (and `version` advanced).
    bool setScrollX (int x) noexcept
    {
        x = std::max (0, x);
        if (x == scrollX)
            return false;
        scrollX = x;
        ++version;
        return true;
    }

    bool setPixelsPerBeat (float ppb) noexcept
    {
        if (! std::isfinite (ppb))
            return false;
        ppb = std::clamp (ppb, minPixelsPerBeat, maxPixelsPerBeat);
        if (std::abs ((double) ppb - (double) pixelsPerBeat) < changeTolerance)
            return false;
        pixelsPerBeat = ppb;
        ++version;
        return true;
    }

    bool setPlayheadBeat (double beat) noexcept
    {
        if (! std::isfinite (beat))
            return false;
        beat = std::max (0.0, beat);
        if (std::abs (beat - playheadBeat) < changeTolerance)
            return false;
        playheadBeat = beat;
        ++version;
        return true;
    }
};
