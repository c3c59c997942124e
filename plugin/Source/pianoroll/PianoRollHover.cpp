// The mouse callbacks outside the gestures: the hover picks the cursor that
// tells what a press would do and keeps the small hover state the drawing
// shows; a double click resets a sung note's vibrato or phoneme timing or
// opens a link's ratio field; the wheel edits vibrato values of the vibrato
// and pitch-bend tools and otherwise zooms around the mouse.

#include "arranger/BeatRulerComponent.h"
#include "arranger/SharedTimelineState.h"
#include "pianoroll/PianoRollComponent.h"
#include "pianoroll/PianoRollUndo.h"

#include "model/PitchBendPoint.h"
#include "model/Track.h"
#include "preferences/UserPreferences.h"
#include "pianoroll/PianoRollNoteReads.h"
#include "processor/ProcessorFacets.h"
#include "pianoroll/PianoRollTracksAndTimeline.h"
#include "processor/TunedOutput.h"
#include "processor/UserSettings.h"
#include "processor/VocalTracks.h"
#include "vocal/VocalSegments.h"

#include <algorithm>
#include <unordered_map>
#include <cmath>

namespace
{
using Cursor = juce::MouseCursor;

// An unknown id falls back to the first track, so the result is null only when there are no
// tracks. It points into the track list and must not be kept across a change of that list.
const Sonvale::Track* trackOrFirst (ProcessorFacets& p, int trackId)
{
    const auto settings = RollTracks (p);
    const auto& tracks = settings.getTracks();
    if (const int index = settings.trackIndexForId (trackId); index >= 0)
        return &tracks[(size_t) index];
    return tracks.empty() ? nullptr : &tracks.front();
}

// Accepts null, so the result of trackOrFirst can be passed straight in. It gates the phoneme and
// vibrato resets and the phoneme hover.
bool vocal (const Sonvale::Track* t)
{
    return t != nullptr && (t->synthType == Sonvale::SynthType::DiffSinger || t->synthType == Sonvale::SynthType::Utau);
}

// The note's own language wins over the track's. Without a track the note's value is returned even
// if it is empty.
juce::String languageOf (const Sonvale::Note& n, const Sonvale::Track* t)
{
    return n.details().language.isNotEmpty() || t == nullptr ? n.details().language : t->dsLanguage;
}
} // namespace

// --- hover ---

void PianoRollComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();
    mouseInside = true;
    lastMousePosition = pos;
    switch (currentTool)
    {
        case TimeSelect:
        {
            bool edge = false;
            if (beatRuler != nullptr && beatRuler->hasTimeSelection())
            {
                // The selection is in beats, so its edges are converted at the current zoom. At 40
                // pixels per beat a start at 2.5 lies at x 100 and answers from 94 to 106.
                const int sx = (int) (beatRuler->getTimeSelectionStart() * pixelsPerBeat);
                const int ex = (int) (beatRuler->getTimeSelectionEnd() * pixelsPerBeat);
                edge = std::abs (pos.x - sx) <= 6 || std::abs (pos.x - ex) <= 6;
            }
            setMouseCursor (edge ? Cursor::LeftRightResizeCursor : Cursor::IBeamCursor);
            return;
        }
        case Pen:
            // In pen form the handler returns before any of its own repaints, so the repaint has
            // to be issued here.
            handlePointerMouseMove (pos, true);
            repaint();
            return;
        case Eraser: setMouseCursor (eraserCursor); return;
        case Knife: setMouseCursor (knifeCursor); return;
        case PitchBend:
        {
            // With forPress false the query neither steps through stacked notes nor switches the
            // selected track, which a mere hover must not do.
            const int hit = findNoteAtPosition (pos.x, pos.y, false, false);
            if (hit == -1)
            {
                setMouseCursor (pitchBendCursor);
                return;
            }
            const auto* n = findNoteById (hit);
            // A bend point takes precedence over the note body; the id lookup can fail, hence the
            // null test.
            const bool onPoint = n != nullptr && ! n->pitchBendPoints.empty()
                                 && findBendPointAtPosition (n, pos.x, pos.y) >= 0;
            setMouseCursor (onPoint ? Cursor::UpDownResizeCursor : Cursor::CrosshairCursor);
            return;
        }
        case Vibrato: handleVibratoMouseMove (pos); return;
        case VpeFormant:
        case VpeAmplitude:
        case VpeTime:
        case VpeSplit:
        case VpeHeal:
        case VpeTransition:
        {
            vpeHoverPosition = pos;
            const int hit = findNoteAtPosition (pos.x, pos.y, false, true);
            const auto* n = hit != -1 ? findNoteById (hit) : nullptr;
            // Only a note whose sampleMode is 2 gets a cursor for the tool; any other note, or
            // empty space, shows the normal arrow.
            if (n != nullptr && n->details().sampleMode == 2)
            {
                if (currentTool == VpeTime)
                    setMouseCursor (Cursor::LeftRightResizeCursor);
                else if (currentTool == VpeSplit)
                    setMouseCursor (knifeCursor);
                else if (currentTool == VpeHeal)
                    setMouseCursor (Cursor::CrosshairCursor);
                else
                    setMouseCursor (Cursor::UpDownResizeCursor);
            }
            else
                setMouseCursor (Cursor::NormalCursor);
            // Needed on every move, since vpeHoverPosition has changed even when the cursor has
            // not.
            repaint();
            return;
        }
        case DrawBend: setMouseCursor (Cursor::CrosshairCursor); return;
        // The pitch drawing, erasing and freezing tools share the pointer's hover, as does any
        // tool without a case above.
        case Pointer:
        case DrawPitch:
        case ErasePitch:
        case FreezePitch:
        default: handlePointerMouseMove (pos, false); return;
    }
}

// Walks the seams from one loop length after the note's start up to, but not including, its end.
// With a start of 2, a length of 3.5, a loop of 1 and 40 pixels per beat, the seams are at x 120,
// 160 and 200, each reaching 12 pixels to both sides.
bool PianoRollComponent::isNearSampleLoopBoundary (const Sonvale::Note& n, int x) const
{
    const float loop = n.details().sampleLoopLengthBeats;
    // A loop length of zero or less would keep the walk below from advancing, and one under a
    // pixel would make seams that cannot be told apart.
    if (! n.sampleLoop || loop <= 0.0f || loop * pixelsPerBeat < 1.0f)
        return false;
    const float step = loop * pixelsPerBeat;
    const float end = (n.startBeat + n.lengthBeats) * pixelsPerBeat;
    for (float b = n.startBeat * pixelsPerBeat + step; b < end; b += step)
        if (std::abs ((float) x - b) <= 12.0f)
            return true;
    return false;
}

// Tests run in order of priority and the first match sets the cursor and returns. Loop frames come
// before notes, so a frame edge lying over a note wins. The pen form skips the loops and the
// phoneme boundaries.
void PianoRollComponent::handlePointerMouseMove (juce::Point<int> pos, bool penForm)
{
    const int x = pos.x, y = pos.y;
    const auto mods = juce::ModifierKeys::currentModifiers;
    const bool ctrl = mods.isCtrlDown(), alt = mods.isAltDown(), shift = mods.isShiftDown();
    auto& p = *getEditProcessor();

    if (! penForm && ctrl && alt)
        for (const auto& loop : RollNotes (p).getNoteLoops())
        {
            // The loop's yTop and yBottom are pitches, rounded outwards to whole rows. The row
            // height is added at the bottom because midiNoteToY gives the upper edge of a row.
            const int lt = midiNoteToY ((int) std::ceil (loop.yTop));
            const int lb = midiNoteToY ((int) std::floor (loop.yBottom)) + (int) noteHeight;
            if (loop.repetitions <= 0 || y < lt - 8 || y > lb + 8)
                continue;
            const float len = loop.endBeat - loop.startBeat;
            // Seams are the joints between passes, not the outer end: a loop from beat 4 to 8 with
            // 2 repetitions has seams at 8 and 12, while the last pass ends at 16.
            for (int k = 1; k <= loop.repetitions; ++k)
                if (std::abs (x - beatToX (loop.startBeat + (float) k * len)) <= 8)
                {
                    setMouseCursor (loopSeamCursor);
                    return;
                }
        }
    if (! penForm && shift)
        for (const auto& loop : RollNotes (p).getNoteLoops())
        {
            const int sx = beatToX (loop.startBeat), ex = beatToX (loop.endBeat);
            const int top = (int) std::ceil (loop.yTop), bottom = (int) std::floor (loop.yBottom);
            const int lt = midiNoteToY (top), lb = midiNoteToY (bottom) + (int) noteHeight;
            const float len = loop.endBeat - loop.startBeat;
            const bool inX = x >= sx && x <= ex;
            // The right end of the last repetition: for beats 4 to 8 with 2 repetitions that is
            // 16. Without repetitions it is the frame's own right edge.
            const int rx = loop.repetitions >= 1 ? beatToX (loop.endBeat + (float) loop.repetitions * len) : ex;
            // Side edges are tested before the top and bottom, so a corner resizes in time.
            if (y >= lt - 8 && y <= lb + 8 && (std::abs (x - sx) <= 8 || std::abs (x - ex) <= 8))
                return setMouseCursor (Cursor::LeftRightResizeCursor);
            if (inX && (std::abs (y - lt) <= 8 || std::abs (y - lb) <= 8))
                return setMouseCursor (Cursor::UpDownResizeCursor);
            // With no repetitions this zone overlaps the right edge tested above, which wins
            // within 8 pixels at the frame's height; the handle then answers further out.
            if (x >= rx - 7 && x <= rx + 15)
                return setMouseCursor (Cursor::RightEdgeResizeCursor);
            // Each vertical repetition lies 12 semitones further up. With a top of 72 and
            // verticalRepUp 2, the zone reaches from 23 pixels above the row of note 96 down to 7
            // pixels below the frame's top.
            if (inX && y >= midiNoteToY (top + 12 * loop.verticalRepUp) - 23 && y <= lt + 7)
                return setMouseCursor (Cursor::UpDownResizeCursor);
            // The mirror image below the frame: a bottom of 48 with verticalRepDown 1 reaches past
            // the lower edge of row 36.
            if (inX && y >= lb - 7
                && y <= midiNoteToY (bottom - 12 * loop.verticalRepDown) + (int) noteHeight + 23)
                return setMouseCursor (Cursor::UpDownResizeCursor);
        }

    // Repaints only if a boundary was hovered, so ordinary moves over the roll cost no redraw.
    const auto clearHoveredPhoneme = [this]
    {
        if (hoveredPhonemeNoteId == -1)
            return;
        hoveredPhonemeNoteId = hoveredPhonemeBoundaryIndex = -1;
        repaint();
    };
    const int hit = findNoteAtPosition (x, y, false, false);
    if (hit == -1)
    {
        if (penForm)
            return setMouseCursor (penCursor);
        clearHoveredPhoneme();
        return setMouseCursor (Cursor::NormalCursor);
    }
    // Works on a copy held by found, which n refers to for the rest of the method. If the id no
    // longer resolves, the cursor stays as it was.
    const auto found = findTimelineNoteCopyById (hit);
    if (! found)
        return;
    const auto& n = *found;
    const auto h = noteHandlesFor (n);
    // The combination must be tested before either key alone, or the ctrl branch below would take
    // it.
    if (ctrl && alt)
    {
        const int ty = (int) getVisualNoteY (n.id, n.midiNote);
        // Fade corners are 2 pixels wider than the resize handles, limited to about a third of the
        // note but never under 6. With a handleWidth of 8, a width of 40 gives 10 and a width of
        // 22 gives 6.
        const int fw = std::max (6, std::min (h.handleWidth + 2, (h.width - 4) / 3));
        // Fades answer in the upper half of the row, or in a fixed 6 pixels when rows are lower
        // than 14.
        const int zone = (int) noteHeight < 14 ? 6 : (int) noteHeight / 2;
        if (y - ty < zone && x >= h.barLeft && x <= h.barLeft + fw)
            return setMouseCursor (fadeInCursor);
        if (y - ty < zone && x >= h.barRight - fw && x <= h.barRight)
            return setMouseCursor (fadeOutCursor);
        // Tested after the fade corners, which therefore win where a seam lies close to an end of
        // the note.
        if (isNearSampleLoopBoundary (n, x) || isNearLoopIterationBoundary (pos))
            return setMouseCursor (loopSeamCursor);
        return setMouseCursor (n.details().samplePath.isNotEmpty() ? Cursor::LeftRightResizeCursor : Cursor::NormalCursor);
    }
    if (ctrl)
        return setMouseCursor (plusBadgeCursor);
    if (alt)
        return setMouseCursor (Cursor::UpDownResizeCursor);
    // Resize handles answer only without ctrl or alt, both of which have returned by now.
    if (h.inLeft (x) || h.inRight (x))
        return setMouseCursor (Cursor::LeftRightResizeCursor);
    if (penForm)
        return setMouseCursor (Cursor::DraggingHandCursor);

    // Boundaries answer only from 80 pixels per beat up. The double click uses the same limit, so
    // it resets timing at the zoom levels where the hover shows a boundary.
    if (pixelsPerBeat >= 80.0f && n.details().phonemes.isNotEmpty())
    {
        const auto* track = trackOrFirst (p, n.trackId);
        if (vocal (track))
        {
            const auto segments = PhonemeBoundary::computeSegments (n, languageOf (n, track));
            const int i = PhonemeBoundary::hitTestBoundary ((float) x, (float) h.noteX, (float) h.width, segments);
            if (i >= 0)
            {
                // The pair of note and boundary index identifies what is highlighted, so moving
                // along the same boundary does not repaint.
                if (hit != hoveredPhonemeNoteId || i != hoveredPhonemeBoundaryIndex)
                {
                    hoveredPhonemeNoteId = hit;
                    hoveredPhonemeBoundaryIndex = i;
                    repaint();
                }
                return setMouseCursor (Cursor::LeftRightResizeCursor);
            }
        }
    }
    // Reached only when no boundary was hit, so an earlier highlight has to go.
    clearHoveredPhoneme();
    setMouseCursor (Cursor::DraggingHandCursor);
}

int PianoRollComponent::findVibratoControlPointAt (int x, int noteX, int width) const
{
    for (size_t k = 0; k < vibratoSplitPositions.size(); ++k)
        if (std::abs (x - (noteX + (int) (vibratoSplitPositions[k] * (float) width))) <= 7)
            return (int) k;
    return -1;
}

int PianoRollComponent::findVibratoSegmentAt (int x, int noteX, int width) const
{
    if (vibratoSegments.empty())
        return -1;
    // Clamped, so a pointer left or right of the note still picks the first or last segment. A
    // width of 0 counts as position 0.
    const float t = width > 0 ? juce::jlimit (0.0f, 1.0f, (float) (x - noteX) / (float) width) : 0.0f;
    for (size_t j = 0; j < vibratoSegments.size(); ++j)
    {
        const float from = j == 0 ? 0.0f : (j - 1 < vibratoSplitPositions.size() ? vibratoSplitPositions[j - 1] : 1.0f);
        const float to = j < vibratoSplitPositions.size() ? vibratoSplitPositions[j] : 1.0f;
        if (t >= from && t <= to)
            return (int) j;
    }
    return -1;
}

void PianoRollComponent::handleVibratoMouseMove (juce::Point<int> pos)
{
    if (vibratoNoteId == -1)
    {
        setMouseCursor (vibratoCursor);
        return;
    }
    if (const auto* n = findNoteById (vibratoNoteId))
    {
        // The wheel handler computes the position and width the same way, so the highlighted
        // segment is the one the wheel edits.
        const int noteX = (int) (n->startBeat * pixelsPerBeat), w = (int) (n->lengthBeats * pixelsPerBeat);
        const int split = findVibratoControlPointAt (pos.x, noteX, w);
        const int segment = findVibratoSegmentAt (pos.x, noteX, w);
        const bool changed = split != vibratoHoveredSplitIndex || segment != vibratoHoveredSegmentIndex;
        vibratoHoveredSplitIndex = split;
        vibratoHoveredSegmentIndex = segment;
        if (changed)
            repaint();
    }
    // The split is asked first, because a pointer on a split also lies within a segment.
    setMouseCursor (vibratoHoveredSplitIndex >= 0     ? Cursor (Cursor::LeftRightResizeCursor)
                    : vibratoHoveredSegmentIndex >= 0 ? Cursor (Cursor::UpDownResizeCursor)
                                                      : vibratoCursor);
}

// --- double click ---

std::optional<PianoRollComponent::RatioFieldTarget> PianoRollComponent::ratioFieldTargetAt (juce::Point<int> pos,
                                                                                             bool altDown)
{
    // Searches in two passes: the label boxes first, then the straight lines between the centres
    // of linked notes. A label therefore wins over a line passing beneath it.
    RollNotes notes (*getEditProcessor());
    const auto links = notes.getLinks();
    if (links.empty())
        return std::nullopt;
    // The shared snapshot stands still; a copy only to drop the hidden sources.
    const auto shared = notes.getTimelineNotesShared();
    std::vector<Sonvale::Note> shown;
    if (! linkedProjectionEdits.empty())
    {
        shown = *shared;
        removeLinkedProjectionSourceNotes (shown);
    }
    const auto& timeline = linkedProjectionEdits.empty() ? *shared : shown;
    // Holding alt gives the simple labels even in advanced mode.
    const bool simple = ! processor.getUserSettings().getUserPreferences().getAdvancedLinkMode() || altDown;
    const auto labels = prepareRelationshipData (simple, timeline, links, getLocalBounds());
    const auto pointer = pos.toFloat();
    for (const auto& label : labels)
    {
        const auto box = juce::Rectangle<float> (label.labelX - label.labelWidth / 2.0f,
                                                 label.labelY - label.labelHeight / 2.0f, label.labelWidth,
                                                 label.labelHeight)
                             .expanded (6.0f);
        if (box.contains (pointer))
            return RatioFieldTarget { label.linkId, label.masterHarmonic, label.slaveHarmonic };
    }

    // The links' ends by id (the last of an id, as a scan from the start finds).
    std::unordered_map<int, const Sonvale::Note*> byId;
    // Seeding the map with the linked ids lets the scan below store only those notes. An id
    // missing from the timeline keeps its null, and its link is skipped.
    for (const auto& link : links)
        byId[link.slaveNoteId] = byId[link.masterNoteId] = nullptr;
    for (const auto& n : timeline)
        if (const auto it = byId.find (n.id); it != byId.end())
            it->second = &n;
    for (const auto& link : links)
    {
        const auto* slave = byId[link.slaveNoteId];
        const auto* master = byId[link.masterNoteId];
        if (slave == nullptr || master == nullptr)
            continue;
        const auto centre = [this] (const Sonvale::Note& n)
        {
            return juce::Point<int> ((int) ((n.startBeat + n.lengthBeats * 0.5f) * pixelsPerBeat),
                                     midiNoteToY (n.midiNote) + (int) (noteHeight * 0.5f));
        };
        const auto a = centre (*slave), b = centre (*master);
        const auto d = b - a;
        const float lengthSquared = (float) (d.x * d.x + d.y * d.y);
        // Coinciding centres give no line and would divide by zero below.
        if (lengthSquared <= 0.0f)
            continue;
        // Projects the pointer onto the line and clamps to its ends. For centres (100, 200) and
        // (300, 200) and a pointer at (150, 206), t is 0.25, the closest point is (150, 200) and
        // the distance of 6 is a hit. The first link within 10 pixels is taken, not the nearest.
        const float t = juce::jlimit (0.0f, 1.0f, ((float) ((pos.x - a.x) * d.x + (pos.y - a.y) * d.y)) / lengthSquared);
        const juce::Point<float> closest ((float) a.x + t * (float) d.x, (float) a.y + t * (float) d.y);
        if (closest.getDistanceFrom (pointer) < 10.0f)
            return RatioFieldTarget { link.id, link.masterHarmonic, link.slaveHarmonic };
    }
    return std::nullopt;
}

// Tries the vibrato reset, the phoneme reset and the ratio field in that order, and the first that
// applies ends the call. Only when none does can the chord cursor clear the selection.
void PianoRollComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (currentTool == PitchBend)
        return;
    const auto pos = e.getPosition();
    auto& p = *getEditProcessor();
    RollNotes notes (p);

    const int hit = findNoteAtPosition (pos.x, pos.y, false, true);
    if (hit >= 0 && selectedNoteIds.count (hit) != 0)
    {
        bool reset = false;
        int trackId = -1;
        if (const auto* n = findNoteById (hit); n != nullptr && n->details().vibrato.length > 0.0f && vocal (trackOrFirst (p, n->trackId)))
        {
            const float noteX = (float) beatToX (n->startBeat), w = n->lengthBeats * pixelsPerBeat;
            // The vibrato length is a percentage counted back from the note's end. With noteX 100,
            // a width of 200 and a length of 25, the region runs from x 250 to 300.
            const float vx = noteX + (1.0f - n->details().vibrato.length / 100.0f) * w;
            reset = (float) pos.x >= vx && (float) pos.x <= noteX + w;
            trackId = n->trackId;
        }
        if (reset)
        {
            // Opens an undo step of its own. The inner scope ends the writes before the link data
            // is marked and the vocal track is notified.
            auto edit = PianoRollUndo (p).beginEdit ({});
            {
                auto writes = edit.write();
                if (auto* n = writes.note (hit))
                {
                    // The length is left alone, so the vibrato keeps covering the same part of the
                    // note and only its shape returns to these values.
                    auto& v = n->editDetails().vibrato;
                    v.period = 175.0f;
                    v.depth = 25.0f;
                    v.fadeIn = 25.0f;
                    v.fadeOut = 25.0f;
                    v.shift = 0.0f;
                    v.drift = 0.0f;
                }
            }
            notes.markNoteLinkDataChanged (true);
            p.getVocalTracks().notifyVocalTrackChanged (trackId);
            repaint();
            return;
        }
    }

    if (pixelsPerBeat >= 80.0f)
    {
        const int h = findNoteAtPosition (pos.x, pos.y, false, true);
        // A copy, because the track id is still read after the edit has written to the stored
        // notes.
        std::optional<Sonvale::Note> n;
        if (const auto* stored = findNoteById (h))
            n = *stored;
        const auto* track = n ? trackOrFirst (p, n->trackId) : nullptr;
        if (n && n->details().phonemes.isNotEmpty() && vocal (track))
        {
            const auto segments = PhonemeBoundary::computeSegments (*n, languageOf (*n, track));
            if (PhonemeBoundary::hitTestBoundary ((float) pos.x, (float) beatToX (n->startBeat),
                                                  n->lengthBeats * pixelsPerBeat, segments)
                >= 0)
            {
                auto edit = PianoRollUndo (p).beginEdit ({});
                {
                    auto writes = edit.write();
                    // Clears all the durations of the note, not just the one at the boundary that
                    // was clicked.
                    if (auto* edited = writes.note (h))
                        edited->editDetails().phonemeDurations.clear();
                }
                notes.markNoteLinkDataChanged (true);
                p.getVocalTracks().notifyVocalTrackChanged (n->trackId);
                repaint();
                return;
            }
        }
    }

    if (const auto target = ratioFieldTargetAt (pos, e.mods.isAltDown()))
    {
        showRatioInputDialog (target->linkId, target->masterHarmonic, target->slaveHarmonic, pos);
        return;
    }

    if (p.getTunedOutput().isChordCursorEnabled() && findNoteAtPosition (pos.x, pos.y, false, false) == -1)
    {
        // Ids and timeline addresses describe the same selection, so both are cleared together.
        selectedNoteIds.clear();
        selectedTimelineAddresses.clear();
    }
    repaint();
}

// --- wheel ---

bool PianoRollComponent::handleVibratoMouseWheel (const juce::MouseEvent& e, float d)
{
    // Changes the component's own vibratoSegments and writes nothing to the note here. Returns
    // false when the note is gone or has no segments.
    const auto* n = findNoteById (vibratoNoteId);
    if (n == nullptr)
        return false;
    const int noteX = (int) (n->startBeat * pixelsPerBeat), w = (int) (n->lengthBeats * pixelsPerBeat);
    const int index = findVibratoSegmentAt (e.getPosition().x, noteX, w);
    if (index < 0)
        return false;
    auto& s = vibratoSegments[(size_t) index];
    const auto m = e.mods;
    // Shift is asked before alt and alt before ctrl, so only one value changes per event. A delta
    // of 0.2 adds 0.4 to the rate, or 3 to the depth when no key is held.
    if (m.isShiftDown())
        s.rateHz = juce::jlimit (1.0f, 30.0f, s.rateHz + 2.0f * d);
    else if (m.isAltDown())
    {
        // The waveform flips once per event whatever the size of the delta, so tiny movements are
        // ignored.
        if (std::abs (d) > 0.01f)
            s.triangle = ! s.triangle;
    }
    else if (m.isCtrlDown())
    {
        // Fades are in beats and neither can exceed the note's length.
        s.fadeIn = juce::jlimit (0.0f, n->lengthBeats, s.fadeIn + 0.1f * d);
        s.fadeOut = juce::jlimit (0.0f, n->lengthBeats, s.fadeOut + 0.1f * d);
    }
    else
        s.depthCents = juce::jlimit (1.0f, 200.0f, s.depthCents + 15.0f * d);
    repaint();
    return true;
}

// Returning false tells the caller that the wheel was not used here and should zoom instead.
bool PianoRollComponent::handleBendPointVibratoWheel (const juce::MouseEvent& e, float d)
{
    if (bendDragNoteId == -1 || selectedBendPointIndex < 0)
        return false;
    RollNotes notes (*getEditProcessor());
    {
        // Into the step the gesture took, if any (the wheel takes none).
        auto edit = notes.continueLastStep();
        auto writes = edit.write();
        auto* n = writes.note (bendDragNoteId);
        // The index is checked against the points as they are now, since it was stored by an
        // earlier gesture and the list may have become shorter.
        if (n == nullptr || selectedBendPointIndex >= (int) n->pitchBendPoints.size())
            return false;
        auto& bp = n->pitchBendPoints[(size_t) selectedBendPointIndex];
        // A point without vibrato has nothing to adjust, so the wheel falls through to zooming.
        if (! (bp.vibDepth > 0.01f && bp.vibRate > 0.01f))
            return false;
        const float h = 0.1f * d;
        const auto m = e.mods;
        // Alt alone flips the waveform and alt with shift sets vibFade; shift alone sets the rate
        // and shift with ctrl vibFadeOut. Otherwise the depth changes. With a delta of 0.2, h is
        // 0.02: the rate moves by 0.4, the depth by 2 and a fade by 0.02.
        if (m.isAltDown() && ! m.isShiftDown())
            bp.vibWave = bp.vibWave == 0 ? 1 : 0;
        else if (m.isAltDown())
            bp.vibFade = juce::jlimit (0.0f, 0.5f, bp.vibFade + h);
        else if (m.isShiftDown() && ! m.isCtrlDown())
            bp.vibRate = juce::jlimit (0.5f, 30.0f, bp.vibRate + 20.0f * h);
        else if (m.isShiftDown())
            bp.vibFadeOut = juce::jlimit (0.0f, 0.5f, bp.vibFadeOut + h);
        else
            bp.vibDepth = juce::jlimit (1.0f, 200.0f, bp.vibDepth + 100.0f * h);
    }
    notes.markNoteLinkDataChanged (true);
    repaint();
    return true;
}

void PianoRollComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const auto m = e.mods;
    const float d = wheel.deltaY;
    if (m.isMiddleButtonDown() || isViewDragging)
        return;
    // With a vibrato note open the wheel never zooms, even if the handler changed nothing. The
    // bend tool below differs: its result decides.
    if (currentTool == Vibrato && vibratoNoteId != -1)
    {
        handleVibratoMouseWheel (e, d);
        return;
    }
    if (currentTool == PitchBend && handleBendPointVibratoWheel (e, d))
        return;

    auto* viewport = findEnclosingViewport();
    invalidateRelationshipCache();
    const float f = 1.0f + 0.5f * d;
    const auto pos = e.getPosition();
    // Shift alone scales the rows; anything else, ctrl with shift included, scales time.
    if (m.isShiftDown() && ! m.isCtrlDown())
    {
        const float h = juce::jlimit (10.0f, 50.0f, f * noteHeight);
        if (viewport != nullptr)
        {
            // The row under the mouse is taken before the height changes and then kept in place.
            // With a height of 20, pos.y 500 and a view top of 300, the row is 25; at height 22
            // the new top is 550 - 200 = 350.
            const float row = noteHeight > 0.0f ? (float) pos.y / noteHeight : 0.0f;
            const int vy = viewport->getViewPositionY();
            noteHeight = h;
            // The component must have its new size first, because the viewport limits a position
            // to the size of its content.
            updateSize();
            viewport->setViewPosition (viewport->getViewPositionX(),
                                       std::max (0, (int) (row * h - (float) (pos.y - vy))));
        }
        else
            noteHeight = h;
    }
    else
    {
        const float ppb = juce::jlimit (4.0f, 200.0f, f * pixelsPerBeat);
        if (viewport != nullptr)
        {
            // The same anchoring in time: at 50 pixels per beat, x 1000 with the view at 600 is
            // beat 20, and at 55 the view moves to 1100 - 400 = 700.
            const float beat = pixelsPerBeat > 0.0f ? (float) pos.x / pixelsPerBeat : 0.0f;
            const int vx = viewport->getViewPositionX();
            pixelsPerBeat = ppb;
            if (sharedTimelineState != nullptr)
                sharedTimelineState->setPixelsPerBeat (ppb);
            updateSize();
            viewport->setViewPosition (std::max (0, (int) (beat * ppb - (float) (pos.x - vx))),
                                       viewport->getViewPositionY());
            // Read back from the viewport, which may have limited the requested position, so the
            // shared scroll matches what is shown.
            if (sharedTimelineState != nullptr)
                sharedTimelineState->setScrollX (std::max (0, viewport->getViewPositionX()));
        }
        else
        {
            pixelsPerBeat = ppb;
            if (sharedTimelineState != nullptr)
                sharedTimelineState->setPixelsPerBeat (ppb);
        }
    }

    if (viewport != nullptr)
    {
        if (beatRuler != nullptr)
        {
            // The ruler keeps its own copies of scale, length and scroll, and would drift from the
            // roll if one were not passed on.
            beatRuler->pixelsPerBeat = pixelsPerBeat;
            beatRuler->totalBeats = timelineBeats;
            beatRuler->scrollX = viewport->getViewPositionX();
            beatRuler->repaint();
        }
        repaint (viewport->getViewArea());
    }
    else
    {
        // Without a viewport neither zoom branch has resized the component, so it happens here.
        updateSize();
        if (beatRuler != nullptr)
        {
            beatRuler->pixelsPerBeat = pixelsPerBeat;
            beatRuler->totalBeats = timelineBeats;
            beatRuler->repaint();
        }
        repaint();
    }
    if (auto* parent = getParentComponent())
        parent->repaint();
    // Called last, so a listener finds the scale, size and scroll position already updated.
    if (onZoomChanged)
        onZoomChanged();
}
