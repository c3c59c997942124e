/*
 * Both drawing methods work in the roll's own pixel coordinates and change no notes. Ghost notes
 * pass through track, filter and clip tests before a position is turned into a rectangle, and
 * their heights come from one PaintGeometryCache per call, so they line up with pitches solved
 * elsewhere. The markers are painted from bottom to top in a fixed order, and the size of the
 * project decides whether they get a glow.
 */
#include "pianoroll/PianoRollComponent.h"

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "model/NoteListView.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "processor/TunedOutput.h"
#include "theme/ColorPalette.h"

// Ghost notes (the notes of the tracks not being edited, faint, in their
// track colours) and the three vertical markers: the preview start, the
// chord cursor and the displayed playhead. Plain drawing from current state.

void PianoRollComponent::drawGhostNotes (juce::Graphics& g, const std::vector<Sonvale::Note>& notes,
                                         const std::vector<Sonvale::HarmonicLink>& links, int)
{
    const auto clip = g.getClipBounds();
    PaintGeometryCache geometry (*this, notes, links);
    const auto edited = getEffectiveSelectedTrackIds();
    const int current = getEffectiveSelectedTrackId();
    const auto tracks = RollTracks (*getEditProcessor());
    for (const auto& note : notes)
    {
        // An empty selection set means that just the current track is being edited; otherwise
        // every track in the set is left out of the ghosts.
        if (edited.empty() ? note.trackId == current : edited.count (note.trackId) != 0)
            continue;
        if (! isNoteVisibleInFilter (note.trackId))
            continue;
        const int x = beatToX (note.startBeat);
        const int w = juce::jmax (1, (int) (note.lengthBeats * pixelsPerBeat));
        if (x + w < clip.getX() || x > clip.getRight())
            continue;
        const int y = (int) geometry.getVisualY (note.id, note.midiNote);
        const int h = (int) noteHeight;
        if (y + h < clip.getY() || y > clip.getBottom())
            continue;
        const auto& all = tracks.getTracks();
        if (all.empty())
            continue;
        const int index = tracks.trackIndexForId (note.trackId);
        // A note whose track id is not found takes the first track's colour, so it still shows;
        // the check above guarantees that a first track exists.
        const auto& track = index >= 0 && index < (int) all.size() ? all[(size_t) index] : all.front();
        const juce::Colour colour (track.color.argb);
        // Shifted by half a pixel and made one pixel smaller, so the thin outline runs through
        // pixel centres and stays inside the note's area.
        const juce::Rectangle<float> r ((float) x + 0.5f, (float) y + 0.5f, (float) juce::jmax (0, w - 1),
                                        (float) juce::jmax (0, h - 1));
        g.setColour (colour.withAlpha (0.12f));
        g.fillRect (r);
        g.setColour (colour.withAlpha (0.25f));
        g.drawRect (r, 0.5f);
    }
}

// Dashes of 5 px with gaps of 3, the last one cut at the end: a height of 20.9 gives 0 to 5, 8 to
// 13 and 16 to 20.
std::vector<std::pair<float, float>> PianoRollComponent::chordCursorDashes (float height)
{
    std::vector<std::pair<float, float>> dashes;
    const int h = (int) height;
    for (int y = 0; y < h; y += 8)
        dashes.emplace_back ((float) y, (float) juce::jmin (y + 5, h));
    return dashes;
}

void PianoRollComponent::drawPlayhead (juce::Graphics& g)
{
    auto& p = *getEditProcessor();
    size_t noteCount = 0, linkCount = 0;
    {
        // Read access lasts only for the two counts and is given up before any drawing starts.
        const auto reads = RollNotes (p).read();
        noteCount = reads.store().notes().size();
        linkCount = reads.links().sharedLinks().size();
    }
    // Blurred glows are costly to render, so they are dropped when playheadGlowsSkipped says so
    // for these counts; the plain lines are drawn either way.
    const bool big = playheadGlowsSkipped (noteCount, linkCount);
    const float H = (float) NUM_NOTES * noteHeight;

    const float x = (float) beatToX ((float) RollTimeline (p).getPreviewStartBeat());
    if (! big)
    {
        juce::Path bar;
        bar.addRectangle (x - 0.5f, 0.0f, 1.0f, H);
        playheadGlow.render (g, bar);
    }
    g.setColour (ColorPalette::loopOrange.withAlpha (0.5f));
    g.drawLine (x, 0.0f, x, (float) (int) H, 1.0f);

    const auto& tuned = p.getTunedOutput();
    if (tuned.hasChordCursor())
    {
        const float cx = (float) beatToX ((float) tuned.getChordCursorPosition());
        const auto colour = ColorPalette::playheadGreen.withAlpha (0.8f);
        g.setColour (colour);
        for (const auto& [y0, y1] : chordCursorDashes (H))
            g.drawLine (cx, y0, cx, y1, 1.5f);
        juce::Path diamond;
        // Two triangles share the edge at y = 5, making a diamond 10 px wide and high at the very
        // top of the roll.
        diamond.addTriangle (cx - 5.0f, 5.0f, cx, 0.0f, cx + 5.0f, 5.0f);
        diamond.addTriangle (cx - 5.0f, 5.0f, cx, 10.0f, cx + 5.0f, 5.0f);
        g.fillPath (diamond);
    }

    // Painted last, so the playhead stays visible where it crosses the start marker or the chord
    // cursor.
    if (showPlayhead)
    {
        const float px = displayedPlayheadX();
        // The colour tells whether the position comes from local playback or from the host.
        const auto c = playheadIsLocal ? ColorPalette::playheadCyan : ColorPalette::playheadDAW;
        if (! big)
        {
            juce::Path bar;
            bar.addRectangle (px - 1.0f, 0.0f, 2.0f, H);
            melatonin::DropShadow (c.withAlpha (0.5f), 10, { 0, 0 }, 3).render (g, bar);
        }
        g.setColour (c.withAlpha (0.8f));
        g.drawLine (px, 0.0f, px, H, 2.0f);
        juce::Path head;
        head.addTriangle (px - 6.0f, 0.0f, px + 6.0f, 0.0f, px, 10.0f);
        g.fillPath (head);
    }
}
