// What lies under the pointer in the arranger, and the hover feedback built on
// it: the tool cursors, the cursor and hint-bar text of every mouse move, and
// the tooltip.

#include "arranger/ArrangerViewComponent.h"

#include "model/ClipConversions.h"
#include "model/Track.h"
#include "arranger/ArrangerNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"
#include "theme/ColorPalette.h"
#include "ui/ToolCursors.h"

#include <algorithm>
#include <cmath>

// Resolves a pixel position to a clip, a group of free notes or nothing, and turns that answer
// into a cursor, a hint and a tooltip. classifyHit finds the lane by adding up lane heights, scans
// that track's clips and falls back to free notes, filling a ClipHit in beats and pixels.
// updateHover and tooltipAt both go through it, so they agree on what is under the pointer.
// createCustomCursors must have run before cursorForTool can hand out the drawn cursors.
ArrangerViewComponent::ClipHit ArrangerViewComponent::classifyHit (int x, int y) const
{
    ClipHit hit;
    const float ppb = timeline.pixelsPerBeat;
    const auto& tracks = ArrangerTracks (processor).getTracks();
    if (x < 0 || y < 0 || ppb <= 0.0f || tracks.empty())
        return hit;

    int laneTop = 0, lane = -1;
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const int h = laneHeightForIndex ((int) i);
        // A lane's bottom row is exclusive: with two lanes of 80 pixels, y 79 is lane 0 and y 80
        // is lane 1. Below the last lane, lane stays -1.
        if (laneTop + h > y)
        {
            lane = (int) i;
            break;
        }
        laneTop += h;
    }
    if (lane < 0)
        return hit;

    const auto& track = tracks[(size_t) lane];
    const float bandTop = (float) (laneTop + bandInset);
    const float bandHeight = (float) (laneHeightForIndex (lane) - 2 * bandInset);
    const float beat = (float) x / ppb;

    for (const auto& clip : track.clips)
    {
        // A clip of zero length still gets a sliver to hit. Both ends of the range count, so where
        // clips touch or overlap, the one stored first in the track wins.
        const float w = std::max (clip.lengthBeats, 0.001f);
        if (beat < clip.startBeat || beat > clip.startBeat + w)
            continue;
        if ((float) y < bandTop || (float) y > bandTop + bandHeight)
            continue;
        hit.trackId = track.id;
        hit.clipId = clip.id;
        hit.loopCount = std::max (1, clip.loopCount);
        hit.startBeat = clip.startBeat;
        hit.lengthBeats = clip.lengthBeats;
        hit.x = clip.startBeat * ppb;
        hit.y = bandTop;
        hit.width = w * ppb;
        hit.height = bandHeight;

        const float e = (float) edgeZonePixels / ppb;
        // The left edge is tested first, so it wins on a clip too narrow to hold both edge zones.
        if (beat - clip.startBeat < e)
            hit.zone = HitZone::leftEdge;
        else if (clip.startBeat + w - beat < e)
            hit.zone = HitZone::rightEdge;
        else if (hit.loopCount < 2 || clip.lengthBeats <= 0.0f)
            hit.zone = HitZone::body;
        else
        {
            hit.zone = HitZone::body;
            // A pass runs from the loop start to the clip end unless a shorter loop length is set.
            // A clip of 8 beats with loop start 1 and loop length 2 has boundaries at 3, 5 and 7.
            // With no loop length the first boundary would fall on the clip end, so none is
            // reported.
            const float s = std::clamp (clip.loopStartBeat, 0.0f, std::max (0.0f, clip.lengthBeats - 0.001f));
            float L = std::max (clip.lengthBeats - s, 0.001f);
            if (clip.loopLengthBeats > 0.0f)
                L = std::min (L, std::max (clip.loopLengthBeats, 0.001f));
            // Bounded: a window of 0.001 beat on a long clip stops at the pass limit.
            int index = 1;
            for (float b = s + L; b < w - e && index <= 65536; b = s + L * (float) ++index)
                if (std::abs (beat - (clip.startBeat + b)) < e)
                {
                    hit.zone = HitZone::loopBoundary;
                    // Counts from 1: in a clip with s at 1 and L at 2, the boundary at 5 gives (5
                    // - 1) / 2 = 2.
                    hit.loopBoundaryIndex = std::max (1, (int) std::round ((b - s) / L));
                    break;
                }
        }
        return hit;
    }

    // Groups of free notes: the band rows are not checked for them.
    for (const auto& item : ArrangerNotes (processor).getArrangerTimelineItems())
    {
        if (item.kind != 0 || item.trackId != track.id)
            continue;
        if (beat < item.startBeat || beat > item.startBeat + item.lengthBeats)
            continue;
        hit.trackId = track.id;
        hit.isFreeMidi = true;
        hit.loopCount = 1;
        hit.zone = HitZone::body;
        hit.startBeat = item.startBeat;
        hit.lengthBeats = item.lengthBeats;
        hit.x = item.startBeat * ppb;
        hit.y = bandTop;
        hit.width = item.lengthBeats * ppb;
        hit.height = bandHeight;
        return hit;
    }
    return hit;
}

// --- cursors ---

void ArrangerViewComponent::createCustomCursors()
{
    ui::makeToolCursors (pencilCursor, eraserCursor, knifeCursor);
}

juce::MouseCursor ArrangerViewComponent::cursorForTool (int toolValue) const
{
    switch (toolValue)
    {
        case timeSelect: return juce::MouseCursor::IBeamCursor;
        case pen: return pencilCursor;
        case eraser: return eraserCursor;
        case knife: return knifeCursor;
        default: return juce::MouseCursor::NormalCursor;
    }
}

// --- hover ---

void ArrangerViewComponent::sendHint (const juce::String& text)
{
    if (onHoverHint)
        onHoverHint (text);
}

void ArrangerViewComponent::mouseMove (const juce::MouseEvent& e)
{
    updateHover (e.x, e.y);
}

void ArrangerViewComponent::updateHover (int x, int y)
{
    // A negative x or a middle-button pan clears the hint but leaves the cursor as it is.
    if (x < 0 || middlePanActive)
    {
        sendHint ({});
        return;
    }

    const int lanes = (int) ArrangerTracks (processor).getTracks().size();
    for (int i = 0, bottom = 0; i < lanes; ++i)
    {
        bottom += laneHeightForIndex (i);
        // The zone reaches to both sides of a lane's bottom, the last lane's included, and wins
        // over a clip there. If it were 3 pixels, a bottom at 80 would catch y 77 to 83.
        if (std::abs (y - bottom) <= dividerZonePixels)
        {
            setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
            sendHint (TRANS ("Drag the lane divider to resize the track's height"));
            return;
        }
    }

    const auto hit = classifyHit (x, y);
    // Edges and loop boundaries get the resize cursor whichever tool is chosen; the trim mode
    // changes only the hint.
    if (hit.zone == HitZone::leftEdge || hit.zone == HitZone::rightEdge || hit.zone == HitZone::loopBoundary)
    {
        setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
        if (hit.zone == HitZone::loopBoundary)
            sendHint (TRANS ("Drag dashed boundary to set loop length"));
        else if (trimMode == ripple)
            sendHint (TRANS ("Ripple: drag edge to trim and shift all later clips on the track"));
        else if (trimMode == roll)
            sendHint (TRANS ("Roll: drag an edge abutting a neighbour to move the edit point"));
        else
            sendHint (TRANS ("Drag clip edge to resize source; Ctrl+right edge enables looping"));
        return;
    }

    if (hit.zone == HitZone::body)
    {
        if (tool == pointer)
        {
            if (videoMarkerTickIndexAt (hit, x, y) >= 0)
            {
                setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
                sendHint (TRANS ("Drag beat marker to warp video; Alt+click adds or deletes markers"));
                return;
            }
            setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        }
        else
        {
            setMouseCursor (cursorForTool (tool));
        }

        // Fallback for body hits without a more specific text, such as the pen tool over a clip or
        // the pointer outside a crossfade.
        const juce::String moveHint = TRANS ("Drag clip body to move it; overlap media clips to crossfade");
        if (tool == knife)
            sendHint (TRANS ("Click clip to split it at the cursor"));
        else if (tool == eraser)
            sendHint (TRANS ("Click or drag clips to delete them"));
        else if (tool == pointer && trimMode == slip)
            sendHint (TRANS ("Slip: drag clip body to offset its source material in place"));
        else if (tool == pointer && trimMode == slide)
            sendHint (TRANS ("Slide: drag clip body to move it while abutting neighbours follow"));
        else if (tool == pointer && hit.clipId >= 0)
        {
            // The hit carries no clip kind, so the clip is looked up again by its ids to choose
            // between the video and audio crossfade. Both ends of the region count as inside.
            bool inCrossfade = false;
            for (const auto& track : ArrangerTracks (processor).getTracks())
                if (track.id == hit.trackId)
                    for (const auto& clip : track.clips)
                        if (clip.id == hit.clipId)
                        {
                            const auto mode = clip.kind == Sonvale::Clip::kindVideo ? Sonvale::MediaCrossfadeMode::Video
                                                                                    : Sonvale::MediaCrossfadeMode::Audio;
                            const auto region = Sonvale::findIncomingMediaCrossfadeRegion (track.clips, clip, mode);
                            const float beat = (float) x / timeline.pixelsPerBeat;
                            inCrossfade = region.found && beat >= region.startBeat && beat <= region.endBeat;
                        }
            sendHint (inCrossfade ? TRANS ("Overlap crossfade: move or trim either clip to change its length") : moveHint);
        }
        else
            sendHint (moveHint);
        return;
    }

    // Tools without a text of their own clear the hint here, so that one from a clip just left
    // does not linger.
    setMouseCursor (cursorForTool (tool));
    if (tool == pen)
        sendHint (TRANS ("Click or drag empty arranger space to create a clip"));
    else if (tool == timeSelect)
        sendHint (TRANS ("Drag to make a time selection for clip loop regions"));
    else if (tool == knife)
        sendHint (TRANS ("Click free MIDI to cut it into clips"));
    else
        sendHint ({});
}

void ArrangerViewComponent::mouseExit (const juce::MouseEvent&)
{
    // During a drag the cursor must survive the pointer leaving the component; the hint is cleared
    // either way.
    if (dragMode == DragMode::none)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    sendHint ({});
}

// --- tooltip ---

juce::String ArrangerViewComponent::formatBeat (float beat)
{
    auto text = juce::String (beat, 2);
    // Zeros go first and the point second: 2.50 becomes 2.5 and 10.00 becomes 10. Trimming both
    // characters in one call would turn 10.00 into 1.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}

juce::String ArrangerViewComponent::tooltipAt (int x, int y) const
{
    const auto hit = classifyHit (x, y);
    if (hit.trackId < 0)
        return {};
    // These literals hold UTF-8 bytes, while the plain char constructor of juce::String expects
    // ASCII.
    const juce::String dot = juce::String::fromUTF8 ("  \xe2\x80\xa2  ");
    const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x93 ");
    const auto range = formatBeat (hit.startBeat) + dash + formatBeat (hit.startBeat + hit.lengthBeats) + " "
                       + TRANS ("beats");
    if (hit.isFreeMidi)
        return TRANS ("Free MIDI") + dot + range;
    if (hit.clipId < 0)
        return {};
    juce::String name;
    if (const auto* clip = findClip (hit.trackId, hit.clipId))
        name = clip->name;
    auto text = (name.isEmpty() ? TRANS ("Clip") : name) + dot + range;
    // The count is put in after translation, so a translated text can place %N% where its grammar
    // needs it.
    if (hit.loopCount > 1)
        text += dot + TRANS (juce::String::fromUTF8 ("loops %N%\xc3\x97")).replace ("%N%", juce::String (hit.loopCount));
    return text;
}

juce::String ArrangerViewComponent::getTooltip()
{
    // JUCE asks for the tooltip without a position, so the pointer is read here in this
    // component's own coordinates.
    const auto pos = getMouseXYRelative();
    return tooltipAt (pos.x, pos.y);
}
