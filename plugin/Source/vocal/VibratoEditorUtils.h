#pragma once

// The hit test of the vibrato marks drawn on a selected sung note: its on/off
// switch and the five handles (length bar, depth and period marks, fade-in
// and fade-out circles), at the places the note pass draws them.
//
// Threads: pure; any thread.

#include "model/Note.h"

#include <algorithm>
#include <cmath>

namespace VibratoEditorUtils
{
// 0 nothing, 1 the on/off switch, 2 length, 3 depth, 4 period, 5 fade-in, 6 fade-out.
inline int hitTest (const Sonvale::Note& note, float noteX, float width, float topY, float rowHeight, float x, float y,
                    float bpm)
{
    juce::ignoreUnused (bpm);
    constexpr float radius = 6.0f;
    const auto near = [&] (float cx, float cy) { return std::hypot (x - cx, y - cy) <= radius; };
    const float length = note.vibrato.length / 100.0f;
    const float h = rowHeight;
    // The switch first: its small wave sits on the length bar's lower end.
    const float tx = noteX + (1.0f - length) * width;
    const float ty = topY + h - 6.0f;
    if (x >= tx - 6.0f && x <= tx + 8.0f && std::abs (y - ty) <= 4.0f)
        return 1;
    if (length > 0.0f && width * length >= 2.0f)
    {
        const float vx = tx;
        const float fx = vx + note.vibrato.fadeIn / 100.0f * length * width;
        const float ox = noteX + (1.0f - length * note.vibrato.fadeOut / 100.0f) * width;
        const float amp = std::clamp (note.vibrato.depth / 100.0f * h, 3.0f, std::max (3.0f, 1.5f * h));
        const float mid = topY + h / 2.0f;
        const float cx = (fx + ox) / 2.0f;
        if (near (fx, mid - amp))
            return 5;
        if (near (ox, mid - amp))
            return 6;
        if (near (cx, mid - amp))
            return 3;
        if (near (cx, mid + amp))
            return 4;
        if (std::abs (x - vx) <= 4.0f && std::abs (y - mid) <= 0.3f * h + 2.0f)
            return 2;
    }
    return 0;
}
} // namespace VibratoEditorUtils
