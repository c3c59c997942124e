// The arranger's paint pass: background, lanes, the new-track drop lane, the
// grid, the time selection, every clip and free-note group with its content,
// the play-start marker, chord cursor and playhead, and the rubber band.
// Work outside the visible rectangle is skipped.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/MediaDropPaths.h"

#include "model/ClipConversions.h"
#include "model/ClipLoopPasses.h"
#include "model/Note.h"
#include "model/SwingGrid.h"
#include "model/Track.h"
#include "arranger/ArrangerNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"
#include "processor/TunedOutput.h"
#include "theme/ColorPalette.h"
#include "ui/UiFont.h"
#include "video/ClipMediaSources.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace
{
// A vertical line as a filled rectangle: the pixels of drawLine without
// building a stroked path for every tick.
void verticalLine (juce::Graphics& g, float x, float y0, float y1, float thickness)
{
    // The given x is the middle of the line: at x 10 a thickness of 2 covers 9 to 11. The minimum
    // and the absolute value let the two ends come in either order.
    g.fillRect (x - thickness * 0.5f, std::min (y0, y1), thickness, std::abs (y1 - y0));
}

juce::Colour trackColour (const Sonvale::Track& track)
{
    return juce::Colour ((juce::uint32) track.color.argb);
}

float signatureFactor (int denominator)
{
    if (denominator <= 1) return 4.0f;
    if (denominator == 2) return 2.0f;
    if (denominator <= 4) return 1.0f;
    if (denominator <= 8) return 0.5f;
    if (denominator <= 16) return 0.25f;
    return 0.125f;
}

void dashedVertical (juce::Graphics& g, float x, float y0, float y1, float on, float off, float thickness)
{
    const float dashes[] = { on, off };
    g.drawDashedLine (juce::Line<float> (x, y0, x, y1), dashes, 2, thickness);
}

// A rounded rectangle's outline as a filled ring: the same pixels as a
// stroke, without building a stroked path for every clip on every paint.
void outlineRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner, float thickness)
{
    // The ring straddles the rectangle's edge, half outside and half inside. With corner 3 and
    // thickness 1.5 the outer corner radius is 3.75 and the inner one 2.25, so the band keeps an
    // even width around the bends.
    const float half = thickness * 0.5f;
    juce::Path ring;
    ring.addRoundedRectangle (r.expanded (half), corner + half);
    // The inset is capped at half the width and height, so for a clip thinner than the line the
    // inner rectangle shrinks to nothing instead of turning negative.
    ring.addRoundedRectangle (r.reduced (std::min ({ half, r.getWidth() * 0.5f, r.getHeight() * 0.5f })),
                              std::max (0.0f, corner - half));
    // Even-odd filling makes the inner rectangle a hole. With the non-zero rule both shapes, wound
    // the same way, would fill as one solid block over the clip.
    ring.setUsingNonZeroWinding (false);
    g.fillPath (ring);
}

juce::Path triangle (float x0, float y0, float x1, float y1, float x2, float y2)
{
    juce::Path p;
    p.addTriangle (x0, y0, x1, y1, x2, y2);
    return p;
}

// A beat marker in the clip's upper half; the one being dragged is wider and cyan.
void drawBeatMarker (juce::Graphics& g, float mx, float y, float h, bool dragged)
{
    // Half the width of the dark backing; the bright core is one pixel narrower on each side. A
    // resting marker is 3 pixels wide with a core of 1, a dragged one 5 with a core of 3.
    const float half = dragged ? 2.5f : 1.5f;
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRect (mx - half, y, 2.0f * half, h * 0.5f);
    g.setColour (dragged ? juce::Colour (0xff6fe3ff) : juce::Colours::white.withAlpha (0.92f));
    g.fillRect (mx - half + 1.0f, y, 2.0f * half - 2.0f, h * 0.5f);
}
} // namespace

// --- names and labels ---

bool ArrangerViewComponent::isVideoFileExtension (const juce::String& ext)
{
    return MediaDropPaths::kindOf (ext) == MediaDropPaths::Kind::video;
}

// Separates the two ways a dropped file is handled: true means no preview clip during the drag, a
// video import after the drop, and a violet instead of a cyan new-track lane.
bool ArrangerViewComponent::isVideoOrImageFile (const juce::String& path)
{
    const auto kind = MediaDropPaths::kindOf (path);
    return kind == MediaDropPaths::Kind::video || kind == MediaDropPaths::Kind::image;
}

// A group named "Keys" with 5 notes reads "Keys (5 notes)", a clip played three times "Keys x3".
// The loop count is ignored for groups, and a clip with a count of 1 or less gets no suffix.
juce::String ArrangerViewComponent::itemLabel (const juce::String& name, bool isGroup, int noteCount, int loopCount)
{
    auto text = name.isEmpty() ? juce::String ("Clip") : name;
    if (isGroup)
        text << " (" << noteCount << " notes)";
    else if (loopCount > 1)
        text << " x" << loopCount;
    return text;
}

juce::String ArrangerViewComponent::shuttleBadgeText (double rate)
{
    // An empty result tells paint to draw no badge. Infinite and NaN rates must stop here, because
    // converting them to an integer below is undefined.
    if (rate == 0.0 || ! std::isfinite (rate))
        return {};
    const auto arrows = rate < 0.0 ? juce::String::fromUTF8 ("\xe2\x97\x80\xe2\x97\x80")
                                   : juce::String::fromUTF8 ("\xe2\x96\xb6\xe2\x96\xb6");
    // The sign shows only in the arrows and the fraction is cut off, so a rate of -2.5 gives the
    // backward arrows and "2x".
    return arrows + " " + juce::String ((long long) std::abs (rate)) + "x";
}

// Both ids have to match. The search is linear and paint runs it for each clip it draws, so its
// cost grows with the size of the selection.
bool ArrangerViewComponent::isSelected (int trackId, int clipId) const
{
    for (const auto& ref : selection)
        if (ref.trackId == trackId && ref.clipId == clipId)
            return true;
    return false;
}

// The part of this component that is scrolled into view, in the component's own coordinates, which
// lets paint compare it directly with lane and clip positions. Without a viewport the whole
// component counts as visible.
juce::Rectangle<int> ArrangerViewComponent::visibleArea() const
{
    if (auto* viewport = enclosingViewport())
        return viewport->getViewArea();
    return getLocalBounds();
}

// --- paint ---

void ArrangerViewComponent::paint (juce::Graphics& g)
{
    // Painting goes from back to front and nothing is sorted later, so the order of the blocks
    // below decides what covers what: ground, lanes, grid, time selection, items, cursors, rubber
    // band.
    const auto visible = visibleArea();
    const float ppb = timeline.pixelsPerBeat;
    const auto& tracks = ArrangerTracks (processor).getTracks();
    const float width = (float) getWidth();
    // Serves video and audio markers alike: the drag mode is the same for both, and the clip id
    // together with the marker's index picks out the one being dragged.
    const auto isDraggedMarker = [this] (const Sonvale::Clip& clip, int index) {
        return dragMode == DragMode::videoMarker && clip.id == markerDragClipId && index == markerDragIndex;
    };

    // Running sum of the lane heights with one extra entry at the end. Heights of 60 and 80 give
    // 0, 60, 140: lane i spans entries i to i + 1, and the last entry is the total height, which
    // is 0 without tracks.
    std::vector<int> laneTops (tracks.size() + 1, 0);
    for (size_t i = 0; i < tracks.size(); ++i)
        laneTops[i + 1] = laneTops[i] + laneHeightForIndex ((int) i);
    const int lanesHeight = laneTops.back();

    // The gradient shows only below the lanes, which are opaque: filling just
    // that part saves a full-view gradient on every paint.
    const auto ground = visible.withTop (std::max (visible.getY(), lanesHeight));
    if (! ground.isEmpty())
    {
        // The gradient is anchored to the visible edges, not to the component's, so its colours
        // stay put on screen while the arranger scrolls. Starting it at the ground's own top would
        // shift the colours whenever the lanes' height changed.
        g.setGradientFill (juce::ColourGradient (ColorPalette::bgBaseTop, 0.0f, (float) visible.getY(),
                                                 ColorPalette::bgBaseBottom, 0.0f, (float) visible.getBottom(), false));
        g.fillRect (ground);
    }

    // Lanes.
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const int top = laneTops[i], h = laneTops[i + 1] - top;
        if (top + h < visible.getY() || top > visible.getBottom())
            continue;
        g.setColour (i % 2 == 0 ? ColorPalette::bgBaseTop : ColorPalette::bgBaseBottom);
        g.fillRect (0, top, getWidth(), h);
        g.setColour (ColorPalette::separator);
        g.drawHorizontalLine (top + h - 1, 0.0f, width);
    }

    // These two must follow the fills above: the lanes are opaque and would hide the grid, and the
    // drop lane lies on the ground gradient.
    paintNewTrackDropLane (g, visible);
    drawGrid (g, visible);

    // A selection of no length draws nothing. Beats 4 to 8 at 20 pixels per beat tint x 80 to 160;
    // the clips are painted afterwards and so lie over the tint.
    if (timeSelectionActive && timeSelectionEnd > timeSelectionStart)
    {
        const float x0 = timeSelectionStart * ppb, x1 = timeSelectionEnd * ppb;
        g.setColour (ColorPalette::accentBlue.withAlpha (0.12f));
        g.fillRect (std::min (x0, x1), (float) visible.getY(), std::abs (x1 - x0), (float) visible.getHeight());
        g.setColour (ColorPalette::accentBlue.withAlpha (0.55f));
        verticalLine (g, x0, (float) visible.getY(), (float) visible.getBottom(), 1.5f);
        verticalLine (g, x1, (float) visible.getY(), (float) visible.getBottom(), 1.5f);
    }

    // Items.
    const auto items = ArrangerNotes (processor).getArrangerTimelineItems();
    // Items of kind 0 are groups of free notes, the others are clips. The full list of notes is
    // needed for groups alone, so it is not built when there are none.
    const bool haveGroups = std::any_of (items.begin(), items.end(), [] (const auto& i) { return i.kind == 0; });
    std::vector<Sonvale::Note> freeNotes;
    if (haveGroups)
        freeNotes = ArrangerNotes (processor).getNotes();
    const double bpmValue = ArrangerTimeline (processor).getPreviewBpm();
    // The tempo is a divisor in the conversions from beats to seconds below, so a zero or negative
    // value is replaced by 120.
    const double bpm = bpmValue > 0.0 ? bpmValue : 120.0;
    const auto& flags = videoClipDebug;
    const auto labelFont = ui::font (10.0f);

    // Maps a track id to its lane index, so that each item finds its lane without a search through
    // the tracks.
    std::unordered_map<int, size_t> laneOfTrack;
    for (size_t i = 0; i < tracks.size(); ++i)
        laneOfTrack[tracks[i].id] = i;

    if (mediaSources != nullptr)
    {
        // The callback can outlive this view. The safe pointer turns null when the component is
        // deleted, where a captured "this" would dangle.
        juce::Component::SafePointer<ArrangerViewComponent> safe (this);
        // Set before the loop below asks for any thumbnail, so an image that arrives later brings
        // a repaint. Each paint replaces the callback of the one before.
        mediaSources->onThumbnailsArrived = [safe] {
            if (safe != nullptr)
                safe->repaint();
        };
    }

    for (const auto& item : items)
    {
        // An item can name a track that is not in the list; it has no lane and is passed over.
        const auto laneIt = laneOfTrack.find (item.trackId);
        if (laneIt == laneOfTrack.end())
            continue;
        const size_t lane = laneIt->second;
        const int laneTop = laneTops[lane], laneH = laneTops[lane + 1] - laneTop;
        if (laneTop + laneH < visible.getY() || laneTop > visible.getBottom())
            continue;
        const float x = item.startBeat * ppb;
        if (x > (float) visible.getRight())
            continue;
        const auto& track = tracks[lane];
        const bool isGroup = item.kind == 0;
        // Points into the track's own clip list, so nothing called in this loop may add or remove
        // clips.
        const Sonvale::Clip* clip = nullptr;
        if (! isGroup)
            for (const auto& c : track.clips)
                if (c.id == item.clipId)
                    clip = &c;
        // Past this line an item is either a group or has a clip. The note drawing below relies on
        // it when it uses the clip without a further test.
        if (! isGroup && clip == nullptr)
            continue;

        const float y = (float) (laneTop + bandInset);
        // The minimum length keeps the rectangle's width above zero for an item of zero or
        // negative length.
        const float w = std::max (item.lengthBeats, 0.001f) * ppb;
        const float h = (float) (laneH - 2 * bandInset);
        const juce::Rectangle<float> r (x, y, w, h);
        const bool selected = ! isGroup && isSelected (item.trackId, item.clipId);

        g.setColour (trackColour (track).withAlpha (isGroup ? 0.38f : (selected ? 0.95f : 0.7f)));
        g.fillRoundedRectangle (r, 3.0f);

        // Groups show notes from the start; clips switch this on further down, and only when they
        // are neither video nor audio.
        bool drawNotes = isGroup;
        if (clip != nullptr && clip->kind == Sonvale::Clip::kindVideo)
        {
            // The saved state ends with this branch, so the narrowed clip region cuts the film
            // strip and markers but not the outline, whose outer half lies beyond the rectangle.
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (r.getSmallestIntegerContainer());
            if (flags.filmstrip.load() && mediaSources != nullptr)
            {
                // Tiles follow the lane height but never get narrower than 36 pixels: a height of
                // 50 gives 70, a height of 20 gives 36 rather than 28.
                const float tileW = std::max (36.0f, 1.4f * h);
                // Tiles are counted from the clip's left edge, not from the visible edge. Each
                // tile therefore keeps the same frame while the view scrolls; the hidden ones are
                // skipped before a thumbnail is requested.
                for (float tx = x; tx < x + w; tx += tileW)
                {
                    if (tx + tileW < (float) visible.getX())
                        continue;
                    if (tx > (float) visible.getRight())
                        break;
                    // The frame is taken at the middle of the tile. The second 70-pixel tile at 20
                    // pixels per beat asks for beat (70 + 35) / 20 = 5.25 of the clip.
                    const double sec = clip->mapDisplayBeatToVideoSourceSec ((tx - x + tileW / 2.0f) / ppb, bpm);
                    const auto image = mediaSources->getThumbnail (clip->videoFilePath, clip->videoSourceDurationSec, sec);
                    // Without a valid image the track colour stays visible, until arriving
                    // thumbnails cause another paint.
                    if (image.isValid())
                        g.drawImage (image, juce::Rectangle<float> (tx, y, tileW, h), juce::RectanglePlacement::fillDestination);
                }
            }
            if (flags.darkOverlay.load())
            {
                g.setColour (juce::Colours::black.withAlpha (0.25f));
                g.fillRoundedRectangle (r, 3.0f);
            }
            if (flags.audioBand.load())
            {
                // The band takes 30 percent of the height, at least 8 pixels. For y 0 and height
                // 50 it is 15 high and starts at 33, and its backing runs from 32 down to the
                // clip's lower edge at 50.
                const float b = std::max (8.0f, 0.3f * h);
                const float bandTop = y + h - b - 2.0f;
                g.setColour (ColorPalette::bgBaseBottom.withAlpha (0.92f));
                g.fillRect (x, bandTop - 1.0f, w, y + h - (bandTop - 1.0f));
                if (mediaSources != nullptr)
                {
                    g.setColour (juce::Colours::white.withAlpha (0.55f));
                    // The warped drawing covers the full clip width in one go, so it is tried only
                    // below two loops. When it returns true the pass-by-pass drawing is left out,
                    // which would otherwise paint a second waveform on top.
                    const bool warped = clip->loopCount < 2
                                        && mediaSources->drawVideoSoundtrackWarped (g, *clip, { x + 2.0f, bandTop, std::max (w - 4.0f, 1.0f), b }, bpm);
                    if (! warped)
                    {
                        // The audio offset turned into beats, so that it can be added to source
                        // beats: 0.5 seconds at 120 bpm is 1 beat. A pass whose source starts at
                        // beat 4 then begins at (1 + 4) * 60 / 120 = 2.5 seconds into the audio.
                        const double offset = bpm * clip->audioOffsetSeconds / 60.0;
                        for (const auto& pass : Sonvale::getClipLoopPasses (*clip))
                        {
                            // Pass positions are beats on the timeline, so the clip's x is not
                            // added here. Markers below count from the clip's start and do need
                            // it.
                            const float px = pass.timelineStartBeat * ppb, pw = (pass.timelineEndBeat - pass.timelineStartBeat) * ppb;
                            if (pw <= 0.5f)
                                continue;
                            mediaSources->drawClipAudio (g, *clip, { px + 2.0f, bandTop, std::max (pw - 4.0f, 1.0f), b },
                                                         (offset + pass.sourceStartBeat) * 60.0 / bpm,
                                                         (offset + pass.sourceEndBeat) * 60.0 / bpm);
                        }
                    }
                }
            }
            if (flags.beatMarkers.load())
                for (size_t i = 0; i < clip->videoMarkers.size(); ++i)
                {
                    const float mx = x + (float) clip->videoMarkers[i].b * ppb;
                    // A marker beyond either end of the clip is left out instead of being moved to
                    // the edge, where it would show a wrong beat.
                    if (mx < x || mx > x + w)
                        continue;
                    drawBeatMarker (g, mx, y, h, isDraggedMarker (*clip, (int) i));
                }
            // A transition type of 0 means there is none. The badge fills the clip's top left
            // corner with legs of 12 pixels, shorter when the clip is lower or narrower than that.
            if (flags.transitionBadge.load() && clip->videoParams.transitionIn.type != 0)
            {
                const float s = std::min ({ 12.0f, h, w });
                g.setColour (ColorPalette::accentViolet.withAlpha (0.9f));
                g.fillPath (triangle (x, y, x + s, y, x, y + s));
            }
            if (flags.renderCacheLine.load() && mediaSources != nullptr && mediaSources->isRenderCacheEnabled())
            {
                const int state = mediaSources->renderCacheState (clip->id);
                // State 0 draws no line, 2 a blue one and any other value a red one, along the
                // clip's top edge.
                if (state != 0)
                {
                    g.setColour (juce::Colour (state == 2 ? 0xff3a7bd5u : 0xffd54040u).withAlpha (0.9f));
                    g.fillRect (x + 1.0f, y, std::max (w - 2.0f, 0.0f), 2.0f);
                }
            }
        }
        else if (clip != nullptr && clip->kind == Sonvale::Clip::kindAudio)
        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (r.getSmallestIntegerContainer());
            if (mediaSources != nullptr)
            {
                g.setColour (juce::Colours::white.withAlpha (0.45f));
                // Same conversion as for a video's soundtrack: the offset becomes beats, is added
                // to each pass's source range, and the sum goes back to seconds.
                const double offset = bpm * clip->audioOffsetSeconds / 60.0;
                for (const auto& pass : Sonvale::getClipLoopPasses (*clip))
                {
                    const float px = pass.timelineStartBeat * ppb, pw = (pass.timelineEndBeat - pass.timelineStartBeat) * ppb;
                    // A pass of half a pixel or less is skipped, since the minimum width of 1
                    // below would otherwise still draw it.
                    if (pw <= 0.5f)
                        continue;
                    mediaSources->drawClipAudio (g, *clip, { px + 2.0f, y + 3.0f, std::max (pw - 4.0f, 1.0f), h - 6.0f },
                                                 (offset + pass.sourceStartBeat) * 60.0 / bpm,
                                                 (offset + pass.sourceEndBeat) * 60.0 / bpm);
                }
            }
            for (size_t i = 0; i < clip->audioMarkers.size(); ++i)
            {
                const float mx = x + (float) clip->audioMarkers[i].b * ppb;
                if (mx < x || mx > x + w)
                    continue;
                drawBeatMarker (g, mx, y, h, isDraggedMarker (*clip, (int) i));
            }
        }
        else if (clip != nullptr)
        {
            // Every remaining kind of clip is shown by its notes.
            drawNotes = true;
        }

        // Note miniature.
        if (drawNotes && w >= 20.0f)
        {
            juce::Graphics::ScopedSaveState save (g);
            g.reduceClipRegion (r.getSmallestIntegerContainer());
            // Start values outside the MIDI range of 0 to 127, so the first note replaces both. If
            // the highest is still -1 afterwards there are no notes, and the drawing is skipped.
            int lowest = 128, highest = -1;
            const float itemEnd = item.startBeat + item.lengthBeats;
            // The end is exclusive: for a group from beat 4 with length 4, a note at beat 8 is not
            // part of it. Only the start counts, so a note may sound on past the group's end.
            const auto inGroup = [&] (const Sonvale::Note& n) {
                return n.trackId == item.trackId && n.startBeat >= item.startBeat && n.startBeat < itemEnd;
            };
            if (isGroup)
            {
                for (const auto& n : freeNotes)
                    if (inGroup (n))
                    {
                        lowest = std::min (lowest, n.midiNote);
                        highest = std::max (highest, n.midiNote);
                    }
            }
            else
                for (const auto& n : clip->notes)
                {
                    // The range covers all notes of the clip, also those no loop pass plays, so
                    // the vertical scale does not depend on the loop window.
                    lowest = std::min (lowest, n.midiNote);
                    highest = std::max (highest, n.midiNote);
                }
            if (highest >= 0)
            {
                // At least an octave is shown, centred on the notes, so a few close pitches do not
                // get stretched over the full height. Pitches 60 to 64 give a span of 12 and a low
                // end of 62 - 6 = 56.
                const float span = (float) std::max (12, highest - lowest + 1);
                const float low = (float) (lowest + highest) / 2.0f - span / 2.0f;
                // Leaves 12 pixels at the top and 2 at the bottom, and takes off the bar's own
                // height of 2. In a clip 50 high there are 34 pixels to spread over; with the
                // range 56 to 68, pitch 60 lands about 34.7 below the clip's top and 64 about
                // 23.3.
                const float rows = std::max (h - 14.0f, 1.0f) - 2.0f;
                const auto rowY = [&] (int pitch) { return y + 12.0f + (1.0f - ((float) pitch - low) / span) * rows; };
                g.setColour (ColorPalette::textBrightest.withAlpha (0.55f));
                if (isGroup)
                {
                    for (const auto& n : freeNotes)
                        if (inGroup (n) && n.lengthBeats > 0.0f)
                            g.fillRect (x + (n.startBeat - item.startBeat) * ppb, rowY (n.midiNote),
                                        std::max (1.5f, n.lengthBeats * ppb), 2.0f);
                }
                else
                {
                    // In overlap mode a note that began before the loop window and reaches into it
                    // is drawn again at the start of each repeat.
                    const bool overlapMode = clip->loopEventMode == Sonvale::Clip::LoopEventMode::WindowOverlap;
                    const auto passes = Sonvale::getClipLoopPasses (*clip);
                    for (const auto& pass : passes)
                    {
                        // Leaving the loop here relies on the passes coming in timeline order; one
                        // to the left of the view is merely skipped, as later ones may be visible.
                        if (pass.timelineStartBeat * ppb > (float) visible.getRight())
                            break;
                        if (pass.timelineEndBeat * ppb < (float) visible.getX())
                            continue;
                        for (const auto& n : clip->notes)
                        {
                            if (n.lengthBeats <= 0.0f)
                                continue;
                            const float nEnd = n.startBeat + n.lengthBeats;
                            // Moves the note from the source window to where this pass lies on the
                            // timeline: with a window starting at 0 and a pass at beat 8, a note
                            // at 1 is drawn at 9. The bar is not cut at the pass's end, only at
                            // the clip's edge.
                            if (n.startBeat >= pass.sourceStartBeat && n.startBeat < pass.sourceEndBeat)
                                g.fillRect ((n.startBeat - pass.sourceStartBeat + pass.timelineStartBeat) * ppb, rowY (n.midiNote),
                                            std::max (1.5f, n.lengthBeats * ppb), 2.0f);
                            else if (overlapMode && ! pass.firstPass && n.startBeat < pass.sourceStartBeat
                                     && nEnd > pass.sourceStartBeat)
                            {
                                // Only the part inside the window is drawn. For a window of 4 to
                                // 8, a note from 3 to 5 gives a bar of 1 beat at the start of the
                                // pass. The first pass is excluded above.
                                const float end = std::min (nEnd, pass.sourceEndBeat);
                                g.fillRect (pass.timelineStartBeat * ppb, rowY (n.midiNote),
                                            std::max (1.5f, (end - pass.sourceStartBeat) * ppb), 2.0f);
                            }
                        }
                    }
                }
            }
        }

        // Comes after the clip's content, to lie over waveform and film strip, and before the
        // outline and label, which stay readable on top.
        if (clip != nullptr && clip->kind != Sonvale::Clip::kindMidi && flags.crossfade.load())
            paintMediaCrossfadeOverlay (g, track.clips, *clip, x, w, y, h);

        if (selected)
        {
            g.setColour (ColorPalette::focusOutline);
            outlineRounded (g, r, 3.0f, 1.5f);
        }
        else
        {
            g.setColour (juce::Colours::black.withAlpha (isGroup ? 0.15f : 0.25f));
            outlineRounded (g, r, 3.0f, 1.0f);
            if (isGroup)
            {
                // A second, fainter ring inside the first tells a group of free notes from a real
                // clip.
                g.setColour (juce::Colours::white.withAlpha (0.2f));
                outlineRounded (g, { x + 2.0f, y + 2.0f, std::max (w - 4.0f, 1.0f), h - 4.0f }, 2.0f, 1.0f);
            }
        }

        // The name is not painted while this clip is being renamed.
        const bool renaming = ! isGroup && item.trackId == renameTrackId && item.clipId == renameClipId;
        if (w > 20.0f && ! renaming)
        {
            g.setColour (ColorPalette::textBrightest);
            labelLayouts.draw (g, labelFont, itemLabel (item.name, isGroup, item.noteCount, item.loopCount),
                               juce::Rectangle<float> (x + 4.0f, (float) laneTop + 6.0f, w - 8.0f, (float) laneH - 12.0f),
                               juce::Justification::centredLeft, true);
        }

        // Darkened strips of 4 pixels at both ends. The width test keeps the two from overlapping
        // and darkening a tiny clip twice.
        if (! isGroup && w > 8.0f)
        {
            g.setColour (juce::Colours::black.withAlpha (0.3f));
            g.fillRect (x, y, 4.0f, h);
            g.fillRect (x + w - 4.0f, y, 4.0f, h);
        }

        // Loop repeats.
        if (clip != nullptr && clip->loopCount > 1)
        {
            const float len = clip->lengthBeats;
            const float s0 = clip->loopStartBeat;
            // Without a loop length the loop is taken to be the rest of the clip after the loop
            // start, which yields a single pass.
            const float L = clip->loopLengthBeats > 0.0f ? clip->loopLengthBeats : std::max (0.001f, len - s0);
            if (L > 0.0f)
            {
                const auto dark = ColorPalette::loopOrange.darker (0.55f);
                int count = 0;
                // Each start is computed from the counter instead of adding L repeatedly, so
                // rounding errors do not pile up. The small margin prevents an extra sliver at the
                // clip's end, and the pass limit bounds the loop when L is tiny.
                for (float s = s0; s < len - 0.0001f && count < Sonvale::maxClipLoopPasses; s = s0 + L * (float) ++count)
                {
                    if (x + s * ppb > (float) visible.getRight())
                        break;
                    // Neighbouring repeats alternate in strength. With a loop of 4 in a clip of 10
                    // they start at 0, 4 and 8, and the last is cut to the 2 beats that remain.
                    const int repeat = (int) std::round ((s - s0) / L);
                    g.setColour (dark.withAlpha (repeat % 2 != 0 ? 0.11f : 0.2f));
                    g.fillRoundedRectangle (x + s * ppb, y, std::min (len - s, L) * ppb, h, 3.0f);
                }
                count = 1;
                // Dividers start at the second pass, since the first has no boundary before it.
                // One closer than 7 pixels to the clip's end is left out, as its arrowheads would
                // run into the edge: at 20 pixels per beat that is the last 0.35 beats.
                for (float b = s0 + L; b < len - 7.0f / ppb && count < Sonvale::maxClipLoopPasses; b = s0 + L * (float) ++count)
                {
                    const float bx = x + b * ppb;
                    if (bx > (float) visible.getRight())
                        break;
                    const auto top = triangle (bx - 5.0f, y + 1.0f, bx + 5.0f, y + 1.0f, bx, y + 8.0f);
                    const auto bottom = triangle (bx - 5.0f, y + h - 1.0f, bx + 5.0f, y + h - 1.0f, bx, y + h - 8.0f);
                    // The divider is drawn twice, first black and thick, then orange and thinner
                    // with the same dash pattern, which leaves a dark rim around each dash.
                    g.setColour (juce::Colours::black.withAlpha (0.5f));
                    dashedVertical (g, bx, y + 3.0f, y + h - 3.0f, 4.0f, 3.0f, 3.0f);
                    g.fillPath (top);
                    g.fillPath (bottom);
                    g.setColour (dark.withAlpha (0.94f));
                    dashedVertical (g, bx, y + 3.0f, y + h - 3.0f, 4.0f, 3.0f, 1.6f);
                    g.fillPath (top);
                    g.fillPath (bottom);
                }
            }
        }
    }

    const float height = (float) getHeight();
    // Play-start marker.
    {
        const float px = (float) ArrangerTimeline (processor).getPreviewStartBeat() * ppb;
        // Shadow first, line second, for this marker and for the playhead; the other way round the
        // blur would dull the line.
        drawBarShadow (g, playStartShadow, ColorPalette::loopOrange.withAlpha (0.35f), 8, 3, { px - 0.5f, 0.0f, 1.0f, height });
        g.setColour (ColorPalette::loopOrange.withAlpha (0.5f));
        verticalLine (g, px, 0.0f, height, 1.0f);
    }

    const auto& tuned = processor.getTunedOutput();
    // Read once into a local, so that the test and the drawing use the same beat even if another
    // thread moves the cursor meanwhile. A negative beat hides it.
    const double chordBeat = tuned.chordCursorBeat.load();
    if (tuned.chordCursorEnabled.load() && chordBeat >= 0.0)
    {
        const float cx = (float) chordBeat * ppb;
        g.setColour (ColorPalette::playheadGreen.withAlpha (0.8f));
        dashedVertical (g, cx, 0.0f, height, 5.0f, 3.0f, 1.5f);
        // Two triangles sharing their base form a diamond 10 pixels high at the top of the cursor.
        g.fillPath (triangle (cx - 5.0f, 5.0f, cx, 0.0f, cx + 5.0f, 5.0f));
        g.fillPath (triangle (cx - 5.0f, 5.0f, cx, 10.0f, cx + 5.0f, 5.0f));
    }

    if (showPlayhead)
    {
        // A pinned position of 0 or more is already in pixels and overrides the beat; a negative
        // one means the playhead follows its beat.
        const float px = playheadPinnedX >= 0.0f ? playheadPinnedX : (float) playheadBeat * ppb;
        const auto c = playheadFromPreview ? ColorPalette::playheadCyan : ColorPalette::playheadDAW;
        drawBarShadow (g, playheadShadow, c.withAlpha (0.5f), 10, 3, { px - 1.0f, 0.0f, 2.0f, height });
        g.setColour (c.withAlpha (0.8f));
        verticalLine (g, px, 0.0f, height, 2.0f);
        g.fillPath (triangle (px - 6.0f, 0.0f, px + 6.0f, 0.0f, px, 10.0f));
        const auto badge = shuttleBadgeText (ArrangerTimeline (processor).getShuttleRate());
        if (badge.isNotEmpty())
        {
            const juce::Rectangle<float> box (px + 10.0f, 2.0f, 52.0f, 16.0f);
            g.setColour (juce::Colours::black.withAlpha (0.65f));
            g.fillRoundedRectangle (box, 4.0f);
            g.setColour (c);
            g.setFont (ui::font (12.0f, true));
            g.drawText (badge, box, juce::Justification::centred, false);
        }
    }

    g.setColour (ColorPalette::separatorDim);
    // The line reaches down to the lower of the lanes' end and the visible bottom, so it also runs
    // along the empty ground.
    g.drawVerticalLine (0, 0.0f, (float) std::max (lanesHeight, visible.getBottom()));

    if (dragMode == DragMode::rubberBand && rubberBandMoved)
    {
        // Built from two opposite corners, the rectangle comes out right for a drag in any
        // direction. A press without movement shows no band.
        const auto band = juce::Rectangle<int> (rubberBandStart, rubberBandCurrent);
        g.setColour (ColorPalette::timeSelectFill);
        g.fillRect (band);
        g.setColour (ColorPalette::timeSelectBorder);
        g.drawRect (band, 1);
    }
}

// Draws the blurred shadow of a vertical bar from a cached image, because blurring on every paint
// is costly. The image is rebuilt when its size, colour or radius changes; position and vertical
// offset only decide where it is placed, so moving the playhead sideways reuses it.
void ArrangerViewComponent::drawBarShadow (juce::Graphics& g, ShadowImage& cache, juce::Colour colour, int radius,
                                           int offsetY, juce::Rectangle<float> bar)
{
    // Only the rows that can show: a tall arranger would blur thousands of hidden ones.
    const auto visible = g.getClipBounds();
    // The bar is cut twice the radius beyond the clip bounds, so the faded ends of the blur stay
    // out of sight, and at the top by the offset too, as the image is moved down by that much.
    // With radius 8, offset 3 and rows 100 to 500, it runs from 81 to 516.
    const float top = std::max (bar.getY(), (float) (visible.getY() - 2 * radius - offsetY));
    const float bottom = std::min (bar.getBottom(), (float) (visible.getBottom() + 2 * radius));
    // The bar lies wholly above or below the rows being painted, or has no height. An image size
    // must not be computed from a negative length.
    if (bottom <= top)
        return;
    // Room for the blur on all four sides. A bar 1 pixel wide with radius 8 needs an image 1 + 2 *
    // 10 = 21 wide.
    const int pad = radius + 2;
    const int w = (int) std::ceil (bar.getWidth()) + 2 * pad;
    const int h = (int) std::ceil (bottom - top) + 2 * pad;
    if (cache.image.getWidth() != w || cache.image.getHeight() != h || cache.colour != colour.getARGB()
        || cache.radius != radius)
    {
        cache.image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics ig (cache.image);
        juce::Path p;
        p.addRectangle ((float) pad, (float) pad, bar.getWidth(), bottom - top);
        // The shadow is drawn without an offset here; the shift is applied when the image is
        // placed, together with taking off the padding.
        juce::DropShadow (colour, radius, {}).drawForPath (ig, p);
        cache.colour = colour.getARGB();
        cache.radius = radius;
    }
    g.drawImageAt (cache.image, (int) std::round (bar.getX()) - pad, (int) std::round (top) - pad + offsetY);
}

// --- grid ---

void ArrangerViewComponent::drawGrid (juce::Graphics& g, juce::Rectangle<int> visible)
{
    const float ppb = timeline.pixelsPerBeat;
    // The scale is a divisor below and also has to be positive for the bar thinning loop to end.
    // Without tracks there are no lanes to rule.
    if (ppb <= 0.0f || ArrangerTracks (processor).getTracks().empty())
        return;
    const int lanesHeight = totalLanesHeight();
    if (lanesHeight < visible.getY())
        return;
    const float top = (float) std::max (0, visible.getY());
    // Lines end where the lanes do, so neither the new-track lane nor the ground gets a grid.
    const float bottom = (float) std::min (lanesHeight, visible.getBottom());
    const double firstBeat = std::max (0.0, (double) visible.getX() / ppb);
    const double lastBeat = (double) visible.getRight() / ppb;

    auto markers = ArrangerTimeline (processor).getTimeSignatureMap().getMarkers();
    // An empty map counts as 4/4 from beat 0, so the code below can index the list.
    if (markers.empty())
        markers.push_back ({ 0.0, 4, 4 });
    // Starts at the signature in force at the left edge, leaving out segments that ended before
    // it.
    size_t first = (size_t) TimeSignatureMap::getMarkerIndexAtBeat (markers, firstBeat);

    const bool swing = swingEnabled && std::abs (swingAmount) > 0.0001f;
    const float amount = std::clamp (swingAmount, -1.0f, 1.0f);

    for (size_t j = first; j < markers.size(); ++j)
    {
        const auto& m = markers[j];
        if (m.beat > lastBeat + 1.0)
            break;
        // A segment lasts until the next signature; the last one runs one beat past the right
        // edge, so that a line at the very border is not lost.
        const double segEnd = j + 1 < markers.size() ? markers[j + 1].beat : lastBeat + 1.0;
        const int den = std::max (1, m.denominator);
        // Lengths in quarter notes: 6/8 has a beat of 0.5 and a bar of 3. The lower limits of 1
        // avoid a division by zero and a bar without length.
        const double beatUnit = 4.0 / den;
        const double barLength = std::max (1, m.numerator) * beatUnit;

        // Subdivisions.
        int S = 0;
        // A fixed snap division rules the grid, with 1 meaning no lines between beats. At 0 or
        // below the division follows the zoom.
        if (snapDivision > 0)
            S = snapDivision > 1 ? snapDivision : 0;
        else
        {
            const float p = signatureFactor (den) * ppb;
            // Takes the finest division whose lines are at least 16 pixels apart. In 4/4 at 100
            // pixels per beat, 8 would give 12.5, so 4 with 25 is chosen; at 20 pixels even 2
            // gives only 10 and nothing is drawn.
            for (int n : { 32, 16, 8, 4, 2 })
                if (p / (float) n >= 16.0f)
                {
                    S = n;
                    break;
                }
        }
        // The last beat at or before the left edge, counted from the signature's own start so that
        // lines stay in step with its bars. With a beat of 0.5 and the edge at 10.3, drawing
        // starts at 10. The maximum keeps it from starting before the signature.
        const double from = std::max (m.beat, m.beat + std::floor ((firstBeat - m.beat) / beatUnit) * beatUnit);
        const double to = std::min (segEnd, lastBeat + 1.0);
        const float swingStep = (float) beatUnit / (float) SwingGrid::sanitizeDivision (swingDivision);
        if (S > 1)
        {
            g.setColour (ColorPalette::gridSubdivision);
            for (double b = from; b < to; b += beatUnit)
                for (int k = 1; k < S; ++k)
                {
                    float pos = (float) (k * beatUnit / S);
                    if (swing)
                    {
                        // Odd swing steps move by up to half a step, later for a positive amount
                        // and earlier for a negative one. With a step of 0.5 and full swing, the
                        // line at 0.5 goes to 0.75. Beat lines are drawn separately and never
                        // move.
                        const int i = (int) std::round (pos / swingStep);
                        if (i % 2 != 0)
                            pos += amount * swingStep / 2.0f;
                    }
                    const float lx = (float) (b + pos) * ppb;
                    if (lx >= (float) visible.getX() && lx <= (float) visible.getRight())
                        g.drawVerticalLine ((int) std::round (lx), top, bottom);
                }
        }

        // Beats and bars.
        const double barPx = barLength * ppb;
        int keep = 1;
        // Bars closer than 20 pixels are thinned to every second, fourth, eighth and so on. At 6
        // pixels per bar, 2 gives 12 and 4 gives 24, so every fourth is drawn.
        if (barPx < 20.0)
            for (keep = 2; keep * barPx < 20.0; keep *= 2) {}
        const bool everyBeat = beatUnit * ppb >= 12.0;
        for (double b = from; b <= to + 0.0001; b += beatUnit)
        {
            const double rel = (b - m.beat) / barLength;
            const double bars = std::round (rel);
            // The beat is reached by repeated addition and may be slightly off, so a bar line is
            // recognised within a thousandth of a bar.
            const bool isBar = std::abs (rel - bars) < 0.001;
            const float lx = (float) b * ppb;
            if (isBar)
            {
                // Bars count from the signature's start, so thinning never drops its first bar
                // line. Skipping the rest of the step keeps a thinned bar from appearing as a beat
                // line.
                if ((long long) bars % keep != 0)
                    continue;
                g.setColour (ColorPalette::gridBarLine);
                g.fillRect (lx - 1.0f, top, 2.0f, bottom - top);
            }
            else if (everyBeat)
            {
                g.setColour (ColorPalette::gridBeatLine);
                g.drawVerticalLine ((int) std::round (lx), top, bottom);
            }
        }
    }
}

void ArrangerViewComponent::paintNewTrackDropLane (juce::Graphics& g, juce::Rectangle<int> visible)
{
    if (! isNewTrackDropLaneShown())
        return;
    const int laneTop = totalLanesHeight();
    const int laneH = baseLaneHeight;
    if (laneTop > visible.getBottom() || laneTop + laneH < visible.getY())
        return;
    // Lit up when a media file would land here or another drag is over the lane; otherwise it is
    // drawn faintly, as an offer.
    const bool hot = (mediaDropValid && mediaDropOnNewTrackLane) || dragOverNewTrackLane;
    const auto accent = isVideoOrImageFile (mediaDragPath) ? ColorPalette::accentViolet : ColorPalette::accentCyan;
    const float w = (float) getWidth();

    g.setColour (ColorPalette::bgBaseBottom.withAlpha (hot ? 0.95f : 0.55f));
    g.fillRect (0, laneTop, getWidth(), laneH);
    const juce::Rectangle<float> inner (5.0f, (float) laneTop + 5.0f, std::max (w - 10.0f, 0.0f),
                                        (float) std::max (laneH - 10, 0));
    g.setColour (accent.withAlpha (hot ? 0.18f : 0.08f));
    g.fillRoundedRectangle (inner, 4.0f);
    juce::Path outline, dashed;
    outline.addRoundedRectangle (inner, 4.0f);
    const float dashes[] = { 8.0f, 5.0f };
    // Strokes the outline into a path of separate dashes, which is then filled like any other
    // shape.
    juce::PathStrokeType (hot ? 2.0f : 1.5f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (accent.withAlpha (hot ? 0.85f : 0.42f));
    g.fillPath (dashed);
    g.setColour (ColorPalette::separator);
    g.drawHorizontalLine (laneTop + laneH - 1, 0.0f, w);
    g.setColour (ColorPalette::textBrightest.withAlpha (hot ? 0.9f : 0.55f));
    g.setFont (ui::font (11.0f, true));
    g.drawText (TRANS ("+ New Track"), juce::Rectangle<float> (15.0f, (float) laneTop + 5.0f, w - 30.0f, (float) laneH - 10.0f),
                juce::Justification::centredLeft, false);

    // The drop beat is -1 while no media target is set, so a lane lit by another kind of drag
    // shows no ghost.
    if (hot && mediaDropBeat >= 0.0f)
    {
        const float ppb = timeline.pixelsPerBeat;
        // The ghost stands for 4 beats, held between 48 and 180 pixels: 80 at 20 pixels per beat,
        // 48 at 5 and 180 at 100. It does not reflect the file's real length.
        const juce::Rectangle<float> ghost (mediaDropBeat * ppb, (float) laneTop + 8.0f,
                                            std::clamp (4.0f * ppb, 48.0f, 180.0f), (float) baseLaneHeight - 16.0f);
        g.setColour (accent.withAlpha (0.42f));
        g.fillRoundedRectangle (ghost, 3.0f);
        g.setColour (accent.withAlpha (0.9f));
        g.drawRoundedRectangle (ghost, 3.0f, 1.2f);
    }
}

// Marks where this clip fades in over another one on the track: a tinted area with a cross. Clips
// without such a region, and regions too small to see, are left untouched.
void ArrangerViewComponent::paintMediaCrossfadeOverlay (juce::Graphics& g, const std::vector<Sonvale::Clip>& trackClips,
                                                        const Sonvale::Clip& clip, float x, float width, float y,
                                                        float height)
{
    const bool video = clip.kind == Sonvale::Clip::kindVideo;
    const auto region = Sonvale::findIncomingMediaCrossfadeRegion (
        trackClips, clip, video ? Sonvale::MediaCrossfadeMode::Video : Sonvale::MediaCrossfadeMode::Audio);
    if (! region.found)
        return;
    const float ppb = timeline.pixelsPerBeat;
    // The region is in timeline beats, so it is scaled without adding the clip's x: beats 8 to 10
    // at 20 pixels per beat span 160 to 200.
    const float x0 = region.startBeat * ppb, x1 = region.endBeat * ppb;
    if (x1 - x0 <= 1.0f)
        return;
    // Cut to the clip's own rectangle, so the overlay does not spill onto its neighbour. What is
    // left may be too thin, hence the second size test.
    const float left = std::max (x0, x), right = std::min (x1, x + width);
    const float top = y + 1.0f, bottom = y + 1.0f + std::max (height - 2.0f, 1.0f);
    if (right - left <= 1.0f || bottom - top <= 1.0f)
        return;
    const juce::Rectangle<float> area (left, top, right - left, bottom - top);
    juce::Graphics::ScopedSaveState save (g);
    // Keeps the ends of the diagonals, which are thicker than a point, from sticking out at the
    // corners.
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    g.setColour ((video ? ColorPalette::accentViolet : ColorPalette::accentBlue).withAlpha (0.24f));
    g.fillRect (area);
    // The dark, thicker cross goes first and the light one over it, so the lines stand out on
    // bright and dark content alike.
    for (const auto& [thickness, colour] :
         { std::pair { 1.2f, juce::Colours::black.withAlpha (0.28f) }, std::pair { 0.8f, ColorPalette::textBrightest.withAlpha (0.46f) } })
    {
        g.setColour (colour);
        g.drawLine (area.getX(), area.getY(), area.getRight(), area.getBottom(), thickness);
        g.drawLine (area.getX(), area.getBottom(), area.getRight(), area.getY(), thickness);
    }
}
