#pragma once

// The hit test of the vibrato marks drawn on a selected sung note: its on/off
// switch and the five handles (length bar, depth and period marks, fade-in
// and fade-out circles), at the places the note pass draws them.
//
// Threads: the hit test and the layout are pure (any thread); the painters
// run on the message thread.

#include "model/Note.h"

#include <juce_graphics/juce_graphics.h>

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
    const float length = note.details().vibrato.length / 100.0f;
    const float h = rowHeight;
    // The switch first: its small wave sits on the length bar's lower end.
    const float tx = noteX + (1.0f - length) * width;
    const float ty = topY + h - 6.0f;
    if (x >= tx - 6.0f && x <= tx + 8.0f && std::abs (y - ty) <= 4.0f)
        return 1;
    if (length > 0.0f && width * length >= 2.0f)
    {
        const float vx = tx;
        const float fx = vx + note.details().vibrato.fadeIn / 100.0f * length * width;
        const float ox = noteX + (1.0f - length * note.details().vibrato.fadeOut / 100.0f) * width;
        const float amp = std::clamp (note.details().vibrato.depth / 100.0f * h, 3.0f, std::max (3.0f, 1.5f * h));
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

// Where the marks of one note fall (its rectangle x, y, w, h in pixels).
struct Marks
{
    float length = 0.0f;       // fraction of the note, counted back from its end
    bool region = false;       // the envelope and wave are drawn (the region is 2 px or wider)
    float vx = 0.0f, fx = 0.0f, ox = 0.0f; // vibrato start, fade-in end, fade-out start
    float amp = 0.0f, mid = 0.0f;
    float tx = 0.0f, ty = 0.0f; // the on/off switch
};

inline Marks layout (const Sonvale::Note& note, float x, float y, float w, float h)
{
    Marks m;
    m.length = note.details().vibrato.length / 100.0f;
    m.mid = y + h / 2.0f;
    m.tx = x + (1.0f - m.length) * w;
    m.ty = y + h - 6.0f;
    if (m.length > 0.0f && w * m.length >= 2.0f)
    {
        m.region = true;
        m.vx = x + (1.0f - m.length) * w;
        m.fx = m.vx + note.details().vibrato.fadeIn / 100.0f * m.length * w;
        m.ox = x + (1.0f - m.length * note.details().vibrato.fadeOut / 100.0f) * w;
        m.amp = std::clamp (note.details().vibrato.depth / 100.0f * h, 3.0f, std::max (3.0f, 1.5f * h));
    }
    return m;
}

// The envelope and wave of a sung note's vibrato, and its handles when selected.
inline void paintNoteVibrato (juce::Graphics& g, const Sonvale::Note& note, float x, float y, float w, float h,
                              bool selected, float bpm)
{
    const auto m = layout (note, x, y, w, h);
    if (! m.region)
        return;
    const juce::Colour orange (0xffff9800);
    const float duration = bpm > 1.0f ? 60.0f * note.lengthBeats / bpm : 60.0f * note.lengthBeats;
    for (const float sign : { -1.0f, 1.0f })
    {
        juce::Path envelope;
        envelope.startNewSubPath (m.vx, m.mid);
        envelope.lineTo (m.fx, m.mid + sign * m.amp);
        envelope.lineTo (m.ox, m.mid + sign * m.amp);
        envelope.lineTo (x + w, m.mid);
        g.setColour (orange.withAlpha (selected ? 0.6f : 0.3f));
        g.strokePath (envelope, juce::PathStrokeType (1.0f));
    }
    juce::Path wave;
    for (float px = m.vx; px <= x + w; px += 2.0f)
    {
        const float t = (px - x) / w;
        const float value = px < m.vx ? 0.0f : note.details().vibrato.evaluate (t, duration);
        if (wave.isEmpty())
            wave.startNewSubPath (px, m.mid - value * h);
        else
            wave.lineTo (px, m.mid - value * h);
    }
    g.setColour (orange.withAlpha (selected ? 0.8f : 0.5f));
    g.strokePath (wave, juce::PathStrokeType (1.5f));
    if (! selected)
        return;
    g.setColour (orange);
    const auto dot = [&] (float cx, float cy) { g.fillEllipse (cx - 4.0f, cy - 4.0f, 8.0f, 8.0f); };
    dot (m.fx, m.mid - m.amp);
    dot (m.ox, m.mid - m.amp);
    g.fillRect (m.vx - 2.0f, m.mid - 0.3f * h, 4.0f, 0.6f * h);
    const float cx = (m.fx + m.ox) / 2.0f;
    dot (cx, m.mid - m.amp);
    juce::Path diamond;
    diamond.addTriangle (cx - 4.0f, m.mid + m.amp, cx, m.mid + m.amp - 4.0f, cx + 4.0f, m.mid + m.amp);
    diamond.addTriangle (cx - 4.0f, m.mid + m.amp, cx, m.mid + m.amp + 4.0f, cx + 4.0f, m.mid + m.amp);
    g.fillPath (diamond);
}

// The small on/off wave of a selected sung note: orange when on, grey when off.
inline void paintVibratoToggle (juce::Graphics& g, const Sonvale::Note& note, float x, float y, float w, float h)
{
    const auto m = layout (note, x, y, w, h);
    juce::Path wave;
    wave.startNewSubPath (m.tx - 5.0f, m.ty);
    wave.cubicTo (m.tx - 3.0f, m.ty - 3.0f, m.tx - 1.0f, m.ty + 3.0f, m.tx + 1.0f, m.ty);
    wave.cubicTo (m.tx + 3.0f, m.ty - 3.0f, m.tx + 5.0f, m.ty + 3.0f, m.tx + 7.0f, m.ty);
    g.setColour (m.length > 0.0f ? juce::Colour (0xffff9800).withAlpha (0.7f) : juce::Colour (0xffaaaaaa).withAlpha (0.3f));
    g.strokePath (wave, juce::PathStrokeType (1.2f));
}
} // namespace VibratoEditorUtils
