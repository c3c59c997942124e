// The four editing trims: ripple (an edge, later clips follow), roll (the cut
// between two abutting clips), slip (the media under a fixed audio or video
// clip) and slide (the clip between its neighbours, the cuts follow). A drag
// or a one-shot trim first saves everything it needs; every step then
// recomputes the clips from those saved values. Clip writes go through the
// processor's clip operations; a changed in-point is synchronised once, at
// the release.

#include "arranger/ArrangerViewComponent.h"
#include "arranger/ArrangerUndo.h"

#include "model/Clip.h"
#include "model/Track.h"
#include "processor/ClipEditing.h"
#include "processor/ProcessorFacets.h"
#include "arranger/ArrangerTracksAndTimeline.h"

#include <algorithm>
#include <cmath>

namespace
{
// In beats. Edges this close count as touching, so ends and starts that differ by float rounding
// still form a cut: 4.0 and 4.008 abut, 4.0 and 4.02 do not.
constexpr float abutTolerance = 0.01f;
// In beats. The ripple ticks and the roll and slide limits use it to keep a trimmed clip or
// neighbour from shrinking to nothing.
constexpr float minimumTrimLength = 0.1f;
// In seconds. A headroom this large is read as no known limit.
constexpr double unknownHeadroom = 1.0e17;

// Tells whether the media before the in-point limits how far the left edge can be pulled out. MIDI
// has no such media, and looped clips are left without this limit.
bool hasMediaOffset (const Sonvale::Clip& clip) noexcept
{
    return clip.kind != Sonvale::Clip::kindMidi && clip.loopCount <= 1;
}

// A video clip carries two offsets, and the smaller one is the limit, so that neither is pushed
// below zero: audio at 2.0 s and video at 1.5 s give 1.5 s.
double mediaOffsetOf (const Sonvale::Clip& clip) noexcept
{
    if (clip.kind == Sonvale::Clip::kindVideo)
        return std::min (clip.audioOffsetSeconds, clip.videoInPointSec);
    return clip.audioOffsetSeconds;
}

float clipEnd (const Sonvale::Clip& clip) noexcept { return clip.startBeat + clip.lengthBeats; }

// The pointer refers into the processor's own track list, so use it at once and do not keep it
// across an edit that may add or remove tracks.
const Sonvale::Track* trackOf (ProcessorFacets& processor, int trackId)
{
    for (const auto& track : ArrangerTracks (processor).getTracks())
        if (track.id == trackId)
            return &track;
    return nullptr;
}
} // namespace

ArrangerViewComponent::TrimModeDragState::TrimModeDragState() = default;
ArrangerViewComponent::TrimModeDragState::~TrimModeDragState() = default;
ArrangerViewComponent::TrimModeDragState::TrimModeDragState (TrimModeDragState&&) noexcept = default;
ArrangerViewComponent::TrimModeDragState& ArrangerViewComponent::TrimModeDragState::operator= (TrimModeDragState&&) noexcept = default;

// Assigning a fresh state clears the flags, limits, followers and saved notes together.
// applySlideTick takes a negative neighbour id to mean no neighbour, so ids from an earlier drag
// must not survive.
void ArrangerViewComponent::resetTrimDrag() { trimDrag = TrimModeDragState(); }

double ArrangerViewComponent::trimSecondsPerBeat() const
{
    const float bpm = ArrangerTimeline (processor).getPreviewBpm();
    // At 120 BPM a beat lasts 0.5 s. The same value stands in when the tempo is zero or negative,
    // which also keeps the reciprocal taken in beginTrimModeDrag finite.
    return bpm > 0.0f ? 60.0 / (double) bpm : 0.5;
}

// Saves the clip, its neighbours or followers and the allowed range for the chosen mode, without
// writing to any clip. It returns false, with the state left inactive, when the clip is missing,
// the mode is normal, a slip is asked of MIDI or a roll finds no abutting clip.
bool ArrangerViewComponent::beginTrimModeDrag (int trackId, int clipId, TrimMode mode, bool leftEdge)
{
    resetTrimDrag();
    const auto* track = trackOf (processor, trackId);
    const auto* clip = findClip (trackId, clipId);
    if (track == nullptr || clip == nullptr || mode == normal)
        return false;

    auto& t = trimDrag;
    t.mode = mode;
    t.trackId = trackId;
    t.clipId = clipId;
    t.leftEdge = leftEdge;
    // Ticks work from these saved values and not from the clip's current ones, so steps do not add
    // up: dragging to +1 beat and then to +2 ends at +2, not +3.
    t.origStart = clip->startBeat;
    t.origLength = clip->lengthBeats;
    t.origAudioOffsetSec = clip->audioOffsetSeconds;
    t.origVideoInPointSec = clip->videoInPointSec;
    t.loopCount = std::max (1, (int) clip->loopCount);
    t.isMidi = clip->kind == Sonvale::Clip::kindMidi;
    t.isVideo = clip->kind == Sonvale::Clip::kindVideo;
    // The notes are copied whole, so notes cut off by one tick can come back when a later tick of
    // the same drag widens the clip.
    t.origNotes = clip->notes.toVector();
    t.origCC = clip->ccAutomation;
    const float start = t.origStart, end = t.origStart + t.origLength;
    const double beatsPerSecond = 1.0 / trimSecondsPerBeat();

    // The media left after a video clip's end, when it is known.
    auto knownHeadroom = [this] (const Sonvale::Clip& c, double& out) {
        // Written as a negated comparison so that a NaN duration is also treated as unknown.
        if (c.kind != Sonvale::Clip::kindVideo || ! (c.videoSourceDurationSec > 0.0f))
            return false;
        out = clipRightMediaHeadroomSec (c).first;
        return out < unknownHeadroom;
    };
    auto storeLeft = [&t] (const Sonvale::Clip& c) {
        t.leftNeighbourId = c.id;
        t.leftNeighbourStart = c.startBeat;
        t.leftNeighbourLength = c.lengthBeats;
        t.leftNeighbourNotes = c.notes.toVector();
        t.leftNeighbourCC = c.ccAutomation;
    };
    auto storeRight = [&t] (const Sonvale::Clip& c) {
        t.rightNeighbourId = c.id;
        t.rightNeighbourStart = c.startBeat;
        t.rightNeighbourLength = c.lengthBeats;
        t.rightNeighbourNotes = c.notes.toVector();
        t.rightNeighbourCC = c.ccAutomation;
    };

    if (mode == slip)
    {
        if (t.isMidi)
        {
            resetTrimDrag();
            return false;
        }
        if (hasMediaOffset (*clip))
        {
            const double offset = mediaOffsetOf (*clip);
            // The slip can go back only as far as there is media before the in-point: an offset of
            // 1.5 s allows -1.5 s.
            t.slipMinSec = offset > 0.0 ? -offset : -0.0;
        }
        else
            t.slipMinSec = -1.0e18;
        double headroom = 0.0;
        // Without a known media end the slip forward is left practically unlimited.
        t.slipMaxSec = knownHeadroom (*clip, headroom) ? headroom : 1.0e18;
    }
    else if (mode == ripple)
    {
        // Followers are gathered once, with their starting beats. The tolerance lets in a clip
        // that begins a hair before this one's end.
        for (const auto& other : track->clips)
            if (other.id != clipId && other.startBeat >= end - abutTolerance)
                t.rippleFollowers.emplace_back (other.id, other.startBeat);
        if (leftEdge && hasMediaOffset (*clip))
        {
            const double offset = mediaOffsetOf (*clip);
            // The left edge can be pulled out only over media that exists. With a start at beat 8,
            // an offset of 1.5 s and 120 BPM, that is 3 beats, so the limit is beat 5. With no
            // offset the edge cannot go left at all.
            t.minEdge = offset > 0.0 ? (float) (start - offset * beatsPerSecond) : start;
        }
    }
    else if (mode == roll)
    {
        const Sonvale::Clip* neighbour = nullptr;
        for (const auto& other : track->clips)
            if (other.id != clipId
                && std::abs (leftEdge ? clipEnd (other) - start : other.startBeat - end) <= abutTolerance)
            {
                // The first clip found touching the edge is taken as the other side of the cut.
                neighbour = &other;
                break;
            }
        if (neighbour == nullptr)
        {
            resetTrimDrag();
            return false;
        }
        if (leftEdge)
            storeLeft (*neighbour);
        else
            storeRight (*neighbour);
        // Naming the clips by their side of the cut lets one set of limits serve both edges: the
        // earlier clip bounds the cut by its start and media end, the later one by its end and
        // in-point.
        const auto& before = leftEdge ? *neighbour : *clip;
        const auto& after = leftEdge ? *clip : *neighbour;
        const float cut = leftEdge ? start : end;
        t.minEdge = before.startBeat + minimumTrimLength;
        t.maxEdge = clipEnd (after) - minimumTrimLength;
        if (hasMediaOffset (after))
        {
            const double offset = mediaOffsetOf (after);
            // Moving the cut left uncovers the later clip's earlier media, so the cut may go back
            // only by that clip's offset.
            t.minEdge = std::max (t.minEdge, offset > 0.0 ? (float) (cut - offset * beatsPerSecond) : cut);
        }
        double headroom = 0.0;
        if (knownHeadroom (before, headroom))
            t.maxEdge = std::min (t.maxEdge, (float) (cut + headroom * beatsPerSecond));
        // When the limits cross, the range shrinks to one point. std::clamp in applyRollTick
        // requires a lower bound that is not above the upper one.
        if (t.maxEdge < t.minEdge)
            t.maxEdge = t.minEdge;
    }
    else if (mode == slide)
    {
        const Sonvale::Clip* left = nullptr;
        const Sonvale::Clip* right = nullptr;
        // These hold the nearest clips on either side that need not touch. They limit the slide
        // where no neighbour abuts, so the clip stops at them instead of overlapping.
        float latestEnd = 0.0f, earliestStart = 1.0e9f;
        for (const auto& other : track->clips)
        {
            if (other.id == clipId)
                continue;
            if (std::abs (other.startBeat - end) <= abutTolerance)
                right = &other;
            if (std::abs (clipEnd (other) - start) <= abutTolerance)
                left = &other;
            if (clipEnd (other) <= start + abutTolerance)
                latestEnd = std::max (latestEnd, clipEnd (other));
            if (other.startBeat >= end - abutTolerance)
                earliestStart = std::min (earliestStart, other.startBeat);
        }
        float upper = 1.0e9f;
        if (left != nullptr)
        {
            storeLeft (*left);
            // The left neighbour's start stays put and its end follows the clip, so it must keep
            // the minimum length.
            t.slideMin = std::max (left->startBeat + minimumTrimLength, 0.0f);
            double headroom = 0.0;
            if (knownHeadroom (*left, headroom))
                upper = (float) (start + headroom * beatsPerSecond);
        }
        else
            t.slideMin = std::max (latestEnd, 0.0f);
        if (right != nullptr)
        {
            storeRight (*right);
            // The right neighbour's end stays put. If it ends at beat 16 and the sliding clip is 4
            // beats long, the clip may start no later than 11.9, which leaves the neighbour 0.1
            // beats.
            upper = std::min (upper, clipEnd (*right) - minimumTrimLength - t.origLength);
            if (hasMediaOffset (*right))
            {
                const double offset = mediaOffsetOf (*right);
                // The cut on the right moves by as much as the clip does, so the right neighbour's
                // spare media can be counted from this clip's start.
                t.slideMin = std::max (t.slideMin, offset > 0.0 ? (float) (start - offset * beatsPerSecond) : start);
            }
        }
        else if (earliestStart < 1.0e8f)
            upper = std::min (upper, earliestStart - t.origLength);
        // Keeps the range valid for the clamps when the limits leave no room to move.
        t.slideMax = std::max (upper, t.slideMin);
    }
    // Set last, because the ticks do nothing until it is true and need the saved values and limits
    // in place.
    t.active = true;
    return true;
}

void ArrangerViewComponent::applyRippleTick (float beat)
{
    auto& t = trimDrag;
    if (! t.active)
        return;
    auto& clips = processor.getClipEditing();
    const float end = t.origStart + t.origLength;
    float newLength = 0.0f;
    if (t.leftEdge)
    {
        const float lo = std::max (t.minEdge, 0.0f);
        // The lower limit is tested first, so it wins if the clip is too short for both limits to
        // hold.
        const float newStart = beat < lo ? lo : std::min (beat, end - minimumTrimLength);
        newLength = end - newStart;
        // The head is trimmed at the new start and the clip is then moved back to its old one. A
        // clip over beats 4 to 8 with its left edge dragged to 5 becomes 3 beats long, still
        // starts at 4, and a follower at 8 moves to 7.
        clips.trimClipEdges (t.trackId, t.clipId, newStart, newLength, &t.origNotes, &t.origCC, true, t.origStart);
        clips.moveClip (t.trackId, t.clipId, t.origStart, false);
        const auto* clip = findClip (t.trackId, t.clipId);
        if (clip != nullptr && clip->kind != Sonvale::Clip::kindMidi && t.loopCount <= 1)
        {
            // The in-point moves by the trimmed time: one beat off the head at 120 BPM adds 0.5 s.
            // It is added to the saved offsets and floored at zero.
            const double shift = (double) (newStart - t.origStart) * trimSecondsPerBeat();
            clips.setClipMediaOffsets (t.trackId, t.clipId, (float) std::max (0.0, t.origAudioOffsetSec + shift),
                                       (float) std::max (0.0, t.origVideoInPointSec + shift));
            if (t.isVideo)
                t.clipInPointChanged = true;
        }
    }
    else
    {
        newLength = std::max (beat - t.origStart, minimumTrimLength);
        clips.trimClipEdges (t.trackId, t.clipId, t.origStart, newLength, &t.origNotes, &t.origCC, true, t.origStart);
    }
    // Each follower moves by the change in length, counted from its saved start, so the gaps
    // between them are kept unless the floor at beat 0 stops one.
    const float shift = newLength - t.origLength;
    for (const auto& [id, savedStart] : t.rippleFollowers)
        clips.moveClip (t.trackId, id, std::max (0.0f, savedStart + shift), false);
    t.applied = true;
}

void ArrangerViewComponent::applyRollTick (float cutBeat)
{
    auto& t = trimDrag;
    if (! t.active)
        return;
    auto& clips = processor.getClipEditing();
    const float c = std::clamp (cutBeat, t.minEdge, t.maxEdge);
    // Both branches move one cut and leave the outer ends where they were. With clips over 4 to 8
    // and 8 to 12, a cut at 9 makes the first 5 beats long and the second 3.
    if (t.leftEdge)
    {
        // Notes and controller data go in as saved, together with the start they were saved at, so
        // that each tick trims the original content.
        clips.trimClipEdges (t.trackId, t.leftNeighbourId, t.leftNeighbourStart, c - t.leftNeighbourStart,
                             &t.leftNeighbourNotes, &t.leftNeighbourCC, true, t.leftNeighbourStart);
        clips.trimClipEdges (t.trackId, t.clipId, c, t.origStart + t.origLength - c, &t.origNotes, &t.origCC, true,
                             t.origStart);
        if (t.isVideo)
            t.clipInPointChanged = true;
    }
    else
    {
        clips.trimClipEdges (t.trackId, t.clipId, t.origStart, c - t.origStart, &t.origNotes, &t.origCC, true, t.origStart);
        clips.trimClipEdges (t.trackId, t.rightNeighbourId, c, t.rightNeighbourStart + t.rightNeighbourLength - c,
                             &t.rightNeighbourNotes, &t.rightNeighbourCC, true, t.rightNeighbourStart);
        // The neighbour's kind is not saved, so this is set for whatever clip lies to the right.
        t.rightNeighbourInPointChanged = true;
    }
    t.applied = true;
}

void ArrangerViewComponent::applySlipTick (double deltaSec)
{
    auto& t = trimDrag;
    if (! t.active)
        return;
    const auto* clip = findClipRefAny (t.trackId, t.clipId);
    if (clip == nullptr)
        return;
    // Only the media offset changes in a slip; the clip's start and length are not touched.
    const double delta = std::clamp (deltaSec, t.slipMinSec, t.slipMaxSec);
    // The floor at zero matters for looped clips, whose lower slip limit is left open.
    const auto audio = (float) std::max (0.0, t.origAudioOffsetSec + delta);
    const auto video = (float) std::max (0.0, t.origVideoInPointSec + delta);
    // Compared with the clip's present offsets, not the saved ones, so a tick that would change
    // less than a microsecond writes nothing and does not mark the drag as applied.
    const bool audioMoved = std::abs (audio - clip->audioOffsetSeconds) >= 1.0e-6f;
    const bool videoMoved = t.isVideo && std::abs (video - clip->videoInPointSec) >= 1.0e-6f;
    if (! audioMoved && ! videoMoved)
        return;
    // The operation advances the change generation (the note and link data mark).
    processor.getClipEditing().setClipMediaOffsets (t.trackId, t.clipId, audio, t.isVideo ? video : clip->videoInPointSec);
    if (t.isVideo)
        t.clipInPointChanged = true;
    t.applied = true;
}

void ArrangerViewComponent::applySlideTick (float newStart)
{
    auto& t = trimDrag;
    if (! t.active)
        return;
    auto& clips = processor.getClipEditing();
    // The neighbours below are computed from the clamped start, so all three clips agree on where
    // the cuts lie.
    const float s = std::clamp (newStart, t.slideMin, t.slideMax);
    clips.moveClip (t.trackId, t.clipId, s, false);
    if (t.leftNeighbourId >= 0)
        clips.trimClipEdges (t.trackId, t.leftNeighbourId, t.leftNeighbourStart, s - t.leftNeighbourStart,
                             &t.leftNeighbourNotes, &t.leftNeighbourCC, true, t.leftNeighbourStart);
    if (t.rightNeighbourId >= 0)
    {
        // The right neighbour's end is fixed, so its length takes up the change. Sliding a 4-beat
        // clip from 4 to 5 beside a neighbour over 8 to 12 leaves that neighbour at 9 with 3
        // beats.
        const float rightEnd = t.rightNeighbourStart + t.rightNeighbourLength;
        clips.trimClipEdges (t.trackId, t.rightNeighbourId, s + t.origLength, rightEnd - (s + t.origLength),
                             &t.rightNeighbourNotes, &t.rightNeighbourCC, true, t.rightNeighbourStart);
        t.rightNeighbourInPointChanged = true;
    }
    t.applied = true;
}

void ArrangerViewComponent::finishTrimDrag()
{
    if (trimDrag.active && trimDrag.applied)
    {
        // The ids and flags are copied out because the reset below wipes them, and the state is
        // already clear when the synchronising calls run.
        const int track = trimDrag.trackId, clip = trimDrag.clipId, right = trimDrag.rightNeighbourId;
        const bool clipMoved = trimDrag.clipInPointChanged, rightMoved = trimDrag.rightNeighbourInPointChanged;
        resetTrimDrag();
        if (clipMoved)
            syncOrRewarpAfterInPointChange (track, clip);
        if (rightMoved)
            syncOrRewarpAfterInPointChange (track, right);
        return;
    }
    // A drag that never applied a tick ends here, with no synchronising.
    resetTrimDrag();
}

// Runs one whole trim by name through the same begin, tick and finish steps as a drag. It returns
// an empty string on success and a message otherwise.
juce::String ArrangerViewComponent::performTrimOp (int trackId, int clipId, const juce::String& mode, float deltaBeats)
{
    struct Named
    {
        const char* name;
        TrimMode mode;
        bool leftEdge;
    };
    // Slip and slide act on the clip as a whole, so their edge flag has no effect.
    static constexpr Named modes[] = { { "ripple_left", ripple, true }, { "ripple_right", ripple, false },
                                       { "roll_left", roll, true },     { "roll_right", roll, false },
                                       { "slip", slip, false },         { "slide", slide, false } };
    const Named* chosen = nullptr;
    for (const auto& m : modes)
        if (mode == m.name) // exact: letter case matters
            chosen = &m;
    if (chosen == nullptr)
        return "unknown mode: " + mode;
    if (findClip (trackId, clipId) == nullptr)
        return "clip not found";
    if (! beginTrimModeDrag (trackId, clipId, chosen->mode, chosen->leftEdge))
    {
        resetTrimDrag();
        return "preconditions not met (roll needs an abutting neighbour; slip needs an audio/video clip)";
    }
    // Opened only once the trim is known to be possible, so a refused call starts no edit. The
    // local lives until the return, which spans both the tick and the synchronising.
    auto edit = ArrangerUndo (processor).beginEdit ("Trim Clip");

    const auto& t = trimDrag;
    const float start = t.origStart, end = t.origStart + t.origLength;
    switch (chosen->mode)
    {
        // The sign is turned because moving the content to the right shows earlier media: +2 beats
        // at 120 BPM lowers the offset by 1 s.
        case slip: applySlipTick (-(double) deltaBeats * trimSecondsPerBeat()); break;
        case slide: applySlideTick (std::clamp (start + deltaBeats, t.slideMin, t.slideMax)); break;
        // Roll and ripple expect the edge's new beat, not a distance, so the delta is added to
        // whichever edge the mode names.
        case roll: applyRollTick ((t.leftEdge ? start : end) + deltaBeats); break;
        case ripple: applyRippleTick ((t.leftEdge ? start : end) + deltaBeats); break;
        case normal: break;
    }
    // Marks the trim as applied even when the tick had nothing to write. The in-point flags still
    // decide whether finishTrimDrag synchronises anything.
    trimDrag.applied = true;
    finishTrimDrag();
    repaint();
    return {};
}
